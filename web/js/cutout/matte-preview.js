// Cutout preview and repair brush.
//
// The preview shows one selected picture (the chooser's, the first by default) cut out with the
// current settings on a 360 × 360 canvas: with "Show effects" the output frame as the batch draws
// it, else the bare matte over the backdrop. The same canvas takes the brush: pick the key colour,
// erase leftovers, restore parts, pick the product (a click on it, or a box drawn round it). The
// picked colour, each photo's edit grid and its marked product are kept in edits.js, from where
// every later cut-out takes them.

import { hooks } from '../ui/hooks.js';
import { cancelLater, later } from '../ui/clock.js';
import { round } from '../core/base.js';
import { fitCalc, targetSize } from '../core/geometry.js';
import { isBox, turnMark, unturnMark } from '../core/subject.js';
import { matteTypeForIndex, paintMaskDisc } from '../core/keying.js';
import { $, makeCanvas } from '../ui/dom.js';
import { t } from '../ui/i18n.js';
import { showUpdating } from '../ui/updating.js';
import { getSettings } from '../ui/settings.js';
import { setSetting, settingNumber, settingValue } from '../ui/setting-controls.js';
import { images, selectedImages } from '../import/library.js';
import { reducedPicture } from '../import/pictures.js';
import { clearMaskEditOf, clearSubjectMark, currentCutoutEdits, ensureMaskEdit, maskEditOf, pickedColor, setPickedColor, setSubjectMark, subjectMarkOf } from './edits.js';
import { makeCutout, sceneImg } from './cutout.js';
import { NO_TURN, turnOf } from './cut.js';
import { fillMatteBackground } from './stage.js';

const PREVIEW_SIDE = 360; // the canvas's drawing buffer
const PREVIEW_SOURCE_MAX = 480; // longer side of the copy the preview cuts out
const EDITED_MARK = ' ✎'; // after a photo's name in the chooser when it carries brush edits or a mark
// A drag shorter than this (buffer pixels) in "Pick product" is a click on the product.
const CLICK_SLOP = 6;
let subjectDrag = null; // { start, end } buffer points of a box being drawn in "Pick product"
export let mattePreviewTimer = null;
let mattePreviewSeq = 0;
let previewImageId = null; // the chooser's photo; null or not selected: the first selected one

// "Clear brush": the strokes and the product's mark of the photo in the preview, the others' stay.
export function clearPreviewEdits() {
  const im = previewImage(selectedImages());
  if (!im) return;
  clearMaskEditOf(im);
  clearSubjectMark(im);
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
    o.textContent = x.name + (maskEditOf(x) || subjectMarkOf(x) ? EDITED_MARK : '');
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
    cv._viewOf = null;
    cv._plain = null;
    showUpdating(cv, false);
    return;
  }
  const s = getSettings();
  if (s.bgRemove && settingValue('showEffects')) {
    const frame = await renderEffectsFrame(im, s);
    if (seq !== mattePreviewSeq) return;
    drawPreviewPicture(cv, frame.pic, frame.whole, im, { rotate: s.rotate, flip: s.flip });
    if (typeof frame.pic.close === 'function') frame.pic.close();
    return;
  }
  const src = await previewSource(im);
  let pic = src;
  if (s.bgRemove) {
    const cutout = await makeCutout({ photo: im, picture: src, turn: NO_TURN, s, edits: currentCutoutEdits(im) });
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
  drawPreviewPicture(cv, pic, { x: 0, y: 0, w: pic.width, h: pic.height }, im, null);
}

// The output frame as the batch draws it, at the preview's scale: the target size of the whole
// photo fitted into 360 × 360, the preview copy turned, cut out and staged as processOne stages it
// (in a cut-out worker). `whole` is where the whole cutout lies in the frame, for the brush.
async function renderEffectsFrame(im, s) {
  const src = await previewSource(im);
  const quarter = s.rotate === 90 || s.rotate === 270;
  const target = targetSize(s.preset, quarter ? im.h : im.w, quarter ? im.w : im.h, s.customW, s.customH);
  const k = Math.min(PREVIEW_SIDE / target.w, PREVIEW_SIDE / target.h);
  const frame = { w: Math.max(1, round(target.w * k)), h: Math.max(1, round(target.h * k)) };
  const kind = matteTypeForIndex(s.matteBatch, s.matteType, 0); // a rotating batch previews its first kind
  const stage = { target: frame, kind, scene: sceneImg, layout: 'main' };
  const turn = turnOf(s);
  return makeCutout({ photo: im, picture: src, turn, s, edits: currentCutoutEdits(im, turn), stage });
}

// Fits the picture into the canvas and keeps, as the view record, where `whole` (in picture
// pixels: the area the brush grid covers) landed and how the photo `im` is turned there (`turn`,
// { rotate, flip }, or null: as imported). The product's mark is drawn over it.
function drawPreviewPicture(cv, pic, whole, im, turn) {
  const fc = fitCalc(pic.width, pic.height, PREVIEW_SIDE, PREVIEW_SIDE, 'contain');
  const ctx = cv.getContext('2d');
  ctx.clearRect(0, 0, cv.width, cv.height);
  ctx.drawImage(pic, fc.dx, fc.dy, fc.dw, fc.dh);
  const kx = fc.dw / pic.width;
  const ky = fc.dh / pic.height;
  cv._view = { dx: fc.dx + whole.x * kx, dy: fc.dy + whole.y * ky, dw: whole.w * kx, dh: whole.h * ky };
  cv._viewOf = { imageId: im.id, turn };
  // The picture without the mark, so a box being drawn is drawn over it afresh.
  cv._plain = ctx.getImageData(0, 0, cv.width, cv.height);
  drawSubjectMark(cv, im);
  showUpdating(cv, false);
}

// The photo's rotation as the view shows it: { turn, flip, w, h } with w × h the shown photo's size.
function viewTurn(cv, im) {
  const t = cv._viewOf && cv._viewOf.turn;
  const turn = t ? Number(t.rotate) || 0 : 0;
  const quarter = turn === 90 || turn === 270;
  return { turn, flip: !!(t && t.flip), w: quarter ? im.h : im.w, h: quarter ? im.w : im.h };
}

// The photo's marked product on the preview: a ring round the clicked point, or the box.
function drawSubjectMark(cv, im) {
  const view = cv._view;
  const mark = subjectMarkOf(im);
  if (!view || !mark) return;
  const v = viewTurn(cv, im);
  const shown = turnMark(mark, im.w, im.h, v.turn, v.flip);
  const at = (x, y) => ({ x: view.dx + (x / v.w) * view.dw, y: view.dy + (y / v.h) * view.dh });
  const ctx = cv.getContext('2d');
  ctx.save();
  ctx.lineWidth = 2;
  ctx.strokeStyle = '#ffffff';
  ctx.shadowColor = 'rgba(0,0,0,0.8)';
  ctx.shadowBlur = 3;
  if (isBox(shown)) {
    const a = at(shown.x0, shown.y0);
    const b = at(shown.x1, shown.y1);
    ctx.setLineDash([6, 4]);
    ctx.strokeRect(a.x, a.y, b.x - a.x, b.y - a.y);
  } else {
    const p = at(shown.x, shown.y);
    ctx.beginPath();
    ctx.arc(p.x, p.y, 8, 0, 2 * Math.PI);
    ctx.moveTo(p.x - 13, p.y);
    ctx.lineTo(p.x + 13, p.y);
    ctx.moveTo(p.x, p.y - 13);
    ctx.lineTo(p.x, p.y + 13);
    ctx.stroke();
  }
  ctx.restore();
}

// The box being drawn, over the preview as it was drawn.
function drawSubjectDrag(cv) {
  if (!cv._plain || !subjectDrag) return;
  const ctx = cv.getContext('2d');
  ctx.putImageData(cv._plain, 0, 0);
  const { start, end } = subjectDrag;
  ctx.save();
  ctx.lineWidth = 2;
  ctx.strokeStyle = '#ffffff';
  ctx.shadowColor = 'rgba(0,0,0,0.8)';
  ctx.shadowBlur = 3;
  ctx.setLineDash([6, 4]);
  ctx.strokeRect(Math.min(start.x, end.x), Math.min(start.y, end.y), Math.abs(end.x - start.x), Math.abs(end.y - start.y));
  ctx.restore();
}

// Marks the product of a photo in the pixels of the photo as shown, turned and mirrored as the
// settings say: { x, y }, { x0, y0, x1, y1 }, or null to clear. Kept in the photo's own pixels.
export function setSubjectPoint(imageId, mark) {
  const im = images.find((x) => String(x.id) === String(imageId));
  if (!im) return null;
  const s = getSettings();
  setSubjectMark(im, mark ? unturnMark(mark, im.w, im.h, s.rotate, s.flip) : null);
  if (mark) ensureBgRemoveOn();
  scheduleMattePreview();
  return subjectMarkOf(im);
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
  else if (mode === 'subject') dragSubject(e, p);
  else paintAt(im, view, p, mode === 'erase');
}

// "Pick product": pointer down starts a box, moves draw it, and the pointer's release marks the
// product (a click: the point; a drag: the box).
function dragSubject(e, p) {
  const cv = $('mattePreviewCanvas');
  if (e.type === 'pointerdown') subjectDrag = { start: p, end: p };
  else if (subjectDrag) {
    subjectDrag.end = p;
    drawSubjectDrag(cv);
  }
}

// The pointer let go of the preview.
export function endBrush(e) {
  if (!subjectDrag) return;
  const drag = subjectDrag;
  subjectDrag = null;
  const cv = $('mattePreviewCanvas');
  const view = cv && cv._view;
  const im = previewImage(selectedImages());
  if (!view || !im || !cv._viewOf || cv._viewOf.imageId !== im.id) return;
  const end = e && e.clientX !== undefined ? matteCanvasPoint(e) : drag.end;
  markSubjectAt(im, view, viewTurn(cv, im), drag.start, end);
}

// The product marked from preview points: a click inside the picture, or a box (clipped to it).
function markSubjectAt(im, view, v, start, end) {
  const toShown = (p) => ({ x: ((p.x - view.dx) / view.dw) * v.w, y: ((p.y - view.dy) / view.dh) * v.h });
  const inside = (p) => p.x >= view.dx && p.x <= view.dx + view.dw && p.y >= view.dy && p.y <= view.dy + view.dh;
  let shown;
  if (Math.hypot(end.x - start.x, end.y - start.y) < CLICK_SLOP) {
    if (!inside(start)) return;
    shown = toShown(start);
  } else {
    const a = toShown(start);
    const b = toShown(end);
    const clip = (x, n) => Math.min(n, Math.max(0, x));
    shown = { x0: clip(a.x, v.w), y0: clip(a.y, v.h), x1: clip(b.x, v.w), y1: clip(b.y, v.h) };
  }
  setSubjectMark(im, unturnMark(shown, im.w, im.h, v.turn, v.flip));
  ensureBgRemoveOn();
  scheduleMattePreview();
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
