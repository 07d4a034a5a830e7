// The cut-out itself: a picture in, the same picture at the working size with the matte in its
// alpha channel out. One code path for the cut-out worker and for the page without workers
// (canvas.js), so the same settings give the same pixels on both.

import { round } from '../core/base.js';
import { aiSide } from '../core/ai-tensors.js';
import { adjustMaskAlpha, applyAiSoftness, applyMaskEdit, removeBgData } from '../core/keying.js';
import { alphaBox } from '../core/framing.js';
import { decontaminateEdges, keepSourceAlpha, sourceAlpha } from '../core/edges.js';
import { refineMatte } from '../core/matte.js';
import { newCanvas, sourceSize } from './canvas.js';

// Bounds the colour key, the edge filter and the brush pass.
export const CUTOUT_MAX_SIDE = 4096;

// The source at the working size: its own size up to CUTOUT_MAX_SIDE on the longer side, else
// scaled down to it (default smoothing). Returns { src, w, h }; the source itself when it fits.
export function workingSource(src) {
  let { w, h } = sourceSize(src);
  const long = Math.max(w, h);
  if (long <= CUTOUT_MAX_SIDE) return { src, w, h };
  const k = CUTOUT_MAX_SIDE / long;
  w = Math.max(1, round(w * k));
  h = Math.max(1, round(h * k));
  const scaled = newCanvas(w, h);
  scaled.getContext('2d').drawImage(src, 0, 0, w, h);
  return { src: scaled, w, h };
}

// The segmentation network's alpha map of `src` at w × h: the picture squashed to the network's
// S × S, `infer(rgba, S, mode)` (the network's S × S alphas in 0..1, wherever it runs), and the
// result brought back to w × h through a mask canvas, whose smoothing interpolates the matte and
// restores the squashed aspect ratio. Values in steps of 1/255, 1 = subject.
export async function aiAlphaMapOf(src, w, h, mode, infer) {
  const S = aiSide(mode);
  const small = newCanvas(S, S);
  const sctx = small.getContext('2d', { willReadFrequently: true });
  sctx.drawImage(src, 0, 0, S, S);
  const rgba = sctx.getImageData(0, 0, S, S).data;
  const alpha = await infer(rgba, S, mode);
  if (!alpha || alpha.length < S * S) throw new Error('alpha map size');

  const mask = newCanvas(S, S);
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

  const full = newCanvas(w, h);
  const fctx = full.getContext('2d', { willReadFrequently: true });
  fctx.save();
  fctx.imageSmoothingEnabled = true;
  fctx.drawImage(mask, 0, 0, w, h);
  fctx.restore();
  const px = fctx.getImageData(0, 0, w, h).data;
  full.width = 0; // read out: its pixels go now, not at the next collection
  const result = new Float32Array(w * h);
  for (let i = 0; i < w * h; i++) result[i] = px[i * 4 + 3] / 255;
  return result;
}

// The cutout of `srcIn` under the settings: a canvas of the working size, the source's colours with
// the matte as alpha, carrying `subjectBox` (the box of its pixels of at least 8 % alpha, or null)
// and `pixels` (its RGBA bytes). `edits`: { imageId, pickedColor, maskEdit } (the brush grid applies
// only to the photo it was painted on). `alphaMap(src, w, h, mode)` gives the AI modes' map.
// Never rejects on AI trouble: the colour key stands in and `aiFailed` says so. The source is not
// changed.
export async function cutoutOf(srcIn, s, edits, alphaMap) {
  const { src, w, h } = workingSource(srcIn);
  let aiFailed = false;
  // The network's map first: a photo waiting for its turn at the network (most of an AI batch's
  // time) then holds only its picture, not the two working copies made below as well.
  let coarse = null;
  if (s.matteMode === 'ai' || s.matteMode === 'aihq') {
    try {
      coarse = await alphaMap(src, w, h, s.matteMode);
      // A map of another size would misplace the matte: treat it like any AI failure.
      if (!coarse || coarse.length !== w * h) throw new Error('alpha map size');
    } catch (err) {
      coarse = null;
      aiFailed = true;
    }
  }
  const out = newCanvas(w, h);
  const ctx = out.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(src, 0, 0);
  const img = ctx.getImageData(0, 0, w, h);
  const data = img.data;

  let matted = false;
  if (coarse) {
    try {
      // The network saw the photo at 320 or 512 pixels: its map follows the photo's own edges
      // only once refined at this size, and loses any far-away second thing it took along.
      const map = refineMatte(data, coarse, w, h);
      // The network judges colours only; where the picture itself is transparent (a PNG already
      // cut out), its colour bytes are no subject and would show as a dark rim.
      const own = sourceAlpha(data);
      applyAiSoftness(data, map, s.feather);
      if (own) keepSourceAlpha(data, own);
      matted = true;
    } catch (err) {
      aiFailed = true;
    }
  }
  if (src !== srcIn) src.width = 0;
  if (!matted) removeBgData(data, w, h, s.bgTol, s.feather, edits.pickedColor);

  const edge = s.edgeAdjust;
  if (edge !== 0) adjustMaskAlpha(data, w, h, edge);

  // Brush edits belong to one picture and come last, so the edge filter never grows or eats them.
  const edit = edits.maskEdit;
  if (edit && edits.imageId !== undefined && edits.imageId !== null && edit.imageId === edits.imageId) applyMaskEdit(data, w, h, edit);

  // Colours last, once the alpha is final: the edge pixels lose the old background's tint.
  if (s.cleanEdges) decontaminateEdges(data, w, h, matted ? null : edits.pickedColor);

  ctx.putImageData(img, 0, 0);
  out.subjectBox = alphaBox(data, w, h);
  out.pixels = data;
  return { canvas: out, aiFailed };
}

// What a caller asked of a cutout it takes away rather than staging: `trim` cuts it to its subject
// box (framing sizes the product, not the photo), `maxSide` scales it down to at most that many
// pixels on its longer side (a template never draws it larger). Returns a canvas with `subjectBox`
// in its own pixels; the cutout itself when nothing applies.
export function shapedCutout(cutout, { trim = false, maxSide = 0 } = {}) {
  let pic = cutout;
  let box = cutout.subjectBox;
  if (trim && box && !(box.x === 0 && box.y === 0 && box.w === cutout.width && box.h === cutout.height)) {
    pic = newCanvas(box.w, box.h);
    pic.getContext('2d').drawImage(cutout, box.x, box.y, box.w, box.h, 0, 0, box.w, box.h);
    box = { x: 0, y: 0, w: box.w, h: box.h };
  }
  const long = Math.max(pic.width, pic.height);
  if (maxSide > 0 && long > maxSide) {
    const k = maxSide / long;
    const small = newCanvas(Math.max(1, round(pic.width * k)), Math.max(1, round(pic.height * k)));
    const sctx = small.getContext('2d');
    sctx.imageSmoothingQuality = 'high';
    sctx.drawImage(pic, 0, 0, small.width, small.height);
    if (box) box = { x: box.x * k, y: box.y * k, w: box.w * k, h: box.h * k };
    pic = small;
  }
  if (pic !== cutout) pic.subjectBox = box;
  return pic;
}
