// The photo worker's jobs (they run there, started by photo.worker.js): decoding, turning and
// reducing a photo, encoding a finished picture, a plain photo made whole and the results' ZIP
// archive; beside them the import's own jobs on the same workers (a library card's picture, a
// photo reduced as it comes in: import/photo-import-jobs.js).
// The page side of the pool is photo-pool.js.

import { serveJobs } from '../workers/serve.js';
import { fitCalc, fitCalcFocal, smartFocal } from '../core/geometry.js';
import { REDUCE_MAX_PIXELS, focalSample, halvedPixels, halvings, turnedCanvas } from './reduce.js';
import { mimeOfFormat } from '../core/encode.js';
import { lanczosBand, lanczosBandWasm, lanczosChunkRows, lanczosInstance, lanczosJob, lanczosLastRow, lanczosTaps, lanczosWasmPlace, lanczosWasmRun } from '../core/resample.js';
import { windowBeforeTurn } from '../core/inflight.js';
import { encodeCanvas } from './encoder.js';
import { drawPlacedPicture } from './backdrop.js';
import { makeZip } from '../core/zip.js';
import { IMPORT_JOBS } from '../import/photo-import-jobs.js';

// Output rows the Lanczos step makes per run when it reads the decoded picture from a frame.
const FRAME_CHUNK_ROWS = 64;

// The worker's jobs behind the bridge's protocol (serve.js). Decodes run one after another, so a
// worker never holds more than one full-size picture however many photos are queued on it;
// encodes are small and start at once between them.
export function photoWorkerMain() {
  const state = { scratch: null, kernel: null };
  serveJobs({
    // The page's compiled Lanczos kernel, sent ahead of the first job that could use it.
    kernel: (m) => {
      state.kernel = lanczosInstance(m.module);
    },
    source: { serial: true, run: (m) => workerPhotoSource(m, state) },
    encode: workerPhotoEncode,
    // A whole photo: its decode one at a time like `source`, its encode beside the next decode.
    photo: { serial: true, run: (m, leaveLane) => workerPlainPhoto(m, state, leaveLane) },
    zip: workerZip,
    ...IMPORT_JOBS,
  });
}

// The halved picture among those a job handed back (`kept`, see workerPhotoSource) that this
// reduction to dw x dh halves to, so the same halvings made it; else null.
function workerKeptHalf(kept, dw, dh) {
  if (!kept) return null;
  const size = halvings(kept.width, kept.height, dw, dh);
  return kept.halves.find((h) => h.w === size.w && h.h === size.h) || null;
}

// The job's window of the halved picture, on the WebAssembly kernel when this worker has one and
// on the script kernel otherwise, which also redoes the whole window when the kernel fails (its
// memory could not grow for this picture).
// Returns { out, kernel, read, from } with the kernel that ran, 'wasm' or 'script', `read` the ms
// the halvings and reading the pixels out took (now - t0) and `from` where they were read from.
function workerLanczos(state, half, job, t0) {
  const read = performance.now() - t0;
  const out = new Uint8ClampedArray(job.ow * job.oh * 4);
  if (state.kernel) {
    try {
      lanczosBandWasm(state.kernel, half.pixels, half.w, half.h, job, 0, job.oh, out);
      return { out, kernel: 'wasm', read, from: 'canvas' };
    } catch (err) {
      console.warn('Lanczos kernel failed, the script one runs', err);
    }
  }
  state.scratch = lanczosBand(half.pixels, half.w, half.h, job, 0, job.oh, out, state.scratch);
  return { out, kernel: 'script', read, from: 'canvas' };
}

// The Lanczos step straight from the decoded picture, where no halving comes first: the rows it
// reads are copied from a VideoFrame of the picture into the kernel's memory, a run of output
// rows at a time, which saves drawing the full-size picture on a canvas, reading it back and
// copying it again, and keeps no full-size copy in the worker (the kernel's memory, kept from
// photo to photo, holds only the rows of one run). Only for JPEG files
// (always opaque: a frame's copy of a picture with transparency is not the canvas's), and only
// with the compiled kernel. Resolves to { out, kernel, read, from } as workerLanczos does, or null when this
// way does not apply or fails (then the canvas's way runs on the untouched picture).
async function workerLanczosFromFrame(state, m, bmp, dw, dh, win) {
  const w = bmp.width;
  const h = bmp.height;
  if (!state.kernel || typeof VideoFrame !== 'function') return null;
  if (halvings(w, h, dw, dh).steps.length || w * h > REDUCE_MAX_PIXELS || !(await workerIsJpeg(m.file))) return null;
  const job = { ow: win.ow, oh: win.oh, hx: lanczosTaps(w, dw, win.ox, win.ow), vy: lanczosTaps(h, dh, win.oy, win.oh), opaque: true };
  const out = new Uint8ClampedArray(win.ow * win.oh * 4);
  let frame = null;
  try {
    const at = lanczosWasmPlace(state.kernel, w, job, lanczosChunkRows(job.vy, h, win.oh, FRAME_CHUNK_ROWS), FRAME_CHUNK_ROWS);
    frame = new VideoFrame(bmp, { timestamp: 0 });
    let read = 0;
    let next = job.vy.start[0];
    for (let q = 0; q < win.oh; q += FRAME_CHUNK_ROWS) {
      const q1 = Math.min(win.oh, q + FRAME_CHUNK_ROWS);
      const rows = lanczosLastRow(job.vy, h, q, q1) - next + 1;
      const t0 = performance.now();
      if (rows > 0) {
        const into = new Uint8Array(state.kernel.memory.buffer, at.src, rows * w * 4);
        await frame.copyTo(into, { rect: { x: 0, y: next, width: w, height: rows }, format: 'RGBA', colorSpace: 'srgb' });
      }
      read += performance.now() - t0;
      next = lanczosWasmRun(state.kernel, at, w, h, job, q, q1, out, next);
    }
    return { out, kernel: 'wasm', read, from: 'frame' };
  } catch (err) {
    console.warn('reading the decoded picture as a frame failed, the canvas reads it', err);
    return null;
  } finally {
    if (frame) frame.close();
  }
}

// Whether the file's bytes start as a JPEG's do (its name or type may say otherwise).
async function workerIsJpeg(file) {
  const b = new Uint8Array(await file.slice(0, 3).arrayBuffer());
  return b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff;
}

// ImageData or an ImageBitmap mirrored (flip) and then turned clockwise, as a new ImageBitmap:
// the turn of the page's path (turnedCanvas).
export function workerTurned(img, turn, flip) {
  let src = img;
  if (typeof ImageData !== 'undefined' && img instanceof ImageData) {
    const flat = new OffscreenCanvas(img.width, img.height);
    flat.getContext('2d').putImageData(img, 0, 0);
    if (!turn && !flip) return flat.transferToImageBitmap();
    src = flat;
  }
  return turnedCanvas(src, src.width, src.height, turn, flip).transferToImageBitmap();
}

// In the worker: the file decoded (EXIF orientation applied, colours in sRGB), placed as the
// pipeline places it on a tw x th canvas in `mode`, and reduced. Resolves to { fc, x, y, bitmap }
// (the bitmap goes at x, y unscaled) or { fc, whole } (the turned picture, drawn into fc).
// With `keepHalved`, a reduced result also hands back its halved picture as `kept`: { width,
// height } as decoded and `halves`, halvedPixels' results, this job's first and the one before
// it (two sizes, so switching between a fit or size that halves and one that does not hits both
// ways). Handed in again as `kept` with the same file, they stand in for the decode and the
// halvings of a job that halves to one of their sizes (the live preview's size, fit and turn
// changes); the file is decoded only when a step needs it.
async function workerPhotoSource(m, state) {
  const t0 = performance.now();
  let bmp = null;
  const decoded = async () => bmp || (bmp = await createImageBitmap(m.file, { imageOrientation: 'from-image' }));
  const pic = m.kept || (await decoded());
  const picSize = { width: pic.width, height: pic.height }; // halvedPixels closes the bitmap
  const t1 = performance.now();
  let keep = false;
  try {
    const quarter = m.rotate === 90 || m.rotate === 270;
    const rw = quarter ? picSize.height : picSize.width;
    const rh = quarter ? picSize.width : picSize.height;
    let fc;
    if (m.mode === 'cover' && m.smartCrop) {
      const f = smartFocal(focalSample(await decoded(), m.rotate, m.flip));
      fc = fitCalcFocal(rw, rh, m.tw, m.th, f.fx, f.fy);
    } else {
      fc = fitCalc(rw, rh, m.tw, m.th, m.mode);
    }
    const x0 = Math.max(0, fc.dx);
    const y0 = Math.max(0, fc.dy);
    const x1 = Math.min(m.tw, fc.dx + fc.dw);
    const y1 = Math.min(m.th, fc.dy + fc.dh);
    const reduces = fc.dw <= rw && fc.dh <= rh && fc.dw * fc.dh < 0.8 * rw * rh;
    if (reduces && x1 > x0 && y1 > y0) {
      // Reduce the picture as decoded, then turn the small window: both commute.
      const sw = quarter ? fc.dh : fc.dw;
      const sh = quarter ? fc.dw : fc.dh;
      const win = windowBeforeTurn(m.rotate, m.flip, sw, sh, x0 - fc.dx, y0 - fc.dy, x1 - x0, y1 - y0);
      // A preview job starts from a halved picture it kept, and makes one to keep where none
      // fits, so it leaves out the frame's way, which makes none.
      const keptHalf = workerKeptHalf(m.kept, sw, sh);
      let reduced = keptHalf || m.keepHalved ? null : await workerLanczosFromFrame(state, m, await decoded(), sw, sh, win);
      const t2 = performance.now();
      let half = null;
      if (!reduced) {
        half = keptHalf || halvedPixels(await decoded(), sw, sh, { closeSource: true });
        if (half) reduced = workerLanczos(state, half, lanczosJob(half.pixels, half.w, half.h, sw, sh, win.ox, win.oy, win.ow, win.oh), t2);
      }
      if (reduced) {
        const { out, kernel, read, from } = reduced;
        const t3 = performance.now();
        const bitmap = workerTurned(new ImageData(out, win.ow, win.oh), m.rotate, m.flip);
        // What each step cost this photo, in ms, for the benchmark's split of the worker's time:
        // decoding, reading the pixels out (with the halvings), the Lanczos step (with the rest up
        // to the turn) and the turn.
        const times = { decode: t1 - t0, read, lanczos: t3 - t1 - read, turn: performance.now() - t3, kernel, from };
        const result = { fc, x: x0, y: y0, bitmap, times };
        if (!m.keepHalved || !half) return { answer: result, transfer: [bitmap] };
        const halves = [half, ...(m.kept ? m.kept.halves.filter((h) => h !== half) : [])].slice(0, 2);
        const kept = { ...picSize, halves };
        return { answer: { ...result, kept }, transfer: [bitmap, ...halves.map((h) => h.pixels.buffer)] };
      }
    }
    const pix = await decoded();
    const whole = m.rotate || m.flip ? workerTurned(pix, m.rotate, m.flip) : pix;
    keep = whole === bmp;
    return { answer: { fc, whole }, transfer: [whole] };
  } finally {
    if (!keep && bmp) bmp.close();
  }
}

// In the worker: a finished picture encoded under the settings, the page's encodeCanvas rules.
async function workerPhotoEncode(m) {
  // The palette search for a PNG under a ceiling loads its quantiser module into the page:
  // encodeOffThread keeps those encodes there, and a worker asked for one says so.
  if (encodesOnPage(m.s)) throw new Error('a PNG under a size ceiling is encoded on the page');
  const c = new OffscreenCanvas(m.bitmap.width, m.bitmap.height);
  c.getContext('2d').drawImage(m.bitmap, 0, 0);
  m.bitmap.close();
  if (m.steer) steerEncoder(c, m.steer);
  return { answer: await encodeCanvas(c, m.s), transfer: [] };
}

// In the worker: a plain photo made whole, as the page's stages make it: the file decoded, placed
// and reduced as for `source` (m: its fields with a tw x th target), drawn on the backdrop m.look
// through its filter by the page's own drawing (backdrop.js) and encoded under m.s. Resolves to
// encodeCanvas's { blob, over, ext, quality }, or null when the file does not decode here (the
// page then draws it from its own decode). Once the picture is drawn and let go, the next
// photo's decode starts while this one encodes.
async function workerPlainPhoto(m, state, leaveLane) {
  let pre;
  try {
    pre = (await workerPhotoSource({ ...m, keepHalved: false, kept: null }, state)).answer;
  } catch (err) {
    console.warn('could not decode', m.file && m.file.name, err);
    return { answer: null, transfer: [] };
  }
  const c = new OffscreenCanvas(m.tw, m.th);
  const ctx = c.getContext('2d');
  // As on the page's output canvas: a picture not reduced here is scaled by the draw itself.
  ctx.imageSmoothingQuality = 'high';
  drawPlacedPicture(ctx, pre, m.tw, m.th, m.look);
  leaveLane();
  if (m.steer) steerEncoder(c, m.steer);
  try {
    return { answer: await encodeCanvas(c, m.s), transfer: [] };
  } finally {
    c.width = 0;
  }
}

// A browser test's encoder for this job (hooks.encodeRule on the page): one that delivers nothing
// on every try, or answers a WebP request with another type.
function steerEncoder(c, steer) {
  const convert = c.convertToBlob.bind(c);
  c.convertToBlob = (o) => (steer.fail ? Promise.resolve(null) : convert(steer.webpAs && o.type === 'image/webp' ? { ...o, type: steer.webpAs } : o));
}

// In the worker: the results' files (m.entries: [{ name, blob }]) as one stored ZIP archive,
// stamped with the time m.date: { blob }. Reading and checksumming a large batch's files (tens or
// hundreds of megabytes) is work the page's thread need not hold still for.
async function workerZip(m) {
  const entries = [];
  for (const e of m.entries) entries.push({ name: e.name, data: new Uint8Array(await e.blob.arrayBuffer()) });
  return { answer: new Blob([makeZip(entries, m.date)], { type: 'application/zip' }), transfer: [] };
}

// A PNG under a size ceiling: its palette search loads its quantiser module into the page, so
// those encodes stay here.
export function encodesOnPage(s) {
  return mimeOfFormat(s.format) === 'image/png' && s.targetKB > 0;
}
