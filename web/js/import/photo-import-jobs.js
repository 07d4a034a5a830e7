// The import's jobs on the photo workers (they run there, beside the main job's: the photo
// worker's program takes them in, mainjob/photo-jobs.js): an imported photo's size and card
// picture, and a photo too large to keep whole decoded reduced. The page's side is photo-import.js.

// Both hold a whole decoded picture while they run: one at a time per worker, like every decode.
export const IMPORT_JOBS = {
  card: { serial: true, run: workerCardPicture },
  reduce: { serial: true, run: workerReducedPhoto },
};

// In the worker: an imported photo's size as decoded (upright) and its card picture, at most
// m.side on its longer side, as WebP (which keeps transparency): { w, h, blob }.
async function workerCardPicture(m) {
  const bmp = await createImageBitmap(m.file, { imageOrientation: 'from-image' });
  try {
    return { answer: { w: bmp.width, h: bmp.height, blob: await workerCardOf(bmp, m.side) }, transfer: [] };
  } finally {
    bmp.close();
  }
}

// The card picture of a decoded picture: at most `side` on its longer side, as WebP.
async function workerCardOf(bmp, side) {
  const k = Math.min(1, side / Math.max(bmp.width, bmp.height));
  const c = new OffscreenCanvas(Math.max(1, Math.round(bmp.width * k)), Math.max(1, Math.round(bmp.height * k)));
  const ctx = c.getContext('2d');
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(bmp, 0, 0, c.width, c.height);
  return c.convertToBlob({ type: 'image/webp', quality: 0.85 });
}

// In the worker: a photo too large to hold whole, decoded straight to m.w x m.h (upright) by the
// browser's decoder and encoded again (m.type, at m.quality for JPEG), with its card picture:
// { w, h, blob, card }. The decoder's full-size picture lives only inside that one call. The
// reduced picture goes into the encoder without a copy (a bitmap renderer takes it over).
async function workerReducedPhoto(m) {
  const bmp = await createImageBitmap(m.file, { imageOrientation: 'from-image', resizeWidth: m.w, resizeHeight: m.h, resizeQuality: 'high' });
  const { width: w, height: h } = bmp;
  let card;
  try {
    card = await workerCardOf(bmp, m.side);
  } catch (err) {
    bmp.close();
    throw err;
  }
  const c = new OffscreenCanvas(w, h);
  c.getContext('bitmaprenderer').transferFromImageBitmap(bmp);
  const blob = await c.convertToBlob(m.type === 'image/jpeg' ? { type: m.type, quality: m.quality } : { type: m.type });
  c.width = 0;
  return { answer: { w, h, blob, card }, transfer: [] };
}
