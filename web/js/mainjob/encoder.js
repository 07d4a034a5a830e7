// Canvas encoding, on the page and in the photo workers: canvasToBlob, encodeCanvas; a PNG under
// a size ceiling through a palette (the quantiser image-q is loaded from the assets on first use).
// Batch items take their file through encodeOutput (photo-pool.js). A record with `printDpi` (ID
// photos and their sheet) gets that resolution written into every file it makes, before the size
// ceiling judges it.

import { round } from '../core/base.js';
import { extOfBlob, fitQuality, mimeOfFormat } from '../core/encode.js';
import { fitPalette, pngIndexed, reducePalette } from '../core/palette.js';
import { withPrintDensity } from '../core/print-density.js';
import { reduceInWorker } from './palette-pool.js';

let imageQ = null; // the quantiser module once loading has started (a promise)

// One encode of a canvas (or an OffscreenCanvas). quality is passed only when given. A canvas
// the browser cannot encode (too large, tainted) yields no file: that is "encode failed".
export function canvasToBlob(canvas, mime, quality) {
  const withQuality = quality !== undefined && quality !== null;
  if (typeof canvas.toBlob !== 'function' && typeof canvas.convertToBlob === 'function') {
    const opts = withQuality ? { type: mime, quality } : { type: mime };
    return canvas.convertToBlob(opts).then(
      (blob) => blob || Promise.reject(new Error('encode failed')),
      () => Promise.reject(new Error('encode failed')),
    );
  }
  return new Promise((resolve, reject) => {
    const done = (blob) => (blob ? resolve(blob) : reject(new Error('encode failed')));
    try {
      if (withQuality) canvas.toBlob(done, mime, quality);
      else canvas.toBlob(done, mime);
    } catch {
      reject(new Error('encode failed'));
    }
  });
}

// A finished canvas as { blob, over, ext } under the settings record s. Under a size ceiling
// JPEG and WebP search the highest quality that fits, PNG the largest palette (encodePngUnder).
// ext follows the blob's real type, so a WebP request answered with PNG is named .png. With
// s.printDpi every candidate carries the resolution, so the ceiling counts its bytes.
export async function encodeCanvas(canvas, s) {
  const type = mimeOfFormat(s.format);
  const targetKB = s.targetKB;
  const dpi = Number(s.printDpi) || 0;
  const encode = (q) => canvasToBlob(canvas, type, q).then((blob) => withDensity(blob, dpi));
  if (type === 'image/png') {
    if (targetKB > 0) return encodePngUnder(canvas, round(targetKB * 1024), dpi);
    const blob = await encode(undefined);
    return { blob, over: false, ext: 'png' };
  }
  if (targetKB > 0) {
    const step = (q) => encode(q).then((blob) => ({ size: blob.size, blob }));
    const r = await fitQuality(step, round(targetKB * 1024), s.quality);
    return { blob: r.blob, over: r.over, ext: extOfBlob(r.blob, s.format), quality: r.quality };
  }
  const blob = await encode(s.quality);
  return { blob, over: false, ext: extOfBlob(blob, s.format) };
}

// The file with its print resolution written in (by its real type), or as it is without one.
async function withDensity(blob, dpi) {
  if (!dpi) return blob;
  const bytes = withPrintDensity(new Uint8Array(await blob.arrayBuffer()), blob.type, dpi);
  return new Blob([bytes], { type: blob.type });
}

// The quantiser, imported once from the embedded assets.
function loadImageQ() {
  if (!imageQ) {
    imageQ = import(new URL('assets/image-q.mjs', location.href).href).catch((e) => {
      imageQ = null; // a later photo may try again
      throw e;
    });
  }
  return imageQ;
}

// zlib bytes of the input, by the browser's own compressor.
async function deflateBytes(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// The reduced PNG on the page's own thread, where no worker can run.
async function reduceOnPage(pixels, w, h, colours) {
  const r = reducePalette(await loadImageQ(), pixels, w, h, colours);
  return pngIndexed(w, h, r.indices, r.palette, deflateBytes);
}

// A PNG under targetBytes: the browser's full-colour file when it fits, else the largest palette
// (256, 128, … colours, dithered) that fits, found by fitPalette; over when even the smallest
// palette does not. The pixels are read once, on the first reduction; the reductions run in the
// palette worker, or here when it cannot.
async function encodePngUnder(canvas, targetBytes, dpi) {
  const { width: w, height: h } = canvas;
  let pixels = null;
  let onPage = typeof Worker !== 'function';
  const encode = async (colours) => {
    if (colours === 0) {
      const blob = await withDensity(await canvasToBlob(canvas, 'image/png'), dpi);
      return { size: blob.size, blob };
    }
    if (!pixels) pixels = new Uint8Array(canvas.getContext('2d').getImageData(0, 0, w, h).data.buffer);
    let bytes = null;
    if (!onPage) {
      try {
        bytes = await reduceInWorker(pixels, w, h, colours);
      } catch {
        onPage = true; // the same work, here, for this photo and the rest of its search
      }
    }
    if (!bytes) bytes = await reduceOnPage(pixels, w, h, colours);
    const blob = new Blob([dpi ? withPrintDensity(bytes, 'image/png', dpi) : bytes], { type: 'image/png' });
    return { size: blob.size, blob };
  };
  const r = await fitPalette(encode, targetBytes);
  return { blob: r.blob, over: r.over, ext: 'png' };
}
