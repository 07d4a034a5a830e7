// The resampling stage of the main job: reducedWindow, halvedPixels. The canvas halves exactly; the
// rest is a Lanczos step (core/resample.js, on resample-pool.js or the photo workers).

import { makeCanvas } from '../shell/dom.js';
import { lanczosResampleShared } from '../workers/resample-pool.js';

// Most source pixels the Lanczos reduction reads after its halvings (about 100 MB of floats).
const REDUCE_MAX_PIXELS = 16000000;

// The window (ox, oy, ow, oh) of the source reduced to dw x dh, as a canvas of ow x oh, or null
// when that would take too much memory. Exact halvings are left to the canvas (at half size its
// bilinear filter is a 2 x 2 mean), each axis on its own while at least 1.5 times its target
// remains; the rest is a Lanczos-3 resampling of what is left, on the worker pool when there is
// one. Halving further lets the means alias, which the Lanczos step cannot undo.
export async function reducedWindow(src, dw, dh, ox, oy, ow, oh) {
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
export function halvedPixels(src, dw, dh) {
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

