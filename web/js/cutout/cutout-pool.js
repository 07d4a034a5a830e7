// The cut-out workers, the page's side: cutoutWorkers (the pool, or null where this browser has no
// workers with OffscreenCanvas), cutoutWorkerJob (one job, its network questions answered by the
// page's network), cutoutBatchDepth. The job itself is in cutout-jobs.js.

import CUTOUT_WORKER_SCRIPT from './cutout.worker.js?script';
import { hooks } from '../ui/hooks.js';
import { photosInFlight } from '../core/inflight.js';
import { lazyPool } from '../workers/pool.js';

// The pool once made (a test looks whether the cut-outs ran in workers).
export let cutoutPool = null;

export const cutoutWorkers = lazyPool({
  needs: ['offscreen'],
  name: 'cut-out',
  script: CUTOUT_WORKER_SCRIPT,
  size: () => photosInFlight(navigator.hardwareConcurrency, navigator.deviceMemory),
  made: (bridge) => (cutoutPool = bridge),
});

// One cut-out job (cutout-jobs.js). `infer(rgba, S, mode, signal)` is the page's network
// (ai-matte.js's aiInfer): the worker asks for it through the bridge, tied to this job, so that
// cancelling the job (`signal`) cancels its network runs too; left out, the job has no network
// and an AI mode falls back to the colour key.
export function cutoutWorkerJob(job, transfer, infer, signal = null) {
  const asks = infer
    ? {
        infer: async ({ rgba, S, mode }, jobEnded) => {
          const alpha = await infer(rgba, S, mode, jobEnded);
          return { answer: alpha, transfer: [alpha.buffer] };
        },
      }
    : null;
  return cutoutWorkers().run('cutout', job, { transfer, signal, asks });
}

// Items of a cut-out batch the runner keeps started: one per worker, and one more waiting, so a
// worker that finishes finds its next photo at once; one at a time without workers (or while a
// test steers the encoder, which counts encodes in item order). With the network, `networkWorkers`
// workers (the mode's own count) and one more: the network takes one photo at a time, and a photo
// waiting for it holds its whole picture in its worker, so only as many are kept busy as decode
// and refine while it runs (measured: seven in flight took the browser past 2.8 GB on 20 photos
// of 9 to 16 MP).
export function cutoutBatchDepth(networkWorkers = 0) {
  const pool = cutoutWorkers();
  if (!pool || hooks.encodeRule) return 1;
  const n = networkWorkers > 0 ? Math.min(pool.size(), networkWorkers) : pool.size();
  return n + 1;
}
