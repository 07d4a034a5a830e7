// The cut-out itself: a picture in, the same picture at the working size with the matte in its
// alpha channel out. One code path for the cut-out worker and for the page without workers
// (canvas.js), so the same settings give the same pixels on both.

import { round } from '../core/base.js';
import { aiSide } from '../core/ai-tensors.js';
import { cutoutMode, isAiMode } from '../core/cutout-modes.js';
import { adjustMaskAlpha, applyAiSoftness, removeBgData } from '../core/keying.js';
import { applyStrokes } from '../core/brush.js';
import { alphaBox } from '../core/framing.js';
import { decontaminateEdges, keepSourceAlpha, sourceAlpha } from '../core/edges.js';
import { guidedMatte, guidedPlan, keepSubject, refineMatte } from '../core/matte.js';
import { cutoutDoubts } from '../core/doubts.js';
import { boxKey, growFromPoint, keepPieceAt, markPixels, subjectMatte } from '../core/subject.js';
import { clickCut } from '../core/clickcut.js';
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
// restores the squashed aspect ratio. Values in steps of 1/255, 1 = subject. With `crop` ({ x, y,
// w, h } in src's pixels), the map of that part of the picture alone, crop.w × crop.h: the second
// pass round the seller's click.
export async function aiAlphaMapOf(srcIn, wIn, hIn, mode, infer, crop = null) {
  const S = aiSide(mode);
  const small = newCanvas(S, S);
  const sctx = small.getContext('2d', { willReadFrequently: true });
  const w = crop ? crop.w : wIn;
  const h = crop ? crop.h : hIn;
  if (crop) sctx.drawImage(srcIn, crop.x, crop.y, crop.w, crop.h, 0, 0, S, S);
  else sctx.drawImage(srcIn, 0, 0, S, S);
  const rgba = sctx.getImageData(0, 0, S, S).data;
  const alpha = await infer(rgba, S, mode);
  if (!alpha || alpha.length < S * S) throw new Error('alpha map size');
  return stretchMap(alpha, S, w, h);
}

// The network's S × S alphas (0..1) brought to w × h through a mask canvas, whose smoothing
// interpolates the matte and restores the squashed aspect ratio; values in steps of 1/255.
function stretchMap(alpha, S, w, h) {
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
  mask.width = 0;
  const result = new Float32Array(w * h);
  for (let i = 0; i < w * h; i++) result[i] = px[i * 4 + 3] / 255;
  return result;
}

// A staged cut-out is made at the size its output shows it, times this: drawn down by a quarter,
// its edges and texture are as crisp as from the whole photo, at a fraction of the refinement's
// work (which grows with the pixels: a second for a 12 MP photo).
export const STAGE_DETAIL = 1.25;
// and never below this on the longer side: the doubts and the refinement's plan read the matte on
// grids of 256 and 512.
export const STAGE_MIN_SIDE = 768;
// A size this close to the working size is not worth a resample.
const STAGE_KEEP = 0.8;

// The box of the thing the refinement will keep, from the network's own S × S map: fractions of
// the picture ({ x, y, w, h } in 0..1), null when the map holds nothing.
function networkBox(raw, S) {
  const kept = keepSubject(raw, S, S);
  let x0 = S;
  let y0 = S;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < S; y++) {
    for (let x = 0, i = y * S; x < S; x++, i++) {
      if (kept[i] < SUBJECT_MIN) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
  }
  return x1 < 0 ? null : { x: x0 / S, y: y0 / S, w: (x1 - x0 + 1) / S, h: (y1 - y0 + 1) / S };
}
// The alpha from which a pixel counts as the subject's (as the cutout's subject box counts it).
const SUBJECT_MIN = 0.08;

// The longer side a staged cut-out is made at, for a working picture of w × h whose output shows
// it `scale` times as large (0: not known); 0 to keep the working size.
export function stagedSide(w, h, scale) {
  const long = Math.max(w, h);
  if (!(scale > 0)) return 0;
  const side = Math.max(STAGE_MIN_SIDE, Math.ceil(long * scale * STAGE_DETAIL));
  return side < long * STAGE_KEEP ? side : 0;
}

// The picture, whose working size is w × h, drawn at `side` on its longer side (from the picture
// itself: a photo over the working size is resampled once, not twice).
function scaledSource(src, w, h, side) {
  const k = side / Math.max(w, h);
  const sw = Math.max(1, round(w * k));
  const sh = Math.max(1, round(h * k));
  const c = newCanvas(sw, sh);
  const ctx = c.getContext('2d');
  ctx.save();
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(src, 0, 0, sw, sh);
  ctx.restore();
  return { src: c, w: sw, h: sh };
}

// The cutout of `srcIn` under the settings: a canvas of the working size (or, with `fit`, of the
// size its output needs), the source's colours with the matte as alpha, carrying `subjectBox` (the
// box of its pixels of at least 8 % alpha, or null) and `pixels` (its RGBA bytes). `edits`:
// { imageId, pickedColor, maskEdit, subject } (the brush strokes apply only to the photo they were
// drawn on; subject is the product the seller marked, as fractions of this picture). `alphaMap(src, w, h, mode, crop)` gives the AI modes' map (of a crop
// of src, for the passes round the mark).
// Never rejects on AI trouble: the colour key stands in and `aiFailed` says so. `doubts` lists why
// an AI cut-out may need the seller's check (core/doubts.js), empty when nothing does. The source
// is not changed.
export async function cutoutOf(srcIn, s, edits, alphaMap, fit = null) {
  // A cut-out for a known output (`fit(w, h, box)`: output pixels per pixel of a w × h cutout whose
  // subject box is `box`, 0 when not known) is made at the size that output needs; a photo the
  // seller marked the product on keeps the working size, for the passes round the mark.
  const reduce = !!fit && !edits.subject;
  let { src, w, h } = workingSource(srcIn);
  let aiFailed = false;
  // The network's map first: a photo waiting for its turn at the network (most of an AI batch's
  // time) then holds only its picture, not the two working copies made below as well.
  let coarse = null;
  let raw = null;
  const S = aiSide(s.matteMode);
  if (isAiMode(s.matteMode)) {
    try {
      // Sized for the output, the network's own S × S map comes first: its subject box tells the
      // size, and it is stretched once, to that size.
      const map = reduce ? await alphaMap(src, S, S, s.matteMode) : await alphaMap(src, w, h, s.matteMode);
      if (map && reduce && map.length === S * S) raw = map;
      // A map of another size would misplace the matte: treat it like any AI failure.
      else if (map && map.length === w * h) coarse = map;
      else throw new Error('alpha map size');
    } catch (err) {
      coarse = null;
      raw = null;
      aiFailed = true;
    }
  }
  if (reduce && (raw || !isAiMode(s.matteMode) || aiFailed)) {
    const side = stagedSide(w, h, fit(w, h, raw ? networkBox(raw, S) : null));
    if (side) {
      const small = scaledSource(srcIn, w, h, side);
      if (src !== srcIn) src.width = 0;
      ({ src, w, h } = small);
    }
    if (raw) coarse = stretchMap(raw, S, w, h);
  }
  const mark = edits.subject ? markPixels(edits.subject, w, h) : null;
  const out = newCanvas(w, h);
  const ctx = out.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(src, 0, 0);
  const img = ctx.getImageData(0, 0, w, h);
  const data = img.data;

  // The brush belongs to one picture; a photo the seller has painted or marked the product on has
  // been looked at, and its matte is the seller's choice rather than a doubt.
  const edit = edits.maskEdit;
  const painted = !!edit && edits.imageId !== undefined && edits.imageId !== null && edit.imageId === edits.imageId;
  let doubts = [];
  let matted = false;
  if (coarse) {
    try {
      // The network saw the photo at 320 or 512 pixels: its map follows the photo's own edges
      // only once refined at this size, and loses any far-away second thing it took along; or,
      // where the seller marked the product, keeps the thing under the mark.
      const map = mark ? await markedMatte(src, data, coarse, w, h, mark, s.matteMode, alphaMap) : refineMatte(data, coarse, w, h);
      // What the map itself says of how far it can be trusted, beside the network's own map.
      if (!mark && !painted) doubts = cutoutDoubts(map, w, h, coarse);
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
  if (!matted) {
    removeBgData(data, w, h, s.bgTol, s.feather, edits.pickedColor);
    if (mark) keepMarkedKey(data, w, h, mark);
  }

  const edge = s.edgeAdjust;
  if (edge !== 0) adjustMaskAlpha(data, w, h, edge);

  // Brush edits belong to one picture and come last, so the edge filter never grows or eats them.
  if (painted) applyStrokes(data, w, h, edit.strokes);

  // Colours last, once the alpha is final: the edge pixels lose the old background's tint.
  if (s.cleanEdges) decontaminateEdges(data, w, h, matted ? null : edits.pickedColor);

  ctx.putImageData(img, 0, 0);
  out.subjectBox = alphaBox(data, w, h);
  out.pixels = data;
  // The picture the cutout was made from (the caller's, or a copy at the working or output size,
  // which the caller lets go): a stage draws the blurred backdrop and places the cutout by it.
  return { canvas: out, aiFailed, doubts, source: src };
}

// The network's matte of the thing under the seller's mark, refined at this size; where nothing lies
// under it, the matte as without a mark.
async function markedMatte(src, data, coarse, w, h, mark, mode, alphaMap) {
  const { alpha, found } = await subjectMatte(coarse, w, h, mark, {
    pass: (crop) => alphaMap(src, w, h, mode, crop),
    refine: (m) => guidedMatte(data, m, w, h, guidedPlan(w, h)),
    grow: (point) => growFromPoint(data, w, h, point),
    key: (box) => boxKey(data, w, h, box),
    cut: (map, point) => clickCut(data, map, w, h, point, cutoutMode(mode).subjectPlan.cut).alpha,
    plan: cutoutMode(mode).subjectPlan,
  });
  return found ? alpha : keepSubject(alpha, w, h);
}

// The colour key keeps, of what it left opaque, the piece under the mark (a box: what lies in it).
function keepMarkedKey(data, w, h, mark) {
  const alpha = new Float32Array(w * h);
  for (let i = 0; i < w * h; i++) alpha[i] = data[i * 4 + 3] / 255;
  let kept;
  if ('x0' in mark) {
    kept = alpha.map((v, i) => {
      const x = i % w;
      const y = (i - x) / w;
      return x >= mark.x0 && x <= mark.x1 && y >= mark.y0 && y <= mark.y1 ? v : 0;
    });
  } else {
    const r = keepPieceAt(alpha, w, h, mark, { neck: 0 });
    if (!r.found) return;
    kept = r.alpha;
  }
  for (let i = 0; i < w * h; i++) data[i * 4 + 3] = round(kept[i] * 255);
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
