// The resampling stage of the main job: reducedWindow, halvedPixels, and the compiled Lanczos
// kernel the workers run. The canvas halves exactly; the rest is a Lanczos step (core/resample.js,
// on resample-pool.js or the photo workers).

// The WebAssembly SIMD Lanczos kernel (web/wasm/lanczos.c), compiled once as the page starts and
// handed to the workers as a module, or null where this browser has no WebAssembly with SIMD or
// the file cannot be had (a page not served by the launcher): the script kernel runs then.
// lanczosPageKernel: an instance of it for this thread's own resampling.
let lanczosModule = null;
let lanczosPageKernel = null;
const LANCZOS_KERNEL =
  typeof Worker === 'function' && typeof WebAssembly === 'object'
    ? fetch('assets/lanczos.wasm')
        .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(`lanczos.wasm: HTTP ${r.status}`))))
        .then((bytes) => WebAssembly.compile(bytes))
        .then(
          (m) => {
            lanczosPageKernel = lanczosInstance(m);
            lanczosModule = lanczosPageKernel ? m : null;
            return lanczosModule;
          },
          (err) => {
            console.warn('Lanczos kernel not available, the script one runs', err);
            return null;
          },
        )
    : Promise.resolve(null);

// The exports of an instance of the compiled kernel (a WebAssembly.Module), or null where it
// cannot be made here: the script kernel runs then. The page and both kinds of worker make theirs
// with it.
function lanczosInstance(module) {
  try {
    return new WebAssembly.Instance(module, {}).exports;
  } catch (err) {
    console.warn('Lanczos kernel not usable here, the script one runs', err);
    return null;
  }
}

// Settles (never rejects) once the kernel is compiled or known to be missing.
function lanczosKernelReady() {
  return LANCZOS_KERNEL;
}

// The compiled kernel as a WebAssembly.Module, or null (not yet, or not here).
function compiledLanczos() {
  return lanczosModule;
}

// This thread's instance of the kernel (exports), or null: what lanczosResample takes.
function pageLanczosKernel() {
  return lanczosPageKernel;
}

// Most source pixels the Lanczos reduction reads after its halvings (about 100 MB of floats).
const REDUCE_MAX_PIXELS = 16000000;

// The window (ox, oy, ow, oh) of the source reduced to dw x dh, as a canvas of ow x oh, or null
// when that would take too much memory. Exact halvings are left to the canvas (at half size its
// bilinear filter is a 2 x 2 mean), each axis on its own while at least 1.5 times its target
// remains; the rest is a Lanczos-3 resampling of what is left, on the worker pool when there is
// one. Halving further lets the means alias, which the Lanczos step cannot undo.
async function reducedWindow(src, dw, dh, ox, oy, ow, oh) {
  const half = halvedPixels(src, dw, dh);
  if (!half) return null;
  const px = await lanczosResampleShared(half.pixels, half.w, half.h, dw, dh, ox, oy, ow, oh);
  const out = makeCanvas(ow, oh);
  const octx = out.getContext('2d');
  const data = octx.createImageData(ow, oh);
  data.data.set(px);
  octx.putImageData(data, 0, 0);
  return out;
}

// The source's pixels after the canvas halvings: { pixels, w, h }, or null past REDUCE_MAX_PIXELS.
function halvedPixels(src, dw, dh) {
  let cur = src;
  let cw = src.width;
  let ch = src.height;
  for (;;) {
    const nw = cw >= 3 * dw ? Math.floor(cw / 2) : cw;
    const nh = ch >= 3 * dh ? Math.floor(ch / 2) : ch;
    if (nw === cw && nh === ch) break;
    const half = makeCanvas(nw, nh);
    // Whole source pixels only (an odd last row or column is left out), so each output pixel is
    // exactly the mean of a 2 x 2 (or 2 x 1) block.
    half.getContext('2d').drawImage(cur, 0, 0, nw === cw ? cw : nw * 2, nh === ch ? ch : nh * 2, 0, 0, nw, nh);
    cur = half;
    cw = nw;
    ch = nh;
  }
  // A long strip squeezed along one side only (the detail preset) can leave tens of megapixels:
  // the canvas's own scaling serves there.
  if (cw * ch > REDUCE_MAX_PIXELS) return null;
  if (cur !== src) return { pixels: cur.getContext('2d').getImageData(0, 0, cw, ch).data, w: cw, h: ch };
  const read = makeCanvas(cw, ch);
  const rctx = read.getContext('2d', { willReadFrequently: true });
  rctx.drawImage(src, 0, 0);
  return { pixels: rctx.getImageData(0, 0, cw, ch).data, w: cw, h: ch };
}

