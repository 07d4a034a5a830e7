// Per-image processing: rotatedSource, processOne, adjustmentFilter, fillPlainBackground, colour presets.
//
// One photo's way through the main job: rotated source -> output canvas of the preset -> background
// -> picture (or cut-out subject on a backdrop) -> text watermark -> logo -> badge -> encoder.

// One click sets the three sliders and the extra filter; buttons carry the key in data-preset.
const COLOR_PRESETS = {
  fresh: { brightness: 10, contrast: -8, saturation: 18, extraFilter: '' },
  warm: { brightness: 6, contrast: 4, saturation: 22, extraFilter: 'sepia(35%)' },
  gray: { brightness: 2, contrast: 12, saturation: -45, extraFilter: '' },
  food: { brightness: 8, contrast: 10, saturation: 35, extraFilter: 'sepia(15%)' },
  cloth: { brightness: 12, contrast: 6, saturation: 8, extraFilter: '' },
};

const ADJUST_SLIDER_IDS = ['brightness', 'contrast', 'saturation'];

// The decoded image turned clockwise by `rotate` degrees and, with `flip`, mirrored left to right
// first. Without a turn or a mirror the image itself is returned: a 1:1 copy would cost a
// full-resolution canvas per photo for the same pixels. The image is only handed back when its
// width and height are its natural size (not laid out at another size), so callers can rely on
// `width`/`height` and draw it exactly like a canvas. Callers must not write to it.
function rotatedSource(img, rotate, flip) {
  const w = img.naturalWidth || img.width;
  const h = img.naturalHeight || img.height;
  const turn = Number(rotate) || 0;
  if (turn === 0 && !flip && img.width === w && img.height === h) return img;
  const quarter = turn === 90 || turn === 270;
  const c = document.createElement('canvas');
  c.width = quarter ? h : w;
  c.height = quarter ? w : h;
  const ctx = c.getContext('2d');
  if (!ctx) throw new Error('canvas unavailable');
  ctx.save();
  ctx.translate(c.width / 2, c.height / 2);
  ctx.rotate((turn * Math.PI) / 180);
  if (flip) ctx.scale(-1, 1);
  ctx.drawImage(img, -w / 2, -h / 2, w, h);
  ctx.restore();
  return c;
}

// brightness(B%) contrast(C%) saturate(S%) [extra]; applied even when neutral, so every tool
// draws product pixels through the same path.
function adjustmentFilter(s) {
  const b = round(100 + clampNum(s.brightness, -100, 100, 0));
  const c = round(100 + clampNum(s.contrast, -100, 100, 0));
  const sat = round(100 + clampNum(s.saturation, -100, 100, 0));
  const f = `brightness(${b}%) contrast(${c}%) saturate(${sat}%)`;
  return s.colorExtraFilter ? f + ' ' + s.colorExtraFilter : f;
}

// Paints white, the custom colour or the vertical gradient (bgColor2 at the top, bgColor at the
// bottom). Transparent stays transparent unless the output is JPEG, which cannot hold alpha.
function fillPlainBackground(ctx, W, H, s) {
  if (s.bg === 'transparent' && s.format !== 'jpg') return false;
  ctx.save();
  if (s.bg === 'gradient') ctx.fillStyle = grad2(ctx, 0, 0, 0, H, s.bgColor2, s.bgColor);
  else ctx.fillStyle = s.bg === 'custom' ? s.bgColor : '#ffffff';
  ctx.fillRect(0, 0, W, H);
  ctx.restore();
  return true;
}

// The 64 x 64 sample the focal estimate works on. Drawn with the context's default smoothing on
// purpose: the estimate's numbers are defined on that sample.
function focalSamplePixels(src) {
  const c = document.createElement('canvas');
  c.width = 64;
  c.height = 64;
  const ctx = c.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(src, 0, 0, 64, 64);
  return ctx.getImageData(0, 0, 64, 64).data;
}

// Subject point of the source; a canvas that cannot be read back gives the centre.
function estimateFocal(src) {
  try {
    return smartFocal(focalSamplePixels(src));
  } catch {
    return { fx: 0.5, fy: 0.5 };
  }
}

// Where the source lands on the output: the focal cover crop when smart centering is on in cover
// mode (the only case that pays for the estimate), else the plain fit of that mode.
function sourcePlacement(src, target, mode, s) {
  if (mode === 'cover' && s.smartCrop) {
    const f = estimateFocal(src);
    return fitCalcFocal(src.width, src.height, target.w, target.h, f.fx, f.fy);
  }
  return fitCalc(src.width, src.height, target.w, target.h, mode);
}

// Detail and original canvases already have the source's aspect ratio: draw it over all of it.
function drawMode(s) {
  return s.preset === 'detail' || s.preset === 'original' ? 'stretch' : s.fit;
}

function drawPlainPicture(ctx, src, target, s) {
  fillPlainBackground(ctx, target.w, target.h, s);
  const fc = sourcePlacement(src, target, drawMode(s), s);
  ctx.save();
  ctx.filter = adjustmentFilter(s);
  ctx.drawImage(src, fc.dx, fc.dy, fc.dw, fc.dh);
  ctx.restore();
}

// The blurred photo as backdrop, 20 px of overscan on each side so the blur's soft rim falls
// outside the canvas, then the whole subject contained over it.
function drawBlurredBackdropSubject(ctx, src, cutout, target, s) {
  const fc = fitCalc(src.width, src.height, target.w, target.h, 'cover');
  const blurPx = Math.max(6, round(Math.max(target.w, target.h) / 60));
  ctx.save();
  ctx.filter = `blur(${blurPx}px) ` + adjustmentFilter(s);
  ctx.drawImage(src, fc.dx - 20, fc.dy - 20, fc.dw + 40, fc.dh + 40);
  ctx.restore();
  const fcS = fitCalc(cutout.width, cutout.height, target.w, target.h, 'contain');
  drawSubject(ctx, cutout, { x: fcS.dx, y: fcS.dy, w: fcS.dw, h: fcS.dh }, s);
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

async function drawCutoutPicture(ctx, src, target, s, im, index) {
  const cutout = await makeCutout(src, s, im);
  if (s.bgBlur) {
    drawBlurredBackdropSubject(ctx, src, cutout, target, s);
    return;
  }
  fillMatteBackground(ctx, target.w, target.h, s, matteTypeForIndex(s.matteBatch, s.matteType, index));
  drawSubject(ctx, cutout, subjectRect(src, cutout, target, s), s);
}

// One library image to one encoded output file for the main job: { blob, w, h, over, ext }.
async function processOne(im, s, index) {
  const src = rotatedSource(im.img, s.rotate, s.flip);
  const target = targetSize(s.preset, src.width, src.height, s.customW, s.customH);
  const canvas = document.createElement('canvas');
  canvas.width = target.w;
  canvas.height = target.h;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('canvas unavailable');
  // Output draws shrink photos several times over; the default filter aliases fine texture there.
  ctx.imageSmoothingQuality = 'high';
  if (s.bgRemove) await drawCutoutPicture(ctx, src, target, s, im, index || 0);
  else drawPlainPicture(ctx, src, target, s);
  drawWatermarks(ctx, canvas.width, canvas.height, s);
  drawBadge(ctx, canvas.width, canvas.height, s);
  const enc = await encodeCanvas(canvas, s);
  return { blob: enc.blob, w: canvas.width, h: canvas.height, over: enc.over, ext: enc.ext };
}

function applyColorPreset(name) {
  if (!Object.prototype.hasOwnProperty.call(COLOR_PRESETS, name)) return;
  const p = COLOR_PRESETS[name];
  $('brightness').value = String(p.brightness);
  $('contrast').value = String(p.contrast);
  $('saturation').value = String(p.saturation);
  colorExtraFilter = p.extraFilter;
  syncLabels();
  saveSettings();
  toast(t('cpApplied'));
}

function resetAdjustments() {
  for (const id of ADJUST_SLIDER_IDS) $(id).value = '0';
  $('rotate').value = '0';
  $('flip').checked = false;
  colorExtraFilter = '';
  syncLabels();
  saveSettings();
}
