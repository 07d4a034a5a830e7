// The import queue: addFiles (the file dialog, a drop, a paste) and addFolderEntries (folders) check
// the files, decode them a few at a time in list order and hand the records to the library in the
// order the files came, with one report at the end. What shows an import while it runs (the
// thumbnails) listens through onImportProgress.

import { isImageFile } from '../core/names.js';
import { folderOfPath, sortFolderFiles } from '../core/folders.js';
import { isHeifFile } from '../core/heif-boxes.js';
import { headerSize, incompleteKind } from '../core/intake.js';
import { decodeImage } from '../ui/dom.js';
import { fileIncomplete, namedCount, toast } from '../ui/toasts.js';
import { t } from '../ui/i18n.js';
import { dropFileCopy, keepFileCopy } from './file-store.js';
import { decodeHeif } from './heic-decode.js';
import { cardPicture, reducedImport } from './photo-import.js';
import { MAX_IMAGES, addRecords, images, newImageRecord, pixelHeight, pixelWidth, whenIdsSettled } from './library.js';

const MAX_PIXELS = 100000000; // larger pictures easily crash the browser; exactly this many is taken
// Larger photos (a phone's 108 and 200 MP modes) come in decoded reduced to MAX_PIXELS; past this
// even the one decode that reduces them would need more memory than a seller's machine can spare.
const MAX_SOURCE_PIXELS = 250000000;
// Files of one import read and decoded at once: enough to keep every photo worker busy.
const DECODE_LANES = 12;

// Each import in progress is told here: ({ started: job }) once its files are counted, ({ file:
// job, at, rec }) as file `at` finishes (rec null when it was not taken), ({ ended: job }) before
// its records join the library. job: { files, recs (the records so far, by slot), done }.
const progressListeners = [];
export function onImportProgress(fn) {
  progressListeners.push(fn);
}

function tellProgress(event) {
  for (const fn of progressListeners) fn(event);
}

// The one import path of the file dialog, a drop and a paste. Resolves once the import ended.
export function addFiles(fileList) {
  const all = Array.from(fileList || []);
  const kept = all.filter(isImageFile);
  const skipped = all.filter((f) => !isImageFile(f)).map((f) => String((f && f.name) || ''));
  if (skipped.length > 0) toast(namedCount('skippedNames', skipped));
  return importKept(kept, null);
}

// A folder import (a dropped folder, several, or the folder picker): hidden files and files that
// are not pictures are skipped and counted, the pictures come in path order and each record
// keeps its folder (for the ZIP).
export function addFolderEntries(entries) {
  const r = sortFolderFiles(entries, isImageFile);
  if (r.hidden + r.other > 0) toast(t('skippedFolder', { hidden: r.hidden, other: r.other }));
  return importKept(
    r.kept.map((e) => e.file),
    r.kept.map((e) => folderOfPath(e.path)),
  );
}

// The names of the files an import did not take as it should, by report, each list by slot so
// the report names them in the order they were handed over.
const REPORTS = ['reduced', 'incomplete', 'failed', 'huge', 'tooLarge', 'notReduced'];
const REPORT_KEYS = {
  reduced: 'reducedNames',
  incomplete: 'incompleteNames',
  failed: 'loadFailNames',
  huge: 'hugeNames',
  tooLarge: 'tooLargeNames',
  notReduced: 'notReducedNames',
};

// The cap, the decodes and the report of one import. The cap counts the library as it stood when
// this import arrived, so overlapping imports are each checked on their own. folders: each file's
// folder, or null.
function importKept(files, folders) {
  let kept = files;
  const room = Math.max(0, MAX_IMAGES - images.length);
  if (kept.length > room) {
    kept = kept.slice(0, room);
    toast(t('tooManyImages'));
  }
  if (!kept.length) return Promise.resolve();
  const job = { files: kept, recs: new Array(kept.length).fill(null), notes: {}, done: 0 };
  for (const key of REPORTS) job.notes[key] = [];
  tellProgress({ started: job });
  return whenIdsSettled()
    .then(() => decodeAll(job, folders))
    .then(() => finishAdd(job));
}

// Decodes every file, at most DECODE_LANES at once in list order, and resolves once all of them
// have finished. A file is read as its turn comes (checked, copied into the file store and handed to
// a photo worker), so a large import has only a few files' bytes in memory at a time.
function decodeAll(job, folders) {
  let next = 0;
  const lane = async () => {
    while (next < job.files.length) {
      const at = next++;
      const file = job.files[at];
      const out = await decodeFile(file, { folder: folders ? folders[at] : '' });
      for (const key of REPORTS) if (out[key]) job.notes[key][at] = out[key];
      job.recs[at] = out.rec || null;
      job.done++;
      tellProgress({ file: job, at, rec: job.recs[at] });
    }
  };
  return Promise.all(Array.from({ length: Math.min(DECODE_LANES, job.files.length) }, lane));
}

// One file decoded: { rec } when it is taken, and the report it goes in by name (`failed`, `huge`,
// `tooLarge`, `notReduced` with no record; `reduced`, `incomplete` beside one). Never rejects.
// HEIC/HEIF photographs go to their own decoder (heic-decode.js). Any other photo is copied into
// the page's file store (file-store.js) and decoded in a photo worker, which gives its size and
// card picture: the record then holds the copy and nothing decoded. A file cut short, one the
// workers cannot decode, or a page without the store or the workers takes the browser's <img>,
// which shows what it can and which the record keeps; a file cut short comes in unchecked and
// marked, so it is not processed unseen. Every photo taken keeps a copy in the store, so the library
// comes back after a reload (session.js). opts.folder: where a folder import found it ("" otherwise).
async function decodeFile(file, opts) {
  if (isHeifFile(file)) {
    const incomplete = await fileIncomplete(file);
    const out = keepDecoded(await decodeHeif(file), file, { ...opts, source: null, incomplete, decode: 'heic' });
    if (out.rec) await keepCopyOf(out.rec, file);
    return out;
  }
  let bytes = null;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    return { failed: file.name };
  }
  const incomplete = incompleteKind(bytes);
  const stored = headerSize(bytes);
  const pixels = stored ? stored.w * stored.h : 0;
  if (pixels > MAX_SOURCE_PIXELS) return { tooLarge: namedSize(file.name, stored) };
  if (pixels > MAX_PIXELS) return decodeReduced(file, bytes, stored, { ...opts, incomplete });
  bytes = null;
  // The file itself goes to the store: the browser copies it there without its bytes passing
  // through the page's thread again (writing the bytes read here holds the page for tens of ms).
  const copy = await keepFileCopy(file, file);
  const seen = copy && !incomplete ? await cardPicture(copy.file, pixels) : null;
  if (!seen) {
    // The photo workers decode from the file itself; the copy stays for a page that comes back.
    const out = keepDecoded(await decodeImage(file), file, { ...opts, source: file, incomplete, decode: 'page' });
    if (out.rec && copy) out.rec.stored = copy.stored;
    else if (copy) dropFileCopy(copy.stored);
    return out;
  }
  if (seen.w * seen.h > MAX_PIXELS) {
    dropFileCopy(copy.stored);
    return { huge: file.name };
  }
  const rec = newImageRecord(file.name, file.size, null, URL.createObjectURL(seen.blob), opts.folder, seen);
  rec.file = copy.file;
  rec.stored = copy.stored;
  rec.decode = 'worker';
  await keepCardCopy(rec, seen.blob);
  return { rec };
}

// The card picture is kept beside the photo's copy, so a page that comes back shows the card
// without decoding the photo again.
async function keepCardCopy(rec, blob) {
  const card = await keepFileCopy({ name: rec.name + '.card', type: blob.type, lastModified: 0 }, blob);
  if (card) rec.card = card.stored;
}

// A photo the page decoded itself keeps a copy too, so it comes back after a reload.
async function keepCopyOf(rec, file) {
  const copy = await keepFileCopy(file, file);
  if (copy) rec.stored = copy.stored;
}

// A photo over MAX_PIXELS (and at most MAX_SOURCE_PIXELS): decoded reduced in a photo worker, and
// from then on that reduced picture is the photo, kept in the file store like any other (or in
// memory where there is no store). The record keeps the original's size for what the seller reads
// (its card, "Before"); `w`, `h` are the reduced picture's, which every step draws from. A photo
// that cannot be decoded reduced is refused, named with its size. A file cut short is decoded too
// where the browser manages it, and marked as any incomplete file is.
async function decodeReduced(file, bytes, stored, opts) {
  const r = await reducedImport(file, bytes, stored, MAX_PIXELS);
  if (!r) return { notReduced: namedSize(file.name, stored) };
  const reduced = new File([r.blob], file.name, { type: r.blob.type, lastModified: file.lastModified });
  const copy = await keepFileCopy(reduced, r.blob);
  const rec = newImageRecord(file.name, file.size, null, URL.createObjectURL(r.card), opts.folder, r);
  rec.file = copy ? copy.file : reduced;
  rec.stored = copy ? copy.stored : '';
  rec.decode = 'worker';
  // The size as the seller sees the photo: upright, as the reduced picture is.
  const turned = r.w > r.h !== stored.w > stored.h;
  rec.origW = turned ? stored.h : stored.w;
  rec.origH = turned ? stored.w : stored.h;
  if (copy) await keepCardCopy(rec, r.card);
  const out = { rec, reduced: namedSize(file.name, stored) };
  if (opts.incomplete) markIncomplete(rec, opts.incomplete, out, file.name);
  return out;
}

// A file's name with its size, for the messages about sizes: "pano.jpg (16000×16000)".
function namedSize(name, size) {
  return name + ' (' + size.w + '×' + size.h + ')';
}

function markIncomplete(rec, kind, out, name) {
  rec.incomplete = kind;
  rec.checked = false;
  out.incomplete = name;
}

// A record for a picture the page decoded itself ({ img, url } of decodeImage or decodeHeif, or
// null when it did not decode); the record keeps the decoded picture, and `opts.source` (the file
// the photo workers may decode, or null) besides. opts.decode: how it is decoded again.
export function keepDecoded(pic, file, opts) {
  if (!pic) return { failed: file.name };
  if (pixelWidth(pic.img) * pixelHeight(pic.img) > MAX_PIXELS) {
    URL.revokeObjectURL(pic.url);
    return { huge: file.name };
  }
  const rec = newImageRecord(file.name, file.size, pic.img, pic.url, opts.folder);
  rec.file = opts.source;
  rec.decode = opts.decode;
  const out = { rec };
  if (opts.incomplete) markIncomplete(rec, opts.incomplete, out, file.name);
  return out;
}

// Ends an import: the filled slots join the library in slot order, then the report, which names
// the files that failed, were too large or came in incomplete (the toasts stack, all are read).
function finishAdd(job) {
  const recs = job.recs.filter(Boolean);
  tellProgress({ ended: job });
  addRecords(recs);
  if (recs.length > 0) toast(t('added', { n: recs.length }));
  for (const key of REPORTS) {
    const list = job.notes[key].filter((n) => n !== undefined);
    if (list.length > 0) toast(namedCount(REPORT_KEYS[key], list));
  }
}
