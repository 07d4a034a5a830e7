// The resampling worker pool: lanczosResampleShared splits a lanczosResample over workers that run
// the core's own lanczosBand on shared buffers, so both paths give the same bytes.

import RESAMPLE_WORKER_SCRIPT from './resample.worker.js?script';
import { lanczosJob, lanczosResample } from '../core/resample.js';
import { lazyPool } from '../workers/pool.js';
import { lanczosKernelReady, pageLanczosKernel, sendLanczosKernel } from './lanczos-kernel.js';

// Most workers the Lanczos step is split over: past this the copy in and the hand-offs outweigh
// what another band saves.
const RESAMPLE_WORKERS_MAX = 8;

// The worker pool, made on first use: { bridge, busy, src, out } with the shared buffers kept
// for the next photo (fresh ones cost page faults and collections each time), or null where this
// page cannot have one (not cross-origin isolated, e.g. opened from a file); then the main
// thread resamples.
export let resamplePool;

export const resampleWorkers = lazyPool({
  needs: ['shared'],
  name: 'resample',
  script: RESAMPLE_WORKER_SCRIPT,
  size: Math.max(1, Math.min(RESAMPLE_WORKERS_MAX, navigator.hardwareConcurrency || 4)),
  setup: sendLanczosKernel,
  made: (bridge) => (resamplePool = { bridge, busy: false, src: null, out: null }),
});

// lanczosResample split into bands of output rows over the worker pool, on a shared copy of the
// pixels; the same bytes. The result is a view of the pool's output buffer, valid until the next
// call: copy it out, do not keep it. A call while one is running resamples here instead.
// The pool's workers and this thread run the same kernel (the compiled one once it is ready, which
// is awaited here), so which of them resamples changes no byte.
export async function lanczosResampleShared(src, sw, sh, dw, dh, ox, oy, ow, oh) {
  await lanczosKernelReady();
  const kernel = pageLanczosKernel();
  const pool = resampleWorkers();
  const bands = pool && !pool.busy ? Math.min(pool.bridge.size(), oh) : 1;
  if (bands < 2) return lanczosResample(src, sw, sh, dw, dh, ox, oy, ow, oh, kernel);
  pool.busy = true;
  try {
    const job = lanczosJob(src, sw, sh, dw, dh, ox, oy, ow, oh);
    pool.src = sharedAtLeast(pool.src, src.length);
    pool.out = sharedAtLeast(pool.out, ow * oh * 4);
    new Uint8ClampedArray(pool.src, 0, src.length).set(src);
    const runs = [];
    for (let b = 0; b < bands; b++) {
      const q0 = Math.floor((b * oh) / bands);
      const q1 = Math.floor(((b + 1) * oh) / bands);
      runs.push(pool.bridge.run('band', { src: pool.src, sw, sh, job, q0, q1, out: pool.out }, { slot: b }));
    }
    await Promise.all(runs);
    return new Uint8ClampedArray(pool.out, 0, ow * oh * 4);
  } catch (e) {
    // This photo is resampled here; a worker that died is replaced for the next one.
    console.error(e);
    return lanczosResample(src, sw, sh, dw, dh, ox, oy, ow, oh, kernel);
  } finally {
    pool.busy = false;
  }
}

function sharedAtLeast(buf, bytes) {
  return buf && buf.byteLength >= bytes ? buf : new SharedArrayBuffer(bytes);
}
