// A resampling worker: the core's very kernels, so its bands are the page thread's bytes.

import { lanczosBand, lanczosBandWasm, lanczosInstance } from '../core/resample.js';
import { serveJobs } from '../workers/serve.js';

// The worker's jobs; it keeps its float buffer from photo to photo. The page's compiled kernel
// comes first, in a job of its own; the bands then run on it, as lanczosResample on the page does.
function resampleWorkerMain() {
  let scratch = null;
  let kernel = null;
  serveJobs({
    kernel: (m) => {
      kernel = lanczosInstance(m.module);
    },
    band: ({ src, sw, sh, job, q0, q1, out }) => {
      const pixels = new Uint8ClampedArray(src);
      const into = new Uint8ClampedArray(out);
      if (kernel) lanczosBandWasm(kernel, pixels, sw, sh, job, q0, q1, into);
      else scratch = lanczosBand(pixels, sw, sh, job, q0, q1, into, scratch);
    },
  });
}

resampleWorkerMain();
