// A resampling worker: the core's very kernels, so its bands are the page thread's bytes.

import { lanczosBand, lanczosBandWasm, lanczosInstance } from '../core/resample.js';

// The worker's message handler (run there, not here); it keeps its float buffer from photo to photo.
// The page's compiled kernel comes first, in a message of its own that is not answered; the bands
// then run on it, as lanczosResample on the page does.
function resampleWorkerHandler() {
  let scratch = null;
  let kernel = null;
  return (e) => {
    if (e.data.kernel) {
      kernel = lanczosInstance(e.data.kernel);
      return;
    }
    const { id, src, sw, sh, job, q0, q1, out } = e.data;
    try {
      const pixels = new Uint8ClampedArray(src);
      const into = new Uint8ClampedArray(out);
      if (kernel) lanczosBandWasm(kernel, pixels, sw, sh, job, q0, q1, into);
      else scratch = lanczosBand(pixels, sw, sh, job, q0, q1, into, scratch);
      postMessage({ id });
    } catch (err) {
      postMessage({ id, error: String(err) });
    }
  };
}

onmessage = resampleWorkerHandler();
onmessageerror = () => postMessage({ id: null, error: 'resample message could not be read' });
