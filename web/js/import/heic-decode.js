// HEIC/HEIF photographs (iPhone pictures) decoded off the page's thread: one worker runs libheif
// compiled to WebAssembly (served from the assets), turns the primary picture upright and hands
// back an ImageBitmap and a small JPEG for the thumbnail.

import HEIC_WORKER_SCRIPT from '../workers/heic.worker.js?script';
import { startWorkers } from '../shell/dom.js';

let heicWorker = null; // the decoding worker, started on the first HEIC file
let heicJobs = new Map(); // job id -> { resolve } of the decodes waiting for the worker
let heicNextJob = 1;

const HEIC_THUMB = 480; // longer side of the thumbnail the worker draws

function heicDecoder() {
  if (heicWorker) return heicWorker;
  heicWorker = startWorkers(HEIC_WORKER_SCRIPT)[0];
  heicWorker.onmessage = (e) => {
    const job = heicJobs.get(e.data.id);
    if (!job) return;
    heicJobs.delete(e.data.id);
    job.resolve(e.data);
  };
  // A worker that cannot start or dies fails every waiting decode (each file alone) and is made
  // anew for the next one.
  heicWorker.onerror = heicWorker.onmessageerror = (e) => {
    if (e.preventDefault) e.preventDefault();
    for (const job of heicJobs.values()) job.resolve({ error: 'HEIF decoder failed' });
    heicJobs = new Map();
    if (heicWorker) heicWorker.terminate();
    heicWorker = null;
  };
  return heicWorker;
}

// A HEIC/HEIF file decoded like decodeImage: { img (an ImageBitmap, upright), url (of a JPEG
// thumbnail) }, or null when it does not decode. Never rejects.
export async function decodeHeif(file) {
  try {
    const bytes = await file.arrayBuffer();
    const worker = heicDecoder();
    const id = heicNextJob++;
    const answer = await new Promise((resolve) => {
      heicJobs.set(id, { resolve });
      worker.postMessage({ id, base: new URL('assets/', location.href).href, bytes, thumb: HEIC_THUMB }, [bytes]);
    });
    if (answer.error || !answer.bitmap) return null;
    return { img: answer.bitmap, url: URL.createObjectURL(answer.thumb) };
  } catch {
    return null;
  }
}
