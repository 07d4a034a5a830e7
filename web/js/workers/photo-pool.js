// Photo workers: decoding, reduction and encoding off the page's thread, several photos at once.
//
// The pipeline hands a photo's file to `decodedSource` and gets back what it will draw: the
// window of the turned, mirrored and Lanczos-reduced picture that lands on the output canvas
// (or, where nothing is reduced, the whole turned picture). Finished canvases go to
// `encodeOffThread`. A plain photo with nothing drawn over it is made whole in one job
// (`plainPhotoOffThread`): decoded, drawn on its backdrop and encoded in the worker. All run on a
// small pool of dedicated workers, one decode at a time per worker; the batch runner keeps
// several photos in flight so the workers stay busy while the page draws.
// The browser's own decoder runs in the worker (createImageBitmap), so colour management, CMYK
// and EXIF orientation are exactly what the <img> path does. This is the page's side of the pool;
// the jobs themselves are in photo-jobs.js.

import { hooks } from '../ui/hooks.js';
import { workerBridge } from './bridge.js';
import PHOTO_WORKER_SCRIPT from './photo.worker.js?script';
import { adjustmentFilter } from '../core/draw.js';
import { photosInFlight } from '../core/inflight.js';
import { jpegOrientation, reducedSize } from '../core/intake.js';
import { qualityCost } from '../core/encode.js';
import { lanczosKernelReady, sendLanczosKernel } from './lanczos-kernel.js';
import { encodesOnPage } from './photo-jobs.js';
import { encodeCanvas } from '../mainjob/encoder.js';

// JPEG quality of a photo kept reduced at import (the copy every later step decodes).
const REDUCED_JPEG_QUALITY = 0.95;
// Longer side of a library card's picture (cards show at up to 160 CSS px, twice that on HiDPI).
const CARD_PICTURE_SIDE = 320;
// Jobs on pictures this large run alone on the pool: the other workers' photos wait, so one
// 100-megapixel photo (400 MB decoded, more while a 200 MP one is reduced) never meets five other
// decodes in memory at once.
const ALONE_JOB_PIXELS = 40000000;
// The pool's bridge (bridge.js), made on first use, or null where this browser has no workers
// with OffscreenCanvas; then everything stays on the page.
export let photoPool;

// An imported photo's size and card picture ({ w, h, blob }, see workerCardPicture), or null where
// there are no photo workers or none could decode the file. `pixels`: its size, where known.
export async function cardPicture(file, pixels = 0) {
  const pool = photoWorkers();
  if (!pool) return null;
  try {
    return await photoWorkerJob(pool, { op: 'card', file, side: CARD_PICTURE_SIDE }, [], null, pixels > ALONE_JOB_PIXELS);
  } catch (e) {
    console.warn(e);
    return null;
  }
}

// A photo over the page's pixel limit, decoded reduced to at most `maxPixels` in a photo worker:
// { w, h, blob (the reduced picture, a file), card (its card picture) }, or null when it cannot
// be (no workers, the decoder refused the file or ran out of memory). Such decodes go one at a
// time, whichever import they come from, and alone on the pool: each briefly holds the whole
// photo in the decoder.
let reduceQueue = Promise.resolve();

export function reducedImport(file, bytes, size, maxPixels) {
  const turned = jpegOrientation(bytes) >= 5;
  const upright = turned ? { w: size.h, h: size.w } : size;
  const to = reducedSize(upright.w, upright.h, maxPixels);
  // JPEG stays JPEG, at a quality that leaves nothing to see; anything else may hold transparency.
  const type = bytes[0] === 0xff && bytes[1] === 0xd8 ? 'image/jpeg' : 'image/png';
  const job = reduceQueue.then(async () => {
    const pool = photoWorkers();
    if (!pool) return null;
    try {
      return await photoWorkerJob(pool, { op: 'reduce', file, w: to.w, h: to.h, type, quality: REDUCED_JPEG_QUALITY, side: CARD_PICTURE_SIDE }, [], null, true);
    } catch (e) {
      console.warn('could not decode', file.name, 'reduced', e);
      return null;
    }
  });
  reduceQueue = job.catch(() => {});
  return job;
}

// A worker that dies fails only the jobs it held and is replaced, so the photos after it go on.
// Jobs queue on the workers themselves (each runs its decodes one after another), so every job
// goes to the least busy worker at once.
export function photoWorkers() {
  if (hooks.noPhotoWorkers) return null;
  if (photoPool !== undefined) return photoPool;
  photoPool = null;
  if (typeof Worker !== 'function' || typeof OffscreenCanvas !== 'function' || typeof createImageBitmap !== 'function') return null;
  photoPool = workerBridge({
    name: 'photo',
    script: PHOTO_WORKER_SCRIPT,
    size: () => photosInFlight(navigator.hardwareConcurrency, navigator.deviceMemory),
    perWorker: Infinity,
    setup: sendLanczosKernel,
  });
  return photoPool;
}

// One job on the least busy worker; `signal` cancels it. `alone`: once every job before it has
// finished, and with the jobs that come meanwhile held back until it has.
function photoWorkerJob(pool, msg, transfer, signal, alone = false) {
  return pool.run(msg.op, msg, { transfer: transfer || [], signal, alone });
}

// What the pipeline draws for one library image on a target canvas (see workerPhotoSource), or
// null when there are no photo workers or nothing to decode (the caller then draws from the
// decoded image itself).
// `keeper` ({ kept }) asks for the halved pictures back, and hands in those kept from an earlier job
// on the same file (see workerPhotoSource); they travel to the worker, unusable here meanwhile.
// `signal` cancels the job (a Stop, a newer preview).
export async function decodedSource(im, s, target, mode, keeper, signal) {
  // Only the imported file itself is decoded here: a record drawn rather than imported (the
  // preview's sample) or decoded by the page's own HEIF decoder (whose URL is a thumbnail) is drawn
  // from its decoded picture on the page.
  if (!im.file) return null;
  const pool = photoWorkers();
  if (!pool) return null;
  // The compiled kernel goes to each worker before its first job (it is long ready by then).
  await lanczosKernelReady();
  const rotate = s.rotate;
  const kept = (keeper && keeper.kept) || null;
  const msg = {
    op: 'source',
    file: im.file,
    rotate,
    flip: !!s.flip,
    tw: target.w,
    th: target.h,
    mode,
    smartCrop: !!s.smartCrop,
    keepHalved: !!keeper,
    kept,
  };
  return photoWorkerJob(pool, msg, kept ? kept.halves.map((h) => h.pixels.buffer) : [], signal, im.w * im.h > ALONE_JOB_PIXELS);
}

// A plain photo made whole in a photo worker (workerPlainPhoto): the picture decoded and placed
// as decodedSource does for `target` in `mode`, drawn there on the backdrop `look` (plainLook) and
// encoded under the settings; resolves to encodeOutput's { blob, w, h, over, ext, cost }. Null
// when there are no photo workers, nothing to decode, an encode the page must make (a PNG under a
// size ceiling), a file the worker could not decode or a worker that died: then the page makes
// the photo its own way. An encode that fails there fails the photo, as encodeOffThread's does;
// `signal` cancels the job.
export async function plainPhotoOffThread(im, s, target, mode, look, signal) {
  if (!im.file || encodesOnPage(s)) return null;
  const pool = photoWorkers();
  if (!pool) return null;
  await lanczosKernelReady();
  const steer = hooks.encodeRule ? hooks.encodeRule(target.w, target.h) : null;
  const msg = {
    op: 'photo',
    file: im.file,
    rotate: s.rotate,
    flip: !!s.flip,
    tw: target.w,
    th: target.h,
    mode,
    smartCrop: !!s.smartCrop,
    look,
    s: workerEncodeSettings(s),
    ...(steer ? { steer } : {}),
  };
  let enc;
  try {
    enc = await photoWorkerJob(pool, msg, [], signal, im.w * im.h > ALONE_JOB_PIXELS);
  } catch (e) {
    if (!e || !e.workerDied) throw e;
    console.warn(e);
    return null;
  }
  if (!enc) return null;
  const cost = qualityCost(enc.quality, s.quality, enc.over, s.targetKB);
  return { blob: enc.blob, w: target.w, h: target.h, over: enc.over, ext: enc.ext, cost };
}

// encodeCanvas on a worker: same types, quality search and result, and the same failure when the
// browser's encoder there delivers nothing. On this thread when there are no photo workers, or
// when no worker could take the job (a canvas too large to copy into a bitmap, a worker that
// died): then the page's own encoder gives the result or the reason it failed. `signal` cancels
// the worker's job.
async function encodeOffThread(canvas, s, signal) {
  const pool = photoWorkers();
  if (!pool || encodesOnPage(s)) return encodeCanvas(canvas, s);
  const job = workerEncodeSettings(s);
  let bitmap;
  try {
    bitmap = await createImageBitmap(canvas);
  } catch {
    return encodeCanvas(canvas, s);
  }
  try {
    const steer = hooks.encodeRule ? hooks.encodeRule(bitmap.width, bitmap.height) : null;
    return await photoWorkerJob(pool, { op: 'encode', bitmap, s: job, ...(steer ? { steer } : {}) }, [bitmap], signal);
  } catch (e) {
    if (!e || !e.workerDied) throw e;
    console.warn(e);
    return encodeCanvas(canvas, s);
  }
}

// The part of the settings a worker's encode reads (encodeCanvas), all a worker is sent of them.
function workerEncodeSettings(s) {
  return { format: s.format, quality: s.quality, targetKB: s.targetKB };
}

// How many items of a photo batch the runner keeps started: enough queued behind every worker
// that none waits while the page draws, or one at a time without workers.
export function photoBatchDepth() {
  const pool = photoWorkers();
  return pool && !hooks.encodeRule ? pool.size() * 2 : 1;
}

// ---- the results' ZIP archive ----

// The files [{ name, blob }] as one ZIP archive (makeZip, stamped with the time `date`, in ms)
// made in a photo worker: a Blob, or null where there are no photo workers or the worker died
// (the page then makes it). Files that do not fit one archive fail with makeZip's reason.
export async function zipOffThread(entries, date) {
  const pool = photoWorkers();
  if (!pool) return null;
  try {
    return await photoWorkerJob(pool, { op: 'zip', entries, date }, [], null);
  } catch (e) {
    if (!e || !e.workerDied) throw e;
    console.warn(e);
    return null;
  }
}

// ---- the nine-grid: one job per photo, nine encoded cells ----

// The nine cells of a library image cut, adjusted and encoded in a photo worker in one job, or
// null where there are no photo workers or no imported file to decode. PNG under a size ceiling
// is encoded on the page (see encodeOffThread), so then the cells come back as pictures.
export async function nineGridOffThread(im, s, signal) {
  if (!im.file) return null;
  const pool = photoWorkers();
  if (!pool) return null;
  return photoWorkerJob(pool, {
    op: 'nine',
    file: im.file,
    rotate: s.rotate,
    flip: !!s.flip,
    smart: !!s.smartCrop,
    white: s.format === 'jpg',
    filter: adjustmentFilter(s),
    s: encodesOnPage(s) ? null : workerEncodeSettings(s),
  }, [], signal);
}

// Nine-grid items the runner keeps started: two photos' worth of cells behind every worker, so
// the workers stay busy while the page lists what came back; one at a time without workers.
export function nineGridDepth() {
  const pool = photoWorkers();
  return pool ? 9 * pool.size() * 2 : 1;
}

// A finished canvas as the batch item result every tool hands the runner: { blob, w, h, over, ext }.
// The encode runs on a photo worker when there is one (encodeOffThread); `signal` cancels it.
export async function encodeOutput(canvas, s, signal) {
  const enc = await encodeOffThread(canvas, s, signal);
  const cost = qualityCost(enc.quality, s.quality, enc.over, s.targetKB);
  return { blob: enc.blob, w: canvas.width, h: canvas.height, over: enc.over, ext: enc.ext, cost };
}
