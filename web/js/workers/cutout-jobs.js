// The cut-out worker's jobs (they run there, started by cutout.worker.js): a photo decoded, turned,
// cut out (colour key, or the segmentation network through the page) and, for a "frame" job,
// staged on its backdrop with its effects at the output size. The page's side is cutout-pool.js;
// the cut-out and the staging are the same modules the page runs without workers.

import { turnedCanvas } from '../mainjob/reduce.js';
import { serveJobs } from './serve.js';
import { aiAlphaMapOf, cutoutOf, shapedCutout } from '../cutout/matting.js';
import { composeFrame } from '../cutout/stage.js';

// The answer's error when the browser's decoder here refuses the file: the page then draws it from
// its own decoded picture.
export const CUTOUT_DECODE_FAILED = 'the cut-out worker could not decode this file';

export function cutoutWorkerMain() {
  // A job holds a whole picture from its decode to its answer: one at a time per worker.
  serveJobs({
    cutout: { serial: true, run: cutoutJob },
    frame: { serial: true, run: frameJob },
  });
}

// The cutout alone, for a caller that stages it itself (the preview, templates): an ImageBitmap
// with its subject box, trimmed or scaled down as asked (shapedCutout).
async function cutoutJob(m) {
  const src = await jobSource(m);
  try {
    const { canvas, aiFailed, doubts } = await cutoutOf(src, m.s, m.edits, alphaMapFor(m));
    const pic = shapedCutout(canvas, m.shape);
    const subjectBox = pic.subjectBox;
    const bitmap = pic.transferToImageBitmap();
    if (pic !== canvas) canvas.width = 0;
    return { answer: { bitmap, subjectBox, aiFailed, doubts }, transfer: [bitmap] };
  } finally {
    closeSource(src, m);
  }
}

// The photo's output frame: target.w × target.h, backdrop and subject as the main job (or, with
// layout "id", the ID sheet) stages them, and where the whole cutout lies on it.
async function frameJob(m) {
  const src = await jobSource(m);
  try {
    const { canvas: cutout, aiFailed, doubts } = await cutoutOf(src, m.s, m.edits, alphaMapFor(m));
    const { canvas, whole } = composeFrame(src, cutout, m.target, m.s, m.kind, m.scene || null, m.layout);
    cutout.width = 0;
    const bitmap = canvas.transferToImageBitmap();
    return { answer: { bitmap, whole, aiFailed, doubts }, transfer: [bitmap] };
  } finally {
    closeSource(src, m);
  }
}

// The picture the job cuts out: its file decoded here (EXIF orientation applied, colours in sRGB,
// as the page's own decoder does) and turned as the settings ask, or the turned picture it brought.
async function jobSource(m) {
  if (m.bitmap) return m.bitmap;
  let bmp;
  try {
    bmp = await createImageBitmap(m.file, { imageOrientation: 'from-image' });
  } catch {
    throw new Error(CUTOUT_DECODE_FAILED);
  }
  const turned = turnedPicture(bmp, m.rotate, m.flip);
  if (turned !== bmp) bmp.close();
  return turned;
}

function closeSource(src, m) {
  if (src && typeof src.close === 'function') src.close();
  else if (src) src.width = 0;
  if (m.scene && typeof m.scene.close === 'function') m.scene.close();
}

// The picture mirrored (flip) and then turned clockwise by a quarter turn or two, as the page's
// rotatedSource draws it (turnedCanvas); the picture itself when neither applies.
function turnedPicture(pic, rotate, flip) {
  const turn = Number(rotate) || 0;
  if (!turn && !flip) return pic;
  return turnedCanvas(pic, pic.width, pic.height, turn, flip);
}

// The AI modes' alpha map: the network runs where the page runs it (the segmentation worker),
// asked over the port the job brought; a job without one has no network and falls back.
function alphaMapFor(m) {
  const infer = m.ai ? portInfer(m.ai) : null;
  return (src, w, h, mode, crop = null) => {
    if (!infer) return Promise.reject(new Error('no segmentation network for this job'));
    return aiAlphaMapOf(src, w, h, mode, infer, crop);
  };
}

// Requests { id, rgba, S, mode } over the port (the picture's bytes handed over), answered with
// { id, alpha } or { id, error }.
function portInfer(port) {
  let nextId = 0;
  const waiting = new Map();
  port.onmessage = (e) => {
    const { id, alpha, error } = e.data;
    const w = waiting.get(id);
    if (!w) return;
    waiting.delete(id);
    if (error !== undefined) w.reject(new Error(error));
    else w.resolve(alpha);
  };
  return (rgba, S, mode) =>
    new Promise((resolve, reject) => {
      const id = ++nextId;
      waiting.set(id, { resolve, reject });
      port.postMessage({ id, rgba, S, mode }, [rgba.buffer]);
    });
}
