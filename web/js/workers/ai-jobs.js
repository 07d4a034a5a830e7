// The segmentation worker's jobs (they run there, started by ai.worker.js): it owns ONNX Runtime
// Web and one inference session per mode, loaded once for the page's life, and runs the networks
// for the page, one picture at a time. The page's side is cutout/ai-matte.js.

/* global importScripts */
import { serveJobs } from './serve.js';
import { AI_MODEL_FILES, aiInputKey, aiModeKey, aiThreadCount } from '../core/ai-tensors.js';
import { MODEL_HEAD_BYTES, createAiSession, fetchModelBytes, runAiSession } from '../cutout/ai-session.js';

// The S × S maps of the last few pictures each session saw, by what it saw: the preview redraws
// the same photo after every change of a setting, when only the backdrop or the effects differ.
const AI_MAP_CACHE = 6;

export function aiWorkerMain() {
  // base: the asset folder's absolute URL (this program runs from a blob: URL, which resolves no
  // relative one); status: the page's port for load progress; runs: the network runs so far.
  const state = { base: '', status: null, sessions: new Map(), runs: Promise.resolve(), count: 0 };
  serveJobs({
    setup: async (job) => {
      state.base = job.base;
      state.status = job.status;
      return {};
    },
    load: async (job) => ({ answer: (await aiSession(state, job.mode)).info }),
    infer: async (job) => {
      const entry = await aiSession(state, job.mode);
      const alpha = (await networkAlpha(state, entry, job.rgba, job.S, job.mode)).slice();
      return { answer: { alpha, info: entry.info }, transfer: [alpha.buffer] };
    },
    env: async () => ({
      answer: {
        isolated: self.crossOriginIsolated === true,
        threads: typeof ort === 'undefined' ? 0 : ort.env.wasm.numThreads,
        runs: state.count,
        wasmPaths: typeof ort === 'undefined' ? '' : ort.env.wasm.wasmPaths,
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
  const run = state.runs.then(() => {
    state.count++;
    return runAiSession(ort, entry.session, rgba, S, mode);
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
  ort.env.wasm.numThreads = aiThreadCount(self.crossOriginIsolated, navigator.hardwareConcurrency);
}

// mode -> promise of { session, info, maps }: made on first request, shared by every request made while
// it loads, removed when it fails so that the next request starts afresh.
function aiSession(state, mode) {
  const key = aiModeKey(mode);
  let entry = state.sessions.get(key);
  if (!entry) {
    entry = loadSession(state, key);
    state.sessions.set(key, entry);
    entry.catch(() => {
      if (state.sessions.get(key) === entry) state.sessions.delete(key);
    });
  }
  return entry;
}

async function loadSession(state, mode) {
  loadRuntime(state);
  const tell = (got, total) => {
    if (state.status) state.status.postMessage({ mode, got, total });
  };
  const bytes = await fetchModelBytes(state.base + AI_MODEL_FILES[mode], tell);
  const session = await createAiSession(ort, bytes);
  const info = { mode, inputNames: session.inputNames.slice(), outputNames: session.outputNames.slice(), head: bytes.slice(0, MODEL_HEAD_BYTES) };
  return { session, info, maps: new Map() };
}
