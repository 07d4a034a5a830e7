// AI matting, the page's side: getAiSession, aiInfer, aiAlphaMask, noteAiFailure, the status line.
//
// The cut-out modes with a model (core/cutout-modes.js) run a segmentation network with ONNX Runtime Web, served
// with the models from the launcher's own asset folder; nothing leaves the machine. The model file
// is fetched here once per page life, with its progress on the status line; the runtime and the
// sessions live in segmentation workers (ai-jobs.js), and every cut-out, in a cut-out worker or on
// the page, has its network run there through aiInfer. A page without workers runs
// the runtime itself, with the same session code (ai-session.js).

import { hooks } from '../ui/hooks.js';
import AI_WORKER_SCRIPT from './ai.worker.js?script';
import { workerBridge } from '../workers/bridge.js';
import { aiModeKey, aiRuntimePlan, aiThreadCount } from '../core/ai-tensors.js';
import { $ } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { t } from '../ui/i18n.js';
import { AI_MODEL_URLS, aiReadyKey, noteModelBytes } from './model-note.js';
import { createAiSession, fetchModelBytes, runAiSession } from './ai-session.js';
import { aiAlphaMapOf } from './matting.js';

// mode -> promise of its session ({ inputNames, outputNames }). A pending load is shared by every
// request made while it runs; a failed one is removed so that the next request starts afresh.
export const aiSessions = new Map();

// Set at the first AI failure, so the colour key's fallback toast shows once per page life.
export let aiFailed = false;

// The segmentation workers' bridge, made on first use: one runtime each (aiRuntimePlan), the
// first for every single picture, a second only while the first computes (a batch). Null where
// the page has no workers: the runtime then runs here.
let aiPool;
// Per runtime: { modes: mode -> promise of its session there, busy: jobs given to it and not done }.
let runtimes = [];
// mode -> the model's bytes, kept while a runtime still lacks its session: the file is fetched
// once per page life.
const keptBytes = new Map();
// Sessions of the runtime on this page (no workers): mode -> session.
const pageSessions = new Map();
let pageRuns = Promise.resolve();
// Modes whose load the status line follows now: progress of a load that has ended is not shown.
const loadingModes = new Set();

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

function aiWorkers() {
  if (aiPool !== undefined) return aiPool;
  aiPool = null;
  if (typeof Worker !== 'function') return null;
  const n = aiRuntimePlan(window.crossOriginIsolated, navigator.hardwareConcurrency).workers;
  runtimes = Array.from({ length: n }, () => ({ modes: new Map(), busy: 0 }));
  aiPool = workerBridge({
    name: 'segmentation',
    script: AI_WORKER_SCRIPT,
    size: n,
    perWorker: 1,
    // The sessions a runtime keeps are the page's for its life: it never ends for being idle.
    idleMs: Infinity,
    setup: (slot) => {
      if (slot.state.ready) return null;
      slot.state.ready = true;
      return [{ op: 'setup', job: { base: aiAssetBase() } }];
    },
    // Its sessions went with it: the next request loads them again, in a fresh worker.
    onDied: (slot) => {
      runtimes[slot.index].modes.clear();
      if (slot.index === 0) aiSessions.clear();
    },
  });
  return aiPool;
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
  ort.env.wasm.numThreads = aiThreadCount(window.crossOriginIsolated, navigator.hardwareConcurrency);
  const session = await createAiSession(ort, bytes);
  pageSessions.set(mode, session);
  return { mode, inputNames: session.inputNames, outputNames: session.outputNames, head: bytes };
}

// Runtime r makes its session of the mode from the bytes (handed over and given back); the page
// keeps them while another runtime still lacks that session.
async function loadInRuntime(r, mode, bytes) {
  const { info, bytes: back } = await aiWorkers().run('load', { mode, bytes }, { transfer: [bytes.buffer], slot: r });
  if (runtimes.some((rt, i) => i !== r && !rt.modes.has(mode))) keptBytes.set(mode, back);
  else keptBytes.delete(mode);
  return info;
}

async function loadAiSession(mode) {
  setAiStatus('aiLoading');
  loadingModes.add(mode);
  try {
    // The runtime first, as it is small: without it the model is not worth fetching.
    if (aiWorkers()) await aiPool.run('runtime', {}, { slot: 0 });
    else await loadOrtScript();
    const bytes = await fetchModelBytes(AI_MODEL_URLS[mode], (got, total) => showLoadProgress(mode, got, total));
    // Fetched: the session is made now, which takes a while of its own.
    setAiStatus('aiLoading');
    let info;
    if (aiWorkers()) {
      const loading = loadInRuntime(0, mode, bytes);
      runtimes[0].modes.set(mode, loading);
      info = await loading;
    } else {
      info = await loadPageSession(mode, bytes);
    }
    noteModelBytes(mode, info.head);
    setAiStatus(aiReadyKey(mode));
    return { inputNames: info.inputNames, outputNames: info.outputNames };
  } finally {
    loadingModes.delete(mode);
  }
}

export async function getAiSession(mode) {
  const key = aiModeKey(mode);
  let entry = aiSessions.get(key);
  if (!entry) {
    entry = loadAiSession(key);
    aiSessions.set(key, entry);
    // Registered before any caller awaits, so the entry is gone by the time a caller sees the
    // rejection; a newer entry made meanwhile is left alone; the first runtime forgets it too.
    entry.catch(() => {
      if (aiSessions.get(key) === entry) aiSessions.delete(key);
      if (runtimes[0]) runtimes[0].modes.delete(key);
    });
  }
  return entry;
}

// The runtime for the next picture: the least busy, the first runtime among equals (it has every
// session the page loaded). A runtime without the mode's session makes it from the kept bytes
// (fetched again, from the browser's cache, after a runtime died).
async function runtimeFor(mode) {
  let r = 0;
  for (let i = 1; i < runtimes.length; i++) if (runtimes[i].busy < runtimes[r].busy) r = i;
  const rt = runtimes[r];
  rt.busy++;
  try {
    if (!rt.modes.has(mode)) {
      const loading = Promise.resolve(keptBytes.get(mode) || fetchModelBytes(AI_MODEL_URLS[mode])).then((bytes) => loadInRuntime(r, mode, bytes));
      rt.modes.set(mode, loading);
      loading.catch(() => {
        if (rt.modes.get(mode) === loading) rt.modes.delete(mode);
      });
    }
    await rt.modes.get(mode);
  } catch (err) {
    rt.busy--;
    throw err;
  }
  return r;
}

// The network's S × S alphas (0..1) for an S × S picture's RGBA bytes, in the mode's session. The
// bytes are handed over (their buffer is moved to a segmentation worker). `signal` (the cut-out's
// job ended or was cancelled) drops a run still waiting for its runtime; the session's load, which
// other cut-outs share, goes on.
export async function aiInfer(rgba, S, mode, signal = null) {
  const key = aiModeKey(mode);
  await getAiSession(key);
  if (!aiWorkers()) {
    const run = pageRuns.then(() => runAiSession(ort, pageSessions.get(key), rgba, S, key));
    pageRuns = run.catch(() => {});
    return run;
  }
  if (signal) signal.throwIfAborted();
  const r = await runtimeFor(key);
  try {
    return (await aiPool.run('infer', { mode: key, rgba, S }, { transfer: [rgba.buffer], slot: r, signal })).alpha;
  } finally {
    runtimes[r].busy--;
  }
}

// The alpha map of a picture on the page (a list of w·h values in 0..1, 1 = subject), through the
// segmentation worker. Rejects on any failure of the session or the run; the canvas is not changed.
export async function aiAlphaMask(srcCanvas, mode, signal = null) {
  if (hooks.aiMask) return hooks.aiMask(srcCanvas, mode);
  return aiAlphaMapOf(srcCanvas, srcCanvas.width, srcCanvas.height, mode, (rgba, S, m) => aiInfer(rgba, S, m, signal));
}

// How many runtimes run the network side by side (one on a page without workers).
export function aiRuntimeCount() {
  return aiWorkers() ? runtimes.length : 1;
}

// Where a runtime runs and how: { isolated, threads, wasmPaths, runs, times } of runtime r (the
// first by default), its network runs so far and the last ones' times in ms (the browser tests
// and the benchmark read it).
export async function aiRuntimeInfo(r = 0) {
  const pool = aiWorkers();
  if (pool) return pool.run('env', {}, { slot: r });
  if (typeof ort === 'undefined') return { isolated: window.crossOriginIsolated, threads: 0, wasmPaths: '' };
  return { isolated: window.crossOriginIsolated, threads: ort.env.wasm.numThreads, wasmPaths: ort.env.wasm.wasmPaths };
}
