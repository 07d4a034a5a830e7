// Cutout preview and repair brush.
//
// The preview shows the first selected picture cut out with the current settings on a 360 × 360
// canvas; the same canvas takes the brush: pick the key colour, erase leftovers, restore parts.
// The picked colour and the edit grid are page state that every later makeCutout reads.

const PREVIEW_SIDE = 360; // the canvas's drawing buffer
const PREVIEW_SOURCE_MAX = 480; // longer side of the copy the preview cuts out
let mattePreviewTimer = null;
let mattePreviewSeq = 0;
let pickedColor = null; // picked background colour of the cutout, [r, g, b]
let maskEdit = null; // brush edits of the cutout mask: { imageId, w, h, erase, restore }

// The key colour and the brush edits as they are now, for a cutout outside the main job.
function currentCutoutEdits() {
  return { pickedColor, maskEdit };
}

// Exactly what the picked colour's own clear button does to its state and its row.
function forgetPickedColor() {
  pickedColor = null;
  $('pickedInfo').textContent = '';
  $('pickedClearBtn').hidden = true;
}

function clearMaskEdit() {
  maskEdit = null;
}

// A removed picture takes its brush edits with it.
function clearMaskEditOf(imageId) {
  if (maskEdit && maskEdit.imageId === imageId) maskEdit = null;
}

// A burst of changes gives one render, 250 ms after the last of them.
function scheduleMattePreview() {
  clearTimeout(mattePreviewTimer);
  mattePreviewTimer = setTimeout(() => {
    mattePreviewTimer = null;
    renderMattePreview();
  }, 250);
}

// The picture as imported (no rotation or mirror), at most 480 on its longer side.
function previewSource(im, opts) {
  const scale = Math.min(1, PREVIEW_SOURCE_MAX / Math.max(im.w, im.h));
  const c = makeCanvas(Math.max(1, round(im.w * scale)), Math.max(1, round(im.h * scale)));
  c.getContext('2d', opts).drawImage(im.img, 0, 0, c.width, c.height);
  return c;
}

async function renderMattePreview() {
  const cv = $('mattePreviewCanvas');
  if (!cv) return;
  const seq = ++mattePreviewSeq;
  const ctx = cv.getContext('2d');
  const im = selectedImages()[0];
  if (!im) {
    ctx.clearRect(0, 0, cv.width, cv.height);
    cv._view = null;
    return;
  }
  const s = getSettings();
  const src = previewSource(im);
  let pic = src;
  if (s.bgRemove) {
    const cutout = await makeCutout(src, s, im);
    const comp = makeCanvas(src.width, src.height);
    const c2 = comp.getContext('2d');
    if (s.bgBlur) {
      c2.save();
      c2.filter = 'blur(8px)';
      c2.drawImage(src, -10, -10, src.width + 20, src.height + 20);
      c2.restore();
    } else {
      // A rotating batch previews its first kind.
      fillMatteBackground(c2, comp.width, comp.height, s, matteTypeForIndex(s.matteBatch, s.matteType, 0));
    }
    c2.drawImage(cutout, 0, 0);
    pic = comp;
  }
  // A newer render started while this one waited for the model: its picture wins.
  if (seq !== mattePreviewSeq) return;
  const fc = fitCalc(pic.width, pic.height, PREVIEW_SIDE, PREVIEW_SIDE, 'contain');
  ctx.clearRect(0, 0, cv.width, cv.height);
  ctx.drawImage(pic, fc.dx, fc.dy, fc.dw, fc.dh);
  cv._view = { dx: fc.dx, dy: fc.dy, dw: fc.dw, dh: fc.dh };
}

// Pointer position in the canvas's 360 × 360 buffer; may lie outside while the pointer is captured.
function matteCanvasPoint(e) {
  const box = $('mattePreviewCanvas').getBoundingClientRect();
  return {
    x: ((e.clientX - box.left) / box.width) * PREVIEW_SIDE,
    y: ((e.clientY - box.top) / box.height) * PREVIEW_SIDE,
  };
}

// The edit grid of this picture, a fresh empty one if the edits belong to another (or none).
function ensureMaskEdit(im) {
  if (maskEdit && maskEdit.imageId === im.id) return maskEdit;
  const { w, h } = maskGridSize(im.w, im.h);
  maskEdit = { imageId: im.id, w, h, erase: new Uint8Array(w * h), restore: new Uint8Array(w * h) };
  return maskEdit;
}

// The brush works on the cutout, so using it turns the cutout on (and saves that).
function ensureBgRemoveOn() {
  const box = $('bgRemove');
  if (!box.checked) {
    box.checked = true;
    saveSettings();
  }
}

function paintBrush(e) {
  const cv = $('mattePreviewCanvas');
  const view = cv && cv._view;
  const im = selectedImages()[0];
  if (!view || !im) return;
  const mode = $('brushMode').value;
  // Picking happens on pointer down only; a drag in pick mode picks once.
  if (mode === 'pick' && e.type === 'pointermove') return;
  const p = matteCanvasPoint(e);
  if (mode === 'pick') pickColorAt(im, view, p);
  else paintAt(im, view, p, mode === 'erase');
}

// The key colour comes from the picture itself under the pointer, not from the composed preview.
function pickColorAt(im, view, p) {
  const fx = (p.x - view.dx) / view.dw;
  const fy = (p.y - view.dy) / view.dh;
  if (!(fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1)) return;
  const src = previewSource(im, { willReadFrequently: true });
  const x = Math.min(src.width - 1, Math.floor(fx * src.width));
  const y = Math.min(src.height - 1, Math.floor(fy * src.height));
  const px = src.getContext('2d', { willReadFrequently: true }).getImageData(x, y, 1, 1).data;
  pickedColor = [px[0], px[1], px[2]];
  $('pickedInfo').textContent = t('pickedColor') + ': rgb(' + pickedColor.join(',') + ')';
  $('pickedClearBtn').hidden = false;
  ensureBgRemoveOn();
  scheduleMattePreview();
}

// One disc per pointer event, in grid cells; nothing is drawn between successive events.
function paintAt(im, view, p, erase) {
  ensureBgRemoveOn();
  const grid = ensureMaskEdit(im);
  const b = clampNum($('brushSize').value, 4, 80, 24);
  const cx = ((p.x - view.dx) / view.dw) * grid.w;
  const cy = ((p.y - view.dy) / view.dh) * grid.h;
  const r = ((b / view.dw) * grid.w) / 2;
  paintMaskDisc(grid, cx, cy, r, erase);
  scheduleMattePreview();
}
