// The one cut-out call, makeCutout, and the scene picture: every cut-out of the page (the preview,
// the main job, templates, ID photos) is made here.
//
// The work runs in a cut-out worker (decoding, turning, keying, matting, staging and effects), the
// network in the segmentation worker, which the cut-out worker asks for through the bridge; the
// page only hands over the file or picture and gets the result back. Where the browser has no
// such workers, a worker died, or a test seam stands in for the cut-out or the network, the same
// modules run here (cut.js).

import { hooks } from '../ui/hooks.js';
import { $, decodeImage, makeCanvas } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { t } from '../ui/i18n.js';
import { setSetting } from '../ui/setting-controls.js';
import { cutoutMode, idCutoutMode, isAiMode } from '../core/cutout-modes.js';
import { isIdOutput } from './id-placement.js';
import { libraryPicture } from '../import/pictures.js';
import { keepPageFile } from '../import/session.js';
import { cutoutBatchDepth as workerDepth, cutoutWorkerJob, cutoutWorkers } from './cutout-pool.js';
import { CUTOUT_DECODE_FAILED } from './cutout-jobs.js';
import { aiAlphaMask, aiInfer, noteAiFailure } from './ai-matte.js';
import { NO_TURN, cutOrStage, finishCutout, turnedPicture } from './cut.js';
import { aiAlphaMapOf } from './matting.js';

export let sceneImg = null; // loaded scene backdrop picture (its file is kept with the library)
export let sceneName = ''; // its file name, shown beside the scene button
let sceneUrl = ''; // object URL behind sceneImg, revoked when a new scene replaces it
let sceneBitmap = null; // { img, bitmap: promise } the scene as the cut-out workers take it

// Photos of a cut-out batch under these settings kept in flight (see the pool's rule): with the
// network, as many workers as the mode keeps busy beside it.
export function cutoutBatchDepth(s) {
  return workerDepth(isAiMode(s.matteMode) ? cutoutMode(s.matteMode).batchWorkers : 0);
}

// The settings an ID photo is cut out with: the seller's, in the ID photos' own mode (the
// recommended network, unless the seller chose the colour key).
export function idCutoutSettings(s) {
  const mode = idCutoutMode(s.matteMode);
  return mode === s.matteMode ? s : { ...s, matteMode: mode };
}

// The settings a photo is cut out with for an output of `target`'s size on a backdrop of `kind`:
// an output that is an ID photo (as "Apply ID size" sets one up) is cut out as ID photos are.
export function cutoutSettingsFor(s, target, kind) {
  return isIdOutput(s, target.w, target.h, kind) ? idCutoutSettings(s) : s;
}

// The photo's edits as the cut-out takes them: the picked key colour, the brush grid (which applies
// only to the photo it was painted on, hence the photo's id) and the product the seller picked.
function cutoutEdits(photo, edits) {
  return {
    imageId: photo ? photo.id : null,
    pickedColor: (edits && edits.pickedColor) || null,
    maskEdit: (edits && edits.maskEdit) || null,
    subject: (edits && edits.subject) || null,
  };
}

// A worker that died, or a job that could not be sent, is no photo's fault: the page does it.
function pageTakesOver(err) {
  return !!err && (err.workerDied || err.message === CUTOUT_DECODE_FAILED);
}

// The one cut-out call. req: {
//   photo: the library photo (its file is decoded in the worker; its id ties the brush edits), or
//     null with `picture`;
//   picture: a drawable to cut out instead of the photo's file (the preview's small copy);
//   turn: { rotate, flip } applied to the photo or picture first (turnOf(s); NO_TURN by default);
//   s: the settings record; edits: { pickedColor, maskEdit, subject } (the photo's, as edits.js
//     keeps them; each may be null);
//   shape: { trim, maxSide } for a cut-out taken away (shapedCutout);
//   stage: null, or { target: { w, h }, kind, scene, layout } to stage it on its backdrop;
//   signal: cancels the worker's job and the network runs it asked for }.
// Without a stage it resolves to the cut-out: a canvas of the working size (the turned source's own
// size up to 4096 on the longer side) with the matte as alpha, carrying `subjectBox`, the box of
// its pixels of at least 8 % alpha (null when none). With one, to { pic, whole }: pic an
// ImageBitmap or a canvas of target.w × target.h to draw at (0, 0), whole where the whole cut-out
// lies on it. Never rejects on AI trouble: the colour key stands in, with one toast per page life.
// The caller's picture is not changed.
export async function makeCutout(req) {
  const { photo = null, picture = null, turn = NO_TURN, s, signal = null } = req;
  const job = { s, edits: cutoutEdits(photo, req.edits), shape: req.shape || {}, stage: null, turn };
  const stage = req.stage || null;
  if (stage) job.stage = { target: stage.target, kind: stage.kind, layout: stage.layout || 'main', scene: null };
  const wantScene = !!(stage && stage.kind === 'scene' && stage.scene);
  const network = isAiMode(s.matteMode);
  // The one place the test seams choose the page: a stand-in cut-out or network lives here.
  if (!hooks.cutout && !hooks.aiMask && !hooks.cutoutOnPage && cutoutWorkers() && (picture || (photo && photo.file))) {
    try {
      const bitmap = picture ? await bitmapOf(picture) : null;
      if (bitmap || !picture) {
        const from = bitmap ? { bitmap } : { file: photo.file };
        // The scene as the workers draw it, so both paths give the same pixels.
        if (wantScene) job.stage.scene = await sceneBitmapOf(stage.scene);
        const msg = { ...job, ...from, network };
        const answer = await cutoutWorkerJob(msg, bitmap ? [bitmap] : [], network ? aiInfer : null, signal);
        if (answer.aiFailed) noteAiFailure();
        if (stage) return { pic: answer.bitmap, whole: answer.whole, aiFailed: !!answer.aiFailed, doubts: answer.doubts || [] };
        return cutoutCanvas(answer);
      }
    } catch (err) {
      if (!pageTakesOver(err)) throw err;
      console.warn(err);
    }
  }
  if (signal) signal.throwIfAborted();
  const src = pageTurned(picture || (await libraryPicture(photo)), turn);
  if (wantScene) job.stage.scene = await sceneBitmapOf(stage.scene);
  let out;
  if (hooks.cutout) out = finishCutout(src, await hooks.cutout(src, s, photo), job);
  else {
    out = await cutOrStage(src, job, (c, w, h, mode, crop) => pageAlphaMap(c, w, h, mode, crop, signal));
    if (out.aiFailed) noteAiFailure();
  }
  const aiFailed = !!out.aiFailed;
  const doubts = out.doubts || [];
  return stage ? { pic: out.pic, whole: out.whole, aiFailed, doubts } : withDoubts(out.pic, aiFailed, doubts);
}

// A cut-out carries what its caller must say of it: the network that failed (the colour key stood
// in) and the matte's doubts (core/doubts.js), for the result's check.
function withDoubts(pic, aiFailed, doubts) {
  pic.aiFailed = !!aiFailed;
  pic.doubts = doubts || [];
  return pic;
}

// A copy of the picture for a worker; null when it cannot be copied (too large here): the page
// cuts it out.
async function bitmapOf(picture) {
  try {
    return await createImageBitmap(picture);
  } catch {
    return null;
  }
}

// The turned picture the page cuts out (a test counts the page's own turns).
function pageTurned(pic, turn) {
  if (hooks.pageSource) hooks.pageSource();
  return turnedPicture(pic, turn, makeCanvas);
}

// The network's map of the picture at w × h, or of a part of it (crop); a test's stand-in network
// answers at the picture's own size.
function pageAlphaMap(c, w, h, mode, crop, signal) {
  if (crop) return cropAlphaMask(c, crop, mode, signal);
  if (hooks.aiMask || (w === c.width && h === c.height)) return aiAlphaMask(c, mode, signal);
  return aiAlphaMapOf(c, w, h, mode, (rgba, S, m) => aiInfer(rgba, S, m, signal));
}

// The network's map of a part of the picture (the passes round the seller's mark), crop.w × crop.h.
async function cropAlphaMask(src, crop, mode, signal) {
  const part = makeCanvas(crop.w, crop.h);
  part.getContext('2d').drawImage(src, crop.x, crop.y, crop.w, crop.h, 0, 0, crop.w, crop.h);
  try {
    return await aiAlphaMask(part, mode, signal);
  } finally {
    part.width = 0;
  }
}

// A worker's cut-out as a canvas of the page, with its subject box.
function cutoutCanvas(answer) {
  const { bitmap } = answer;
  const c = makeCanvas(bitmap.width, bitmap.height);
  c.getContext('2d').drawImage(bitmap, 0, 0);
  bitmap.close();
  c.subjectBox = answer.subjectBox;
  return withDoubts(c, answer.aiFailed, answer.doubts);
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
  keepPageFile('scene', null);
}

// What follows the scene (the cutout preview, the live preview) listens here; start-up adds them.
const sceneListeners = [];
export function onSceneChange(fn) {
  sceneListeners.push(fn);
}

// Scene backdrop upload. Resolves to whether the file decoded; a file that does not keeps the
// previous scene. The scene is kept with the library over a reload; `restored`: it is the kept one
// coming back (the backdrop setting came back with the settings; no toast, nothing to keep).
export function loadScene(file, { restored = false } = {}) {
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
    if (!restored) {
      keepPageFile('scene', file);
      setSetting('matteType', 'scene');
      toast(t('sceneLoaded'));
    }
    for (const fn of sceneListeners) fn();
    return true;
  });
}
