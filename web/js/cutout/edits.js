// The cut-out's edits, page state that every later cut-out takes: the picked key colour, each
// photo's brush grid, made and changed by the cutout preview (matte-preview.js), and the product
// the seller picked on a photo (`subject`, not yet pickable: null).

import { maskGridSize } from '../core/keying.js';
import { $ } from '../ui/dom.js';

export let pickedColor = null; // picked background colour of the cutout, [r, g, b]
// Brush edits per photo: image id -> { imageId, w, h, erase, restore }, each grid at most
// 240 × 960 cells whatever the photo's size, and stretched over the cutout when used.
export const maskEdits = new Map();

// The colour picked on the preview, [r, g, b].
export function setPickedColor(rgb) {
  pickedColor = rgb;
}

// The photo's edits as they are now, the record every cut-out takes (makeCutout's `edits`): the
// key colour, this photo's brush grid and its picked product.
export function currentCutoutEdits(im) {
  return { pickedColor, maskEdit: maskEditOf(im), subject: null };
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
}

// A removed picture takes its brush edits with it.
export function clearMaskEditOf(imageId) {
  maskEdits.delete(imageId);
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
