// A feature's worker pool, made the first time the feature asks for it: the one place that checks
// what a pool's program needs of the browser and starts the bridge (bridge.js). Each feature keeps
// its own program (a *.worker.js beside it), its jobs and its client; this is only the lazy
// creation they all share.
import { workerBridge } from './bridge.js';

// What a program may need of the browser, each checked on the page's global scope `g`.
//   offscreen: workers that decode (createImageBitmap) and draw (OffscreenCanvas) on their own;
//   shared:    workers that share memory with the page (a cross-origin isolated page only);
//   channel:   a MessageChannel, for a job that talks to the page over a port of its own.
const CAPABILITIES = {
  offscreen: (g) => typeof g.Worker === 'function' && typeof g.OffscreenCanvas === 'function' && typeof g.createImageBitmap === 'function',
  shared: (g) => !!g.crossOriginIsolated && typeof g.SharedArrayBuffer === 'function' && typeof g.Worker === 'function',
  channel: (g) => typeof g.MessageChannel === 'function',
};

// A function giving the pool: what `made(bridge)` returned (the bridge itself when left out), or
// null where the browser lacks one of `needs` (checked once: the answer cannot change) or while
// `off()` says so (a test's switch for the page's own way, asked on every call). The remaining
// options are workerBridge's: { name, script, size, perWorker, idleMs, setup, onDied, timers }.
// `scope` is the global scope checked, the page's own unless a test hands in another.
export function lazyPool({ needs = [], off = null, made = (bridge) => bridge, scope = globalThis, ...bridgeOpts }) {
  for (const n of needs) if (!CAPABILITIES[n]) throw new Error(`unknown worker capability ${n}`);
  let pool; // undefined until first asked; null where this browser cannot have it
  return function workerPool() {
    if (off && off()) return null;
    if (pool !== undefined) return pool;
    pool = needs.every((n) => CAPABILITIES[n](scope)) ? made(workerBridge(bridgeOpts)) : null;
    return pool;
  };
}
