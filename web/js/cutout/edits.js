// The cut-out's edits, page state that every later makeCutout reads: the picked key colour and each
// photo's brush grid, made and changed by the cutout preview (matte-preview.js). A photo's own
// edits live with its library record (`edits`, held for us by the library, which keeps them with
// the photo): { brush } so far.

import { maskGridSize } from '../core/keying.js';
import { $ } from '../ui/dom.js';
import { editsChanged, recordEdits, setRecordEdits } from '../import/library.js';

export let pickedColor = null; // picked background colour of the cutout, [r, g, b]
// Each photo's brush grid: { imageId, w, h, erase, restore }, at most 240 × 960 cells whatever
// the photo's size, and stretched over the cutout when used.

// The colour picked on the preview, [r, g, b].
export function setPickedColor(rgb) {
  pickedColor = rgb;
}

// The key colour and this photo's brush edits as they are now, for a cutout outside the main job.
export function currentCutoutEdits(im) {
  return { pickedColor, maskEdit: maskEditOf(im) };
}

export function maskEditOf(im) {
  const own = recordEdits(im);
  return (own && own.brush) || null;
}

// Exactly what the picked colour's own clear button does to its state and its row.
export function forgetPickedColor() {
  pickedColor = null;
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
