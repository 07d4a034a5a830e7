// The cut-out's edits, page state that every later cut-out takes: the picked key colour and, per
// photo, the brush strokes and the product the seller marked, made and changed by the cutout
// preview (matte-preview.js). A photo's own edits live with its library record (`edits`, held for
// us by the library, which keeps them with the photo): { brush: { strokes }, subject }.

import { soundStroke, strokesFor } from '../core/brush.js';
import { markFractions, subjectMark } from '../core/subject.js';
import { $ } from '../ui/dom.js';
import { t } from '../ui/i18n.js';
import { editsChanged, recordEdits, setRecordEdits } from '../import/library.js';
import { keepPageValue } from '../import/session.js';

export let pickedColor = null; // picked background colour of the cutout, [r, g, b]
// Each photo's brush strokes, oldest first (core/brush.js: { erase, r, pts } in pixels of the
// photo as imported, so a later turn keeps them on the product). Plain JSON.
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
  return { pickedColor, maskEdit: brushFor(im, turn), subject: subjectOf(im, turn) };
}

// The photo's strokes as a cut-out of the photo turned as `turn` says takes them (fractions of
// that picture, see core/brush.js), with the photo's id, or null without strokes.
function brushFor(im, turn) {
  const strokes = brushStrokesOf(im);
  if (!strokes.length) return null;
  const rotate = turn ? Number(turn.rotate) || 0 : 0;
  return { imageId: im.id, strokes: strokesFor(strokes, im.w, im.h, rotate, !!(turn && turn.flip)) };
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

// The photo's brush edits ({ strokes }), or null without any.
export function maskEditOf(im) {
  const own = recordEdits(im);
  return (own && own.brush && own.brush.strokes && own.brush.strokes.length && own.brush) || null;
}

export function brushStrokesOf(im) {
  const own = maskEditOf(im);
  return own ? own.strokes : [];
}

function setBrushStrokes(im, strokes) {
  const rest = { ...recordEdits(im) };
  if (strokes.length) rest.brush = { strokes };
  else delete rest.brush;
  setRecordEdits(im, Object.keys(rest).length ? rest : null);
}

// Strokes undone, per photo id, newest last: Redo brings them back until a new stroke is drawn.
// (Page memory only: a reload keeps the strokes, not what was undone.)
const undoneStrokes = new Map();

// A new stroke on the photo: it goes last, and what was undone cannot come back any more.
export function addStroke(im, stroke) {
  const s = soundStroke(stroke);
  if (!s) return null;
  undoneStrokes.delete(im.id);
  setBrushStrokes(im, [...brushStrokesOf(im), s]);
  return s;
}

// The stroke being drawn (the photo's last) grew: the library hears of it.
export function strokeGrew(im) {
  editsChanged(im);
}

// Undo takes the photo's last stroke away, Redo puts the last undone one back; each says whether
// there was one.
export function undoStroke(im) {
  const strokes = brushStrokesOf(im);
  if (!im || !strokes.length) return false;
  const undone = undoneStrokes.get(im.id) || [];
  undone.push(strokes[strokes.length - 1]);
  undoneStrokes.set(im.id, undone);
  setBrushStrokes(im, strokes.slice(0, -1));
  return true;
}

export function redoStroke(im) {
  const undone = im && undoneStrokes.get(im.id);
  if (!undone || !undone.length) return false;
  setBrushStrokes(im, [...brushStrokesOf(im), undone.pop()]);
  return true;
}

export function canUndoStroke(im) {
  return brushStrokesOf(im).length > 0;
}

export function canRedoStroke(im) {
  return !!im && (undoneStrokes.get(im.id) || []).length > 0;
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

// The brush edits of one photo go, and what was undone with them.
export function clearMaskEditOf(im) {
  undoneStrokes.delete(im && im.id);
  if (!maskEditOf(im)) return;
  setBrushStrokes(im, []);
}
