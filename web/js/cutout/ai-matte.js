// AI matting, the page's side: getAiSession, aiInfer, aiAlphaMask, noteAiFailure, the status line.
//
// The cut-out modes with a model (core/cutout-modes.js) run a segmentation network with ONNX Runtime Web, served
// with the models from the launcher's own asset folder; nothing leaves the machine. The model file
// is fetched here once per load, with its progress on the status line; the runtime and the mode's
// session live in a segmentation worker of that mode (ai-jobs.js) on as many threads as the
// machine spares (core/ai-tensors.js), and every cut-out, in a cut-out worker or on the page, has
// its network run there through aiInfer. A page without workers runs the runtime itself, with the
// same session code (ai-session.js).
//
// One network at a time: once the seller has moved to the other mode, the former mode's worker
// is ended as soon as no request of it is under way, its runtime's threads with it, so switching
// never holds both networks (the "AI HQ" one alone is hundreds of megabytes). Releasing the
// session alone would not do: the runtime's WebAssembly memory never shrinks, and the next
// network would grow it further from where the first left it. Going back starts a fresh worker
// and loads the model again, from the browser's cache.

import { hooks } from '../ui/hooks.js';
import AI_WORKER_SCRIPT from './ai.worker.js?script';
import { workerBridge } from '../workers/bridge.js';
import { aiModeKey, aiThreadCount } from '../core/ai-tensors.js';
import { $ } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { t } from '../ui/i18n.js';
import { AI_MODEL_URLS, aiReadyKey, noteModelBytes } from './model-note.js';
import { createAiSession, fetchModelBytes, runAiSession } from './ai-session.js';
import { aiAlphaMapOf } from './matting.js';

// mode -> promise of its session ({ inputNames, outputNames }). A pending load is shared by every
// request made while it runs; a failed one is removed so that the next request starts afresh, and
// a released one (the seller moved to the other mode) likewise.
export const aiSessions = new Map();

// Set at the first AI failure, so the colour key's fallback toast shows once per page life.
export let aiFailed = false;

// mode -> the bridge of that mode's segmentation worker, made on the mode's first load; none where
// the page has no workers: the runtime then runs here. `runs` on each: the network runs its
// worker had made by its last answer.
const runtimes = new Map();
// Network runs of the workers that have ended (aiRuntimeInfo counts them on).
let endedRuns = 0;
// Sessions of the runtime on this page (no workers): mode -> session.
const pageSessions = new Map();
let pageRuns = Promise.resolve();
// Modes whose load the status line follows now: progress of a load that has ended is not shown.
const loadingModes = new Set();
// The mode asked for last, and per mode the requests under way (from their first await of the
// session to their answer): a mode is let go once it is neither.
let latestMode = null;
const underWay = new Map();
// The once-per-page-life note made new, as a fresh page has it (the browser tests use one page
// for many cases).
export function forgetAiFailure() {
  aiFailed = false;
}

// makeCutout fell back to the colour key: say so, the first time only.
export function noteAiFailure() {
  if (aiFailed) return;
  aiFailed = true;
  toast(t('aiFail'));
}

// The key goes on the element too, so a later language change relabels the line with the rest.
function setAiStatus(key, vars) {
  const el = $('aiStatus');
  if (!el) return;
  el.dataset.i18n = key;
  if (vars) el.dataset.i18nVars = JSON.stringify(vars);
  else delete el.dataset.i18nVars;
  el.textContent = t(key, vars);
}

// A model's download under way: megabytes fetched of the whole.
function showLoadProgress(mode, got, total) {
  if (!loadingModes.has(mode) || !(total > 0)) return;
  setAiStatus('aiLoadingBytes', { got: Math.floor(got / 1e6), total: Math.round(total / 1e6) });
}

// The folder the runtime fetches its loader and engine from. It must be an absolute URL: the
// runtime imports the loader module with this prefix (a relative "assets/" would be taken as a
// bare module specifier), and the workers run from a blob: URL.
function aiAssetBase() {
  return new URL('assets/', location.href).href;
}

function workersHere() {
  return typeof Worker === 'function';
}

// The mode's segmentation worker, started when the mode first needs it.
function aiRuntime(mode) {
  if (!workersHere()) return null;
  let runtime = runtimes.get(mode);
  if (runtime) return runtime;
  runtime = workerBridge({
    name: 'segmentation',
    script: AI_WORKER_SCRIPT,
    size: 1,
    perWorker: 1,
    // The session it keeps is the page's until the seller changes mode: it never ends for being
    // idle.
    idleMs: Infinity,
    // The thread count is the page's to decide (the worker's processor count is the same), and
    // takes effect when the runtime's WebAssembly starts, before the first session.
    setup: (slot) => {
      if (slot.state.ready) return null;
      slot.state.ready = true;
      return [{ op: 'setup', job: { base: aiAssetBase(), threads: aiThreadCount(window.crossOriginIsolated, navigator.hardwareConcurrency, mode) } }];
    },
    // Its session went with it: the next request loads it again, in the worker that replaces it.
    onDied: () => {
      if (runtimes.get(mode) === runtime) aiSessions.delete(mode);
    },
  });
  runtime.runs = 0;
  runtimes.set(mode, runtime);
  return runtime;
}

function loadOrtScript() {
  if (typeof ort !== 'undefined') return Promise.resolve();
  return new Promise((resolve, reject) => {
    const el = document.createElement('script');
    el.src = 'assets/ort.min.js';
    el.onload = () => (typeof ort !== 'undefined' ? resolve() : reject(new Error('ort load failed')));
    el.onerror = () => reject(new Error('ort load failed'));
    document.head.appendChild(el);
  });
}

// The runtime on this page, for a page without workers.
async function loadPageSession(mode, bytes) {
  await loadOrtScript();
  ort.env.wasm.wasmPaths = aiAssetBase();
  ort.env.wasm.numThreads = aiThreadCount(window.crossOriginIsolated, navigator.hardwareConcurrency, mode);
  const session = await createAiSession(ort, bytes);
  pageSessions.set(mode, session);
  return { mode, inputNames: session.inputNames, outputNames: session.outputNames, head: bytes };
}

async function loadAiSession(mode) {
  setAiStatus('aiLoading');
  loadingModes.add(mode);
  try {
    // The runtime first, as it is small: without it the model is not worth fetching. The worker
    // is this load's even if the seller moves on meanwhile (it is then closed, and refuses the
    // load).
    const runtime = aiRuntime(mode);
    if (runtime) await runtime.run('runtime', {});
    else await loadOrtScript();
    const bytes = await fetchModelBytes(AI_MODEL_URLS[mode], (got, total) => showLoadProgress(mode, got, total));
    // Fetched: the session is made now, which takes a while of its own. The bytes go to the
    // worker for good: nothing here needs them again.
    setAiStatus('aiLoading');
    const info = runtime ? await runtime.run('load', { mode, bytes }, { transfer: [bytes.buffer] }) : await loadPageSession(mode, bytes);
    noteModelBytes(mode, info.head);
    setAiStatus(aiReadyKey(mode));
    return { inputNames: info.inputNames, outputNames: info.outputNames };
  } finally {
    loadingModes.delete(mode);
  }
}

export async function getAiSession(mode) {
  const key = aiModeKey(mode);
  latestMode = key;
  let entry = aiSessions.get(key);
  if (!entry) {
    entry = loadAiSession(key);
    aiSessions.set(key, entry);
    // Registered before any caller awaits, so the entry is gone by the time a caller sees the
    // rejection; a newer entry made meanwhile is left alone.
    entry.catch(() => {
      if (aiSessions.get(key) === entry) aiSessions.delete(key);
    });
  }
  releaseIdleModes();
  return entry;
}

// Lets go of every mode other than the latest one that no request is using. Its entry goes at
// once, so a later request loads it afresh. Its worker is closed: it answers what it was already
// given (a load still under way ends first) and then ends, and with it the runtime's threads and
// all its memory. On a page without workers the session is released once its load has ended.
function releaseIdleModes() {
  for (const mode of new Set([...aiSessions.keys(), ...runtimes.keys()])) {
    if (mode === latestMode || underWay.get(mode)) continue;
    const entry = aiSessions.get(mode);
    aiSessions.delete(mode);
    const runtime = runtimes.get(mode);
    if (runtime) {
      runtimes.delete(mode);
      endedRuns += runtime.runs;
      runtime.close();
    } else if (entry) {
      entry.then(
        () => releasePageSession(mode),
        () => {},
      );
    }
  }
}

function releasePageSession(mode) {
  // Loaded again meanwhile: that newer session is not this one's to release.
  if (aiSessions.has(mode)) return;
  const session = pageSessions.get(mode);
  pageSessions.delete(mode);
  // Runs already queued on this page use the session they took: it goes once they are done.
  if (session) pageRuns = pageRuns.then(() => session.release()).catch(() => {});
}

// The network's S × S alphas (0..1) for an S × S picture's RGBA bytes, in the mode's session. The
// bytes are handed over (their buffer is moved to the segmentation worker). `signal` (the cut-out's
// job ended or was cancelled) drops a run still waiting for the runtime; the session's load, which
// other cut-outs share, goes on.
export async function aiInfer(rgba, S, mode, signal = null) {
  const key = aiModeKey(mode);
  underWay.set(key, (underWay.get(key) || 0) + 1);
  try {
    await getAiSession(key);
    if (!workersHere()) {
      const session = pageSessions.get(key);
      const run = pageRuns.then(() => runAiSession(ort, session, rgba, S, key));
      pageRuns = run.catch(() => {});
      return await run;
    }
    if (signal) signal.throwIfAborted();
    const runtime = runtimes.get(key);
    const answer = await runtime.run('infer', { mode: key, rgba, S }, { transfer: [rgba.buffer], signal });
    runtime.runs = answer.runs;
    return answer.alpha;
  } finally {
    underWay.set(key, underWay.get(key) - 1);
    releaseIdleModes();
  }
}

// The alpha map of a picture on the page (a list of w·h values in 0..1, 1 = subject), through the
// segmentation worker. Rejects on any failure of the session or the run; the canvas is not changed.
export async function aiAlphaMask(srcCanvas, mode, signal = null) {
  if (hooks.aiMask) return hooks.aiMask(srcCanvas, mode);
  return aiAlphaMapOf(srcCanvas, srcCanvas.width, srcCanvas.height, mode, (rgba, S, m) => aiInfer(rgba, S, m, signal));
}

// Where the runtime runs and how: { isolated, threads, wasmPaths, runs, times, sessions, workers }:
// the network runs so far in this page, the last ones' times in ms in the latest mode's worker,
// the modes whose sessions are held, and how many segmentation workers there are (the browser
// tests and the benchmark read it). The latest mode's worker tells how it runs; none is started
// to answer.
export async function aiRuntimeInfo() {
  if (!workersHere()) {
    if (typeof ort === 'undefined') return { isolated: window.crossOriginIsolated, threads: 0, wasmPaths: '', runs: 0, times: [], sessions: [], workers: 0 };
    return { isolated: window.crossOriginIsolated, threads: ort.env.wasm.numThreads, wasmPaths: ort.env.wasm.wasmPaths, runs: 0, times: [], sessions: [...pageSessions.keys()], workers: 0 };
  }
  const live = [...runtimes.entries()].sort(([a], [b]) => (a === latestMode ? -1 : b === latestMode ? 1 : 0));
  const infos = await Promise.all(live.map(([, runtime]) => runtime.run('env', {}).catch(() => null)));
  const told = infos.filter(Boolean);
  const first = told[0] || { isolated: window.crossOriginIsolated, threads: 0, wasmPaths: '', times: [] };
  return {
    isolated: first.isolated,
    threads: first.threads,
    wasmPaths: first.wasmPaths,
    runs: endedRuns + told.reduce((n, info) => n + info.runs, 0),
    times: first.times,
    sessions: told.flatMap((info) => info.sessions),
    workers: live.length,
  };
}
