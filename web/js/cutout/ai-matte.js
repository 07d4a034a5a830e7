// AI matting, the page's side: getAiSession, aiInfer, aiAlphaMask, noteAiFailure, the status line.
//
// The two cutout modes "ai" and "aihq" run a segmentation network with ONNX Runtime Web, served
// with the models from the launcher's own asset folder; nothing leaves the machine. The runtime
// and one session per mode live in the segmentation worker (workers/ai-jobs.js), loaded once for
// the page's life; every cut-out, in a cut-out worker or on the page, has its network run there
// through aiInfer. A page without workers runs the runtime itself, with the same session code
// (ai-session.js).

import { hooks } from '../shell/hooks.js';
import AI_WORKER_SCRIPT from '../workers/ai.worker.js?script';
import { workerBridge } from '../workers/bridge.js';
import { aiModeKey, aiThreadCount } from '../core/ai-tensors.js';
import { $ } from '../shell/dom.js';
import { toast } from '../shell/toasts.js';
import { t } from '../shell/i18n.js';
import { AI_MODEL_URLS, aiReadyKey, noteModelBytes } from './model-note.js';
import { createAiSession, fetchModelBytes, runAiSession } from './ai-session.js';
import { aiAlphaMapOf } from './matting.js';

// mode -> promise of its session ({ inputNames, outputNames }). A pending load is shared by every
// request made while it runs; a failed one is removed so that the next request starts afresh.
export const aiSessions = new Map();

// Set at the first AI failure, so the colour key's fallback toast shows once per page life.
export let aiFailed = false;

// The segmentation worker's bridge, made on first use; null where the page has no workers (the
// runtime then runs here).
let aiPool;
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
function showLoadProgress({ mode, got, total }) {
  if (!loadingModes.has(mode) || !(total > 0)) return;
  setAiStatus('aiLoadingBytes', { got: Math.floor(got / 1e6), total: Math.round(total / 1e6) });
}

// The folder the runtime fetches its loader and engine from, and the models. It must be an
// absolute URL: the runtime imports the loader module with this prefix (a relative "assets/"
// would be taken as a bare module specifier), and the worker runs from a blob: URL.
function aiAssetBase() {
  return new URL('assets/', location.href).href;
}

function aiWorker() {
  if (aiPool !== undefined) return aiPool;
  aiPool = null;
  if (typeof Worker !== 'function' || typeof MessageChannel !== 'function') return null;
  aiPool = workerBridge({
    name: 'segmentation',
    script: AI_WORKER_SCRIPT,
    size: 1,
    // The worker takes every job at once and runs the networks one after another itself.
    perWorker: Infinity,
    // The sessions it keeps are the page's for its life: it never ends for being idle.
    idleMs: Infinity,
    setup: (slot) => {
      if (slot.state.ready) return null;
      slot.state.ready = true;
      const ch = new MessageChannel();
      ch.port1.onmessage = (e) => showLoadProgress(e.data);
      return [{ op: 'setup', job: { base: aiAssetBase(), status: ch.port2 }, transfer: [ch.port2] }];
    },
    // Its sessions went with it: the next request loads the model again, in a fresh worker.
    onDied: () => aiSessions.clear(),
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
async function loadPageSession(mode) {
  await loadOrtScript();
  ort.env.wasm.wasmPaths = aiAssetBase();
  ort.env.wasm.numThreads = aiThreadCount(window.crossOriginIsolated, navigator.hardwareConcurrency);
  const bytes = await fetchModelBytes(AI_MODEL_URLS[mode], (got, total) => showLoadProgress({ mode, got, total }));
  const session = await createAiSession(ort, bytes);
  pageSessions.set(mode, session);
  return { mode, inputNames: session.inputNames, outputNames: session.outputNames, head: bytes };
}

async function loadAiSession(mode) {
  setAiStatus('aiLoading');
  loadingModes.add(mode);
  try {
    const pool = aiWorker();
    const info = pool ? await pool.run('load', { mode }) : await loadPageSession(mode);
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
    // rejection; a newer entry made meanwhile is left alone.
    entry.catch(() => {
      if (aiSessions.get(key) === entry) aiSessions.delete(key);
    });
  }
  return entry;
}

// The network's S × S alphas (0..1) for an S × S picture's RGBA bytes, in the mode's session. The
// bytes are handed over (their buffer is moved to the segmentation worker).
export async function aiInfer(rgba, S, mode) {
  const key = aiModeKey(mode);
  await getAiSession(key);
  const pool = aiWorker();
  if (pool) return (await pool.run('infer', { mode: key, rgba, S }, { transfer: [rgba.buffer] })).alpha;
  const run = pageRuns.then(() => runAiSession(ort, pageSessions.get(key), rgba, S, key));
  pageRuns = run.catch(() => {});
  return run;
}

// The alpha map of a picture on the page (a list of w·h values in 0..1, 1 = subject), through the
// segmentation worker. Rejects on any failure of the session or the run; the canvas is not changed.
export async function aiAlphaMask(srcCanvas, mode) {
  if (hooks.aiMask) return hooks.aiMask(srcCanvas, mode);
  return aiAlphaMapOf(srcCanvas, srcCanvas.width, srcCanvas.height, mode, aiInfer);
}

// Where the runtime runs and how: { isolated, threads, wasmPaths } (the browser tests read it).
export async function aiRuntimeInfo() {
  const pool = aiWorker();
  if (pool) return pool.run('env', {});
  if (typeof ort === 'undefined') return { isolated: window.crossOriginIsolated, threads: 0, wasmPaths: '' };
  return { isolated: window.crossOriginIsolated, threads: ort.env.wasm.numThreads, wasmPaths: ort.env.wasm.wasmPaths };
}
