// The segmentation worker's jobs (they run there, started by ai.worker.js): it owns a copy of ONNX
// Runtime Web, on the threads the page gives it, and the inference session of the mode the page
// started it for (made from the model's bytes the page fetched), and runs the network for the page,
// one picture at a time. The page ends the worker when the seller moves to the other mode, which
// is what gives the runtime's memory back. The page's side is ai-matte.js.

/* global importScripts */
import { serveJobs } from '../workers/serve.js';
import { aiInputKey, aiModeKey } from '../core/ai-tensors.js';
import { MODEL_HEAD_BYTES, createAiSession, runAiSession } from './ai-session.js';

// The S × S maps of the last few pictures each session saw, by what it saw: the preview redraws
// the same photo after every change of a setting, when only the backdrop or the effects differ.
const AI_MAP_CACHE = 6;
const RUN_TIMES_KEPT = 64;

export function aiWorkerMain() {
  // base: the asset folder's absolute URL (this program runs from a blob: URL, which resolves no
  // relative one); threads: the runtime's thread count; sessions: mode -> { session, info, maps };
  // count: the network runs so far, and the last ones' times in ms (the benchmark reads them).
  const state = { base: '', threads: 1, sessions: new Map(), runs: Promise.resolve(), count: 0, times: [] };
  serveJobs({
    setup: async (job) => {
      state.base = job.base;
      state.threads = Math.max(1, Math.floor(Number(job.threads)) || 1);
      return {};
    },
    runtime: async () => {
      loadRuntime(state);
      return {};
    },
    load: async ({ mode, bytes }) => {
      const key = aiModeKey(mode);
      if (!state.sessions.has(key)) {
        loadRuntime(state);
        const session = await createAiSession(ort, bytes);
        const info = { mode: key, inputNames: session.inputNames.slice(), outputNames: session.outputNames.slice(), head: bytes.slice(0, MODEL_HEAD_BYTES) };
        state.sessions.set(key, { session, info, maps: new Map() });
      }
      return { answer: state.sessions.get(key).info };
    },
    infer: async (job) => {
      const entry = state.sessions.get(aiModeKey(job.mode));
      if (!entry) throw new Error('no session for ' + job.mode);
      const alpha = (await networkAlpha(state, entry, job.rgba, job.S, job.mode)).slice();
      return { answer: { alpha, runs: state.count }, transfer: [alpha.buffer] };
    },
    env: async () => ({
      answer: {
        isolated: self.crossOriginIsolated === true,
        threads: typeof ort === 'undefined' ? 0 : ort.env.wasm.numThreads,
        wasmPaths: typeof ort === 'undefined' ? '' : ort.env.wasm.wasmPaths,
        runs: state.count,
        times: state.times.slice(),
        sessions: [...state.sessions.keys()],
      },
    }),
  });
}

// The network's alphas for one picture: a picture this session saw lately gives its kept map, any
// other is run, one run at a time (the runtime's threads are all given to each).
async function networkAlpha(state, entry, rgba, S, mode) {
  const key = aiInputKey(rgba, S, mode);
  const known = entry.maps.get(key);
  if (known) {
    entry.maps.delete(key);
    entry.maps.set(key, known);
    return known;
  }
  const run = state.runs.then(async () => {
    state.count++;
    const t0 = performance.now();
    const alpha = await runAiSession(ort, entry.session, rgba, S, mode);
    state.times.push(performance.now() - t0);
    if (state.times.length > RUN_TIMES_KEPT) state.times.shift();
    return alpha;
  });
  state.runs = run.catch(() => {});
  const alpha = await run;
  entry.maps.set(key, alpha);
  while (entry.maps.size > AI_MAP_CACHE) entry.maps.delete(entry.maps.keys().next().value);
  return alpha;
}

// The runtime, added to this worker on first use; a failed load leaves nothing behind, so the
// next request tries again.
function loadRuntime(state) {
  if (typeof ort === 'undefined') {
    try {
      importScripts(state.base + 'ort.min.js');
    } catch (err) {
      throw new Error('ort load failed');
    }
    if (typeof ort === 'undefined') throw new Error('ort load failed');
  }
  // The runtime fetches its loader and engine from this folder; the thread count takes effect
  // with the first session.
  ort.env.wasm.wasmPaths = state.base;
  ort.env.wasm.numThreads = state.threads;
}
