// The cut-out modes, one row each: how a mode cuts out and how the page names it. This is the one
// place a mode's key is spelled; the mode menu, the network's input and output, the model files
// and every "does this mode run a network" question read it.
//
// model: the network's file in the asset folder (null: the colour key, no network); side: the
// square side the network sees; input: how a picture's bytes become its input ("max": over the
// picture's brightest channel value, "unit": over 255, then the ImageNet mean and deviation
// either way); output: what its first output holds ("minmax": a map stretched to its own range,
// "logits": logits); label, basicLabel: the menu's message keys (basicLabel for a build that
// carries a stand-in of the network, which must not praise it); hint: the card's hint key; idNote:
// the ID row's note when ID photos are cut out in this mode; recommended: the mode the page
// advises where the choice is the page's own (the ID photos); subjectPlan: how a cut-out looks for
// the product the seller marked (core/subject.js, subjectMatte), null for the colour key, which
// keeps its own piece under the mark; batchWorkers: how many cut-out workers a batch keeps busy
// beside the network (a photo's decoding and refinement against one network run: "AI"'s network
// takes a fifth of a photo's time, "AI HQ"'s more than all the rest), 0 for the colour key (all
// of them).
import { CLICK_PLAN, CLICK_PLAN_AI } from './subject.js';

export const CUTOUT_MODES = {
  ai: { model: 'u2netp.onnx', side: 320, input: 'max', output: 'minmax', label: 'matteModeAI', basicLabel: 'matteModeAIBasic', hint: 'bgRemoveHintAI', idNote: 'idModeAI', recommended: false, subjectPlan: CLICK_PLAN_AI, batchWorkers: 3 },
  aihq: { model: 'birefnet-lite-512-fp16.onnx', side: 512, input: 'unit', output: 'logits', label: 'matteModeAIHQ', basicLabel: 'matteModeAIHQBasic', hint: 'bgRemoveHintAIHQ', idNote: 'idModeAIHQ', recommended: true, subjectPlan: CLICK_PLAN, batchWorkers: 1 },
  classic: { model: null, side: 0, input: null, output: null, label: 'matteModeClassic', basicLabel: 'matteModeClassic', hint: 'bgRemoveHint', idNote: 'idModeClassic', recommended: false, subjectPlan: null, batchWorkers: 0 },
};

// The mode a fresh page starts in.
export const CUTOUT_MODE_DEFAULT = 'ai';

export const CUTOUT_MODE_KEYS = Object.freeze(Object.keys(CUTOUT_MODES));

// The key itself when it names a mode, else the default mode's.
export function knownMode(key) {
  return Object.prototype.hasOwnProperty.call(CUTOUT_MODES, key) ? key : CUTOUT_MODE_DEFAULT;
}

// The row of a mode; an unknown key reads as the default mode's row.
export function cutoutMode(key) {
  return CUTOUT_MODES[knownMode(key)];
}

// Whether the mode runs a segmentation network.
export function isAiMode(key) {
  return Object.prototype.hasOwnProperty.call(CUTOUT_MODES, key) && CUTOUT_MODES[key].model !== null;
}

// The modes that run a network, in menu order.
export const AI_MODE_KEYS = Object.freeze(CUTOUT_MODE_KEYS.filter(isAiMode));

// The network mode a key names: itself when it runs one, else the default network's (the
// runtime's sessions and maps are kept per network mode).
export function aiModeKey(key) {
  return isAiMode(key) ? key : AI_MODE_KEYS.includes(CUTOUT_MODE_DEFAULT) ? CUTOUT_MODE_DEFAULT : AI_MODE_KEYS[0];
}

// The recommended network mode.
export const RECOMMENDED_AI_MODE = AI_MODE_KEYS.find((k) => CUTOUT_MODES[k].recommended) || AI_MODE_KEYS[0];

// The mode an ID photo is cut out in: the recommended network, unless the seller chose a mode
// without one (the colour key, for a portrait on a plain wall) — a person's outline is what the
// better network is best at, and the seller's pick for products says nothing about faces.
export function idCutoutMode(key) {
  return isAiMode(key) ? RECOMMENDED_AI_MODE : knownMode(key);
}
