// Cutout and backdrops: makeCutout, drawSubject, fillMatteBackground, scene picture.
//
// A cutout is the source's colours at the working size with the matte in the alpha channel; every
// caller (the main job, templates, the ID sheet, the preview) draws it through these routines.

import { hooks } from '../shell/hooks.js';
import { round } from '../core/base.js';
import { clampSetting } from '../core/settings-schema.js';
import { fitCalc } from '../core/geometry.js';
import { adjustmentFilter, grad2 } from '../core/draw.js';
import { MATTE_COLORS, adjustMaskAlpha, applyAiSoftness, applyMaskEdit, removeBgData } from '../core/keying.js';
import { alphaBox } from '../core/framing.js';
import { decontaminateEdges, keepSourceAlpha, sourceAlpha } from '../core/edges.js';
import { refineMatte } from '../core/matte.js';
import { $, decodeImage, makeCanvas } from '../shell/dom.js';
import { toast } from '../shell/toasts.js';
import { t } from '../shell/i18n.js';
import { setSetting } from '../shell/setting-controls.js';
import { currentCutoutEdits } from './edits.js';
import { aiAlphaMask, noteAiFailure } from './ai-matte.js';

const CUTOUT_MAX_SIDE = 4096; // bounds the colour key, the edge filter and the brush pass
export let sceneImg = null; // loaded scene backdrop picture (memory only)
export let sceneName = ''; // its file name, shown beside the scene button
let sceneUrl = ''; // object URL behind sceneImg, revoked when a new scene replaces it

export function sourceSize(src) {
  return { w: src.naturalWidth || src.width, h: src.naturalHeight || src.height };
}

// The source's matte as alpha, at the working size (the source's own size up to 4096 on the
// longer side). Never rejects on AI trouble: the colour key stands in, with one toast per page
// life. `edits` holds the picked key colour and the photo's brush edits (pickedColor, maskEdit);
// the main job passes those of its photo job record. The caller's canvas is not changed. The
// result carries `subjectBox`, the box of its pixels of at least 8 % alpha (null when none), which
// framing by the product trims to.
export async function makeCutout(srcCanvas, s, im, edits = currentCutoutEdits(im)) {
  if (hooks.cutout) return hooks.cutout(srcCanvas, s, im);
  let src = srcCanvas;
  let { w, h } = sourceSize(src);
  const long = Math.max(w, h);
  if (long > CUTOUT_MAX_SIDE) {
    const k = CUTOUT_MAX_SIDE / long;
    w = Math.max(1, round(w * k));
    h = Math.max(1, round(h * k));
    const scaled = makeCanvas(w, h);
    scaled.getContext('2d').drawImage(srcCanvas, 0, 0, w, h);
    src = scaled; // also what the AI model sees
  }

  const out = makeCanvas(w, h);
  const ctx = out.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(src, 0, 0);
  const img = ctx.getImageData(0, 0, w, h);
  const data = img.data;

  let matted = false;
  if (s.matteMode === 'ai' || s.matteMode === 'aihq') {
    try {
      const coarse = await aiAlphaMask(src, s.matteMode);
      // A map of another size would misplace the matte: treat it like any AI failure.
      if (!coarse || coarse.length !== w * h) throw new Error('alpha map size');
      // The network saw the photo at 320 or 512 pixels: its map follows the photo's own edges
      // only once refined at this size, and loses any far-away second thing it took along.
      const map = refineMatte(data, coarse, w, h);
      // The network judges colours only; where the picture itself is transparent (a PNG already
      // cut out), its colour bytes are no subject and would show as a dark rim.
      const own = sourceAlpha(data);
      applyAiSoftness(data, map, s.feather);
      if (own) keepSourceAlpha(data, own);
      matted = true;
    } catch (err) {
      noteAiFailure();
    }
  }
  if (!matted) removeBgData(data, w, h, s.bgTol, s.feather, edits.pickedColor);

  const edge = round(clampSetting('edgeAdjust', s.edgeAdjust));
  if (edge !== 0) adjustMaskAlpha(data, w, h, edge);

  // Brush edits belong to one picture and come last, so the edge filter never grows or eats them.
  const edit = edits.maskEdit;
  if (edit && im && edit.imageId === im.id) applyMaskEdit(data, w, h, edit);

  // Colours last, once the alpha is final: the edge pixels lose the old background's tint.
  if (s.cleanEdges) decontaminateEdges(data, w, h, matted ? null : edits.pickedColor);

  ctx.putImageData(img, 0, 0);
  out.subjectBox = alphaBox(data, w, h);
  return out;
}

// The cutout trimmed to its subject box (or the box given), so that framing sizes the product
// rather than the photo (the shadow and reflection are drawn later and never count). A cutout with
// no such pixel, or whose box is the whole canvas, is used as it is.
export function framedSubject(cutout, box = cutout.subjectBox) {
  if (!box || (box.x === 0 && box.y === 0 && box.w === cutout.width && box.h === cutout.height)) {
    return { pic: cutout, box: { x: 0, y: 0, w: cutout.width, h: cutout.height } };
  }
  const pic = makeCanvas(box.w, box.h);
  pic.getContext('2d').drawImage(cutout, box.x, box.y, box.w, box.h, 0, 0, box.w, box.h);
  return { pic, box };
}

// Where the whole cutout lies when its subject box is drawn into rect: the preview's brush maps
// pointer positions through it.
export function wholeCutoutRect(rect, box, cutout) {
  const kx = rect.w / box.w;
  const ky = rect.h / box.h;
  return { x: rect.x - box.x * kx, y: rect.y - box.y * ky, w: cutout.width * kx, h: cutout.height * ky };
}

// Draws a cutout scaled into rect with its effects: reflection, then the white outline, then the
// subject with its shadow. Effect sizes are for an 800-pixel subject and scale with the rect.
export function drawSubject(ctx, cutout, rect, s) {
  const scale = Math.max(rect.w, rect.h) / 800;

  if (s.fxReflect) {
    const rh = Math.max(1, round(rect.h * 0.32));
    const refl = makeCanvas(Math.max(1, round(rect.w)), rh);
    const rctx = refl.getContext('2d');
    // Mirrored vertically: the lowest 32% of the subject, upside down, its bottom edge on top.
    rctx.save();
    rctx.translate(0, rh);
    rctx.scale(1, -1);
    rctx.drawImage(cutout, 0, rh - rect.h, rect.w, rect.h);
    rctx.restore();
    // Fade from 35% at the subject's foot to nothing.
    rctx.save();
    rctx.globalCompositeOperation = 'destination-in';
    rctx.fillStyle = grad2(rctx, 0, 0, 0, rh, 'rgba(0,0,0,0.35)', 'rgba(0,0,0,0)');
    rctx.fillRect(0, 0, refl.width, rh);
    rctx.restore();
    ctx.save();
    ctx.filter = adjustmentFilter(s);
    ctx.drawImage(refl, rect.x, rect.y + rect.h);
    ctx.restore();
  }

  const outline = clampSetting('fxOutline', s.fxOutline);
  if (outline > 0) {
    const { w, h } = sourceSize(cutout);
    const sil = makeCanvas(Math.max(1, w), Math.max(1, h));
    const sctx = sil.getContext('2d');
    sctx.drawImage(cutout, 0, 0);
    sctx.save();
    sctx.globalCompositeOperation = 'source-in';
    sctx.fillStyle = '#ffffff';
    sctx.fillRect(0, 0, sil.width, sil.height);
    sctx.restore();
    const r = outline * scale;
    // Sixteen copies on a circle make the outline; drawn in the caller's state (no filter, no
    // shadow), so the adjustments never tint it.
    for (let k = 0; k < 16; k++) {
      const angle = (k / 16) * Math.PI * 2;
      ctx.drawImage(sil, rect.x + Math.cos(angle) * r, rect.y + Math.sin(angle) * r, rect.w, rect.h);
    }
  }

  ctx.save();
  ctx.filter = adjustmentFilter(s);
  if (s.fxShadow) {
    const theta = (Number(s.shadowAngle) * Math.PI) / 180;
    ctx.shadowColor = 'rgba(0,0,0,' + s.shadowOpacity + ')';
    ctx.shadowBlur = s.shadowBlur * scale;
    ctx.shadowOffsetX = Math.cos(theta) * 16 * scale;
    ctx.shadowOffsetY = Math.sin(theta) * 16 * scale;
  }
  ctx.drawImage(cutout, rect.x, rect.y, rect.w, rect.h);
  ctx.restore();
}

// Paints the backdrop of one kind over the whole canvas; false (nothing painted) only for a
// transparent backdrop in a format that keeps transparency. `scene` is the scene picture (the
// main job passes the one of its photo job record).
export function fillMatteBackground(ctx, W, H, s, matteType, scene = sceneImg) {
  if (matteType === 'transparent' && s.format !== 'jpg') return false;
  ctx.save();
  if (matteType === 'scene' && scene) {
    const fc = fitCalc(scene.naturalWidth, scene.naturalHeight, W, H, 'cover');
    ctx.drawImage(scene, fc.dx, fc.dy, fc.dw, fc.dh);
  } else {
    if (matteType === 'gradient') ctx.fillStyle = grad2(ctx, 0, 0, 0, H, s.bgColor2, s.matteColor);
    else if (matteType === 'custom') ctx.fillStyle = s.matteColor;
    else ctx.fillStyle = MATTE_COLORS[matteType] || '#ffffff';
    ctx.fillRect(0, 0, W, H);
  }
  ctx.restore();
  return true;
}

// No scene backdrop, as before the first upload: its picture is let go (the button keeps the name).
export function forgetScene() {
  if (sceneUrl) URL.revokeObjectURL(sceneUrl);
  sceneUrl = '';
  sceneImg = null;
}

// What follows the scene (the cutout preview, the live preview) listens here; start-up adds them.
const sceneListeners = [];
export function onSceneChange(fn) {
  sceneListeners.push(fn);
}

// Scene backdrop upload. Resolves to whether the file decoded; a file that does not keeps the
// previous scene.
export function loadScene(file) {
  if (!file) return Promise.resolve(false);
  return decodeImage(file).then((pic) => {
    if (!pic) {
      toast(t('loadFail'));
      return false;
    }
    if (sceneUrl) URL.revokeObjectURL(sceneUrl);
    sceneUrl = pic.url;
    sceneImg = pic.img;
    sceneName = file.name;
    $('sceneName').textContent = sceneName;
    setSetting('matteType', 'scene');
    toast(t('sceneLoaded'));
    for (const fn of sceneListeners) fn();
    return true;
  });
}
