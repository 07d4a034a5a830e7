// Colour key and mattes: removeBgData, adjustMaskAlpha, the AI softness curve, backdrop kinds,
// the brush-edit grid and the ID print-sheet plan. Pixel arrays are canvas RGBA bytes, row-major;
// only the alpha byte is ever written.

import { clampNum, round } from './base.js';

// Fixed backdrop colours; kinds missing here ("custom", "gradient", ...) are painted by the caller.
export const MATTE_COLORS = { white: '#ffffff', red: '#d92b2b', blue: '#2b6fd9', gray: '#9aa3ad' };

// Backdrop order of a rotating batch. "transparent" and "scene" never rotate in.
export const MATTE_ROTATE = ['white', 'red', 'blue', 'gray', 'custom', 'gradient'];

// Colour key: floods inward from the border over every pixel within tol + feather of the base
// colour, clearing those within tol and fading the band beyond it. Fully transparent pixels are
// walls. Returns how many pixels it set.
//
// Every pixel is judged on the colour and alpha it had before the call, so the pixels reached
// are exactly the 4-connected region of passable pixels (not transparent, within tol + feather)
// that touches the border, whatever order the flood takes. That lets the work run as one flat
// pass that judges every pixel, then a flood by horizontal spans that writes as it goes.
export function removeBgData(data, w, h, tol, feather, baseRGB) {
  const t = clampNum(tol, 0, 255, 40);
  const f = Math.max(1, clampNum(feather, 1, 120, 30));
  const n = w * h;
  if (!(n > 0)) return 0;

  let br, bg, bb;
  if (
    Array.isArray(baseRGB) &&
    baseRGB.length === 3 &&
    baseRGB.every((v) => typeof v === 'number' && Number.isFinite(v))
  ) {
    [br, bg, bb] = baseRGB;
  } else {
    // Mean of the four corners, alpha ignored; left fractional on purpose.
    const c = [0, (w - 1) * 4, (h - 1) * w * 4, ((h - 1) * w + w - 1) * 4];
    br = (data[c[0]] + data[c[1]] + data[c[2]] + data[c[3]]) / 4;
    bg = (data[c[0] + 1] + data[c[1] + 1] + data[c[2] + 1] + data[c[3] + 1]) / 4;
    bb = (data[c[0] + 2] + data[c[1] + 2] + data[c[2] + 2] + data[c[3] + 2]) / 4;
  }

  // Squared distances are compared first; only values within a hair of a threshold go on to the
  // square root, so the thresholds act exactly as on the plain distance.
  const outer = t + f;
  const t2lo = t * t * (1 - 1e-9);
  const t2hi = t * t * (1 + 1e-9);
  const o2lo = outer * outer * (1 - 1e-9);
  const o2hi = outer * outer * (1 + 1e-9);

  // 1. Judge every pixel once: 0 a wall (transparent or too far), 1 within the tolerance, 3 in
  // the feather band. Bit 4 is added when the flood reaches the pixel.
  const mark = new Uint8Array(n);
  // Whole pixels as one little-endian word each (R in the low byte): a quarter of the reads.
  const px = pixelWords(data, n);
  for (let p = 0; p < n; p++) {
    const v = px[p];
    if (v >>> 24 === 0) continue;
    const dr = (v & 255) - br;
    const dg = ((v >>> 8) & 255) - bg;
    const db = ((v >>> 16) & 255) - bb;
    const d2 = dr * dr + dg * dg + db * db;
    if (d2 <= t2lo) mark[p] = 1;
    else if (d2 <= o2lo) mark[p] = d2 > t2hi || Math.sqrt(d2) > t ? 3 : 1;
    else if (d2 <= o2hi && Math.sqrt(d2) <= outer) mark[p] = 3;
  }

  // 2. Flood from the border by spans: a seed grows into its whole horizontal run of unreached
  // passable pixels, each written as it is taken, and the rows above and below get one seed per
  // run beside it. Every pixel is written once, from the alpha it had before the call.
  let stack = new Int32Array(1024);
  let top = 0;
  const push = (p) => {
    if (top === stack.length) {
      const bigger = new Int32Array(stack.length * 2);
      bigger.set(stack);
      stack = bigger;
    }
    stack[top++] = p;
  };
  const last = (h - 1) * w;
  for (let x = 0; x < w; x++) {
    if (mark[x] !== 0) push(x);
    if (mark[last + x] !== 0) push(last + x);
  }
  for (let y = 0; y < h; y++) {
    if (mark[y * w] !== 0) push(y * w);
    if (mark[y * w + w - 1] !== 0) push(y * w + w - 1);
  }
  // Passable and not yet reached: 1 or 3.
  const open = (q) => (mark[q] & 5) === 1;
  const seedRow = (row, xl, xr) => {
    let inRun = false;
    for (let q = row + xl, end = row + xr; q <= end; q++) {
      if (open(q)) {
        if (!inRun) push(q);
        inRun = true;
      } else {
        inRun = false;
      }
    }
  };
  let count = 0;
  while (top > 0) {
    const p = stack[--top];
    if (!open(p)) continue;
    const y = Math.floor(p / w);
    const row = y * w;
    let xl = p - row;
    let xr = xl;
    while (xl > 0 && open(row + xl - 1)) xl--;
    while (xr < w - 1 && open(row + xr + 1)) xr++;
    for (let q = row + xl, end = row + xr; q <= end; q++) {
      const m = mark[q];
      mark[q] = m | 4;
      const i = q * 4;
      if (m === 1) {
        data[i + 3] = 0;
      } else {
        const dr = data[i] - br;
        const dg = data[i + 1] - bg;
        const db = data[i + 2] - bb;
        const d = Math.sqrt(dr * dr + dg * dg + db * db);
        data[i + 3] = round((data[i + 3] * (d - t)) / f);
      }
    }
    count += xr - xl + 1;
    if (y > 0) seedRow(row - w, xl, xr);
    if (y < h - 1) seedRow(row + w, xl, xr);
  }
  return count;
}

// The pixel array as 32-bit words, R in the low byte, when the platform is little-endian and the
// bytes are aligned (canvas pixel arrays are); otherwise a packed copy.
const LITTLE_ENDIAN = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
function pixelWords(data, n) {
  if (LITTLE_ENDIAN && data.byteOffset % 4 === 0) return new Uint32Array(data.buffer, data.byteOffset, n);
  const out = new Uint32Array(n);
  for (let p = 0, i = 0; p < n; p++, i += 4) out[p] = (data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (data[i + 3] << 24)) >>> 0;
  return out;
}

// Running maximum over windows of k = 2r + 1 along one padded line (van Herk / Gil-Werman): the
// line is cut into blocks of k; `suf` holds each position's maximum to the end of its block and a
// running maximum from the start of the next block covers the rest, so any window is the larger
// of two values: about three comparisons per value whatever the radius. `pad` holds r zeros, the
// line, and zeros up to a whole number of blocks; out[outOff + x] gets the window centred on x.
function runningMaxLine(pad, len, r, suf, out, outOff) {
  const k = 2 * r + 1;
  const L = pad.length;
  for (let b = 0; b < L; b += k) {
    let cur = pad[b + k - 1];
    suf[b + k - 1] = cur;
    for (let j = b + k - 2; j >= b; j--) {
      const v = pad[j];
      if (v > cur) cur = v;
      suf[j] = cur;
    }
  }
  // Output x reads suf[x] and the running maximum up to x + 2r.
  const r2 = 2 * r;
  const end = len + r2;
  for (let b = 0; b < end; b += k) {
    let pre = 0;
    const stop = Math.min(b + k, end);
    for (let j = b; j < stop; j++) {
      const v = pad[j];
      if (v > pre) pre = v;
      if (j >= r2) {
        const sv = suf[j - r2];
        out[outOff + j - r2] = sv > pre ? sv : pre;
      }
    }
  }
}

// Edge shrink/grow: a square maximum (amount > 0) or minimum (amount < 0) of radius |amount| on
// the alpha channel, reading only the alpha as it was when the call began. The window is clipped
// at the image border, so shrinking never eats in from the edge. Returns the pixels changed.
//
// The square is done as rows then columns, each a running maximum (runningMaxLine), so the cost
// does not grow with the radius. A minimum is the maximum of the inverted alpha (a ^ 255),
// inverted back, and zero padding of a byte maximum is the same as clipping the window.
export function adjustMaskAlpha(data, w, h, amount) {
  const amt = round(clampNum(amount, -5, 5, 0));
  if (amt === 0) return 0;
  const n = w * h;
  if (!(n > 0)) return 0;
  const r = Math.abs(amt);
  const k = 2 * r + 1;
  const inv = amt < 0 ? 255 : 0;

  // Rows: the maximum along each row of the original alpha.
  const rows = new Uint8Array(n);
  const pad = new Uint8Array(Math.ceil((w + 2 * r) / k) * k);
  const suf = new Uint8Array(pad.length);
  for (let y = 0; y < h; y++) {
    for (let x = 0, i = y * w * 4 + 3; x < w; x++, i += 4) pad[r + x] = data[i] ^ inv;
    runningMaxLine(pad, w, r, suf, rows, y * w);
  }

  // Columns, a whole row at a time so memory is walked in order. Padded row j is source row
  // j - r (zero outside 0..h-1). Output row y covers padded rows y..y+2r: the block suffix at y
  // (sufB, one block of k rows) and the running maximum of the next block up to y + 2r (pre).
  const rowAt = (j) => (j >= r && j - r < h ? rows.subarray((j - r) * w, (j - r + 1) * w) : null);
  const sufB = new Uint8Array(k * w);
  const pre = new Uint8Array(w);
  let count = 0;
  for (let b0 = 0; b0 < h; b0 += k) {
    for (let m = k - 1; m >= 0; m--) {
      const v = rowAt(b0 + m);
      const o = m * w;
      if (m === k - 1) {
        if (v) sufB.set(v, o);
        else sufB.fill(0, o, o + w);
      } else if (v) {
        for (let x = 0; x < w; x++) {
          const a = sufB[o + w + x];
          const c = v[x];
          sufB[o + x] = a > c ? a : c;
        }
      } else {
        sufB.copyWithin(o, o + w, o + 2 * w);
      }
    }
    for (let m = 0; m < k && b0 + m < h; m++) {
      if (m > 0) {
        const v = rowAt(b0 + k + m - 1);
        if (m === 1) {
          if (v) pre.set(v);
          else pre.fill(0);
        } else if (v) {
          for (let x = 0; x < w; x++) if (v[x] > pre[x]) pre[x] = v[x];
        }
      }
      const o = m * w;
      for (let x = 0, i = (b0 + m) * w * 4 + 3; x < w; x++, i += 4) {
        let best = sufB[o + x];
        if (m > 0 && pre[x] > best) best = pre[x];
        best ^= inv;
        if (data[i] !== best) {
          data[i] = best;
          count++;
        }
      }
    }
  }
  return count;
}

// Softness ramp of the AI matte: feather 1..80 widens a linear ramp centred on 0.5 from almost a
// hard cut (0.494..0.506) to 0.05..0.95.
function aiSoftRamp(feather) {
  const soft = clampNum(feather, 1, 80, 30) / 80;
  const lo = 0.5 - 0.45 * soft;
  const hi = 0.5 + 0.45 * soft;
  return { lo, span: Math.max(0.01, hi - lo) };
}

// One alpha-map value (0..1, 1 = subject) to its alpha byte under the softness ramp.
export function aiSoftAlpha(value, feather) {
  const { lo, span } = aiSoftRamp(feather);
  return softByte(value, lo, span);
}

function softByte(value, lo, span) {
  let a = (value - lo) / span;
  if (!(a > 0)) a = 0;
  else if (a > 1) a = 1;
  return round(a * 255);
}

// Writes the softened alpha map into the alpha bytes of `data` (one map value per pixel). The
// AI matte replaces any alpha the picture had.
export function applyAiSoftness(data, map, feather) {
  const { lo, span } = aiSoftRamp(feather);
  const n = map.length;
  for (let p = 0, i = 3; p < n; p++, i += 4) data[i] = softByte(map[p], lo, span);
}

// Backdrop kind of the picture at `index` of a batch: rotating through MATTE_ROTATE, or the one
// chosen kind ("white" when none is chosen).
export function matteTypeForIndex(mode, type, index) {
  if (mode === 'rotate') {
    const i = Math.abs(Math.trunc(Number(index) || 0)) % MATTE_ROTATE.length;
    return MATTE_ROTATE[i];
  }
  return type || 'white';
}

// Copies of a photoW×photoH picture tiled on a paperW×paperH sheet with `gap` between them, the
// block centred. At least one copy, even when it overflows the paper.
export function idSheetPlan(paperW, paperH, photoW, photoH, gap) {
  const g = Math.max(0, round(Number(gap) || 0));
  const cols = Math.max(1, Math.floor((paperW + g) / (photoW + g)));
  const rows = Math.max(1, Math.floor((paperH + g) / (photoH + g)));
  const totalW = cols * photoW + (cols - 1) * g;
  const totalH = rows * photoH + (rows - 1) * g;
  const ox = Math.max(0, round((paperW - totalW) / 2));
  const oy = Math.max(0, round((paperH - totalH) / 2));
  const positions = [];
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < cols; c++) positions.push({ x: ox + c * (photoW + g), y: oy + r * (photoH + g) });
  }
  return { cols, rows, count: cols * rows, positions };
}
