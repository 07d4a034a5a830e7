// Lanczos-3 resampling kernels: lanczos3, lanczosTaps, lanczosResample, lanczosJob, lanczosBand,
// and lanczosBandWasm, the same band on the WebAssembly SIMD kernel.
// Pure pixel arithmetic on RGBA arrays; the worker pool (resample-pool.js) runs the same lanczosBand.

function lanczos3(x) {
  if (x === 0) return 1;
  if (x <= -3 || x >= 3) return 0;
  const px = Math.PI * x;
  return (3 * Math.sin(px) * Math.sin(px / 3)) / (px * px);
}

// Filter taps for resampling n samples to m, for the outputs o0 .. o0 + count - 1: where each
// output's taps start in the source, and `taps` normalised weights per output (zero-padded).
// Centres are aligned (output pixel k covers source (k + 0.5) * n / m); at the edges the weights
// that fall outside are dropped and the rest renormalised.
export function lanczosTaps(n, m, o0, count) {
  const scale = m / n;
  const stretch = Math.min(1, scale);
  const support = 3 / stretch;
  const taps = Math.ceil(support) * 2 + 1;
  const start = new Int32Array(count);
  const weights = new Float32Array(count * taps);
  for (let k = 0; k < count; k++) {
    const centre = (o0 + k + 0.5) / scale;
    const first = Math.max(0, Math.floor(centre - support));
    const last = Math.min(n - 1, Math.ceil(centre + support));
    start[k] = first;
    let sum = 0;
    for (let j = first; j <= last && j - first < taps; j++) {
      const wgt = lanczos3((j + 0.5 - centre) * stretch);
      weights[k * taps + (j - first)] = wgt;
      sum += wgt;
    }
    if (sum !== 0) for (let t = 0; t < taps; t++) weights[k * taps + t] /= sum;
  }
  return { start, weights, taps };
}

// Lanczos-3 resampling of RGBA pixels sw x sh to the window (ox, oy, ow, oh) of the same picture
// at dw x dh. Works on premultiplied colour, so transparent pixels lend no colour to their
// neighbours (an opaque picture skips that arithmetic). Pure: pixels in, pixels out. On `kernel`
// (a WebAssembly kernel's exports, see lanczosBandWasm) when given, on the script kernel when not
// or when that one fails. The worker pool runs the same band kernels on bands of output rows, so
// both give the same bytes.
export function lanczosResample(src, sw, sh, dw, dh, ox, oy, ow, oh, kernel) {
  const job = lanczosJob(src, sw, sh, dw, dh, ox, oy, ow, oh);
  const out = new Uint8ClampedArray(ow * oh * 4);
  if (kernel) {
    try {
      lanczosBandWasm(kernel, src, sw, sh, job, 0, oh, out);
      return out;
    } catch {
      // Its memory could not grow for this picture: the script kernel does the whole window.
    }
  }
  lanczosBand(src, sw, sh, job, 0, oh, out, null);
  return out;
}

// What every band of one resampling shares: the taps of both axes and whether the source rows
// they read are all opaque (decided once for the whole picture, so no band rounds differently).
export function lanczosJob(src, sw, sh, dw, dh, ox, oy, ow, oh) {
  const hx = lanczosTaps(sw, dw, ox, ow);
  const vy = lanczosTaps(sh, dh, oy, oh);
  const lo = vy.start[0];
  const hi = lanczosLastRow(vy, sh, 0, oh);
  return { ow, oh, hx, vy, opaque: opaqueRows(src, sw, lo, hi) };
}

// The last source row the vertical taps of outputs q0 .. q1 - 1 reach.
export function lanczosLastRow(vy, sh, q0, q1) {
  let hi = 0;
  for (let q = q0; q < q1; q++) hi = Math.max(hi, Math.min(sh - 1, vy.start[q] + vy.taps - 1));
  return hi;
}

function opaqueRows(src, sw, lo, hi) {
  for (let i = lo * sw * 4 + 3, e = (hi + 1) * sw * 4; i < e; i += 4) if (src[i] !== 255) return false;
  return true;
}

// Output rows q0 .. q1 - 1 of the job into `out` (ow x oh RGBA). The horizontal pass covers just
// the source rows this band reads and stores them transposed (column after column), so the
// vertical pass also reads its taps along memory. Every output pixel is computed the same way
// whatever the band, which keeps bands seamless. `scratch`, a Float32Array from an earlier call
// or null, is reused for that buffer when it is large enough (all of it that is read is written
// first); the buffer used is returned for the next call.
export function lanczosBand(src, sw, sh, job, q0, q1, out, scratch) {
  const { ow, hx, vy, opaque } = job;
  if (q1 <= q0) return scratch;
  const rowLo = vy.start[q0];
  const rows = lanczosLastRow(vy, sh, q0, q1) - rowLo + 1;
  const mid = scratch && scratch.length >= ow * rows * 4 ? scratch : new Float32Array(ow * rows * 4);
  const hs = hx.start;
  const hw = hx.weights;
  const ht = hx.taps;
  const colStride = rows * 4;
  for (let r = 0; r < rows; r++) {
    const srow = (rowLo + r) * sw * 4;
    for (let k = 0, m = r * 4; k < ow; k++, m += colStride) {
      const base = k * ht;
      const n = Math.min(ht, sw - hs[k]);
      let p = srow + hs[k] * 4;
      let cr = 0;
      let cg = 0;
      let cb = 0;
      let ca = 255;
      if (opaque) {
        for (let t = 0; t < n; t++, p += 4) {
          const wgt = hw[base + t];
          cr += src[p] * wgt;
          cg += src[p + 1] * wgt;
          cb += src[p + 2] * wgt;
        }
      } else {
        ca = 0;
        for (let t = 0; t < n; t++, p += 4) {
          const wa = hw[base + t] * src[p + 3];
          cr += src[p] * wa;
          cg += src[p + 1] * wa;
          cb += src[p + 2] * wa;
          ca += wa;
        }
        cr /= 255;
        cg /= 255;
        cb /= 255;
      }
      mid[m] = cr;
      mid[m + 1] = cg;
      mid[m + 2] = cb;
      mid[m + 3] = ca;
    }
  }
  const vs = vy.start;
  const vw = vy.weights;
  const vt = vy.taps;
  const stride = ow * 4;
  for (let k = 0; k < ow; k++) {
    const col = k * colStride;
    for (let q = q0; q < q1; q++) {
      const base = q * vt;
      const r0 = vs[q] - rowLo;
      const n = Math.min(vt, rows - r0);
      let m = col + r0 * 4;
      let cr = 0;
      let cg = 0;
      let cb = 0;
      let ca = 0;
      const o = q * stride + k * 4;
      if (opaque) {
        for (let t = 0; t < n; t++, m += 4) {
          const wgt = vw[base + t];
          cr += mid[m] * wgt;
          cg += mid[m + 1] * wgt;
          cb += mid[m + 2] * wgt;
        }
        out[o] = Math.round(cr);
        out[o + 1] = Math.round(cg);
        out[o + 2] = Math.round(cb);
        out[o + 3] = 255;
      } else {
        for (let t = 0; t < n; t++, m += 4) {
          const wgt = vw[base + t];
          cr += mid[m] * wgt;
          cg += mid[m + 1] * wgt;
          cb += mid[m + 2] * wgt;
          ca += mid[m + 3] * wgt;
        }
        const a = Math.min(255, Math.max(0, ca));
        const f = a > 0 ? 255 / a : 0;
        out[o] = Math.round(cr * f);
        out[o + 1] = Math.round(cg * f);
        out[o + 2] = Math.round(cb * f);
        out[o + 3] = Math.round(a);
      }
    }
  }
  return mid;
}

// lanczosBand on the WebAssembly SIMD kernel (web/wasm/lanczos.c): `kernel` is an instance's
// exports. The band's source rows are copied into the kernel's memory (see lanczosWasmPlace) and
// the output rows come back into `out`. Same output as lanczosBand, give or take one level where
// a sum sits on a rounding boundary (the kernel sums in single precision).
export function lanczosBandWasm(kernel, src, sw, sh, job, q0, q1, out) {
  if (q1 <= q0) return;
  const rowLo = job.vy.start[q0];
  const rows = lanczosLastRow(job.vy, sh, q0, q1) - rowLo + 1;
  const at = lanczosWasmPlace(kernel, sw, job, rows, q1 - q0);
  new Uint8Array(kernel.memory.buffer, at.src, rows * sw * 4).set(src.subarray(rowLo * sw * 4, (rowLo + rows) * sw * 4));
  lanczosWasmRun(kernel, at, sw, sh, job, q0, q1, out, rowLo);
}

// Lays out a job in the kernel's memory from its heap base, growing the memory when it needs more
// (it is kept for the next call), and writes both axes' taps there: room for `srcRows` source
// rows at `src` and `outRows` output rows per call. Returns the addresses.
export function lanczosWasmPlace(kernel, sw, job, srcRows, outRows) {
  const { ow, hx, vy } = job;
  let top = kernel.__heap_base.value;
  const place = (bytes) => {
    const a = (top + 15) & ~15;
    top = a + bytes;
    return a;
  };
  const at = {};
  at.src = place(srcRows * sw * 4);
  at.hs = place(hx.start.byteLength);
  at.hw = place(hx.weights.byteLength);
  at.vs = place(vy.start.byteLength);
  at.vw = place(vy.weights.byteLength);
  at.ring = place(vy.taps * ow * 16);
  at.line = place(sw * 16);
  at.acc = place(ow * 16);
  at.out = place(outRows * ow * 4);
  const memory = kernel.memory;
  if (top > memory.buffer.byteLength) memory.grow(Math.ceil((top - memory.buffer.byteLength) / 65536));
  new Int32Array(memory.buffer, at.hs, hx.start.length).set(hx.start);
  new Float32Array(memory.buffer, at.hw, hx.weights.length).set(hx.weights);
  new Int32Array(memory.buffer, at.vs, vy.start.length).set(vy.start);
  new Float32Array(memory.buffer, at.vw, vy.weights.length).set(vy.weights);
  return at;
}

// Output rows q0 .. q1 - 1 into `out` (at their place in the whole window). The source rows from
// `next`, the first one the kernel has not yet made, up to the last these rows read must be at
// at.src; returns the next row not yet made, for a following run of rows.
export function lanczosWasmRun(kernel, at, sw, sh, job, q0, q1, out, next) {
  const { ow, hx, vy, opaque } = job;
  const made = kernel.lanczos_band(at.src, sw, sh, ow, at.hs, at.hw, hx.taps, at.vs, at.vw, vy.taps, q0, q1, opaque ? 1 : 0, at.ring, at.line, at.acc, at.out, next);
  out.set(new Uint8Array(kernel.memory.buffer, at.out, (q1 - q0) * ow * 4), q0 * ow * 4);
  return made;
}

// For a window resampled in runs of `chunk` output rows: the most source rows one run needs that
// the runs before it have not made (the room lanczosWasmPlace needs for them).
export function lanczosChunkRows(vy, sh, oh, chunk) {
  let next = vy.start[0];
  let most = 0;
  for (let q = 0; q < oh; q += chunk) {
    const last = lanczosLastRow(vy, sh, q, Math.min(oh, q + chunk));
    most = Math.max(most, last - next + 1);
    next = Math.max(next, last + 1);
  }
  return most;
}

// The exports of an instance of the compiled kernel (a WebAssembly.Module), or null where it
// cannot be made here: the script kernel runs then. The page and both kinds of worker make theirs
// with it.
export function lanczosInstance(module) {
  try {
    return new WebAssembly.Instance(module, {}).exports;
  } catch (err) {
    console.warn('Lanczos kernel not usable here, the script one runs', err);
    return null;
  }
}
