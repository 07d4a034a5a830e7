// The main job, one photo at a time: processOne, then its stages in the order it calls them:
// source (rotatedSource), placement (targetSize, sourcePlacement), backdrop or subject
// (drawPlainPicture through the resampling stage, or the cut-out staged in a worker:
// drawCutoutPicture), overlays (watermarks, logo and badge from overlays.js) and encode
// (encodeOutput, on a photo worker: photo-pool.js). A plain photo with nothing drawn over it runs
// the same stages in one photo worker job (madeInWorker), the backdrop drawn by the same code
// (backdrop.js). Every input besides the picture is in the photo's job record (photoJob); no stage
// reads a global.

import { hooks } from '../ui/hooks.js';
import { fitCalc, targetSize } from '../core/geometry.js';
import { USES, settingFieldsUsedBy } from '../core/settings-schema.js';
import { matteTypeForIndex } from '../core/keying.js';
import { makeCanvas } from '../ui/dom.js';
import { drawnTextLang, lang } from '../ui/i18n.js';
import { logoPos, wmPos } from '../ui/settings.js';
import { libraryPicture } from '../import/pictures.js';
import { halvedPixels, turnedCanvas } from './reduce.js';
import { lanczosResampleShared } from './resample-pool.js';
import { drawMode, sourcePlacement } from '../cutout/placement.js';
import { decodedSource, encodeOutput, plainPhotoOffThread } from './photo-pool.js';
import { drawPlacedPicture, fillPlainBackground, plainLook } from './backdrop.js';
import { drawBadge, drawWatermarks, logoImg, overlaysDrawn } from './overlays.js';
import { currentCutoutEdits } from '../cutout/edits.js';
import { cutoutSettingsFor, makeCutout, sceneImg } from '../cutout/cutout.js';
import { turnOf } from '../cutout/cut.js';
import { idPrintSettings } from '../cutout/id-placement.js';

// One library image to one encoded output file for the main job: { blob, w, h, over, ext }.
// `job` is everything the result depends on besides the picture (photoJob); callers take it as
// the photo starts, so a logo, position, scene or brush edit changed during a batch applies from
// the next photo on, while the settings record stays the batch's own. Left out, it is taken here.
// `signal` (a Stop, a newer preview) cancels the photo's worker jobs and ends it with its reason.
export async function processOne(im, s, index, job = photoJob(s, im), signal = null) {
  const cut = job.s.bgRemove;
  // Nothing of it needs the page: the page's thread only hands the photo over. A caller that
  // brings its own source step or wants the drawn picture (the live preview) takes the stages here.
  if (!cut && !job.source && !job.drawn && !overlaysDrawn(job.s, job)) {
    const made = await madeInWorker(im, job.s, signal);
    if (made) return made;
  }
  // Without a cutout the picture comes decoded, placed and reduced from a photo worker; a cutout
  // is decoded, cut out and staged in a cut-out worker. A job may bring its own source step (the
  // live preview keeps that stage's picture).
  const pre = cut ? null : await (job.source ? job.source(im, job.s, signal) : workerSource(im, job.s, null, signal));
  const src = pre || cut ? null : rotatedSource(await libraryPicture(im), job.s.rotate, job.s.flip);
  const size = pre ? pre.size : src ? { w: src.width, h: src.height } : uprightSize(im, job.s.rotate);
  const target = pre ? pre.target : targetSize(job.s.preset, size.w, size.h, job.s.customW, job.s.customH);
  const canvas = makeCanvas(target.w, target.h);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('canvas unavailable');
  // Output draws shrink photos several times over; the default filter aliases fine texture there.
  ctx.imageSmoothingQuality = 'high';
  // A cut-out says where the whole turned photo lies on the output, and what to check of it.
  let frame = null;
  if (cut) frame = await drawCutoutPicture(ctx, im, target, job, index || 0, signal);
  else if (pre) drawWorkerPicture(ctx, pre, target, job.s);
  else await drawPlainPicture(ctx, src, target, job.s);
  drawPhotoOverlays(ctx, canvas.width, canvas.height, job);
  // The live preview shows the finished picture while it is encoded.
  if (job.drawn) job.drawn(canvas);
  if (signal) signal.throwIfAborted();
  // The size the photo was drawn at goes with the result, so the row can say when it was enlarged.
  const out = await encodeOutput(canvas, idPrintSettings(job.s, target.w, target.h), signal);
  return { ...out, drawn: drawnSize(size, target, job.s, frame && frame.whole), aiFailed: !!(frame && frame.aiFailed), doubts: (frame && frame.doubts) || [] };
}

// The turned photo's size and the size it was drawn at on the output: { srcW, srcH, w, h }. A
// photo fitted whole into a square is drawn at its own shape, so its enlargement is that of its
// longer side (a 500 × 333 photo in 800 × 800 is drawn 800 × 533: 1.6 times), not the output's
// size over the photo's. A cut-out says where its whole photo went (framing by the product scales
// the photo by the product's size); a plain photo's scale follows from its fit alone.
function drawnSize(size, target, s, whole) {
  if (whole && whole.w > 0 && whole.h > 0) return { srcW: size.w, srcH: size.h, w: whole.w, h: whole.h };
  const fc = fitCalc(size.w, size.h, target.w, target.h, drawMode(s));
  return { srcW: size.w, srcH: size.h, w: fc.dw, h: fc.dh };
}

// The photo's size once turned as the settings ask, from its record (no decode needed).
function uprightSize(im, rotate) {
  const quarter = Number(rotate) === 90 || Number(rotate) === 270;
  return { w: quarter ? im.h : im.w, h: quarter ? im.w : im.h };
}

// Everything one photo's result depends on besides the picture: the settings record of the batch,
// and, as they are now, the logo and the two positions, the scene backdrop, the photo's cut-out
// edits (picked key colour, its own brush edits, its picked product), and the language of drawn
// texts: the listing's ("Text language on the image"), which may differ from the page's.
export function photoJob(s, im) {
  return { s, logo: logoImg, wmPos, logoPos, scene: sceneImg, edits: currentCutoutEdits(im, s), lang: drawnTextLang(s.tplLang, lang) };
}

// ---- source ----

// The decoded image turned clockwise by `rotate` degrees and, with `flip`, mirrored left to right
// first. Without a turn or a mirror the image itself is returned: a 1:1 copy would cost a
// full-resolution canvas per photo for the same pixels. The image is only handed back when its
// width and height are its natural size (not laid out at another size), so callers can rely on
// `width`/`height` and draw it exactly like a canvas. Callers must not write to it.
export function rotatedSource(img, rotate, flip) {
  if (hooks.pageSource) hooks.pageSource();
  const w = img.naturalWidth || img.width;
  const h = img.naturalHeight || img.height;
  const turn = Number(rotate) || 0;
  if (turn === 0 && !flip && img.width === w && img.height === h) return img;
  return turnedCanvas(img, w, h, turn, flip, makeCanvas);
}


// The settings the source stage reads (workerSource, decodedSource): a picture kept from that stage
// serves again only while these, the image record and its file are unchanged.
export const SOURCE_SETTINGS = settingFieldsUsedBy(USES.source);

// A plain photo made whole in a photo worker, its result as processOne gives it, or null when no
// worker can make it (none, a PNG under a size ceiling, a file only the page decodes, a worker
// that died): then the page runs the stages itself.
async function madeInWorker(im, s, signal) {
  const size = uprightSize(im, s.rotate);
  const target = targetSize(s.preset, size.w, size.h, s.customW, s.customH);
  const out = await plainPhotoOffThread(im, s, target, drawMode(s), plainLook(s), signal);
  return out && { ...out, drawn: drawnSize(size, target, s, null) };
}

// The photo worker's picture for this image: { target, fc, bitmap, x, y } or { target, fc, whole }
// (see decodedSource), or null when there is no worker or it could not decode the file (a file
// gone from disk, data only the <img> path accepts): then the decoded image is drawn here.
// `keeper` goes on to decodedSource (the live preview's kept halved picture).
export async function workerSource(im, s, keeper, signal = null) {
  const size = uprightSize(im, s.rotate);
  const target = targetSize(s.preset, size.w, size.h, s.customW, s.customH);
  try {
    const pre = await decodedSource(im, s, target, drawMode(s), keeper, signal);
    return pre && { ...pre, target, size };
  } catch (e) {
    // A cancelled photo ends here; one the worker could not decode is drawn on the page.
    if (signal && signal.aborted) throw signal.reason;
    console.warn(e);
    return null;
  }
}


// ---- backdrop or subject ----

async function drawPlainPicture(ctx, src, target, s) {
  const look = plainLook(s);
  fillPlainBackground(ctx, target.w, target.h, look);
  const fc = sourcePlacement(src, target, drawMode(s), s);
  await drawSourceScaled(ctx, src, fc, look.filter);
}

// Draws the whole source scaled into fc's rectangle through `filter`. A real reduction goes
// through reducedWindow: the canvas's own smoothing, "high" included, is a mipmap blend that
// leaves phone photos visibly softer and moiré-prone next to a Lanczos reduction. Only the part
// of the rectangle that lands on the canvas is computed; it is then drawn 1:1.
async function drawSourceScaled(ctx, src, fc, filter) {
  const W = ctx.canvas.width;
  const H = ctx.canvas.height;
  const x0 = Math.max(0, fc.dx);
  const y0 = Math.max(0, fc.dy);
  const x1 = Math.min(W, fc.dx + fc.dw);
  const y1 = Math.min(H, fc.dy + fc.dh);
  const reduces = fc.dw <= src.width && fc.dh <= src.height && fc.dw * fc.dh < 0.8 * src.width * src.height;
  let win = null;
  if (reduces && x1 > x0 && y1 > y0) {
    try {
      win = await reducedWindow(src, fc.dw, fc.dh, x0 - fc.dx, y0 - fc.dy, x1 - x0, y1 - y0);
    } catch {
      win = null; // pixels that cannot be read back: the canvas's own scaling still gives a picture
    }
  }
  ctx.save();
  ctx.filter = filter;
  if (win) ctx.drawImage(win, x0, y0);
  else ctx.drawImage(src, fc.dx, fc.dy, fc.dw, fc.dh);
  ctx.restore();
}

// The window (ox, oy, ow, oh) of the source reduced to dw x dh, as a canvas of ow x oh, or null
// when that would take too much memory: the photo workers' reduction (reduce.js), its exact
// halvings and then a Lanczos-3 resampling of what is left, on the worker pool when there is one.
export async function reducedWindow(src, dw, dh, ox, oy, ow, oh) {
  const half = halvedPixels(src, dw, dh);
  if (!half) return null;
  const px = await lanczosResampleShared(half.pixels, half.w, half.h, dw, dh, ox, oy, ow, oh);
  const out = makeCanvas(ow, oh);
  const octx = out.getContext('2d');
  const data = octx.createImageData(ow, oh);
  data.data.set(px);
  octx.putImageData(data, 0, 0);
  return out;
}

// The worker's picture on the plain background, through the adjustment filter, as drawPlainPicture
// would draw the decoded image.
function drawWorkerPicture(ctx, pre, target, s) {
  drawPlacedPicture(ctx, pre, target.w, target.h, plainLook(s));
}

// The cut-out staged on its backdrop at the output size, in a cut-out worker (or on the page
// without one), drawn here 1:1.
async function drawCutoutPicture(ctx, im, target, job, index, signal) {
  const s = job.s;
  const kind = matteTypeForIndex(s.matteBatch, s.matteType, index);
  const stage = { target, kind, scene: job.scene, layout: 'main' };
  const frame = await makeCutout({ photo: im, turn: turnOf(s), s: cutoutSettingsFor(s, target, kind), edits: job.edits, stage, signal });
  ctx.drawImage(frame.pic, 0, 0);
  if (typeof frame.pic.close === 'function') frame.pic.close();
  return { whole: frame.whole || null, aiFailed: frame.aiFailed, doubts: frame.doubts };
}

// ---- overlays ----

// The text watermark and the logo, then the promo badge, all from the job's own inputs.
function drawPhotoOverlays(ctx, W, H, job) {
  drawWatermarks(ctx, W, H, job.s, job);
  drawBadge(ctx, W, H, job.s, job.lang);
}
