// The cut-out's edits, page state that every later makeCutout reads: the picked key colour, each
// photo's brush grid and the product the seller marked on it, made and changed by the cutout
// preview (matte-preview.js).

import { maskGridSize } from '../core/keying.js';
import { markFractions, subjectMark } from '../core/subject.js';
import { $ } from '../ui/dom.js';

export let pickedColor = null; // picked background colour of the cutout, [r, g, b]
// Brush edits per photo: image id -> { imageId, w, h, erase, restore }, each grid at most
// 240 × 960 cells whatever the photo's size, and stretched over the cutout when used.
export const maskEdits = new Map();
// The product the seller marked, per photo: image id -> { x, y } (a click) or { x0, y0, x1, y1 } (a
// box), in the pixels of the photo as imported, before its turn and mirror, so that a later turn
// keeps it on the product. Plain JSON.
export const subjectMarks = new Map();

// The colour picked on the preview, [r, g, b].
export function setPickedColor(rgb) {
  pickedColor = rgb;
}

// The key colour, this photo's brush edits and its marked product as they are now, for a cutout
// outside the main job. `turn` ({ rotate, flip }, the settings' own fields) says how the picture the
// cutout is given is turned: the mark goes as fractions of that picture.
export function currentCutoutEdits(im, turn = null) {
  return { pickedColor, maskEdit: maskEditOf(im), subject: subjectOf(im, turn) };
}

// The photo's marked product as fractions of the photo turned as `turn` says (none: as imported),
// or null.
export function subjectOf(im, turn = null) {
  const mark = im ? subjectMarks.get(im.id) : null;
  if (!mark) return null;
  return markFractions(mark, im.w, im.h, turn ? Number(turn.rotate) || 0 : 0, !!(turn && turn.flip));
}

// Marks the product of a photo (or clears the mark with null), in the pixels of the photo as
// imported.
export function setSubjectMark(imageId, mark) {
  const m = subjectMark(mark);
  if (m) subjectMarks.set(imageId, m);
  else subjectMarks.delete(imageId);
}

export function maskEditOf(im) {
  return (im && maskEdits.get(im.id)) || null;
}

// Exactly what the picked colour's own clear button does to its state and its row.
export function forgetPickedColor() {
  pickedColor = null;
  $('pickedInfo').textContent = '';
  $('pickedClearBtn').hidden = true;
}

// The library was cleared: every photo's edits go.
export function clearMaskEdit() {
  maskEdits.clear();
  subjectMarks.clear();
}

// A removed picture takes its brush edits and its mark with it.
export function clearMaskEditOf(imageId) {
  maskEdits.delete(imageId);
  subjectMarks.delete(imageId);
}

// The edit grid of this picture, a fresh empty one when it has none yet.
export function ensureMaskEdit(im) {
  let grid = maskEdits.get(im.id);
  if (!grid) {
    const { w, h } = maskGridSize(im.w, im.h);
    grid = { imageId: im.id, w, h, erase: new Uint8Array(w * h), restore: new Uint8Array(w * h) };
    maskEdits.set(im.id, grid);
  }
  return grid;
}
