// Colour key and mattes: removeBgData, adjustMaskAlpha, the AI softness curve, backdrop kinds,
// the brush-edit grid and the ID print-sheet plan. Pixel arrays are canvas RGBA bytes, row-major;
// only the alpha byte is ever written.

// Fixed backdrop colours; kinds missing here ("custom", "gradient", ...) are painted by the caller.
const MATTE_COLORS = { white: '#ffffff', red: '#d92b2b', blue: '#2b6fd9', gray: '#9aa3ad' };

// Backdrop order of a rotating batch. "transparent" and "scene" never rotate in.
const MATTE_ROTATE = ['white', 'red', 'blue', 'gray', 'custom', 'gradient'];

// Colour key: floods inward from the border over every pixel within tol + feather of the base
// colour, clearing those within tol and fading the band beyond it. Fully transparent pixels are
// walls. Each pixel is queued once and judged when it leaves the queue, before anything has
// written its alpha, so it is judged on the colour and alpha it had before the call and the
// result does not depend on the queue order. Returns how many pixels it set.
function removeBgData(data, w, h, tol, feather, baseRGB) {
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

  // Squared distances are compared first; only values within a hair of a threshold fall through
  // to the square root, so the thresholds act exactly as on the plain distance.
  const outer = t + f;
  const t2lo = t * t * (1 - 1e-9);
  const o2hi = outer * outer * (1 + 1e-9);

  // Per pixel: bit 1 queued, bit 4 first column, bit 8 last column (no left / right neighbour),
  // so the flood needs no division to find a pixel's column.
  const st = new Uint8Array(n);
  for (let y = 0; y < h; y++) {
    st[y * w] |= 4;
    st[y * w + w - 1] |= 8;
  }
  const last = (h - 1) * w;

  // First-in first-out queue in a ring buffer that grows only if the flood front does.
  let cap = 1 << 12;
  while (cap < 4 * (w + h)) cap <<= 1;
  let mask = cap - 1;
  let ring = new Int32Array(cap);
  let head = 0;
  let tail = 0; // head + queued count, both taken modulo cap when indexing
  const grow = () => {
    const bigger = new Int32Array(cap * 2);
    for (let k = head; k < tail; k++) bigger[k - head] = ring[k & mask];
    tail -= head;
    head = 0;
    ring = bigger;
    cap *= 2;
    mask = cap - 1;
  };
  const push = (p) => {
    st[p] |= 1;
    if (tail - head === cap) grow();
    ring[tail++ & mask] = p;
  };
  for (let x = 0; x < w; x++) {
    if (!(st[x] & 1)) push(x);
    if (!(st[last + x] & 1)) push(last + x);
  }
  for (let y = 0; y < h; y++) {
    if (!(st[y * w] & 1)) push(y * w);
    if (!(st[y * w + w - 1] & 1)) push(y * w + w - 1);
  }

  let count = 0;
  while (head < tail) {
    const p = ring[head++ & mask];
    const i = p * 4;
    const a = data[i + 3];
    if (a === 0) continue;
    const dr = data[i] - br;
    const dg = data[i + 1] - bg;
    const db = data[i + 2] - bb;
    const d2 = dr * dr + dg * dg + db * db;
    if (d2 <= t2lo) {
      data[i + 3] = 0;
    } else {
      if (d2 > o2hi) continue;
      const d = Math.sqrt(d2);
      if (d > outer) continue;
      data[i + 3] = d <= t ? 0 : round((a * (d - t)) / f);
    }
    count++;
    const s = st[p];
    if (!(s & 4) && !(st[p - 1] & 1)) push(p - 1);
    if (!(s & 8) && !(st[p + 1] & 1)) push(p + 1);
    if (p >= w && !(st[p - w] & 1)) push(p - w);
    if (p < last && !(st[p + w] & 1)) push(p + w);
  }
  return count;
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
function adjustMaskAlpha(data, w, h, amount) {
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
function aiSoftAlpha(value, feather) {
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
function applyAiSoftness(data, map, feather) {
  const { lo, span } = aiSoftRamp(feather);
  const n = map.length;
  for (let p = 0, i = 3; p < n; p++, i += 4) data[i] = softByte(map[p], lo, span);
}

// Backdrop kind of the picture at `index` of a batch: rotating through MATTE_ROTATE, or the one
// chosen kind ("white" when none is chosen).
function matteTypeForIndex(mode, type, index) {
  if (mode === 'rotate') {
    const i = Math.abs(Math.trunc(Number(index) || 0)) % MATTE_ROTATE.length;
    return MATTE_ROTATE[i];
  }
  return type || 'white';
}

// Size of the brush-edit grid for a W×H picture: 240 cells across, at most 960 down; a tall
// picture keeps 960 rows and narrows instead.
function maskGridSize(W, H) {
  const pw = Math.max(1, W);
  const ph = Math.max(1, H);
  let gw = 240;
  const gh = Math.max(1, Math.min(960, round((240 * ph) / pw)));
  if (gh === 960) gw = Math.max(1, round((960 * pw) / ph));
  return { w: gw, h: gh };
}

// Paints one brush disc into an edit grid: cells whose integer coordinates lie within r of
// (cx, cy) get erase (or restore) set and the other flag cleared, so the last stroke wins.
function paintMaskDisc(grid, cx, cy, r, erase) {
  const on = erase ? grid.erase : grid.restore;
  const off = erase ? grid.restore : grid.erase;
  for (let y = Math.floor(cy - r); y <= cy + r; y++) {
    if (y < 0 || y >= grid.h) continue;
    for (let x = Math.floor(cx - r); x <= cx + r; x++) {
      if (x < 0 || x >= grid.w) continue;
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
      on[y * grid.w + x] = 1;
      off[y * grid.w + x] = 0;
    }
  }
}

// Applies an edit grid to a w×h pixel array, the grid stretched over the whole of it (nearest
// cell): erased cells become transparent, restored cells opaque; erase wins if both are set.
function applyMaskEdit(data, w, h, grid) {
  const gw = grid.w;
  const gh = grid.h;
  const colCell = new Int32Array(w);
  for (let x = 0; x < w; x++) colCell[x] = Math.min(gw - 1, Math.floor((x / w) * gw));
  for (let y = 0; y < h; y++) {
    const row = Math.min(gh - 1, Math.floor((y / h) * gh)) * gw;
    for (let x = 0, i = y * w * 4 + 3; x < w; x++, i += 4) {
      const c = row + colCell[x];
      if (grid.erase[c] === 1) data[i] = 0;
      else if (grid.restore[c] === 1) data[i] = 255;
    }
  }
}

// Copies of a photoW×photoH picture tiled on a paperW×paperH sheet with `gap` between them, the
// block centred. At least one copy, even when it overflows the paper.
function idSheetPlan(paperW, paperH, photoW, photoH, gap) {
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
