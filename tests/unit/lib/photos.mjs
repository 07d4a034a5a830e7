// Small photos made in memory for the pixel code's tests.

// A w × h photo as RGBA bytes from colour(x, y) → [r, g, b].
export function photo(w, h, colour) {
  const rgba = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const [r, g, b] = colour(x, y);
      rgba.set([r, g, b, 255], (y * w + x) * 4);
    }
  }
  return rgba;
}
