// The cut-out on its output canvas: the backdrop (fillMatteBackground, or the photo itself blurred),
// then the subject with its effects (drawSubject), placed as the main job, the ID photo or the
// preview wants it. The same code runs in the cut-out worker and on the page (canvas.js), so both
// give the same pixels.

import { round } from '../core/base.js';
import { fitCalc } from '../core/geometry.js';
import { adjustmentFilter, grad2 } from '../core/draw.js';
import { MATTE_COLORS } from '../core/keying.js';
import { findHead, framedRect, headCentreX, idHeadRect, idPersonBox, idPersonRect } from '../core/framing.js';
import { drawMode, sourcePlacement } from './placement.js';
import { newCanvas, sourceSize } from './canvas.js';
import { isIdOutput } from './id-placement.js';

// The output frame of one photo: a target.w × target.h canvas with the backdrop and the subject.
// `layout` "id" is the ID photo of the print sheet, anything else the main job's. Returns the
// canvas and where the whole cutout lies on it (the preview's brush maps pointer positions by it).
export function composeFrame(src, cutout, target, s, matteKind, scene, layout) {
  const canvas = newCanvas(target.w, target.h);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('canvas unavailable');
  // Output draws shrink photos several times over; the default filter aliases fine texture there.
  ctx.imageSmoothingQuality = 'high';
  const whole = layout === 'id' ? drawIdPhotoStage(ctx, cutout, target.w, target.h, s, matteKind) : drawCutoutStage(ctx, src, cutout, target, s, matteKind, scene);
  return { canvas, whole };
}

// The backdrop, then the subject with its effects. Framed by the product, the cutout is trimmed to
// its subject box and that box is contained at the subject size; on the blurred backdrop the
// subject lies exactly over its own blurred copy. Returns where the whole cutout lies on the canvas.
export function drawCutoutStage(ctx, src, cutout, target, s, matteKind, scene) {
  if (s.bgBlur) return drawBlurredBackdropSubject(ctx, src, cutout, target, s);
  fillMatteBackground(ctx, target.w, target.h, s, matteKind, scene);
  if (s.frameProduct && cutout.subjectBox && isIdOutput(s, target.w, target.h, matteKind)) {
    const id = drawIdPerson(ctx, cutout, target.w, target.h, s);
    return wholeCutoutRect(id.rect, id.box, cutout);
  }
  if (s.frameProduct) {
    const sub = framedSubject(cutout);
    const rect = framedRect(sub.box.w, sub.box.h, target.w, target.h, s.subjectScale, s.fxReflect);
    drawSubject(ctx, sub.pic, rect, s);
    return wholeCutoutRect(rect, sub.box, cutout);
  }
  const rect = subjectRect(src, cutout, target, s);
  drawSubject(ctx, cutout, rect, s);
  return rect;
}

// One ID photo: cut out, on the ID colour. Framed by the subject, the person is framed by the head
// (drawIdPerson); otherwise the whole cutout is contained at the subject size and centred.
function drawIdPhotoStage(ctx, cutout, W, H, s, matteKind) {
  fillMatteBackground(ctx, W, H, s, matteKind, null);
  if (s.frameProduct && cutout.subjectBox) {
    const id = drawIdPerson(ctx, cutout, W, H, s);
    return wholeCutoutRect(id.rect, id.box, cutout);
  }
  const fc = fitCalc(cutout.width, cutout.height, W, H, 'contain');
  const dw = fc.dw * s.subjectScale;
  const dh = fc.dh * s.subjectScale;
  const rect = { x: (W - dw) / 2, y: (H - dh) / 2, w: dw, h: dh };
  drawSubject(ctx, cutout, rect, s);
  return rect;
}

// The photo itself, blurred, as backdrop, and the sharp subject over it. The cutout is the photo's
// own pixels, so the subject sits on its blurred copy only when both are drawn through the same
// rectangle: the backdrop is the whole photo laid exactly where the whole cutout goes (contained,
// or framed by the product at the subject size), its edge pixels drawn on outwards where it does
// not reach the canvas. A photo cover-fitted behind a contained cutout showed the product twice,
// at two scales, whenever the photo's shape differed from the output's.
function drawBlurredBackdropSubject(ctx, src, cutout, target, s) {
  let whole;
  let sub = { pic: cutout, box: null };
  let rect;
  if (s.frameProduct && cutout.subjectBox) {
    sub = framedSubject(cutout);
    rect = framedRect(sub.box.w, sub.box.h, target.w, target.h, s.subjectScale, false);
    whole = wholeCutoutRect(rect, sub.box, cutout);
  } else {
    const fcS = fitCalc(cutout.width, cutout.height, target.w, target.h, 'contain');
    rect = whole = { x: fcS.dx, y: fcS.dy, w: fcS.dw, h: fcS.dh };
  }
  drawBlurredPhoto(ctx, src, whole, target, adjustmentFilter(s));
  drawSubject(ctx, sub.pic, rect, s);
  return whole;
}

// Pixels drawn beyond the canvas on every side, so the blur's soft rim falls outside it.
const BLUR_OVERSCAN = 20;
// Width of the photo's edge strip drawn on outwards (a strip, not one pixel: smoothing at the
// strip's own border then reads only the photo's edge).
const EDGE_STRIP = 2;

// The blurred photo over the whole canvas: the photo drawn into rect `at`, the canvas outside it
// (and the overscan) filled by stretching the photo's outermost strips, the whole blurred by
// max(6, round(longer side / 60)) px, then through `filter` (the adjustments, or '' for none).
export function drawBlurredPhoto(ctx, src, at, target, filter) {
  const M = BLUR_OVERSCAN;
  const { w: sw, h: sh } = sourceSize(src);
  const ext = newCanvas(target.w + 2 * M, target.h + 2 * M);
  const g = ext.getContext('2d');
  if (!g) throw new Error('canvas unavailable');
  g.save();
  g.imageSmoothingQuality = 'high';
  const x0 = at.x + M;
  const y0 = at.y + M;
  const x1 = x0 + at.w;
  const y1 = y0 + at.h;
  const W = ext.width;
  const H = ext.height;
  const e = Math.min(EDGE_STRIP, sw, sh);
  // Left, right, top, bottom strips, then the four corners, each only where the photo falls short.
  const pieces = [
    [0, 0, e, sh, 0, y0, x0, at.h],
    [sw - e, 0, e, sh, x1, y0, W - x1, at.h],
    [0, 0, sw, e, x0, 0, at.w, y0],
    [0, sh - e, sw, e, x0, y1, at.w, H - y1],
    [0, 0, e, e, 0, 0, x0, y0],
    [sw - e, 0, e, e, x1, 0, W - x1, y0],
    [0, sh - e, e, e, 0, y1, x0, H - y1],
    [sw - e, sh - e, e, e, x1, y1, W - x1, H - y1],
  ];
  for (const [sx, sy, sWid, sHei, dx, dy, dw, dh] of pieces) {
    if (dw > 0 && dh > 0) g.drawImage(src, sx, sy, sWid, sHei, dx, dy, dw, dh);
  }
  g.drawImage(src, x0, y0, at.w, at.h);
  g.restore();
  const blurPx = Math.max(6, round(Math.max(target.w, target.h) / 60));
  ctx.save();
  ctx.filter = `blur(${blurPx}px) ` + filter;
  ctx.drawImage(ext, -M, -M);
  ctx.restore();
  ext.width = 0;
}

// Output pixels per pixel of the cutout where the main job's stage draws it (as subjectRect,
// framedRect and the blurred backdrop place it), for a cutout of w × h whose subject box is `box`
// (fractions 0..1 of it, or null when not known yet). 0 where the scale cannot be told before the
// matte is made: framed by the product with no box, or an ID photo, framed by the head.
export function stageScale(w, h, box, target, s, kind) {
  if (isIdOutput(s, target.w, target.h, kind)) return 0;
  if (s.frameProduct) {
    if (!box || !(box.w > 0 && box.h > 0)) return 0;
    const bw = box.w * w;
    return framedRect(bw, box.h * h, target.w, target.h, s.subjectScale, false).w / bw;
  }
  const contain = Math.min(target.w / w, target.h / h);
  if (s.bgBlur) return contain;
  const mode = drawMode(s);
  if ((mode === 'cover' || mode === 'stretch') && s.subjectScale >= 0.999) return Math.max(target.w / w, target.h / h);
  return contain * s.subjectScale;
}

// At full subject size, cover and stretch put the cutout exactly where the plain picture would
// go; otherwise it is contained, scaled and centred (raised for the reflection when that is on).
function subjectRect(src, cutout, target, s) {
  const mode = drawMode(s);
  const full = s.subjectScale >= 0.999;
  if (mode === 'cover' && full) {
    const fc = sourcePlacement(src, target, 'cover', s);
    return { x: fc.dx, y: fc.dy, w: fc.dw, h: fc.dh };
  }
  if (mode === 'stretch' && full) return { x: 0, y: 0, w: target.w, h: target.h };
  const fc = fitCalc(cutout.width, cutout.height, target.w, target.h, 'contain');
  const dw = fc.dw * s.subjectScale;
  const dh = fc.dh * s.subjectScale;
  const cy = target.h / 2 - (s.fxReflect ? dh * 0.12 : 0);
  return { x: (target.w - dw) / 2, y: cy - dh / 2, w: dw, h: dh };
}

// The framed person in an ID frame of W × H, framed by the head as print shops want it (head width,
// crown space, shoulders to the bottom edge: idHeadRect). A matte that shows no head shape rests on
// the bottom edge with its top 10 % of the height down instead. Returns the trimmed subject's
// rectangle and box. The cutout's pixels come with it where its maker kept them (`pixels`), else
// they are read back.
export function drawIdPerson(ctx, cutout, W, H, s) {
  const px = cutout.pixels || cutout.getContext('2d', { willReadFrequently: true }).getImageData(0, 0, cutout.width, cutout.height).data;
  const box = idPersonBox(px, cutout.width, cutout.subjectBox);
  const head = findHead(px, cutout.width, box);
  const sub = framedSubject(cutout, box);
  const rect = head ? idHeadRect(box, head, W, H) : idPersonRect(sub.box.w, sub.box.h, W, H, headCentreX(px, cutout.width, sub.box));
  drawSubject(ctx, sub.pic, rect, s);
  return { rect, box: sub.box };
}

// The cutout trimmed to its subject box (or the box given), so that framing sizes the product
// rather than the photo (the shadow and reflection are drawn later and never count). A cutout with
// no such pixel, or whose box is the whole canvas, is used as it is.
export function framedSubject(cutout, box = cutout.subjectBox) {
  if (!box || (box.x === 0 && box.y === 0 && box.w === cutout.width && box.h === cutout.height)) {
    return { pic: cutout, box: { x: 0, y: 0, w: cutout.width, h: cutout.height } };
  }
  const pic = newCanvas(box.w, box.h);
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
    const refl = newCanvas(Math.max(1, round(rect.w)), rh);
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

  const outline = s.fxOutline;
  if (outline > 0) {
    const { w, h } = sourceSize(cutout);
    const sil = newCanvas(Math.max(1, w), Math.max(1, h));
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
    const theta = (s.shadowAngle * Math.PI) / 180;
    ctx.shadowColor = 'rgba(0,0,0,' + s.shadowOpacity + ')';
    ctx.shadowBlur = s.shadowBlur * scale;
    ctx.shadowOffsetX = Math.cos(theta) * 16 * scale;
    ctx.shadowOffsetY = Math.sin(theta) * 16 * scale;
  }
  ctx.drawImage(cutout, rect.x, rect.y, rect.w, rect.h);
  ctx.restore();
}

// Paints the backdrop of one kind over the whole canvas; false (nothing painted) only for a
// transparent backdrop in a format that keeps transparency. `scene` is the scene picture, or null.
export function fillMatteBackground(ctx, W, H, s, matteType, scene) {
  if (matteType === 'transparent' && s.format !== 'jpg') return false;
  ctx.save();
  if (matteType === 'scene' && scene) {
    const size = sourceSize(scene);
    const fc = fitCalc(size.w, size.h, W, H, 'cover');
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
