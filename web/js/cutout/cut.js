// The one cut-out, wherever it runs (a cut-out worker, or the page without one): a turned picture
// cut out under the settings and the photo's edits, then either shaped for a caller that stages it
// itself (the preview's bare matte, templates) or staged on its backdrop at the output size (the
// main job, the ID photos, the preview's effects frame). One code path, so every caller gets the
// same pixels from the same settings.

import { cutoutOf, shapedCutout } from './matting.js';
import { composeFrame, stageScale } from './stage.js';
import { turnedCanvas } from './canvas.js';

// The turn a picture gets when none is asked for.
export const NO_TURN = Object.freeze({ rotate: 0, flip: false });

// The turn the settings ask for.
export function turnOf(s) {
  return { rotate: Number(s.rotate) || 0, flip: !!s.flip };
}

// The picture mirrored (flip) and then turned clockwise by a quarter turn or two, on a canvas from
// `make`; the picture itself when neither applies.
export function turnedPicture(pic, turn, make) {
  const rotate = Number(turn && turn.rotate) || 0;
  const flip = !!(turn && turn.flip);
  if (!rotate && !flip) return pic;
  const w = pic.naturalWidth || pic.width;
  const h = pic.naturalHeight || pic.height;
  return turnedCanvas(pic, w, h, rotate, flip, make);
}

// `req`: { s, edits: { imageId, pickedColor, maskEdit, subject }, shape, stage }, stage null or
// { target: { w, h }, kind, scene, layout }. `alphaMap(src, w, h, mode)` gives the network's map.
// Resolves to { pic, whole, aiFailed, doubts }: pic the shaped cut-out (with its `subjectBox`) or
// the staged frame, whole where the whole cut-out lies on the frame (staged only), doubts the
// matte's reasons for a check (core/doubts.js).
// A staged cut-out is made at the size its output shows it (matting.js's `fit`), and staged from
// the picture it was made from.
export async function cutOrStage(src, req, alphaMap) {
  const stage = req.stage;
  const fit = stage && stage.layout !== 'id' ? (w, h, box) => stageScale(w, h, box, stage.target, req.s, stage.kind) : null;
  const { canvas, aiFailed, doubts, source } = await cutoutOf(src, req.s, req.edits, alphaMap, fit);
  try {
    return { ...finishCutout(source, canvas, req), aiFailed, doubts };
  } finally {
    if (source !== src) source.width = 0;
  }
}

// A cut-out shaped or staged as the request asks: { pic, whole }. The cut-out's own canvas is let
// go once something else carries its pixels.
export function finishCutout(src, cutout, req) {
  if (!req.stage) {
    const pic = shapedCutout(cutout, req.shape);
    if (pic !== cutout) cutout.width = 0;
    return { pic, whole: null };
  }
  const { target, kind, scene = null, layout = 'main' } = req.stage;
  const { canvas, whole } = composeFrame(src, cutout, target, req.s, kind, scene, layout);
  cutout.width = 0;
  return { pic: canvas, whole };
}
