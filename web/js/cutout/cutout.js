// Cutout and backdrops, the page's side: makeCutout (a picture's cutout), photoCutout (a library
// photo's), cutoutFrame (a photo staged on its backdrop at the output size), the scene picture.
//
// The work runs in a cut-out worker (decoding, keying, matting, staging and effects), the network
// in the segmentation worker; the page only hands over the file or picture and gets the result
// back. Where the browser has no such workers, or a test seam stands in for the cut-out or the
// network, the same modules run here (matting.js, stage.js).

import { hooks } from '../ui/hooks.js';
import { $, decodeImage, makeCanvas } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { t } from '../ui/i18n.js';
import { setSetting } from '../ui/setting-controls.js';
import { cutoutBatchDepth as workerDepth, cutoutWorkerJob, cutoutWorkers } from '../workers/cutout-pool.js';
import { CUTOUT_DECODE_FAILED } from '../workers/cutout-jobs.js';
import { currentCutoutEdits } from './edits.js';
import { aiAlphaMask, aiInfer, aiRuntimeCount, noteAiFailure } from './ai-matte.js';
import { cutoutOf, shapedCutout } from './matting.js';
import { composeFrame } from './stage.js';

export let sceneImg = null; // loaded scene backdrop picture (memory only)
export let sceneName = ''; // its file name, shown beside the scene button
let sceneUrl = ''; // object URL behind sceneImg, revoked when a new scene replaces it
let sceneBitmap = null; // { img, bitmap: promise } the scene as the cut-out workers take it

// Photos of a cut-out batch under these settings kept in flight (see the pool's rule).
export function cutoutBatchDepth(s) {
  return workerDepth(aiMode(s) ? aiRuntimeCount() : 0);
}

// The matte settings of one cutout as a worker takes them: the settings record, the picture's id
// and the edits (picked key colour, brush grid, the marked product as fractions of the picture).
function matteEdits(im, edits) {
  return { imageId: im ? im.id : null, pickedColor: edits.pickedColor, maskEdit: edits.maskEdit, subject: edits.subject || null };
}

function aiMode(s) {
  return s.matteMode === 'ai' || s.matteMode === 'aihq';
}

// Cut-out workers, unless a test seam stands in for the cutout or the network on this page, or
// keeps the work here.
function offThread() {
  return !hooks.cutout && !hooks.aiMask && !hooks.cutoutOnPage && cutoutWorkers();
}

// A worker that died, or a job that could not be sent, is no photo's fault: the page does it.
function pageTakesOver(err) {
  return !!err && (err.workerDied || err.message === CUTOUT_DECODE_FAILED);
}

// The cutout on the page, by the same code the workers run.
async function cutoutOnPage(src, s, im, edits, shape) {
  const { canvas, aiFailed, doubts } = await cutoutOf(src, s, matteEdits(im, edits), (c, w, h, mode, crop) => (crop ? cropAlphaMask(c, crop, mode) : aiAlphaMask(c, mode)));
  if (aiFailed) noteAiFailure();
  return withDoubts(shapedCutout(canvas, shape), aiFailed, doubts);
}

// A cutout carries what its caller must say of it: the network that failed (the colour key stood
// in) and the matte's doubts (core/doubts.js), for the result's check.
function withDoubts(pic, aiFailed, doubts) {
  pic.aiFailed = !!aiFailed;
  pic.doubts = doubts || [];
  return pic;
}

// The network's map of a part of the picture (the passes round the seller's mark), crop.w × crop.h.
async function cropAlphaMask(src, crop, mode) {
  const part = makeCanvas(crop.w, crop.h);
  part.getContext('2d').drawImage(src, crop.x, crop.y, crop.w, crop.h, 0, 0, crop.w, crop.h);
  try {
    return await aiAlphaMask(part, mode);
  } finally {
    part.width = 0;
  }
}

// A worker's cutout as a canvas of the page, with its subject box.
function cutoutCanvas(answer) {
  if (answer.aiFailed) noteAiFailure();
  const { bitmap } = answer;
  const c = makeCanvas(bitmap.width, bitmap.height);
  c.getContext('2d').drawImage(bitmap, 0, 0);
  bitmap.close();
  c.subjectBox = answer.subjectBox;
  return withDoubts(c, answer.aiFailed, answer.doubts);
}

// The source's matte as alpha, at the working size (the source's own size up to 4096 on the
// longer side). Never rejects on AI trouble: the colour key stands in, with one toast per page
// life. `edits` holds the picked key colour, the photo's brush edits and its marked product
// (pickedColor, maskEdit, subject: fractions of this picture; the default takes the picture as
// imported, unturned).
// The caller's canvas is not changed. The result carries `subjectBox`, the box of its pixels of at
// least 8 % alpha (null when none), which framing by the product trims to. `shape` asks for it
// trimmed to that box or scaled down (see shapedCutout).
export async function makeCutout(srcCanvas, s, im, edits = currentCutoutEdits(im), shape = {}) {
  if (hooks.cutout) return hooks.cutout(srcCanvas, s, im);
  if (offThread()) {
    let bitmap = null;
    try {
      bitmap = await createImageBitmap(srcCanvas);
    } catch {
      bitmap = null; // a picture that cannot be copied (too large here): the page cuts it out
    }
    if (bitmap) {
      try {
        return cutoutCanvas(await cutoutWorkerJob('cutout', { bitmap, s, edits: matteEdits(im, edits), shape }, [bitmap], aiMode(s) ? aiInfer : null));
      } catch (err) {
        if (!pageTakesOver(err)) throw err;
        console.warn(err);
      }
    }
  }
  return cutoutOnPage(srcCanvas, s, im, edits, shape);
}

// The cutout of a library photo, turned and mirrored as the settings ask, decoded and cut out in a
// worker from its file; `pageSource()` gives the turned picture for the page to cut out instead.
export async function photoCutout(im, s, pageSource, shape = {}, edits = currentCutoutEdits(im, s)) {
  if (hooks.cutout) return hooks.cutout(await pageSource(), s, im);
  if (offThread() && im.file) {
    try {
      const job = { file: im.file, rotate: s.rotate, flip: !!s.flip, s, edits: matteEdits(im, edits), shape };
      return cutoutCanvas(await cutoutWorkerJob('cutout', job, [], aiMode(s) ? aiInfer : null));
    } catch (err) {
      if (!pageTakesOver(err)) throw err;
      console.warn(err);
    }
  }
  return makeCutout(await pageSource(), s, im, edits, shape);
}

// A library photo cut out and staged on its backdrop at target.w × target.h, as the main job (or,
// with layout "id", the ID sheet) draws it: { pic, whole }, pic an ImageBitmap or a canvas to draw
// at (0, 0), whole where the whole cutout lies on it. `job` is the photo's job record (settings,
// scene, picked colour, brush edits). The worker decodes the photo's file itself; `source` (a
// turned picture) is cut out instead when given, and `pageSource()` gives the turned picture when
// the page must do the work. `signal` cancels the worker's job.
export async function cutoutFrame(im, job, target, kind, { layout = 'main', source = null, pageSource, signal = null }) {
  const s = job.s;
  const edits = { pickedColor: job.pickedColor, maskEdit: job.maskEdit, subject: job.subject || null };
  if (offThread() && (source || im.file)) {
    try {
      const from = source ? { bitmap: await createImageBitmap(source) } : { file: im.file, rotate: s.rotate, flip: !!s.flip };
      const scene = kind === 'scene' && job.scene ? await sceneBitmapOf(job.scene) : null;
      const msg = { ...from, s, edits: matteEdits(im, edits), target, kind, scene, layout };
      const answer = await cutoutWorkerJob('frame', msg, from.bitmap ? [from.bitmap] : [], aiMode(s) ? aiInfer : null, signal);
      if (answer.aiFailed) noteAiFailure();
      return { pic: answer.bitmap, whole: answer.whole, aiFailed: !!answer.aiFailed, doubts: answer.doubts || [] };
    } catch (err) {
      if (!pageTakesOver(err)) throw err;
      console.warn(err);
    }
  }
  const src = source || (await pageSource());
  const cutout = await makeCutout(src, s, im, edits);
  // The scene as the workers draw it, so both paths give the same pixels.
  const scene = kind === 'scene' && job.scene ? await sceneBitmapOf(job.scene) : null;
  const { canvas, whole } = composeFrame(src, cutout, target, s, kind, scene, layout);
  return { pic: canvas, whole, aiFailed: !!cutout.aiFailed, doubts: cutout.doubts || [] };
}

// The scene picture as an ImageBitmap for the workers, made once per scene.
function sceneBitmapOf(img) {
  if (!sceneBitmap || sceneBitmap.img !== img) sceneBitmap = { img, bitmap: createImageBitmap(img) };
  return sceneBitmap.bitmap;
}

// No scene backdrop, as before the first upload: its picture is let go (the button keeps the name).
export function forgetScene() {
  if (sceneUrl) URL.revokeObjectURL(sceneUrl);
  sceneUrl = '';
  sceneImg = null;
  sceneBitmap = null;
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
