// The nine-grid worker: one job per photo, nine encoded cells, drawn by the core's own cell code
// and encoded by the main job's encoder, so its cells are those the page would make.

import { smartFocal } from '../core/geometry.js';
import { drawNineCell } from '../core/draw.js';
import { nineGridPlan, nineGridSquare } from '../core/plans.js';
import { focalSample } from '../mainjob/reduce.js';
import { encodeCanvas } from '../mainjob/encoder.js';
import { workerTurned } from '../mainjob/photo-jobs.js';
import { serveJobs } from '../workers/serve.js';

// In the worker: the file decoded and turned as for the pipeline, cut into the nine tiles of its
// square (around the subject with m.smart), each drawn through the adjustment filter (on white for
// JPEG) and encoded under the settings. Resolves to { square, cells: [{ w, h, blob, over, ext } or
// { w, h, error }] } in cell order; a cell that cannot be encoded (an empty one) fails alone.
// Without m.s the cells come back unencoded, as ImageBitmaps (none for an empty cell), for the
// page to encode.
async function workerNineGrid(m) {
  const bmp = await createImageBitmap(m.file, { imageOrientation: 'from-image' });
  let pic = bmp;
  const canvases = [];
  let square;
  try {
    const f = m.smart ? smartFocal(focalSample(bmp, m.rotate, m.flip)) : { fx: 0.5, fy: 0.5 };
    if (m.rotate || m.flip) pic = workerTurned(bmp, m.rotate, m.flip);
    square = nineGridSquare(pic.width, pic.height, f.fx, f.fy);
    for (const cell of nineGridPlan(pic.width, pic.height, f.fx, f.fy)) {
      const c = new OffscreenCanvas(cell.w, cell.h);
      if (cell.w > 0 && cell.h > 0) drawNineCell(c.getContext('2d'), pic, cell, m.white, m.filter);
      canvases.push(c);
    }
  } finally {
    bmp.close();
    if (pic !== bmp) pic.close();
  }
  if (!m.s) {
    const cells = canvases.map((c) => ({ w: c.width, h: c.height, bitmap: c.width > 0 && c.height > 0 ? c.transferToImageBitmap() : null }));
    return { answer: { square, cells }, transfer: cells.filter((c) => c.bitmap).map((c) => c.bitmap) };
  }
  const cells = await Promise.all(
    canvases.map((c) =>
      encodeCanvas(c, m.s).then(
        (enc) => ({ w: c.width, h: c.height, blob: enc.blob, over: enc.over, ext: enc.ext }),
        (err) => ({ w: c.width, h: c.height, error: (err && err.message) || String(err) }),
      ),
    ),
  );
  for (const c of canvases) c.width = 0; // encoded: the cells' pixels go now
  return { answer: { square, cells }, transfer: [] };
}

// A nine-grid job holds its whole picture until its cells are encoded: one at a time per worker.
serveJobs({ nine: { serial: true, run: workerNineGrid } });
