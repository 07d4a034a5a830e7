// The import's side of the photo workers: a card picture for each photo as it comes in, a photo
// too large to keep whole decoded reduced, and the decoded pictures the library's previews draw.
// The workers are the main job's pool (mainjob/photo-pool.js), above the library: the app hands it
// in at start-up (usePhotoWorkers). Until then, and on a page without photo workers, every call
// answers null and the library decodes on the page. The jobs are in photo-import-jobs.js.

import { ALONE_JOB_PIXELS } from '../core/inflight.js';
import { jpegOrientation, reducedSize } from '../core/intake.js';

// JPEG quality of a photo kept reduced at import (the copy every later step decodes).
const REDUCED_JPEG_QUALITY = 0.95;
// Longer side of a library card's picture (cards show at up to 160 CSS px, twice that on HiDPI).
const CARD_PICTURE_SIDE = 320;

// The pool (a function giving its bridge, or null) and the main job's decodedSource.
let photoWorkers = () => null;
let sourceOnWorkers = async () => null;

// Wired once by the app: `workers()` gives the photo pool's bridge or null; `decodedSource` is
// the main job's (mainjob/photo-pool.js), taking the same arguments as the one below.
export function usePhotoWorkers(workers, decodedSource) {
  photoWorkers = workers;
  sourceOnWorkers = decodedSource;
}

// What a library image looks like drawn on `target` in `mode`, made in a photo worker (the main
// job's decodedSource), or null where there are none.
export function decodedSource(im, s, target, mode, keeper, signal) {
  return sourceOnWorkers(im, s, target, mode, keeper, signal);
}

// An imported photo's size and card picture ({ w, h, blob }, see photo-import-jobs.js), or null where
// there are no photo workers or none could decode the file. `pixels`: its size, where known.
export async function cardPicture(file, pixels = 0) {
  const pool = photoWorkers();
  if (!pool) return null;
  try {
    return await pool.run('card', { file, side: CARD_PICTURE_SIDE }, { alone: pixels > ALONE_JOB_PIXELS });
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
      return await pool.run('reduce', { file, w: to.w, h: to.h, type, quality: REDUCED_JPEG_QUALITY, side: CARD_PICTURE_SIDE }, { alone: true });
    } catch (e) {
      console.warn('could not decode', file.name, 'reduced', e);
      return null;
    }
  });
  reduceQueue = job.catch(() => {});
  return job;
}
