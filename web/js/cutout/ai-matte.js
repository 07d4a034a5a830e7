// AI matting: loadOrtScript, getAiSession, aiAlphaMask, noteAiFailure (the arithmetic is in core/ai-tensors.js).
//
// The two cutout modes "ai" and "aihq" run a segmentation network in the page with ONNX Runtime
// Web, served with the models from the launcher's own asset folder; nothing leaves the machine.
// The runtime is added on first use and one session per mode is kept for the page's life.

import { hooks } from '../shell/hooks.js';
import { round } from '../core/base.js';
import { aiInputKey, aiInputValues, aiModeKey, aiOutputAlpha, aiSide, aiThreadCount } from '../core/ai-tensors.js';
import { $, makeCanvas } from '../shell/dom.js';
import { toast } from '../shell/toasts.js';
import { t } from '../shell/i18n.js';
import { AI_MODEL_URLS, aiReadyKey, noteModelBytes } from './model-note.js';

// mode -> promise of its inference session. A pending load is shared by every request made
// while it runs; a failed one is removed so that the next request starts afresh.
export const aiSessions = new Map();

// Set at the first AI failure, so the colour key's fallback toast shows once per page life.
export let aiFailed = false;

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
function setAiStatus(key) {
  const el = $('aiStatus');
  if (!el) return;
  el.dataset.i18n = key;
  el.textContent = t(key);
}

// The folder the runtime fetches its loader and engine from. It must be an absolute URL: the
// runtime imports the loader module with this prefix, and a relative "assets/" would be taken as
// a bare module specifier (refused), while "./assets/" would resolve against the runtime's own
// folder (/assets/assets/…).
function aiAssetBase() {
  return new URL('assets/', location.href).href;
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

async function loadAiSession(mode) {
  setAiStatus('aiLoading');
  await loadOrtScript();
  ort.env.wasm.wasmPaths = aiAssetBase();
  ort.env.wasm.numThreads = aiThreadCount(window.crossOriginIsolated, navigator.hardwareConcurrency);
  // The runtime computes in a worker of its own: a real network takes seconds per picture, which
  // on the page's thread would freeze the controls while a preview is cut out.
  ort.env.wasm.proxy = true;
  const res = await fetch(AI_MODEL_URLS[mode]);
  if (!res.ok) throw new Error('model fetch ' + res.status);
  const bytes = new Uint8Array(await res.arrayBuffer());
  // The bytes move to the runtime's worker; the head that says what the model is stays here.
  const head = bytes.slice(0, 256);
  const session = await ort.InferenceSession.create(bytes, { executionProviders: ['wasm'] });
  noteModelBytes(mode, head);
  setAiStatus(aiReadyKey(mode));
  return session;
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

// The S × S maps of the last few pictures each session saw, by what it saw: the preview redraws
// the same photo after every change of a setting, when only the backdrop or the effects differ.
const AI_MAP_CACHE = 6;
const aiMapsBySession = new WeakMap();

async function networkAlpha(session, rgba, S, mode) {
  let aiMaps = aiMapsBySession.get(session);
  if (!aiMaps) aiMapsBySession.set(session, (aiMaps = new Map()));
  const key = aiInputKey(rgba, S, mode);
  const known = aiMaps.get(key);
  if (known) {
    aiMaps.delete(key);
    aiMaps.set(key, known);
    return known;
  }
  const input = new ort.Tensor('float32', aiInputValues(rgba, S, mode), [1, 3, S, S]);
  const outputs = await session.run({ [session.inputNames[0]]: input });
  const alpha = aiOutputAlpha(outputs[session.outputNames[0]].data, S, mode);
  aiMaps.set(key, alpha);
  while (aiMaps.size > AI_MAP_CACHE) aiMaps.delete(aiMaps.keys().next().value);
  return alpha;
}

export async function aiAlphaMask(srcCanvas, mode) {
  if (hooks.aiMask) return hooks.aiMask(srcCanvas, mode);
  const S = aiSide(mode);
  const session = await getAiSession(mode);

  // The network sees the whole picture squashed to S × S.
  const small = makeCanvas(S, S);
  const sctx = small.getContext('2d', { willReadFrequently: true });
  sctx.drawImage(srcCanvas, 0, 0, S, S);
  const rgba = sctx.getImageData(0, 0, S, S).data;

  const alpha = await networkAlpha(session, rgba, S, mode);

  // Back to the picture's size through a mask canvas: the browser's smoothing interpolates the
  // matte and restores the aspect ratio squashed above.
  const mask = makeCanvas(S, S);
  const mctx = mask.getContext('2d');
  const maskData = mctx.createImageData(S, S);
  const md = maskData.data;
  for (let i = 0; i < S * S; i++) {
    const o = i * 4;
    md[o] = 255;
    md[o + 1] = 255;
    md[o + 2] = 255;
    md[o + 3] = round(alpha[i] * 255);
  }
  mctx.putImageData(maskData, 0, 0);

  const w = srcCanvas.width;
  const h = srcCanvas.height;
  const full = makeCanvas(w, h);
  const fctx = full.getContext('2d', { willReadFrequently: true });
  fctx.save();
  fctx.imageSmoothingEnabled = true;
  fctx.drawImage(mask, 0, 0, w, h);
  fctx.restore();
  const px = fctx.getImageData(0, 0, w, h).data;
  const result = new Float32Array(w * h);
  for (let i = 0; i < w * h; i++) result[i] = px[i * 4 + 3] / 255;
  return result;
}
