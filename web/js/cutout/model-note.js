// Which segmentation models the build carries: the published networks or the build's stand-ins.
//
// The stand-ins mark themselves in their own metadata at the head of the file (core/models.js), so
// reading the first bytes of each model tells; the weights of a published model are never pulled
// for it. With a stand-in the AI modes say what they run: the mode menu drops "recommended", and
// the status line after loading and the card's hint name the basic model. The hint is one text:
// the chosen mode's, or for a mode that runs a stand-in, what that model can do (a mode's own
// text praises the published network, which that copy of the program does not carry).

import { AI_MODEL_FILES, aiModeKey } from '../core/ai-tensors.js';
import { CUTOUT_MODES, CUTOUT_MODE_KEYS, idCutoutMode, isAiMode, knownMode } from '../core/cutout-modes.js';
import { isStandInModel, onnxHeadInfo } from '../core/models.js';
import { MODEL_HEAD_BYTES } from './ai-session.js';
import { $ } from '../ui/dom.js';
import { t } from '../ui/i18n.js';
import { settingValue } from '../ui/setting-controls.js';

// The models, as the launcher serves them, by network mode.
export const AI_MODEL_URLS = Object.freeze(Object.fromEntries(Object.entries(AI_MODEL_FILES).map(([mode, file]) => [mode, 'assets/' + file])));

// Asked for under its own address: the cancelled read is no download of the model, and the
// browser's cache keeps the model's own entry whole.
const MODEL_HEAD_QUERY = '?head';
// mode -> true (stand-in), false (published or unreadable), absent while not yet known.
export const aiStandIn = new Map();

// The first bytes of a file, read from the stream and the rest of the download cancelled.
async function fetchHead(url, n) {
  const res = await fetch(url);
  if (!res.ok || !res.body) throw new Error('model fetch ' + res.status);
  const reader = res.body.getReader();
  const head = new Uint8Array(n);
  let got = 0;
  while (got < n) {
    const { done, value } = await reader.read();
    if (done) break;
    const take = Math.min(value.length, n - got);
    head.set(value.subarray(0, take), got);
    got += take;
  }
  reader.cancel().catch(() => {});
  return head.subarray(0, got);
}

// Looks at both models once at start-up. A model that cannot be read counts as published: the
// page then says nothing rather than something wrong.
export async function probeAiModels() {
  await Promise.all(
    Object.keys(AI_MODEL_URLS).map(async (mode) => {
      let standIn = false;
      try {
        standIn = isStandInModel(onnxHeadInfo(await fetchHead(AI_MODEL_URLS[mode] + MODEL_HEAD_QUERY, MODEL_HEAD_BYTES)));
      } catch (err) {
        standIn = false;
      }
      aiStandIn.set(mode, standIn);
    }),
  );
  applyModelNotes();
}

export function aiModeIsStandIn(mode) {
  return aiStandIn.get(aiModeKey(mode)) === true;
}

// The mode menu, one option per mode of the modes table in its order, made once at start-up
// (before the stored settings are put back, which pick one of them).
export function buildModeMenu() {
  const sel = $('matteMode');
  if (!sel || sel.options.length) return;
  for (const mode of CUTOUT_MODE_KEYS) {
    const opt = document.createElement('option');
    opt.value = mode;
    opt.dataset.i18n = CUTOUT_MODES[mode].label;
    opt.textContent = t(opt.dataset.i18n);
    sel.appendChild(opt);
  }
}

// The mode menu and the hint follow the models and the chosen mode; labels go through data-i18n
// so a language switch keeps them.
export function applyModelNotes() {
  // The recommended mode's label praises the published network the build embeds; a mode that
  // runs a stand-in takes its plain label, recommended in no mode.
  for (const opt of document.querySelectorAll('#matteMode option')) {
    const mode = knownMode(opt.value);
    opt.dataset.i18n = isAiMode(mode) && aiModeIsStandIn(mode) ? CUTOUT_MODES[mode].basicLabel : CUTOUT_MODES[mode].label;
    opt.textContent = t(opt.dataset.i18n);
  }
  renderBgRemoveHint();
}

// The key goes on the element, so a language switch relabels it with the rest of the page.
export function renderBgRemoveHint() {
  const el = $('bgRemoveHint');
  if (!el) return;
  const mode = settingValue('matteMode');
  const standIn = isAiMode(mode) && aiModeIsStandIn(mode);
  el.dataset.i18n = standIn ? 'aiStandInHint' : CUTOUT_MODES[knownMode(mode)].hint;
  el.textContent = t(el.dataset.i18n);
  renderIdModeNote();
}

// The ID row says which mode its photos are cut out in (the seller's mode is for products).
export function renderIdModeNote() {
  const el = $('idModeNote');
  if (!el) return;
  el.dataset.i18n = CUTOUT_MODES[idCutoutMode(settingValue('matteMode'))].idNote;
  el.textContent = t(el.dataset.i18n);
}


// The status line's text once a mode's session is ready.
export function aiReadyKey(mode) {
  return aiModeIsStandIn(mode) ? 'aiReadyBasic' : 'aiReady';
}

// A session's whole model file settles the question for its mode, whatever the probe found.
export function noteModelBytes(mode, bytes) {
  aiStandIn.set(aiModeKey(mode), isStandInModel(onnxHeadInfo(bytes.subarray(0, MODEL_HEAD_BYTES))));
  applyModelNotes();
}
