// A PNG over its size ceiling is reduced to a palette off the page's thread: one worker runs the
// quantiser (image-q, from the assets) and writes the indexed PNG, one palette size per request.
// Where no worker can run, the page does the same work itself (encoder.js).

import PALETTE_WORKER_SCRIPT from './palette.worker.js?script';
import { startWorkers } from '../shell/dom.js';

export let paletteWorker = null; // started on the first reduction
let paletteJobs = new Map(); // job id -> { resolve, reject }
let paletteNextJob = 1;

function paletteReducer() {
  if (paletteWorker) return paletteWorker;
  paletteWorker = startWorkers(PALETTE_WORKER_SCRIPT)[0];
  paletteWorker.onmessage = (e) => {
    const job = paletteJobs.get(e.data.id);
    if (!job) return;
    paletteJobs.delete(e.data.id);
    if (e.data.error) job.reject(new Error(e.data.error));
    else job.resolve(e.data.bytes);
  };
  paletteWorker.onerror = paletteWorker.onmessageerror = (e) => {
    if (e.preventDefault) e.preventDefault();
    for (const job of paletteJobs.values()) job.reject(new Error('palette worker failed'));
    paletteJobs = new Map();
    if (paletteWorker) paletteWorker.terminate();
    paletteWorker = null;
  };
  return paletteWorker;
}

// The PNG file of the pixels reduced to at most `colours` entries, made by the worker.
export function reduceInWorker(pixels, w, h, colours) {
  const worker = paletteReducer();
  const id = paletteNextJob++;
  return new Promise((resolve, reject) => {
    paletteJobs.set(id, { resolve, reject });
    worker.postMessage({ id, base: new URL('assets/', location.href).href, pixels, w, h, colours });
  });
}
