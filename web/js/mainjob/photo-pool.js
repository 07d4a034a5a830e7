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
// the jobs themselves are in photo-jobs.js. The library's own jobs run on the same workers (card
// pictures, reduced imports: import/photo-import.js), with this pool handed to it by the app.

import { hooks } from '../ui/hooks.js';
import { lazyPool } from '../workers/pool.js';
import PHOTO_WORKER_SCRIPT from './photo.worker.js?script';
import { ALONE_JOB_PIXELS, photosInFlight } from '../core/inflight.js';
import { qualityCost } from '../core/encode.js';
import { lanczosKernelReady, sendLanczosKernel } from './lanczos-kernel.js';
import { encodesOnPage } from './photo-jobs.js';
import { encodeCanvas } from './encoder.js';

// The pool's bridge (bridge.js), once photoWorkers made it; where this browser has no workers
// with OffscreenCanvas there is none, and everything stays on the page.
export let photoPool;

// A worker that dies fails only the jobs it held and is replaced, so the photos after it go on.
// Jobs queue on the workers themselves (each runs its decodes one after another), so every job
// goes to the least busy worker at once.
export const photoWorkers = lazyPool({
  needs: ['offscreen'],
  off: () => hooks.noPhotoWorkers,
  name: 'photo',
  script: PHOTO_WORKER_SCRIPT,
  size: () => photosInFlight(navigator.hardwareConcurrency, navigator.deviceMemory),
  perWorker: Infinity,
  setup: sendLanczosKernel,
  made: (bridge) => (photoPool = bridge),
});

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
export function workerEncodeSettings(s) {
  return { format: s.format, quality: s.quality, targetKB: s.targetKB, printDpi: s.printDpi || 0 };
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

// A finished canvas as the batch item result every tool hands the runner: { blob, w, h, over, ext }.
// The encode runs on a photo worker when there is one (encodeOffThread); `signal` cancels it.
export async function encodeOutput(canvas, s, signal) {
  const enc = await encodeOffThread(canvas, s, signal);
  const cost = qualityCost(enc.quality, s.quality, enc.over, s.targetKB);
  return { blob: enc.blob, w: canvas.width, h: canvas.height, over: enc.over, ext: enc.ext, cost };
}
