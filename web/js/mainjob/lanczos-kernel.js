// The compiled Lanczos kernel the page and the workers run (core/resample.js makes an instance).

import { lanczosInstance } from '../core/resample.js';

// The WebAssembly SIMD Lanczos kernel (web/wasm/lanczos.c), compiled once as the page starts and
// handed to the workers as a module, or null where this browser has no WebAssembly with SIMD or
// the file cannot be had (a page not served by the launcher): the script kernel runs then.
// lanczosPageKernel: an instance of it for this thread's own resampling.
let lanczosModule = null;
let lanczosPageKernel = null;
const LANCZOS_KERNEL =
  typeof Worker === 'function' && typeof WebAssembly === 'object'
    ? fetch('assets/lanczos.wasm')
        .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(`lanczos.wasm: HTTP ${r.status}`))))
        .then((bytes) => WebAssembly.compile(bytes))
        .then(
          (m) => {
            lanczosPageKernel = lanczosInstance(m);
            lanczosModule = lanczosPageKernel ? m : null;
            return lanczosModule;
          },
          (err) => {
            console.warn('Lanczos kernel not available, the script one runs', err);
            return null;
          },
        )
    : Promise.resolve(null);

// Settles (never rejects) once the kernel is compiled or known to be missing.
export function lanczosKernelReady() {
  return LANCZOS_KERNEL;
}

// The compiled kernel as a WebAssembly.Module, or null (not yet, or not here).
export function compiledLanczos() {
  return lanczosModule;
}

// This thread's instance of the kernel (exports), or null: what lanczosResample takes.
export function pageLanczosKernel() {
  return lanczosPageKernel;
}

// The compiled Lanczos kernel goes to each worker before its first job that comes after the
// kernel is ready (setup of workerBridge); a worker started anew gets it again.
export function sendLanczosKernel(slot) {
  const kernel = compiledLanczos();
  if (!kernel || slot.state.kernel === kernel) return null;
  slot.state.kernel = kernel;
  return [{ op: 'kernel', job: { module: kernel } }];
}
