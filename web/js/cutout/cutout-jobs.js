// The cut-out worker's one job (it runs there, started by cutout.worker.js): a photo decoded,
// turned, cut out (colour key, or the segmentation network, asked of the page through the bridge)
// and shaped or staged as asked (cut.js, the same code the page runs without workers). The page's
// side is cutout-pool.js.

import { serveJobs } from '../workers/serve.js';
import { aiAlphaMapOf } from './matting.js';
import { cutOrStage, turnedPicture } from './cut.js';
import { newCanvas } from './canvas.js';

// The answer's error when the browser's decoder here refuses the file: the page then draws it from
// its own decoded picture.
export const CUTOUT_DECODE_FAILED = 'the cut-out worker could not decode this file';

export function cutoutWorkerMain() {
  // A job holds a whole picture from its decode to its answer: one at a time per worker.
  serveJobs({ cutout: { serial: true, run: cutoutJob } });
}

// m: { bitmap | file, turn, s, edits, shape, stage, network }. Answers with the picture as an
// ImageBitmap, its subject box (a cut-out) or where the whole cut-out lies (a staged frame).
async function cutoutJob(m, leaveLane, ask) {
  const src = await jobSource(m);
  try {
    const { pic, whole, aiFailed, doubts } = await cutOrStage(src, m, alphaMapFor(m, ask));
    const subjectBox = pic.subjectBox || null;
    const bitmap = pic.transferToImageBitmap();
    return { answer: { bitmap, subjectBox, whole, aiFailed, doubts }, transfer: [bitmap] };
  } finally {
    closeSource(src, m);
  }
}

// The picture the job cuts out: the picture it brought, or its file decoded here (EXIF orientation
// applied, colours in sRGB, as the page's own decoder does), turned as asked.
async function jobSource(m) {
  let pic = m.bitmap;
  if (!pic) {
    try {
      pic = await createImageBitmap(m.file, { imageOrientation: 'from-image' });
    } catch {
      throw new Error(CUTOUT_DECODE_FAILED);
    }
  }
  const turned = turnedPicture(pic, m.turn, newCanvas);
  if (turned !== pic) pic.close();
  return turned;
}

function closeSource(src, m) {
  if (src && typeof src.close === 'function') src.close();
  else if (src) src.width = 0;
  const scene = m.stage && m.stage.scene;
  if (scene && typeof scene.close === 'function') scene.close();
}

// The AI modes' alpha map (of a crop of the picture, for the passes round the seller's mark): the
// network runs where the page runs it (the segmentation worker), asked through the bridge for this
// job; a job that brought no network falls back.
function alphaMapFor(m, ask) {
  const infer = (rgba, S, mode) => ask('infer', { rgba, S, mode }, [rgba.buffer]);
  return (src, w, h, mode, crop = null) => {
    if (!m.network) return Promise.reject(new Error('no segmentation network for this job'));
    return aiAlphaMapOf(src, w, h, mode, infer, crop);
  };
}
