// Clean edges: takes the old background's colour out of a cutout's edge pixels.
//
// A pixel on the subject's outline is a mix of the subject and the background it was shot on:
// observed = a·F + (1 − a)·B. Left as it is, the mix shows as a pale rim on a dark backdrop (shot
// on white) or a dark rim on a light one. Un-mixing gives F = (observed − (1 − a)·B) / a.
//
// B is estimated locally, from the fully transparent pixels near the edge (their colours are the
// background as photographed, since matting writes alpha only), or from the keyed base colour
// where there are none nearby. The mixing fraction a is the matte's own alpha, except where a
// local subject colour is known: the colour key leaves most outline pixels fully opaque and gives
// the rest a ramp over colour distance, neither of which is how much of the pixel the subject
// covers, so there a comes from where the observed colour lies between the local background and
// the local subject colour. Only red, green and blue are written; alpha stays the matte's.

const EDGE_TILE = 8; // pixels per side of the tiles that hold local colour means
const EDGE_RING = 4; // tiles searched outward for a background colour before the base colour
const EDGE_INNER = 2; // opaque pixels this close to a non-opaque one belong to the edge band
const EDGE_MIN_CONTRAST = 24; // below this subject/background distance the colours cannot tell a
const EDGE_MIN_MIX = 0.12; // floor of a: below it the un-mix would only amplify noise

// Per-tile sums of red, green, blue and a count: `bg` over the fully transparent pixels, `fg` over
// the opaque pixels outside the edge band (the subject's own colours).
function edgeTileMeans(data, w, h, band) {
  const tw = Math.ceil(w / EDGE_TILE);
  const th = Math.ceil(h / EDGE_TILE);
  const make = () => ({ tw, th, sum: new Float64Array(tw * th * 3), cnt: new Uint32Array(tw * th) });
  const bg = make();
  const fg = make();
  for (let y = 0; y < h; y++) {
    const ty = Math.floor(y / EDGE_TILE) * tw;
    for (let x = 0, p = y * w, i = p * 4; x < w; x++, p++, i += 4) {
      const a = data[i + 3];
      let tiles;
      if (a === 0) tiles = bg;
      else if (a === 255 && band[p] === 0) tiles = fg;
      else continue;
      const t = ty + ((x / EDGE_TILE) | 0);
      tiles.sum[t * 3] += data[i];
      tiles.sum[t * 3 + 1] += data[i + 1];
      tiles.sum[t * 3 + 2] += data[i + 2];
      tiles.cnt[t]++;
    }
  }
  return { bg, fg };
}

// Mean colour of the accepted pixels in the tiles around (x, y): the 3 × 3 tiles first, then
// wider square rings up to `rings`; null when none of them holds any.
function edgeLocalMean(tiles, x, y, rings, out) {
  const { tw, th, sum, cnt } = tiles;
  const cx = Math.floor(x / EDGE_TILE);
  const cy = Math.floor(y / EDGE_TILE);
  let r = 0;
  let g = 0;
  let b = 0;
  let n = 0;
  for (let ring = 1; ring <= rings && n === 0; ring++) {
    const y0 = Math.max(0, cy - ring);
    const y1 = Math.min(th - 1, cy + ring);
    const x0 = Math.max(0, cx - ring);
    const x1 = Math.min(tw - 1, cx + ring);
    for (let ty = y0; ty <= y1; ty++) {
      for (let tx = x0; tx <= x1; tx++) {
        // Tiles of the inner rings were summed already (and held nothing).
        if (ring > 1 && Math.max(Math.abs(tx - cx), Math.abs(ty - cy)) < ring) continue;
        const t = ty * tw + tx;
        if (cnt[t] === 0) continue;
        r += sum[t * 3];
        g += sum[t * 3 + 1];
        b += sum[t * 3 + 2];
        n += cnt[t];
      }
    }
  }
  if (n === 0) return null;
  out[0] = r / n;
  out[1] = g / n;
  out[2] = b / n;
  return out;
}

// The edge band: 1 for partly transparent pixels, 2 for opaque pixels within EDGE_INNER of a
// pixel that is not opaque. Fully transparent pixels are never in it.
function edgeBand(data, w, h) {
  const n = w * h;
  const band = new Uint8Array(n);
  for (let p = 0; p < n; p++) {
    const a = data[p * 4 + 3];
    if (a > 0 && a < 255) band[p] = 1;
  }
  const r = EDGE_INNER;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      if (data[(y * w + x) * 4 + 3] === 255) continue;
      // Only non-opaque pixels beside an opaque one mark the fringe inside them.
      let touches = false;
      for (let k = 0; k < 4 && !touches; k++) {
        const nx = x + (k === 0 ? -1 : k === 1 ? 1 : 0);
        const ny = y + (k === 2 ? -1 : k === 3 ? 1 : 0);
        if (nx >= 0 && ny >= 0 && nx < w && ny < h && data[(ny * w + nx) * 4 + 3] === 255) touches = true;
      }
      if (!touches) continue;
      for (let yy = Math.max(0, y - r); yy <= Math.min(h - 1, y + r); yy++) {
        for (let xx = Math.max(0, x - r); xx <= Math.min(w - 1, x + r); xx++) {
          const q = yy * w + xx;
          if (band[q] === 0 && data[q * 4 + 3] === 255) band[q] = 2;
        }
      }
    }
  }
  return band;
}

// Un-mixes the edge band of a cutout in place. `baseRGB` is the keyed base colour (or null: the
// mean of all fully transparent pixels, else the four corners, stands in). Returns the number of
// pixels whose colour it rewrote.
export function decontaminateEdges(data, w, h, baseRGB) {
  const n = w * h;
  if (!(n > 0)) return 0;
  const band = edgeBand(data, w, h);
  const { bg: bgTiles, fg: fgTiles } = edgeTileMeans(data, w, h, band);
  const base = edgeBaseColour(data, w, h, baseRGB, bgTiles);

  const B = [0, 0, 0];
  const F = [0, 0, 0];
  let count = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const p = y * w + x;
      if (band[p] === 0) continue;
      const i = p * 4;
      if (!edgeLocalMean(bgTiles, x, y, EDGE_RING, B)) {
        B[0] = base[0];
        B[1] = base[1];
        B[2] = base[2];
      }
      const or = data[i];
      const og = data[i + 1];
      const ob = data[i + 2];
      let a = data[i + 3] / 255;
      const fg = edgeLocalMean(fgTiles, x, y, 1, F);
      if (fg) {
        const fr = F[0] - B[0];
        const fgc = F[1] - B[1];
        const fb = F[2] - B[2];
        const len2 = fr * fr + fgc * fgc + fb * fb;
        if (len2 >= EDGE_MIN_CONTRAST * EDGE_MIN_CONTRAST) {
          const m = ((or - B[0]) * fr + (og - B[1]) * fgc + (ob - B[2]) * fb) / len2;
          a = Math.min(1, Math.max(EDGE_MIN_MIX, m));
        } else if (band[p] === 2) {
          continue; // subject and background alike here: an opaque pixel is left as it is
        }
      } else if (band[p] === 2) {
        continue; // no subject colour nearby to tell how mixed an opaque pixel is
      }
      if (a >= 1) continue;
      a = Math.max(EDGE_MIN_MIX, a);
      const k = 1 / a;
      data[i] = unmixChannel(or, B[0], k);
      data[i + 1] = unmixChannel(og, B[1], k);
      data[i + 2] = unmixChannel(ob, B[2], k);
      count++;
    }
  }
  return count;
}

// (o − (1 − a)·b) / a, written as b + (o − b)·k with k = 1 / a, rounded and held to a byte.
function unmixChannel(o, b, k) {
  const v = Math.floor(b + (o - b) * k + 0.5);
  return v < 0 ? 0 : v > 255 ? 255 : v;
}

// The colour used where no fully transparent pixel lies near an edge pixel.
function edgeBaseColour(data, w, h, baseRGB, bgTiles) {
  if (Array.isArray(baseRGB) && baseRGB.length === 3 && baseRGB.every((v) => Number.isFinite(v))) return baseRGB.slice();
  let r = 0;
  let g = 0;
  let b = 0;
  let n = 0;
  for (let t = 0; t < bgTiles.cnt.length; t++) {
    r += bgTiles.sum[t * 3];
    g += bgTiles.sum[t * 3 + 1];
    b += bgTiles.sum[t * 3 + 2];
    n += bgTiles.cnt[t];
  }
  if (n > 0) return [r / n, g / n, b / n];
  const c = [0, (w - 1) * 4, (h - 1) * w * 4, ((h - 1) * w + w - 1) * 4];
  return [0, 1, 2].map((k) => (data[c[0] + k] + data[c[1] + k] + data[c[2] + k] + data[c[3] + k]) / 4);
}

// The picture's own alpha bytes when any pixel is not opaque, else null (nothing to keep).
export function sourceAlpha(data) {
  const n = data.length >> 2;
  for (let p = 0; p < n; p++) {
    if (data[p * 4 + 3] === 255) continue;
    const own = new Uint8Array(n);
    for (let q = 0; q < n; q++) own[q] = data[q * 4 + 3];
    return own;
  }
  return null;
}

// A matte never more opaque than the picture it came from: alpha × own alpha / 255.
export function keepSourceAlpha(data, own) {
  for (let p = 0; p < own.length; p++) {
    const a = own[p];
    if (a !== 255) data[p * 4 + 3] = Math.floor((data[p * 4 + 3] * a) / 255 + 0.5);
  }
}
