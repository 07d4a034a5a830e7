// Cutout preview and repair brush.
//
// The preview shows one selected picture (the chooser's, the first by default) cut out with the
// current settings on a 360 × 360 canvas: with "Show effects" the output frame as the batch draws
// it, else the bare matte over the backdrop. The same canvas takes the brush: pick the key colour,
// erase leftovers, restore parts. The picked colour and each photo's edit grid it makes are kept in
// edits.js, where every later makeCutout reads them.

import { hooks } from '../ui/hooks.js';
import { cancelLater, later } from '../ui/clock.js';
import { round } from '../core/base.js';
import { fitCalc, targetSize } from '../core/geometry.js';
import { matteTypeForIndex, paintMaskDisc } from '../core/keying.js';
import { $, makeCanvas } from '../ui/dom.js';
import { t } from '../ui/i18n.js';
import { showUpdating } from '../ui/updating.js';
import { getSettings } from '../ui/settings.js';
import { setSetting, settingNumber, settingValue } from '../ui/setting-controls.js';
import { reducedPicture, selectedImages } from '../import/library.js';
import { rotatedSource } from '../mainjob/pipeline.js';
import { clearMaskEditOf, currentCutoutEdits, ensureMaskEdit, maskEdits, pickedColor, setPickedColor } from './edits.js';
import { cutoutFrame, makeCutout, sceneImg } from './cutout.js';
import { fillMatteBackground } from './stage.js';

const PREVIEW_SIDE = 360; // the canvas's drawing buffer
const PREVIEW_SOURCE_MAX = 480; // longer side of the copy the preview cuts out
const EDITED_MARK = ' ✎'; // after a photo's name in the chooser when it carries brush edits
export let mattePreviewTimer = null;
let mattePreviewSeq = 0;
let previewImageId = null; // the chooser's photo; null or not selected: the first selected one

// "Clear brush": the edits of the photo in the preview, the others' stay.
export function clearPreviewEdits() {
  const im = previewImage(selectedImages());
  if (im) clearMaskEditOf(im.id);
}

export function choosePreviewImage(id) {
  previewImageId = id;
}

function previewImage(sel) {
  return sel.find((im) => String(im.id) === String(previewImageId)) || sel[0] || null;
}

// The chooser lists the selected photos, marking those with brush edits.
function renderPreviewChooser(sel, im) {
  const pick = $('mattePreviewPick');
  if (!pick) return;
  pick.textContent = '';
  for (const x of sel) {
    const o = document.createElement('option');
    o.value = String(x.id);
    o.textContent = x.name + (maskEdits.has(x.id) ? EDITED_MARK : '');
    pick.appendChild(o);
  }
  pick.value = im ? String(im.id) : '';
}

// A burst of changes gives one render, 250 ms after the last of them.
export function scheduleMattePreview() {
  cancelLater(mattePreviewTimer);
  // The picture on the canvas is the last render's until the new one is drawn.
  showUpdating($('mattePreviewCanvas'), true);
  mattePreviewTimer = later(() => {
    mattePreviewTimer = null;
    if (hooks.mattePreviewRender) hooks.mattePreviewRender();
    else renderMattePreview();
  }, 250);
}

// The picture as imported (no rotation or mirror), at most 480 on its longer side: a larger photo
// comes reduced from a photo worker, so the preview never decodes a whole photo on the page's
// thread.
export async function previewSource(im, opts) {
  const scale = Math.min(1, PREVIEW_SOURCE_MAX / Math.max(im.w, im.h));
  const c = makeCanvas(Math.max(1, round(im.w * scale)), Math.max(1, round(im.h * scale)));
  const pic = await reducedPicture(im, PREVIEW_SOURCE_MAX);
  c.getContext('2d', opts).drawImage(pic, 0, 0, c.width, c.height);
  return c;
}

export async function renderMattePreview() {
  const cv = $('mattePreviewCanvas');
  if (!cv) return;
  const seq = ++mattePreviewSeq;
  const ctx = cv.getContext('2d');
  const sel = selectedImages();
  const im = previewImage(sel);
  renderPreviewChooser(sel, im);
  if (!im) {
    ctx.clearRect(0, 0, cv.width, cv.height);
    cv._view = null;
    showUpdating(cv, false);
    return;
  }
  const s = getSettings();
  if (s.bgRemove && settingValue('showEffects')) {
    const frame = await renderEffectsFrame(im, s);
    if (seq !== mattePreviewSeq) return;
    drawPreviewPicture(cv, frame.pic, frame.whole);
    if (typeof frame.pic.close === 'function') frame.pic.close();
    return;
  }
  const src = await previewSource(im);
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
      fillMatteBackground(c2, comp.width, comp.height, s, matteTypeForIndex(s.matteBatch, s.matteType, 0), sceneImg);
    }
    c2.drawImage(cutout, 0, 0);
    pic = comp;
  }
  // A newer render started while this one waited for the model: its picture wins.
  if (seq !== mattePreviewSeq) return;
  drawPreviewPicture(cv, pic, { x: 0, y: 0, w: pic.width, h: pic.height });
}

// The output frame as the batch draws it, at the preview's scale: the target size of the whole
// photo fitted into 360 × 360, the rotated preview copy cut out and staged as processOne stages it
// (in a cut-out worker). `whole` is where the whole cutout lies in the frame, for the brush.
async function renderEffectsFrame(im, s) {
  const src = rotatedSource(await previewSource(im), s.rotate, s.flip);
  const quarter = Number(s.rotate) === 90 || Number(s.rotate) === 270;
  const target = targetSize(s.preset, quarter ? im.h : im.w, quarter ? im.w : im.h, s.customW, s.customH);
  const k = Math.min(PREVIEW_SIDE / target.w, PREVIEW_SIDE / target.h);
  const frame = { w: Math.max(1, round(target.w * k)), h: Math.max(1, round(target.h * k)) };
  const kind = matteTypeForIndex(s.matteBatch, s.matteType, 0); // a rotating batch previews its first kind
  const job = { s, scene: sceneImg, ...currentCutoutEdits(im) };
  return cutoutFrame(im, job, frame, kind, { source: src });
}

// Fits the picture into the canvas and keeps, as the view record, where `whole` (in picture
// pixels: the area the brush grid covers) landed.
function drawPreviewPicture(cv, pic, whole) {
  const fc = fitCalc(pic.width, pic.height, PREVIEW_SIDE, PREVIEW_SIDE, 'contain');
  const ctx = cv.getContext('2d');
  ctx.clearRect(0, 0, cv.width, cv.height);
  ctx.drawImage(pic, fc.dx, fc.dy, fc.dw, fc.dh);
  const kx = fc.dw / pic.width;
  const ky = fc.dh / pic.height;
  cv._view = { dx: fc.dx + whole.x * kx, dy: fc.dy + whole.y * ky, dw: whole.w * kx, dh: whole.h * ky };
  showUpdating(cv, false);
}

// Pointer position in the canvas's 360 × 360 buffer; may lie outside while the pointer is captured.
function matteCanvasPoint(e) {
  const box = $('mattePreviewCanvas').getBoundingClientRect();
  return {
    x: ((e.clientX - box.left) / box.width) * PREVIEW_SIDE,
    y: ((e.clientY - box.top) / box.height) * PREVIEW_SIDE,
  };
}

// The brush works on the cutout, so using it turns the cutout on (and saves that).
function ensureBgRemoveOn() {
  setSetting('bgRemove', true);
}

export function paintBrush(e) {
  const cv = $('mattePreviewCanvas');
  const view = cv && cv._view;
  const im = previewImage(selectedImages());
  if (!view || !im) return;
  const mode = settingValue('brushMode');
  // Picking happens on pointer down only; a drag in pick mode picks once.
  if (mode === 'pick' && e.type === 'pointermove') return;
  const p = matteCanvasPoint(e);
  if (mode === 'pick') pickColorAt(im, view, p);
  else paintAt(im, view, p, mode === 'erase');
}

// The key colour comes from the picture itself under the pointer, not from the composed preview.
async function pickColorAt(im, view, p) {
  const fx = (p.x - view.dx) / view.dw;
  const fy = (p.y - view.dy) / view.dh;
  if (!(fx >= 0 && fx <= 1 && fy >= 0 && fy <= 1)) return;
  const src = await previewSource(im, { willReadFrequently: true });
  const x = Math.min(src.width - 1, Math.floor(fx * src.width));
  const y = Math.min(src.height - 1, Math.floor(fy * src.height));
  const px = src.getContext('2d', { willReadFrequently: true }).getImageData(x, y, 1, 1).data;
  setPickedColor([px[0], px[1], px[2]]);
  $('pickedInfo').textContent = t('pickedColor') + ': rgb(' + pickedColor.join(',') + ')';
  $('pickedClearBtn').hidden = false;
  ensureBgRemoveOn();
  scheduleMattePreview();
}

// One disc per pointer event, in grid cells; nothing is drawn between successive events.
function paintAt(im, view, p, erase) {
  ensureBgRemoveOn();
  const grid = ensureMaskEdit(im);
  const b = settingNumber('brushSize');
  const cx = ((p.x - view.dx) / view.dw) * grid.w;
  const cy = ((p.y - view.dy) / view.dh) * grid.h;
  const r = ((b / view.dw) * grid.w) / 2;
  paintMaskDisc(grid, cx, cy, r, erase);
  scheduleMattePreview();
}
