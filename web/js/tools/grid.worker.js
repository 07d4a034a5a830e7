// The duplicate check's grid worker: the core's own area grid, so its grids are the page thread's.

import { areaGrayGrid } from '../core/graygrid.js';
import { serveJobs } from '../workers/serve.js';

// Runs in the worker: one bitmap in, its grid out (the bitmap is closed there).
function grayGridOf({ bitmap }) {
  const w = bitmap.width;
  const h = bitmap.height;
  const ctx = new OffscreenCanvas(w, h).getContext('2d', { willReadFrequently: true });
  ctx.drawImage(bitmap, 0, 0);
  bitmap.close();
  const grid = areaGrayGrid(ctx.getImageData(0, 0, w, h).data, w, h);
  return { answer: grid, transfer: [grid.buffer] };
}

serveJobs({ grid: grayGridOf });
