// PNG under a size ceiling: the palette-size search (fitPalette, with an injected encode step),
// the reduction of RGBA pixels to a dithered palette (reducePalette, with the quantiser library
// passed in) and the writer of an indexed PNG (pngIndexed, with an injected deflate step).

const PALETTE_MAX = 256;
const PALETTE_MIN = 2;
const PALETTE_ENCODES = 9; // the full-colour file and at most eight reduced ones, as the quality search
const PALETTE_METHOD = { palette: 'neuquant', sample: 65536, dither: 0.5 };

// The largest palette whose file fits under targetBytes. encode(colours) resolves to
// { size, blob }; colours 0 is the full-colour file, tried first. Then 256, 128, 64, … halving
// until one fits; the encodes left over bisect between the one that fits and the one above it.
// Nothing fits even at PALETTE_MIN: that file is kept and flagged over. Calls are awaited one
// by one and no palette size is encoded twice.
async function fitPalette(encode, targetBytes) {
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

// RGBA pixels reduced to at most `colours` entries: the quantiser `iq` (the image-q library)
// builds the palette from an even sample of the visible pixels, then Floyd–Steinberg error
// diffusion maps every pixel to it. Fully transparent pixels keep one exactly transparent entry
// of their own and take no part in the palette or the diffusion, so cut-out margins stay exactly
// transparent and their hidden colours never bleed into the subject. `method` names the palette
// builder and the sample size (the benchmark compares them).
// Returns { indices (one byte per pixel), palette (RGBA, 4 bytes per entry), count }.
function reducePalette(iq, rgba, w, h, colours, method = PALETTE_METHOD) {
  const n = w * h;
  let clear = 0;
  for (let i = 0; i < n; i++) if (rgba[i * 4 + 3] === 0) clear++;
  const reserve = clear > 0 ? 1 : 0;
  if (clear === n) return { indices: new Uint8Array(n), palette: new Uint8Array(4), count: 1 };

  const visible = n - clear;
  const step = Math.max(1, Math.floor(visible / method.sample));
  const sample = new Uint8Array(Math.ceil(visible / step) * 4);
  let taken = 0;
  for (let i = 0, v = 0; i < n; i++) {
    if (rgba[i * 4 + 3] === 0) continue;
    if (v++ % step === 0) sample.set(rgba.subarray(i * 4, i * 4 + 4), 4 * taken++);
  }
  const wanted = Math.max(1, Math.min(PALETTE_MAX, colours) - reserve);
  const built = iq
    .buildPaletteSync([iq.utils.PointContainer.fromUint8Array(sample.subarray(0, taken * 4), taken, 1)], {
      colorDistanceFormula: 'euclidean',
      paletteQuantization: method.palette,
      colors: wanted,
    })
    .getPointContainer()
    .toUint8Array();

  const count = Math.min(PALETTE_MAX, reserve + (built.length >> 2));
  const palette = new Uint8Array(count * 4); // entry 0 stays (0, 0, 0, 0) when reserved
  palette.set(built.subarray(0, (count - reserve) * 4), reserve * 4);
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
  const indices = ditherToPalette(rgba, w, h, palette, reserve, method.dither);
  return translucentFirst(indices, palette, count);
}

// Floyd–Steinberg error diffusion onto a palette, in serpentine rows. Entries below `first` are
// reserved (the transparent one): only fully transparent pixels get index 0, and they neither
// pass nor receive error. Opaque colours are matched through a cache of 6-bit cells; the rest
// (soft edges) are searched exactly over every entry.
function ditherToPalette(rgba, w, h, palette, first, strength = 1) {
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
  const nearestSolid = (r, g, b) => {
    let best = solid[0];
    let bestD = Infinity;
    for (let j = 0; j < solid.length; j++) {
      const k = solid[j];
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
  const cache = new Int16Array(1 << 18).fill(-1);
  const indices = new Uint8Array(w * h);
  let cur = new Float32Array((w + 2) * 4); // error reaching this row, one pixel of margin each side
  let next = new Float32Array((w + 2) * 4);
  const clamp = (v) => (v < 0 ? 0 : v > 255 ? 255 : v);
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
      const r = clamp(rgba[o] + cur[e]);
      const g = clamp(rgba[o + 1] + cur[e + 1]);
      const b = clamp(rgba[o + 2] + cur[e + 2]);
      const a = rgba[o + 3] === 255 ? 255 : clamp(rgba[o + 3] + cur[e + 3]);
      let k;
      if (a === 255) {
        const key = ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);
        k = cache[key];
        if (k < 0) {
          k = nearestSolid((r & 252) + 2, (g & 252) + 2, (b & 252) + 2);
          cache[key] = k;
        }
      } else k = nearest(r, g, b, a);
      indices[i] = k;
      const er = (r - pr[k]) * strength;
      const eg = (g - pg[k]) * strength;
      const eb = (b - pb[k]) * strength;
      const ea = (a - pa[k]) * strength;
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
async function pngIndexed(w, h, indices, palette, deflate) {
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
