// Product shots made at test time with a known foreground: every pixel's true subject colour and
// coverage are known, so how much of the old background a cutout keeps on its edges can be
// measured. Pure (no browser): the unit tests, the edge measurement and the browser suite share it.
import zlib from 'node:zlib';

// A navy bottle with a red band, a light grey cap and a thin antenna: dark, saturated and pale
// subject colours meet the background along curved, straight and one-pixel-thin outlines.
const PARTS = [
  { rgb: [200, 200, 206], inside: (x, y, w, h) => Math.abs(x - w * 0.5) <= w * 0.09 && y >= h * 0.12 && y < h * 0.26 },
  { rgb: [30, 42, 96], inside: (x, y, w, h) => Math.abs(x - w * 0.585) <= w * 0.008 && y >= h * 0.04 && y < h * 0.2 },
  { rgb: [196, 38, 30], inside: (x, y, w, h) => ((x - w * 0.5) / (w * 0.25)) ** 2 + ((y - h * 0.58) / (h * 0.34)) ** 2 <= 1 && y >= h * 0.44 && y < h * 0.54 },
  { rgb: [30, 42, 96], inside: (x, y, w, h) => ((x - w * 0.5) / (w * 0.25)) ** 2 + ((y - h * 0.58) / (h * 0.34)) ** 2 <= 1 },
];

// { w, h, rgba (the photo: subject over `background`, opaque), fg (true subject colours, 3 per
// pixel), cov (true coverage 0..1 per pixel) }. Coverage comes from 4 × 4 samples per pixel;
// a little deterministic noise stands in for the sensor.
export function makeShot(w, h, background = [250, 250, 250]) {
  const n = w * h;
  const rgba = new Uint8ClampedArray(n * 4);
  const fg = new Float32Array(n * 3);
  const cov = new Float32Array(n);
  let seed = 7;
  const noise = () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return (seed % 5) - 2;
  };
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const p = y * w + x;
      const sum = [0, 0, 0];
      let hits = 0;
      for (let sy = 0; sy < 4; sy++) {
        for (let sx = 0; sx < 4; sx++) {
          const px = x + (sx + 0.5) / 4;
          const py = y + (sy + 0.5) / 4;
          const part = PARTS.find((pt) => pt.inside(px, py, w, h));
          if (!part) continue;
          hits++;
          for (let c = 0; c < 3; c++) sum[c] += part.rgb[c];
        }
      }
      const a = hits / 16;
      cov[p] = a;
      for (let c = 0; c < 3; c++) {
        const f = hits ? sum[c] / hits : 0;
        fg[p * 3 + c] = f;
        rgba[p * 4 + c] = Math.round(a * f + (1 - a) * background[c]) + noise();
      }
      rgba[p * 4 + 3] = 255;
    }
  }
  return { w, h, rgba, fg, cov };
}

// The edge band: pixels within `reach` of a pixel whose true coverage is partial.
export function edgeBandOf(shot, reach = 2) {
  const { w, h, cov } = shot;
  const band = new Uint8Array(w * h);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const a = cov[y * w + x];
      if (a <= 0 || a >= 1) continue;
      for (let yy = Math.max(0, y - reach); yy <= Math.min(h - 1, y + reach); yy++) {
        for (let xx = Math.max(0, x - reach); xx <= Math.min(w - 1, x + reach); xx++) band[yy * w + xx] = 1;
      }
    }
  }
  return band;
}

// How far a cutout's edge is from the truth, composited onto `backdrop`:
// - colour: mean distance of the cutout's colour from the true subject colour over the band's
//   subject pixels, each weighted by how visible it is (the cutout's alpha);
// - composite: mean distance of the cutout over the backdrop from the true subject over it, on
//   every band pixel (this also counts the matte's own error, which cleaning cannot change).
export function edgeError(cutout, shot, backdrop = [24, 24, 28]) {
  const { w, h, fg, cov } = shot;
  const band = edgeBandOf(shot);
  let colour = 0;
  let weight = 0;
  let composite = 0;
  let pixels = 0;
  for (let p = 0; p < w * h; p++) {
    if (!band[p]) continue;
    const a = cutout[p * 4 + 3] / 255;
    const t = cov[p];
    let dc = 0;
    let dm = 0;
    for (let c = 0; c < 3; c++) {
      const got = cutout[p * 4 + c];
      const want = fg[p * 3 + c];
      if (t > 0) dc += (got - want) ** 2;
      dm += (a * got + (1 - a) * backdrop[c] - (t * want + (1 - t) * backdrop[c])) ** 2;
    }
    if (t > 0 && a > 0) {
      colour += a * Math.sqrt(dc);
      weight += a;
    }
    composite += Math.sqrt(dm);
    pixels++;
  }
  return { colour: weight ? colour / weight : 0, composite: pixels ? composite / pixels : 0, pixels };
}

// The pale rim of a cutout composited onto a dark `backdrop` (an opaque picture): the share of the
// edge band's pixels that come out lighter than the true subject over that backdrop by more than
// `margin` levels of luminance, the old light background showing round the subject.
export function paleRim(composite, shot, backdrop = [24, 24, 28], margin = 32) {
  const { w, h, fg, cov } = shot;
  const band = edgeBandOf(shot);
  const lum = (r, g, b) => 0.299 * r + 0.587 * g + 0.114 * b;
  let pale = 0;
  let pixels = 0;
  for (let p = 0; p < w * h; p++) {
    if (!band[p]) continue;
    const t = cov[p];
    const want = lum(...[0, 1, 2].map((c) => t * fg[p * 3 + c] + (1 - t) * backdrop[c]));
    if (lum(composite[p * 4], composite[p * 4 + 1], composite[p * 4 + 2]) - want > margin) pale++;
    pixels++;
  }
  return pixels ? pale / pixels : 0;
}

// An opaque or transparent RGBA picture as PNG bytes (8-bit RGBA, no filtering).
export function encodePng(w, h, rgba) {
  const raw = Buffer.alloc((w * 4 + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 4 + 1)] = 0;
    Buffer.from(rgba.buffer, rgba.byteOffset + y * w * 4, w * 4).copy(raw, y * (w * 4 + 1) + 1);
  }
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(td) >>> 0);
    return Buffer.concat([len, td, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
