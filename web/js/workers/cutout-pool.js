// The cut-out workers, the page's side: cutoutWorkers (the pool, or null where this browser has no
// workers with OffscreenCanvas), cutoutWorkerJob (one job, with the page's network reachable from
// it), cutoutBatchDepth. The jobs are in cutout-jobs.js.

import CUTOUT_WORKER_SCRIPT from './cutout.worker.js?script';
import { hooks } from '../ui/hooks.js';
import { photosInFlight } from '../core/inflight.js';
import { workerBridge } from './bridge.js';

export let cutoutPool;

export function cutoutWorkers() {
  if (cutoutPool !== undefined) return cutoutPool;
  cutoutPool = null;
  if (typeof Worker !== 'function' || typeof OffscreenCanvas !== 'function' || typeof createImageBitmap !== 'function' || typeof MessageChannel !== 'function') return null;
  cutoutPool = workerBridge({
    name: 'cut-out',
    script: CUTOUT_WORKER_SCRIPT,
    size: () => photosInFlight(navigator.hardwareConcurrency, navigator.deviceMemory),
  });
  return cutoutPool;
}

// One job ("cutout" or "frame", see cutout-jobs.js). `infer(rgba, S, mode)` is the page's network
// (ai-matte.js's aiInfer): the worker asks for it over a port of this job, the page runs it and
// answers; left out, the job has no network and an AI mode falls back to the colour key. `signal`
// cancels the job.
export async function cutoutWorkerJob(op, job, transfer, infer, signal = null) {
  const pool = cutoutWorkers();
  let channel = null;
  if (infer) {
    channel = new MessageChannel();
    const port = channel.port1;
    port.onmessage = (e) => {
      const { id, rgba, S, mode } = e.data;
      infer(rgba, S, mode).then(
        (alpha) => port.postMessage({ id, alpha }, [alpha.buffer]),
        (err) => port.postMessage({ id, error: (err && err.message) || String(err) }),
      );
    };
    job = { ...job, ai: channel.port2 };
    transfer = [...transfer, channel.port2];
  }
  try {
    // The job may be asking the page's network over its port: once a worker has it, it ends there.
    return await pool.run(op, job, { transfer, signal, finishHeld: true });
  } finally {
    if (channel) channel.port1.close();
  }
}

// Items of a cut-out batch the runner keeps started: one per worker, and one more waiting, so a
// worker that finishes finds its next photo at once; one at a time without workers (or while a
// test steers the encoder, which counts encodes in item order). With the network, as many as it
// has runtimes and one more: a photo waiting for the network holds its whole picture in its
// worker, and more of them would only wait there (measured: seven in flight for two runtimes took
// the browser past 2.8 GB on 20 photos of 9 to 16 MP).
export function cutoutBatchDepth(networkRuntimes = 0) {
  const pool = cutoutWorkers();
  if (!pool || hooks.encodeRule) return 1;
  const n = networkRuntimes > 0 ? Math.min(pool.size(), networkRuntimes) : pool.size();
  return n + 1;
}
