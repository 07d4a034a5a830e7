// Pictures out of the page as bytes: base64 made by the browser's own FileReader, never arrays of
// numbers, which JSON makes some forty times slower for an 800 × 800 picture. `what` runs in the
// page as page.evaluate's function does (with `arg`) and gives a canvas, an OffscreenCanvas, an
// ImageData, an ImageBitmap, an <img> or an image file's Blob.

// RGBA pixels: { w, h, data (a Buffer, 4 bytes a pixel), px(x, y) -> [r, g, b, a] }. A Blob is
// decoded without colour conversion and with its alpha as stored; a 2D canvas is read as it is.
export async function pagePixels(page, what, arg) {
  const handle = await page.evaluateHandle(what, arg);
  try {
    const r = await handle.evaluate(async (x) => {
      let d = x instanceof ImageData ? x : null;
      if (!d) {
        let src = x;
        if (x instanceof Blob) src = await createImageBitmap(x, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
        const own = src instanceof HTMLCanvasElement || src instanceof OffscreenCanvas ? src.getContext('2d') : null;
        if (own) d = own.getImageData(0, 0, src.width, src.height);
        else {
          const w = src.naturalWidth || src.width;
          const h = src.naturalHeight || src.height;
          const g = new OffscreenCanvas(w, h).getContext('2d');
          g.drawImage(src, 0, 0);
          d = g.getImageData(0, 0, w, h);
        }
        if (src !== x && src.close) src.close();
      }
      const b64 = await new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result.slice(reader.result.indexOf(',') + 1));
        reader.onerror = () => reject(reader.error);
        reader.readAsDataURL(new Blob([d.data]));
      });
      return { w: d.width, h: d.height, b64 };
    });
    return withPx({ w: r.w, h: r.h, data: Buffer.from(r.b64, 'base64') });
  } finally {
    await handle.dispose();
  }
}

// The bytes of a file: a Blob as it is, anything else encoded as PNG.
export async function pageBytes(page, what, arg) {
  const handle = await page.evaluateHandle(what, arg);
  try {
    const b64 = await handle.evaluate(async (x) => {
      let blob = x instanceof Blob ? x : null;
      if (!blob) {
        let c = x;
        if (x instanceof ImageData || !(x instanceof HTMLCanvasElement || x instanceof OffscreenCanvas)) {
          const w = x.naturalWidth || x.width;
          const h = x.naturalHeight || x.height;
          c = new OffscreenCanvas(w, h);
          if (x instanceof ImageData) c.getContext('2d').putImageData(x, 0, 0);
          else c.getContext('2d').drawImage(x, 0, 0);
        }
        blob = c instanceof OffscreenCanvas ? await c.convertToBlob({ type: 'image/png' }) : await new Promise((r) => c.toBlob(r, 'image/png'));
      }
      return new Promise((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(reader.result.slice(reader.result.indexOf(',') + 1));
        reader.onerror = () => reject(reader.error);
        reader.readAsDataURL(blob);
      });
    });
    return Buffer.from(b64, 'base64');
  } finally {
    await handle.dispose();
  }
}

function withPx(img) {
  img.px = (x, y) => [...img.data.subarray((y * img.w + x) * 4, (y * img.w + x) * 4 + 4)];
  return img;
}
