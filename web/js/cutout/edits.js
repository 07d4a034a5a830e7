// The cut-out's edits, page state that every later cut-out takes: the picked key colour and, per
// photo, the brush grid and the product the seller marked, made and changed by the cutout preview
// (matte-preview.js). A photo's own edits live with its library record (`edits`, held for us by
// the library, which keeps them with the photo): { brush, subject }.

import { maskGridSize } from '../core/keying.js';
import { markFractions, subjectMark } from '../core/subject.js';
import { $ } from '../ui/dom.js';
import { t } from '../ui/i18n.js';
import { editsChanged, recordEdits, setRecordEdits } from '../import/library.js';
import { keepPageValue } from '../import/session.js';

export let pickedColor = null; // picked background colour of the cutout, [r, g, b]
// Each photo's brush grid: { imageId, w, h, erase, restore }, at most 240 × 960 cells whatever
// the photo's size, and stretched over the cutout when used.
// The product the seller marked: { x, y } (a click) or { x0, y0, x1, y1 } (a box), in the pixels
// of the photo as imported, before its turn and mirror, so that a later turn keeps it on the
// product. Plain JSON.

// The colour picked on the preview, [r, g, b].
export function setPickedColor(rgb) {
  pickedColor = rgb;
  keepPageValue('pickedColor', rgb);
}

// The colour the last page had picked, back with its row as picking it shows it.
export function restorePickedColor(rgb) {
  if (!Array.isArray(rgb) || rgb.length !== 3 || !rgb.every((v) => Number.isInteger(v) && v >= 0 && v <= 255)) return;
  pickedColor = rgb;
  $('pickedInfo').textContent = t('pickedColor') + ': rgb(' + rgb.join(',') + ')';
  $('pickedClearBtn').hidden = false;
}

// The key colour, this photo's brush edits and its marked product as they are now, the record
// every cut-out takes (makeCutout's `edits`). `turn` ({ rotate, flip }, the settings' own fields) says how the picture the
// cutout is given is turned: the mark goes as fractions of that picture.
export function currentCutoutEdits(im, turn = null) {
  return { pickedColor, maskEdit: maskEditOf(im), subject: subjectOf(im, turn) };
}

// The photo's marked product as fractions of the photo turned as `turn` says (none: as imported),
// or null.
export function subjectOf(im, turn = null) {
  const mark = subjectMarkOf(im);
  if (!mark) return null;
  return markFractions(mark, im.w, im.h, turn ? Number(turn.rotate) || 0 : 0, !!(turn && turn.flip));
}

export function subjectMarkOf(im) {
  const own = recordEdits(im);
  return (own && own.subject) || null;
}

// Marks the product of a photo (or clears the mark with null), in the pixels of the photo as
// imported.
export function setSubjectMark(im, mark) {
  const m = subjectMark(mark);
  if (!m) {
    clearSubjectMark(im);
    return;
  }
  setRecordEdits(im, { ...recordEdits(im), subject: m });
}

// The photo's mark goes; its other edits stay.
export function clearSubjectMark(im) {
  if (!subjectMarkOf(im)) return;
  const rest = { ...recordEdits(im) };
  delete rest.subject;
  setRecordEdits(im, Object.keys(rest).length ? rest : null);
}

export function maskEditOf(im) {
  const own = recordEdits(im);
  return (own && own.brush) || null;
}

// Exactly what the picked colour's own clear button does to its state and its row.
export function forgetPickedColor() {
  pickedColor = null;
  keepPageValue('pickedColor', null);
  $('pickedInfo').textContent = '';
  $('pickedClearBtn').hidden = true;
}

// The library was cleared: the edits of the photos it took go.
export function clearMaskEdit(recs) {
  for (const im of recs) clearMaskEditOf(im);
}

// The brush edits of one photo go.
export function clearMaskEditOf(im) {
  if (!maskEditOf(im)) return;
  const rest = { ...recordEdits(im) };
  delete rest.brush;
  setRecordEdits(im, Object.keys(rest).length ? rest : null);
}

// The edit grid of this picture, a fresh empty one when it has none yet. The caller paints on it:
// the library hears that the photo's edits changed.
export function ensureMaskEdit(im) {
  let grid = maskEditOf(im);
  if (!grid) {
    const { w, h } = maskGridSize(im.w, im.h);
    grid = { imageId: im.id, w, h, erase: new Uint8Array(w * h), restore: new Uint8Array(w * h) };
    setRecordEdits(im, { ...recordEdits(im), brush: grid });
  } else {
    editsChanged(im);
  }
  return grid;
}
