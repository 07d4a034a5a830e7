// The nine-grid's workers, the page's side: one job per photo gives its nine cells, cut, adjusted
// and encoded off the page's thread (the job is in nine-grid.worker.js). A page without workers
// that decode and draw on their own, or a test that asks for the page's own way
// (hooks.noPhotoWorkers, as for the main job), cuts the grid on the page.

import NINE_GRID_WORKER_SCRIPT from './nine-grid.worker.js?script';
import { adjustmentFilter } from '../core/draw.js';
import { photosInFlight } from '../core/inflight.js';
import { hooks } from '../ui/hooks.js';
import { lazyPool } from '../workers/pool.js';
import { encodesOnPage } from '../mainjob/photo-jobs.js';
import { workerEncodeSettings } from '../mainjob/photo-pool.js';

// As many workers as the main job's photo pool, for the same reason: each holds one photo.
const nineGridWorkers = lazyPool({
  needs: ['offscreen'],
  off: () => hooks.noPhotoWorkers,
  name: 'nine-grid',
  script: NINE_GRID_WORKER_SCRIPT,
  size: () => photosInFlight(navigator.hardwareConcurrency, navigator.deviceMemory),
  perWorker: Infinity,
});

// The nine cells of a library image cut, adjusted and encoded in a worker in one job, or null
// where there are no such workers or no imported file to decode. PNG under a size ceiling is
// encoded on the page (see encodesOnPage), so then the cells come back as pictures.
export async function nineGridOffThread(im, s, signal) {
  if (!im.file) return null;
  const pool = nineGridWorkers();
  if (!pool) return null;
  const job = {
    file: im.file,
    rotate: s.rotate,
    flip: !!s.flip,
    smart: !!s.smartCrop,
    white: s.format === 'jpg',
    filter: adjustmentFilter(s),
    s: encodesOnPage(s) ? null : workerEncodeSettings(s),
  };
  return pool.run('nine', job, { signal });
}

// Nine-grid items the runner keeps started: two photos' worth of cells behind every worker, so
// the workers stay busy while the page lists what came back; one at a time without workers.
export function nineGridDepth() {
  const pool = nineGridWorkers();
  return pool ? 9 * pool.size() * 2 : 1;
}
