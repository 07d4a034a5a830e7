// The HEIC worker: libheif (from the assets) decodes, the core's HEIF readers turn the picture upright.

import { serveJobs } from '../workers/serve.js';
import { heifOrientation, orientationTransform } from '../core/heif-boxes.js';

// Runs inside the worker. A decode job { base, bytes, thumb } is answered with { bitmap, thumb }.
// libheif is loaded once, from `base`.
function heicWorkerMain() {
  let lib = null;
  const load = (base) => {
    if (!lib) {
      lib = new Promise((resolve, reject) => {
        try {
          self.importScripts(base + 'libheif.js');
          // The runtime may report itself ready before the factory has even returned.
          let m = null;
          const ready = () => Promise.resolve().then(() => resolve(m));
          m = self.libheif({ locateFile: (f) => base + f, onRuntimeInitialized: ready, onAbort: (e) => reject(new Error(String(e))) });
        } catch (e) {
          reject(e);
        }
      });
    }
    return lib;
  };
  const decodePrimary = (heif, bytes) =>
    new Promise((resolve, reject) => {
      const decoder = new heif.HeifDecoder();
      const pictures = decoder.decode(bytes);
      if (!pictures || !pictures.length) {
        reject(new Error('not a readable HEIF picture'));
        return;
      }
      // A file may hold several pictures (bursts, edits): the primary one is the photo.
      const primary = pictures.find((p) => p.is_primary()) || pictures[0];
      const w = primary.get_width();
      const h = primary.get_height();
      const data = new ImageData(w, h);
      primary.display(data, (out) => {
        for (const p of pictures) p.free();
        if (out) resolve(out);
        else reject(new Error('HEIF picture did not decode'));
      });
    });
  serveJobs({
    decode: async ({ base, bytes, thumb }) => {
      const heif = await load(base);
      const data = new Uint8Array(bytes);
      const pixels = await decodePrimary(heif, data);
      const stored = new OffscreenCanvas(pixels.width, pixels.height);
      stored.getContext('2d').putImageData(pixels, 0, 0);
      const o = orientationTransform(heifOrientation(data), pixels.width, pixels.height);
      const upright = new OffscreenCanvas(o.w, o.h);
      const ctx = upright.getContext('2d');
      ctx.save();
      ctx.setTransform(o.m[0], o.m[1], o.m[2], o.m[3], o.m[4], o.m[5]);
      ctx.drawImage(stored, 0, 0);
      ctx.restore();
      const k = Math.min(1, thumb / Math.max(o.w, o.h));
      const small = new OffscreenCanvas(Math.max(1, Math.round(o.w * k)), Math.max(1, Math.round(o.h * k)));
      const sctx = small.getContext('2d');
      sctx.imageSmoothingQuality = 'high';
      sctx.drawImage(upright, 0, 0, small.width, small.height);
      const preview = await small.convertToBlob({ type: 'image/jpeg', quality: 0.85 });
      const bitmap = upright.transferToImageBitmap();
      return { answer: { bitmap, thumb: preview }, transfer: [bitmap] };
    },
  });
}

heicWorkerMain();
