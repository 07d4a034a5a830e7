// PNG under a size ceiling: the palette-size search (fitPalette, with an injected encode step),
// the reduction of RGBA pixels to a dithered palette (reducePalette, with the quantiser library
// passed in) and the writer of an indexed PNG (pngIndexed, with an injected deflate step).

import { crc32 } from './zip.js';

const PALETTE_MAX = 256;
const PALETTE_MIN = 2;
export const PALETTE_ENCODES = 9; // the full-colour file and at most eight reduced ones, as the quality search
export const PALETTE_METHOD = { palette: 'neuquant', sample: 65536, learn: 16384, rounds: 6, calm: 8, radius: 2, dither: 0.75, flat: 4, busy: 24, floor: 0.2, carry: 32 };

// The largest palette whose file fits under targetBytes. encode(colours) resolves to
// { size, blob }; colours 0 is the full-colour file, tried first. Then 256, 128, 64, … halving
// until one fits; the encodes left over bisect between the one that fits and the one above it.
// Nothing fits even at PALETTE_MIN: that file is kept and flagged over. Calls are awaited one
// by one and no palette size is encoded twice.
export async function fitPalette(encode, targetBytes) {
  const full = await encode(0);
  if (!(targetBytes > 0) || full.size <= targetBytes) return { colours: 0, size: full.size, blob: full.blob, over: false };
  let used = 1;
  let best = null;
  let above = 0; // the smallest palette tried that did not fit
  let last = null;
  for (let n = PALETTE_MAX; n >= PALETTE_MIN && used < PALETTE_ENCODES; n = n >> 1) {
    const r = await encode(n);
    used++;
    if (r.size <= targetBytes) {
      best = { colours: n, size: r.size, blob: r.blob, over: false };
      break;
    }
    above = n;
    last = { colours: n, size: r.size, blob: r.blob, over: true };
  }
  if (!best) return last;
  let lo = best.colours;
  let hi = above;
  while (hi - lo > 1 && used < PALETTE_ENCODES) {
    const mid = (lo + hi) >> 1;
    const r = await encode(mid);
    used++;
    if (r.size <= targetBytes) {
      best = { colours: mid, size: r.size, blob: r.blob, over: false };
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return best;
}

// RGBA pixels reduced to at most `colours` entries. The quantiser `iq` (the image-q library) builds
// a first palette from an even sample of the visible pixels; a few rounds of k-means on that
// sample then move the entries to the weighted means of the pixels they serve, the pixels of calm
// areas weighing more (a sky shows a wrong shade or a band where foliage hides it). Error
// diffusion maps every pixel to the palette, at full strength where the picture is busy and
// fading to a fifth of it where it is flat: dither noise on a smooth sky is what the eye (and
// SSIM) sees most, and that little is enough to fray the edges of the bands between shades. Fully transparent pixels keep one exactly transparent entry of their own and take no
// part in the palette or the diffusion, so cut-out margins stay exactly transparent and their
// hidden colours never bleed into the subject. `method` names the palette builder, the sample
// size, the k-means rounds and the dithering (the benchmark compares them).
// Returns { indices (one byte per pixel), palette (RGBA, 4 bytes per entry), count }.
export function reducePalette(iq, rgba, w, h, colours, method = PALETTE_METHOD) {
  const n = w * h;
  let clear = 0;
  for (let i = 0; i < n; i++) if (rgba[i * 4 + 3] === 0) clear++;
  const reserve = clear > 0 ? 1 : 0;
  if (clear === n) return { indices: new Uint8Array(n), palette: new Uint8Array(4), count: 1 };

  const contrast = localContrast(rgba, w, h, method.radius);
  const visible = n - clear;
  const step = Math.max(1, Math.floor(visible / method.sample));
  const sample = new Uint8Array(Math.ceil(visible / step) * 4);
  const weight = new Float32Array(sample.length >> 2);
  let taken = 0;
  for (let i = 0, v = 0; i < n; i++) {
    if (rgba[i * 4 + 3] === 0) continue;
    if (v++ % step !== 0) continue;
    sample.set(rgba.subarray(i * 4, i * 4 + 4), 4 * taken);
    weight[taken++] = calmWeight(contrast[i], method.calm);
  }
  const wanted = Math.max(1, Math.min(PALETTE_MAX, colours) - reserve);
  // The first palette learns from a sparser sample: k-means on the whole sample then places it.
  const every = Math.max(1, Math.floor(taken / method.learn));
  const seed = new Uint8Array(Math.ceil(taken / every) * 4);
  for (let j = 0, t = 0; t < taken; t += every, j++) seed.set(sample.subarray(t * 4, t * 4 + 4), j * 4);
  const built = iq
    .buildPaletteSync([iq.utils.PointContainer.fromUint8Array(seed, seed.length >> 2, 1)], {
      colorDistanceFormula: 'euclidean',
      paletteQuantization: method.palette,
      colors: wanted,
    })
    .getPointContainer()
    .toUint8Array();
  const refined = refinePalette(built, sample.subarray(0, taken * 4), weight.subarray(0, taken), method.rounds);

  const count = Math.min(PALETTE_MAX, reserve + (refined.length >> 2));
  const palette = new Uint8Array(count * 4); // entry 0 stays (0, 0, 0, 0) when reserved
  palette.set(refined.subarray(0, (count - reserve) * 4), reserve * 4);
  // The builder averages alpha like a colour: an opaque picture must stay opaque, and entries
  // within a step or two of opaque are opaque (or a photo would come out faintly see-through).
  // A visible pixel must never land on the transparent margin's entry, nor on another entry
  // that became fully transparent.
  let translucent = false;
  for (let i = 0; i < n && !translucent; i++) translucent = rgba[i * 4 + 3] !== 0 && rgba[i * 4 + 3] !== 255;
  for (let k = reserve; k < count; k++) {
    const a = palette[k * 4 + 3];
    palette[k * 4 + 3] = !translucent || a >= 252 ? 255 : a === 0 ? 1 : a;
  }
  // Opaque pixels need an opaque entry to land on: with a tiny palette the most opaque one is made so.
  let most = reserve;
  for (let k = reserve; k < count; k++) if (palette[k * 4 + 3] > palette[most * 4 + 3]) most = k;
  let anyOpaque = false;
  for (let i = 0; i < n && !anyOpaque; i++) anyOpaque = rgba[i * 4 + 3] === 255;
  if (anyOpaque) palette[most * 4 + 3] = 255;
  const strength = ditherStrength(contrast, method.dither, method.flat, method.busy, method.floor);
  const indices = ditherToPalette(rgba, w, h, palette, reserve, strength, method.carry);
  return translucentFirst(indices, palette, count);
}

// How busy the picture is around each pixel: the standard deviation of its grey level over a
// (2r + 1)-pixel square (clipped at the borders), as a Float32Array of one value per pixel.
// Two running box sums (across, then down) keep it linear in the pixel count.
export function localContrast(rgba, w, h, r = 2) {
  const n = w * h;
  const grey = new Float32Array(n);
  for (let i = 0; i < n; i++) grey[i] = (rgba[i * 4] + rgba[i * 4 + 1] + rgba[i * 4 + 2]) / 3;
  const s1 = new Float32Array(n);
  const s2 = new Float32Array(n);
  for (let y = 0; y < h; y++) {
    const o = y * w;
    let a = 0;
    let b = 0;
    for (let x = 0; x < Math.min(r, w); x++) {
      a += grey[o + x];
      b += grey[o + x] * grey[o + x];
    }
    for (let x = 0; x < w; x++) {
      if (x + r < w) {
        const v = grey[o + x + r];
        a += v;
        b += v * v;
      }
      if (x - r - 1 >= 0) {
        const v = grey[o + x - r - 1];
        a -= v;
        b -= v * v;
      }
      s1[o + x] = a;
      s2[o + x] = b;
    }
  }
  const out = grey; // each grey row is read only before its output is written
  const c1 = new Float64Array(w);
  const c2 = new Float64Array(w);
  for (let y = 0; y < Math.min(r, h); y++) {
    for (let x = 0; x < w; x++) {
      c1[x] += s1[y * w + x];
      c2[x] += s2[y * w + x];
    }
  }
  for (let y = 0; y < h; y++) {
    const add = y + r < h ? (y + r) * w : -1;
    const drop = y - r - 1 >= 0 ? (y - r - 1) * w : -1;
    const rows = Math.min(h - 1, y + r) - Math.max(0, y - r) + 1;
    for (let x = 0; x < w; x++) {
      if (add >= 0) {
        c1[x] += s1[add + x];
        c2[x] += s2[add + x];
      }
      if (drop >= 0) {
        c1[x] -= s1[drop + x];
        c2[x] -= s2[drop + x];
      }
      const cells = rows * (Math.min(w - 1, x + r) - Math.max(0, x - r) + 1);
      const mean = c1[x] / cells;
      const v = c2[x] / cells - mean * mean;
      out[y * w + x] = v > 0 ? Math.sqrt(v) : 0;
    }
  }
  return out;
}

// The weight of a pixel in the palette's k-means: 1 on a flat area, falling as its local
// contrast grows past `calm` (grey levels of standard deviation).
function calmWeight(sd, calm) {
  if (!(calm > 0)) return 1;
  const q = sd / calm;
  return 1 / (1 + q * q);
}

// The diffusion strength per pixel: `floor` up to `flat`, rising smoothly to `full` at `busy`
// (standard deviations of grey level from localContrast). Written over the contrast values,
// which are not needed after it (a 12-megapixel picture would otherwise hold a second 48 MB map).
function ditherStrength(contrast, full, flat, busy, floor = 0) {
  const span = busy - flat;
  for (let i = 0; i < contrast.length; i++) {
    const t = span > 0 ? (contrast[i] - flat) / span : contrast[i] >= busy ? 1 : 0;
    const c = t <= 0 ? 0 : t >= 1 ? 1 : t * t * (3 - 2 * t);
    contrast[i] = floor + (full - floor) * c;
  }
  return contrast;
}

// Entries sorted by r + g + b, for nearest-entry searches that stop early: an entry whose sum
// differs from the colour's by s is at least s / √3 away, so the search walks out from the
// colour's sum both ways and stops on a side once that bound passes the best distance found.
export function sortedEntries(pal, ids) {
  const order = Int32Array.from(ids).sort((p, q) => pal[p * 4] + pal[p * 4 + 1] + pal[p * 4 + 2] - (pal[q * 4] + pal[q * 4 + 1] + pal[q * 4 + 2]));
  const keys = new Float32Array(order.length);
  for (let j = 0; j < order.length; j++) keys[j] = pal[order[j] * 4] + pal[order[j] * 4 + 1] + pal[order[j] * 4 + 2];
  return { order, keys };
}

// Squared RGBA distance from palette entry k to (r, g, b, a).
function entryDistance(pal, k, r, g, b, a) {
  const dr = pal[k * 4] - r;
  const dg = pal[k * 4 + 1] - g;
  const db = pal[k * 4 + 2] - b;
  const da = pal[k * 4 + 3] - a;
  return dr * dr + dg * dg + db * db + da * da;
}

// The entry of `sorted` nearest to (r, g, b, a) in RGBA distance, and that squared distance
// (in out[0], out[1]).
export function nearestSorted(pal, sorted, r, g, b, a, out) {
  const { order, keys } = sorted;
  const key = r + g + b;
  let lo = 0;
  let hi = keys.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (keys[mid] < key) lo = mid + 1;
    else hi = mid;
  }
  let up = lo;
  let down = lo - 1;
  let best = order[Math.min(lo, order.length - 1)];
  let bestD = Infinity;
  while (up < order.length || down >= 0) {
    if (up < order.length) {
      const gap = keys[up] - key;
      if (gap * gap > 3 * bestD) up = order.length;
      else {
        const k = order[up++];
        const d = entryDistance(pal, k, r, g, b, a);
        if (d < bestD) {
          bestD = d;
          best = k;
        }
      }
    }
    if (down >= 0) {
      const gap = key - keys[down];
      if (gap * gap > 3 * bestD) down = -1;
      else {
        const k = order[down--];
        const d = entryDistance(pal, k, r, g, b, a);
        if (d < bestD) {
          bestD = d;
          best = k;
        }
      }
    }
  }
  out[0] = best;
  out[1] = bestD;
}

// Lloyd's k-means on RGBA points (4 bytes each) with a weight per point, starting from `start`
// (RGBA entries): every round moves each entry to the weighted mean of the points nearest to it;
// an entry no point chose stays where it is. Returns the entries, rounded, as a Uint8Array.
export function refinePalette(start, points, weights, rounds) {
  const k = start.length >> 2;
  const m = weights.length;
  const pal = Float32Array.from(start);
  const sums = new Float64Array(k * 5);
  const all = Array.from({ length: k }, (_, j) => j);
  const found = new Float64Array(2);
  for (let round = 0; round < rounds; round++) {
    sums.fill(0);
    const sorted = sortedEntries(pal, all);
    for (let i = 0; i < m; i++) {
      const r = points[i * 4];
      const g = points[i * 4 + 1];
      const b = points[i * 4 + 2];
      const a = points[i * 4 + 3];
      nearestSorted(pal, sorted, r, g, b, a, found);
      const best = found[0];
      const wt = weights[i];
      sums[best * 5] += wt * r;
      sums[best * 5 + 1] += wt * g;
      sums[best * 5 + 2] += wt * b;
      sums[best * 5 + 3] += wt * a;
      sums[best * 5 + 4] += wt;
    }
    for (let j = 0; j < k; j++) {
      const wt = sums[j * 5 + 4];
      if (wt > 0) for (let c = 0; c < 4; c++) pal[j * 4 + c] = sums[j * 5 + c] / wt;
    }
  }
  const out = new Uint8Array(k * 4);
  for (let i = 0; i < out.length; i++) out[i] = Math.round(pal[i]);
  return out;
}

// Floyd–Steinberg error diffusion onto a palette, in serpentine rows, with a strength per pixel
// (a Float32Array, or one number for all); the error a pixel carries is held within ±`carry` per
// channel, so a run of one colour cannot build up a streak. Entries below `first` are reserved
// (the transparent one): only fully transparent pixels get index 0, and they neither pass nor
// receive error. Opaque colours find their exact nearest entry among the few candidates of their
// 4-level colour cell (listed once per cell); the rest (soft edges) are searched over every entry.
export function ditherToPalette(rgba, w, h, palette, first, strength = 1, carry = 255) {
  const count = palette.length >> 2;
  const pr = new Float32Array(count);
  const pg = new Float32Array(count);
  const pb = new Float32Array(count);
  const pa = new Float32Array(count);
  for (let k = 0; k < count; k++) {
    pr[k] = palette[k * 4];
    pg[k] = palette[k * 4 + 1];
    pb[k] = palette[k * 4 + 2];
    pa[k] = palette[k * 4 + 3];
  }
  // Opaque pixels only take opaque entries (a photo's subject must not turn faintly see-through).
  const opaque = [];
  for (let k = first; k < count; k++) if (pa[k] === 255) opaque.push(k);
  const solid = Int32Array.from(opaque.length ? opaque : Array.from({ length: count - first }, (_, j) => first + j));
  // A cell spans 4 levels per channel: any colour in it is within HALF_DIAGONAL of its centre, so
  // its nearest entry is within (centre's nearest distance + 2 × HALF_DIAGONAL) of the centre. The
  // cell's list holds those entries nearest-to-centre first, each with the least squared distance
  // it can have to a colour of the cell, so a search stops at the first one that cannot win.
  const HALF_DIAGONAL = Math.sqrt(3) * 2;
  const cellStart = new Int32Array(1 << 18).fill(-1);
  let pool = new Int16Array(1 << 16);
  let least = new Float32Array(1 << 16);
  let used = 0;
  const flat = new Float32Array(count * 4); // RGB only: the opaque search ignores alpha
  for (let k = 0; k < count; k++) flat.set([pr[k], pg[k], pb[k]], k * 4);
  const sorted = sortedEntries(flat, solid);
  const found = new Float64Array(2);
  const near = new Int32Array(solid.length);
  const nearD = new Float64Array(solid.length);
  const candidates = (key) => {
    const cr = ((key >> 12) << 2) + 2;
    const cg = (((key >> 6) & 63) << 2) + 2;
    const cb = ((key & 63) << 2) + 2;
    nearestSorted(flat, sorted, cr, cg, cb, 0, found);
    const reach = (Math.sqrt(found[1]) + 2 * HALF_DIAGONAL) ** 2;
    const sum = cr + cg + cb;
    const span = Math.sqrt(3 * reach);
    let m = 0;
    let j = 0;
    while (j < sorted.keys.length && sorted.keys[j] < sum - span) j++;
    for (; j < sorted.keys.length && sorted.keys[j] <= sum + span; j++) {
      const s = sorted.order[j];
      const d = (pr[s] - cr) ** 2 + (pg[s] - cg) ** 2 + (pb[s] - cb) ** 2;
      if (d > reach) continue;
      let at = m++; // insertion by distance: the lists are short
      while (at > 0 && nearD[at - 1] > d) {
        near[at] = near[at - 1];
        nearD[at] = nearD[at - 1];
        at--;
      }
      near[at] = s;
      nearD[at] = d;
    }
    if (pool.length < used + m + 1) {
      const size = Math.max(pool.length * 2, used + m + 1);
      const p = new Int16Array(size);
      const l = new Float32Array(size);
      p.set(pool);
      l.set(least);
      pool = p;
      least = l;
    }
    const start = used;
    pool[start] = m; // the list's length, then its entries
    for (let q = 0; q < m; q++) {
      const gap = Math.sqrt(nearD[q]) - HALF_DIAGONAL;
      pool[start + 1 + q] = near[q];
      least[start + 1 + q] = gap > 0 ? gap * gap : 0;
    }
    used += m + 1;
    cellStart[key] = start;
    return start;
  };
  const nearestSolid = (r, g, b) => {
    const key = ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);
    let at = cellStart[key];
    if (at < 0) at = candidates(key);
    const len = pool[at];
    let best = pool[at + 1];
    let bestD = Infinity;
    for (let j = 1; j <= len; j++) {
      if (least[at + j] > bestD) break;
      const k = pool[at + j];
      const dr = pr[k] - r;
      const dg = pg[k] - g;
      const db = pb[k] - b;
      const d = dr * dr + dg * dg + db * db;
      if (d < bestD) {
        bestD = d;
        best = k;
      }
    }
    return best;
  };
  const nearest = (r, g, b, a) => {
    let best = first;
    let bestD = Infinity;
    for (let k = first; k < count; k++) {
      const dr = pr[k] - r;
      const dg = pg[k] - g;
      const db = pb[k] - b;
      const da = pa[k] - a;
      const d = dr * dr + dg * dg + db * db + da * da;
      if (d < bestD) {
        bestD = d;
        best = k;
      }
    }
    return best;
  };
  const perPixel = typeof strength !== 'number';
  const indices = new Uint8Array(w * h);
  let cur = new Float32Array((w + 2) * 4); // error reaching this row, one pixel of margin each side
  let next = new Float32Array((w + 2) * 4);
  const clamp = (v) => (v < 0 ? 0 : v > 255 ? 255 : v);
  const held = (v) => (v < -carry ? -carry : v > carry ? carry : v);
  for (let y = 0; y < h; y++) {
    const ltr = (y & 1) === 0;
    const dir = ltr ? 1 : -1;
    next.fill(0);
    for (let step = 0; step < w; step++) {
      const x = ltr ? step : w - 1 - step;
      const i = y * w + x;
      const o = i * 4;
      if (rgba[o + 3] === 0) continue; // index 0
      const e = (x + 1) * 4;
      const r = clamp(rgba[o] + held(cur[e]));
      const g = clamp(rgba[o + 1] + held(cur[e + 1]));
      const b = clamp(rgba[o + 2] + held(cur[e + 2]));
      const a = rgba[o + 3] === 255 ? 255 : clamp(rgba[o + 3] + held(cur[e + 3]));
      const k = a === 255 ? nearestSolid(r, g, b) : nearest(r, g, b, a);
      indices[i] = k;
      const s = perPixel ? strength[i] : strength;
      if (s === 0) continue;
      const er = (r - pr[k]) * s;
      const eg = (g - pg[k]) * s;
      const eb = (b - pb[k]) * s;
      const ea = (a - pa[k]) * s;
      const ahead = e + dir * 4;
      const behind = e - dir * 4;
      cur[ahead] += er * 0.4375;
      cur[ahead + 1] += eg * 0.4375;
      cur[ahead + 2] += eb * 0.4375;
      cur[ahead + 3] += ea * 0.4375;
      next[behind] += er * 0.1875;
      next[behind + 1] += eg * 0.1875;
      next[behind + 2] += eb * 0.1875;
      next[behind + 3] += ea * 0.1875;
      next[e] += er * 0.3125;
      next[e + 1] += eg * 0.3125;
      next[e + 2] += eb * 0.3125;
      next[e + 3] += ea * 0.3125;
      next[ahead] += er * 0.0625;
      next[ahead + 1] += eg * 0.0625;
      next[ahead + 2] += eb * 0.0625;
      next[ahead + 3] += ea * 0.0625;
    }
    const t = cur;
    cur = next;
    next = t;
  }
  return indices;
}

// The same picture with the entries that are not opaque moved to the front (keeping their
// order), so the PNG's tRNS chunk only lists those.
function translucentFirst(indices, palette, count) {
  const order = [];
  for (let k = 0; k < count; k++) if (palette[k * 4 + 3] !== 255) order.push(k);
  for (let k = 0; k < count; k++) if (palette[k * 4 + 3] === 255) order.push(k);
  const to = new Uint8Array(count);
  const out = new Uint8Array(count * 4);
  order.forEach((k, j) => {
    to[k] = j;
    out.set(palette.subarray(k * 4, k * 4 + 4), j * 4);
  });
  for (let i = 0; i < indices.length; i++) indices[i] = to[indices[i]];
  return { indices, palette: out, count };
}

function pngChunk(type, data) {
  const out = new Uint8Array(12 + data.length);
  const dv = new DataView(out.buffer);
  dv.setUint32(0, data.length);
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i);
  out.set(data, 8);
  dv.setUint32(8 + data.length, crc32(out.subarray(4, 8 + data.length)));
  return out;
}

// An indexed PNG (colour type 3) of w × h pixels: one palette index per pixel, the palette as
// RGBA bytes (at most 256 entries). Small palettes are packed at 1, 2 or 4 bits per pixel; the
// alpha of the entries goes into tRNS up to the last entry that is not opaque. deflate(bytes)
// resolves to the zlib stream of its input. Resolves to the file's bytes.
export async function pngIndexed(w, h, indices, palette, deflate) {
  const count = palette.length >> 2;
  const depth = count <= 2 ? 1 : count <= 4 ? 2 : count <= 16 ? 4 : 8;
  const perByte = 8 / depth;
  const stride = Math.ceil(w / perByte);
  const raw = new Uint8Array((stride + 1) * h);
  for (let y = 0; y < h; y++) {
    const o = y * (stride + 1) + 1; // filter byte 0 (none): the usual choice for palette images
    const src = y * w;
    if (depth === 8) raw.set(indices.subarray(src, src + w), o);
    else {
      for (let x = 0; x < w; x++) raw[o + ((x / perByte) | 0)] |= indices[src + x] << (8 - depth * ((x % perByte) + 1));
    }
  }
  const ihdr = new Uint8Array(13);
  const dv = new DataView(ihdr.buffer);
  dv.setUint32(0, w);
  dv.setUint32(4, h);
  ihdr.set([depth, 3, 0, 0, 0], 8);
  const plte = new Uint8Array(count * 3);
  let lastClear = -1;
  for (let k = 0; k < count; k++) {
    plte.set(palette.subarray(k * 4, k * 4 + 3), k * 3);
    if (palette[k * 4 + 3] !== 255) lastClear = k;
  }
  const chunks = [pngChunk('IHDR', ihdr), pngChunk('PLTE', plte)];
  if (lastClear >= 0) {
    const trns = new Uint8Array(lastClear + 1);
    for (let k = 0; k <= lastClear; k++) trns[k] = palette[k * 4 + 3];
    chunks.push(pngChunk('tRNS', trns));
  }
  chunks.push(pngChunk('IDAT', await deflate(raw)), pngChunk('IEND', new Uint8Array(0)));
  const signature = [137, 80, 78, 71, 13, 10, 26, 10];
  const out = new Uint8Array(8 + chunks.reduce((s, c) => s + c.length, 0));
  out.set(signature, 0);
  let at = 8;
  for (const c of chunks) {
    out.set(c, at);
    at += c.length;
  }
  return out;
}
