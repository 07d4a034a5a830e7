import { FOCAL_SAMPLE } from '../core/geometry.js';

// Canvases for the code that runs both in a worker and on the page (the cut-out path, the subject's
// placement, the turn): an OffscreenCanvas wherever the context has one, as every worker that runs this code
// does; the document's own canvas on a page without it.

export function newCanvas(w, h) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(w, h);
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

// Width and height of anything drawable: an <img> by its natural size, the rest by their own.
export function sourceSize(src) {
  return { w: src.naturalWidth || src.width, h: src.naturalHeight || src.height };
}

// The picture (an image, bitmap or canvas of w x h) mirrored (flip) and then turned clockwise by
// `turn` degrees, on a new canvas from `make(w, h)`. Quarter turns at 1:1 move whole pixels, so
// smoothing is off.
export function turnedCanvas(src, w, h, turn, flip, make = newCanvas) {
  const quarter = turn === 90 || turn === 270;
  const c = make(quarter ? h : w, quarter ? w : h);
  const ctx = c.getContext('2d');
  if (!ctx) throw new Error('canvas unavailable');
  ctx.save();
  ctx.imageSmoothingEnabled = false;
  ctx.translate(c.width / 2, c.height / 2);
  ctx.rotate((turn * Math.PI) / 180);
  if (flip) ctx.scale(-1, 1);
  ctx.drawImage(src, -w / 2, -h / 2, w, h);
  ctx.restore();
  return c;
}

// The 64 x 64 sample of the picture, mirrored and turned as above, that the focal estimate
// (smartFocal) reads. Drawn with the context's default smoothing on purpose: the estimate's
// numbers are defined on that sample.
export function focalSample(src, turn, flip) {
  const N = FOCAL_SAMPLE;
  const c = newCanvas(N, N);
  const ctx = c.getContext('2d', { willReadFrequently: true });
  ctx.translate(N / 2, N / 2);
  ctx.rotate((turn * Math.PI) / 180);
  if (flip) ctx.scale(-1, 1);
  ctx.drawImage(src, -N / 2, -N / 2, N, N);
  return ctx.getImageData(0, 0, N, N).data;
}
