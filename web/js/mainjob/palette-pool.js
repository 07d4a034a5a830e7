// A PNG over its size ceiling is reduced to a palette off the page's thread: one worker runs the
// quantiser (image-q, from the assets) and writes the indexed PNG, one palette size per request.
// Where no worker can run, the page does the same work itself (encoder.js).

import PALETTE_WORKER_SCRIPT from './palette.worker.js?script';
import { lazyPool } from '../workers/pool.js';

// The pool's bridge, made on the first reduction: one worker, which keeps the quantiser it loaded.
// It needs nothing a worker lacks: where none can start, its job fails and the page reduces.
export let palettePool = null;
const paletteWorkers = lazyPool({ name: 'palette', script: PALETTE_WORKER_SCRIPT, size: 1, made: (bridge) => (palettePool = bridge) });

// The PNG file of the pixels reduced to at most `colours` entries, made by the worker.
export function reduceInWorker(pixels, w, h, colours) {
  return paletteWorkers().run('reduce', { base: new URL('assets/', location.href).href, pixels, w, h, colours });
}
