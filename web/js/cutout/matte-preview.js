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
import { matteTypeForIndex } from '../core/keying.js';
import { extendStroke, startStroke, strokeRadius } from '../core/brush.js';
import { $, makeCanvas } from '../ui/dom.js';
import { t } from '../ui/i18n.js';
import { showUpdating } from '../ui/updating.js';
import { getSettings } from '../ui/settings.js';
import { setSetting, settingNumber, settingValue } from '../ui/setting-controls.js';
import { images, selectedImages } from '../import/library.js';
import { reducedPicture } from '../import/pictures.js';
import { addStroke, canRedoStroke, canUndoStroke, clearMaskEditOf, redoStroke, undoStroke, clearSubjectMark, currentCutoutEdits, maskEditOf, pickedColor, strokeGrew, setPickedColor, setSubjectMark, subjectMarkOf } from './edits.js';
import { cutoutSettingsFor, makeCutout, sceneImg } from './cutout.js';
import { NO_TURN, turnOf } from './cut.js';
import { drawBlurredPhoto, fillMatteBackground } from './stage.js';

const PREVIEW_SIDE = 360; // the canvas's drawing buffer at "Fit", on an ordinary screen
const PREVIEW_SOURCE_MAX = 480; // longer side of the copy the preview cuts out, at that side
// On a screen this wide the pane grows with the card, up to WIDE_SIDE_MAX.
const WIDE_WINDOW = 1600;
const WIDE_SIDE_MAX = 640;
export const PREVIEW_ZOOMS = [1, 2, 4];
let zoom = 1;

// The pane's side in CSS pixels: 360, or on a wide screen as much of the block as it offers.
function paneSide() {
  const block = document.querySelector('.mattePreviewBlock');
  if (!block || window.innerWidth < WIDE_WINDOW) return PREVIEW_SIDE;
  return Math.max(PREVIEW_SIDE, Math.min(WIDE_SIDE_MAX, Math.floor(block.clientWidth) - 2));
}

// The canvas's drawing buffer: the pane's side times the zoom, so a zoomed view is drawn at its
// own resolution, not blown up.
function bufferSide() {
  return paneSide() * zoom;
}

// Fit, 2× or 4×: the canvas grows inside its pane, which scrolls to pan; the view keeps its
// centre.
export function setPreviewZoom(z) {
  const next = PREVIEW_ZOOMS.includes(Number(z)) ? Number(z) : 1;
  const pane = $('mattePreviewPane');
  const cx = pane ? (pane.scrollLeft + pane.clientWidth / 2) / Math.max(1, pane.scrollWidth) : 0.5;
  const cy = pane ? (pane.scrollTop + pane.clientHeight / 2) / Math.max(1, pane.scrollHeight) : 0.5;
  zoom = next;
  const cv = $('mattePreviewCanvas');
  if (cv) cv.style.setProperty('--matte-zoom', String(zoom));
  for (const b of document.querySelectorAll('.zoomBtn')) b.setAttribute('aria-pressed', String(Number(b.dataset.zoom) === zoom));
  if (pane) {
    pane.scrollLeft = cx * pane.scrollWidth - pane.clientWidth / 2;
    pane.scrollTop = cy * pane.scrollHeight - pane.clientHeight / 2;
  }
  scheduleMattePreview();
}

export function previewZoom() {
  return zoom;
}

// The canvas buffer at the size the pane and zoom ask for (a new size clears it).
function sizeCanvas(cv) {
  const side = bufferSide();
  const pane = $('mattePreviewPane');
  if (pane) pane.style.setProperty('--matte-side', paneSide() + 'px');
  if (cv.width !== side) cv.width = side;
  if (cv.height !== side) cv.height = side;
  return side;
}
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
  syncStrokeButtons(im);
}

// Undo and Redo of the previewed photo's strokes, one stroke each (the buttons, Ctrl+Z and
// Ctrl+Shift+Z on the preview).
export function undoPreviewStroke() {
  const im = previewImage(selectedImages());
  if (im && undoStroke(im)) scheduleMattePreview();
  syncStrokeButtons(im);
}

export function redoPreviewStroke() {
  const im = previewImage(selectedImages());
  if (im && redoStroke(im)) scheduleMattePreview();
  syncStrokeButtons(im);
}

function syncStrokeButtons(im) {
  const undo = $('brushUndoBtn');
  const redo = $('brushRedoBtn');
  if (undo) undo.disabled = !im || !canUndoStroke(im);
  if (redo) redo.disabled = !im || !canRedoStroke(im);
}

// Panning a zoomed view: a drag with the middle button moves the pane's scroll.
let pan = null;
export function startPan(e) {
  const pane = $('mattePreviewPane');
  pan = { x: e.clientX, y: e.clientY, left: pane.scrollLeft, top: pane.scrollTop };
  pane.classList.add('panning');
}

export function movePan(e) {
  if (!pan) return false;
  const pane = $('mattePreviewPane');
  pane.scrollLeft = pan.left - (e.clientX - pan.x);
  pane.scrollTop = pan.top - (e.clientY - pan.y);
  return true;
}

export function endPan() {
  if (!pan) return false;
  pan = null;
  $('mattePreviewPane').classList.remove('panning');
  return true;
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
  // A larger or zoomed view cuts out a larger copy, in proportion.
  const most = round((PREVIEW_SOURCE_MAX * bufferSide()) / PREVIEW_SIDE);
  const scale = Math.min(1, most / Math.max(im.w, im.h));
  const c = makeCanvas(Math.max(1, round(im.w * scale)), Math.max(1, round(im.h * scale)));
  const pic = await reducedPicture(im, most);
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
  syncStrokeButtons(im);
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
    const cs = cutoutSettingsFor(s, outputSize(im, s), firstKind(s));
    const cutout = await makeCutout({ photo: im, picture: src, turn: NO_TURN, s: cs, edits: currentCutoutEdits(im) });
    const comp = makeCanvas(src.width, src.height);
    const c2 = comp.getContext('2d');
    if (s.bgBlur) {
      // The bare matte over its own photo blurred in place, as the output lays them.
      drawBlurredPhoto(c2, src, { x: 0, y: 0, w: src.width, h: src.height }, { w: comp.width, h: comp.height }, '');
    } else {
      // A rotating batch previews its first kind.
      fillMatteBackground(c2, comp.width, comp.height, s, firstKind(s), sceneImg);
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
  const target = outputSize(im, s);
  const side = bufferSide();
  const k = Math.min(side / target.w, side / target.h);
  const frame = { w: Math.max(1, round(target.w * k)), h: Math.max(1, round(target.h * k)) };
  const kind = firstKind(s);
  const stage = { target: frame, kind, scene: sceneImg, layout: 'main' };
  const turn = turnOf(s);
  return makeCutout({ photo: im, picture: src, turn, s: cutoutSettingsFor(s, target, kind), edits: currentCutoutEdits(im, turn), stage });
}

// The size of the photo's output, as the batch makes it.
function outputSize(im, s) {
  const quarter = s.rotate === 90 || s.rotate === 270;
  return targetSize(s.preset, quarter ? im.h : im.w, quarter ? im.w : im.h, s.customW, s.customH);
}

// A rotating batch previews its first kind of backdrop.
function firstKind(s) {
  return matteTypeForIndex(s.matteBatch, s.matteType, 0);
}

// Fits the picture into the canvas and keeps, as the view record, where `whole` (in picture
// pixels: the area the brush grid covers) landed and how the photo `im` is turned there (`turn`,
// { rotate, flip }, or null: as imported). The product's mark is drawn over it.
function drawPreviewPicture(cv, pic, whole, im, turn) {
  const side = sizeCanvas(cv);
  const fc = fitCalc(pic.width, pic.height, side, side, 'contain');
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
    x: ((e.clientX - box.left) / box.width) * $('mattePreviewCanvas').width,
    y: ((e.clientY - box.top) / box.height) * $('mattePreviewCanvas').height,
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
  else paintAt(e, im, view, p, mode === 'erase');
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
  stroke = null;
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

// Erase and restore: pointer down starts a stroke at the point, each move carries it on, in pixels
// of the photo as imported (so a later turn keeps it where it was drawn); release ends it.
let stroke = null; // { im, stroke } being drawn

function paintAt(e, im, view, p, erase) {
  const cv = $('mattePreviewCanvas');
  if (!cv._viewOf || cv._viewOf.imageId !== im.id) return;
  const v = viewTurn(cv, im);
  const shown = { x: ((p.x - view.dx) / view.dw) * v.w, y: ((p.y - view.dy) / view.dh) * v.h };
  const at = unturnMark(shown, im.w, im.h, v.turn, v.flip);
  if (e.type === 'pointerdown' || !stroke || stroke.im !== im) {
    ensureBgRemoveOn();
    const r = strokeRadius(settingNumber('brushSize'), view.dw, v.w);
    const made = addStroke(im, startStroke(erase, at.x, at.y, r));
    stroke = made ? { im, stroke: made } : null;
    syncStrokeButtons(im);
  } else if (extendStroke(stroke.stroke, at.x, at.y)) strokeGrew(im);
  else return;
  scheduleMattePreview();
}
