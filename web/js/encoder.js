// Canvas encoding: canvasToBlob, encodeCanvas, encodeOutput.

// One encode of a canvas (or an OffscreenCanvas). quality is passed only when given. A canvas
// the browser cannot encode (too large, tainted) yields no file: that is "encode failed".
function canvasToBlob(canvas, mime, quality) {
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

// A finished canvas as { blob, over, ext } under the settings record s. PNG is encoded once and
// ignores the size ceiling; JPEG and WebP search the highest quality under it when one is set.
// ext follows the blob's real type, so a WebP request answered with PNG is named .png.
async function encodeCanvas(canvas, s) {
  const type = mimeOfFormat(s.format);
  if (type === 'image/png') {
    const blob = await canvasToBlob(canvas, type);
    return { blob, over: false, ext: 'png' };
  }
  const targetKB = Number(s.targetKB);
  if (targetKB > 0) {
    const encode = (q) => canvasToBlob(canvas, type, q).then((blob) => ({ size: blob.size, blob }));
    const r = await fitQuality(encode, round(targetKB * 1024), s.quality);
    return { blob: r.blob, over: r.over, ext: extOfBlob(r.blob, s.format) };
  }
  const blob = await canvasToBlob(canvas, type, s.quality);
  return { blob, over: false, ext: extOfBlob(blob, s.format) };
}

// A finished canvas as the batch item result every tool hands the runner: { blob, w, h, over, ext }.
// The encode runs on a photo worker when there is one (encodeOffThread).
async function encodeOutput(canvas, s) {
  const enc = await encodeOffThread(canvas, s);
  return { blob: enc.blob, w: canvas.width, h: canvas.height, over: enc.over, ext: enc.ext };
}
