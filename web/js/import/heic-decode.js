// HEIC/HEIF photographs (iPhone pictures) decoded off the page's thread: one worker runs libheif
// compiled to WebAssembly (served from the assets), turns the primary picture upright and hands
// back an ImageBitmap and a small JPEG for the thumbnail.

import HEIC_WORKER_SCRIPT from './heic.worker.js?script';
import { lazyPool } from '../workers/pool.js';

const HEIC_THUMB = 480; // longer side of the thumbnail the worker draws

// The decoder's bridge, made on the first HEIC file: one worker, which keeps libheif loaded. A
// worker that cannot start or dies fails the decodes it held (each file alone) and is made anew
// for the next one.
const heicDecoder = lazyPool({ name: 'HEIC', script: HEIC_WORKER_SCRIPT, size: 1 });

// A HEIC/HEIF file decoded like decodeImage: { img (an ImageBitmap, upright), url (of a JPEG
// thumbnail) }, or null when it does not decode. Never rejects.
export async function decodeHeif(file) {
  try {
    const bytes = await file.arrayBuffer();
    const job = { base: new URL('assets/', location.href).href, bytes, thumb: HEIC_THUMB };
    const answer = await heicDecoder().run('decode', job, { transfer: [bytes] });
    if (!answer || !answer.bitmap) return null;
    return { img: answer.bitmap, url: URL.createObjectURL(answer.thumb) };
  } catch {
    return null;
  }
}
