// The reduction of the main job, one module for the photo workers and the page's own path (HEIC
// files, the samples, files only <img> reads, pages without workers), so the same settings give
// the same pixels whichever way a photo came in: the halvings, the turn and the focal sample.
// The Lanczos step after the halvings is core/resample.js on either side.
//
// Canvases are OffscreenCanvases where there are any (always in a worker); the page's own turned
// sources are made by the caller's canvas maker, as its other canvases are.

import { newCanvas } from '../cutout/canvas.js';

// Most source pixels the Lanczos step reads after its halvings (about 100 MB of floats).
export const REDUCE_MAX_PIXELS = 16000000;

// The halvings of a w x h picture towards dw x dh: { steps, w, h }, each step [w, h, nw, nh], and
// the size they leave. Each axis is halved while at least four times its target remains, so the
// Lanczos step always starts from at least twice the target: halving further (to 1.5 times)
// costs visible detail on 4:2:0 phone photos (SSIM 0.988 against libvips' Lanczos on the worst
// bench photo, 0.998 this way). At half size the canvas's bilinear filter is a 2 x 2 mean.
export function halvings(w, h, dw, dh) {
  const steps = [];
  let cw = w;
  let ch = h;
  for (;;) {
    const nw = cw >= 4 * dw ? Math.floor(cw / 2) : cw;
    const nh = ch >= 4 * dh ? Math.floor(ch / 2) : ch;
    if (nw === cw && nh === ch) break;
    steps.push([cw, ch, nw, nh]);
    cw = nw;
    ch = nh;
  }
  return { steps, w: cw, h: ch };
}

// The picture's pixels after its halvings towards dw x dh, as { pixels, w, h }, or null past
// REDUCE_MAX_PIXELS (a long strip squeezed along one side only, the detail preset: the canvas's
// own scaling serves there). Whole source pixels only (an odd last row or column is left out),
// so each output pixel is exactly the mean of a 2 x 2 (or 2 x 1) block. With `closeSource` the
// picture (an ImageBitmap) is closed as soon as it has been drawn once, so a worker holds at most
// one full-size copy of it.
export function halvedPixels(src, dw, dh, { closeSource = false } = {}) {
  const { steps, w: cw, h: ch } = halvings(src.width, src.height, dw, dh);
  if (cw * ch > REDUCE_MAX_PIXELS) return null;
  let cur = src;
  for (const [w, h, nw, nh] of steps) {
    const half = newCanvas(nw, nh);
    half.getContext('2d').drawImage(cur, 0, 0, nw === w ? w : nw * 2, nh === h ? h : nh * 2, 0, 0, nw, nh);
    if (cur !== src) cur.width = 0;
    else if (closeSource) src.close();
    cur = half;
  }
  if (cur === src) {
    cur = newCanvas(cw, ch);
    cur.getContext('2d', { willReadFrequently: true }).drawImage(src, 0, 0);
    if (closeSource) src.close();
  }
  const pixels = cur.getContext('2d').getImageData(0, 0, cw, ch).data;
  cur.width = 0; // its pixels are copied out; the canvas's own store goes now, not at collection
  return { pixels, w: cw, h: ch };
}

// The turn and the focal sample are the cut-out's too, which runs in its own workers.
export { focalSample, turnedCanvas } from '../cutout/canvas.js';
