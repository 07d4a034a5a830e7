// Grey grids of the duplicate check, made off the page's thread: grayGridsOf.
//
// An area grid reads every pixel of a photo once (12 MP is 48 MB of RGBA), so 200 photos would
// hold the page for seconds. Workers draw each picture on an OffscreenCanvas, read it there and
// hand back 72 numbers; the page only makes the bitmaps. Where there are no workers or one fails,
// the page thread does the same reading, so the hashes never depend on where they were made.

import GRID_WORKER_SCRIPT from './grid.worker.js?script';
import { areaGrayGrid } from '../core/graygrid.js';
import { lazyPool } from '../workers/pool.js';

// Past this many pixels a picture is first scaled down with the browser's high-quality filter
// (itself an area filter at these ratios); a 100 MP photo read whole would need 400 MB at once.
const GRID_MAX_PIXELS = 16000000;
const GRID_WORKERS_MAX = 4;

// The pool's bridge, made on first use; null where this page has no workers with OffscreenCanvas.
const gridWorkerPool = lazyPool({
  needs: ['offscreen'],
  name: 'grid',
  script: GRID_WORKER_SCRIPT,
  size: Math.max(1, Math.min(GRID_WORKERS_MAX, navigator.hardwareConcurrency || 2)),
});

// The size a picture is read at: its own, or scaled down to GRID_MAX_PIXELS.
function gridReadSize(img) {
  const w = img.naturalWidth || img.width;
  const h = img.naturalHeight || img.height;
  if (w * h <= GRID_MAX_PIXELS) return { w, h };
  const k = Math.sqrt(GRID_MAX_PIXELS / (w * h));
  return { w: Math.max(1, Math.floor(w * k)), h: Math.max(1, Math.floor(h * k)) };
}

function gridBitmap(img) {
  const { w, h } = gridReadSize(img);
  if (w === (img.naturalWidth || img.width) && h === (img.naturalHeight || img.height)) return createImageBitmap(img);
  return createImageBitmap(img, { resizeWidth: w, resizeHeight: h, resizeQuality: 'high' });
}

// The same grid on this thread.
function gridHere(img) {
  const { w, h } = gridReadSize(img);
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  const ctx = c.getContext('2d', { willReadFrequently: true });
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(img, 0, 0, w, h);
  return areaGrayGrid(ctx.getImageData(0, 0, w, h).data, w, h);
}

// The grids of a list of pictures, in list order. `pictureOf` gives each item's decoded picture
// as a promise of { pic, own }: a picture of the check's own (`own`, an ImageBitmap decoded for it)
// is handed to the worker as it is when it needs no scaling, and closed once read; any other is
// copied into a bitmap at its read size. Each worker takes the next picture when it is done with
// one, so no more bitmaps exist at once than there are workers.
export async function grayGridsOf(items, pictureOf = (x) => Promise.resolve({ pic: x, own: false })) {
  const out = new Array(items.length);
  let next = 0;
  const pool = gridWorkerPool();
  const lane = async (slot) => {
    while (next < items.length) {
      const i = next++;
      let { pic, own } = await pictureOf(items[i]);
      const size = gridReadSize(pic);
      const whole = own && size.w === pic.width && size.h === pic.height;
      if (slot !== null) {
        try {
          const bitmap = whole ? pic : await gridBitmap(pic);
          out[i] = await pool.run('grid', { bitmap }, { transfer: [bitmap], slot });
          if (own && !whole) pic.close();
          continue;
        } catch (e) {
          // This picture is read here; a worker that died is replaced for the next one.
          console.warn(e);
        }
        // A bitmap handed over to a worker that failed is gone with it: decoded again.
        if (whole) ({ pic } = await pictureOf(items[i]));
      }
      out[i] = gridHere(pic);
      if (own) pic.close();
      await new Promise((r) => setTimeout(r, 0)); // hand the page a turn between pictures
    }
  };
  const lanes = pool ? Array.from({ length: pool.size() }, (_, k) => lane(k)) : [lane(null)];
  await Promise.all(lanes);
  return out;
}
