// The library kept over a reload or a crash: every change of the library, of a photo's edits or of
// a page-wide part (the picked colour, the logo, the scene) writes the library down in this page's
// folder of the file store (file-store.js), beside the photos' copies; a page that starts takes
// over the newest such folder no open page holds and builds its library again (restoreLibrary).
// Results are not kept: they are made again from the photos.

import { decodeImage } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { t } from '../ui/i18n.js';
import { dropFileCopy, fileStore, keepFileCopy, storedFile, writeLibraryFile } from './file-store.js';
import { decodeHeif } from './heic-decode.js';
import { cardPicture } from './photo-import.js';
import { samplePicture } from './samples.js';
import { clearLibrary, holdIds, libraryRecords, onLibraryChange, onRecordEdited, reserveIds, restoreRecords } from './library.js';

const LIBRARY_VERSION = 1;
// Photos of a written-down library built again at once.
const RESTORE_LANES = 6;

// The library this page took over is back (or there was none): saving may start; tests wait on it
// too.
export let sessionRestored = false;
let writing = null; // the write in progress
let writeAgain = false; // something changed while it ran
// Page-wide parts kept with the library: values (JSON) and files ({ stored, name, type }).
let pageValues = {};
let pageFiles = {};

// What changes the kept library, heard from the start: nothing is written before restoreLibrary
// has put the last library back, so a photo dropped meanwhile cannot overwrite it with less.
export function wireSession() {
  onLibraryChange(() => saveSoon());
  onRecordEdited(() => saveSoon());
  // No photo takes an id before the written-down ones are known.
  holdIds(
    fileStore().then((store) => {
      if (store && store.adopted) reserveIds(store.adopted.nextId);
    }),
  );
}

// One write at a time; changes during it give one more write after it, of the state then.
function saveSoon() {
  if (!sessionRestored) return;
  if (writing) {
    writeAgain = true;
    return;
  }
  writing = Promise.resolve()
    .then(writeNow)
    .catch((err) => console.warn('could not keep the library', err))
    .finally(() => {
      writing = null;
      if (writeAgain) {
        writeAgain = false;
        saveSoon();
      }
    });
}

async function writeNow() {
  const { nextId, records, files } = keptLibrary();
  for (const f of Object.values(pageFiles)) files.push(f.stored);
  const text = JSON.stringify({ version: LIBRARY_VERSION, savedAt: Date.now(), nextId, records, values: pageValues, pageFiles, files });
  await writeLibraryFile(text);
}

// The records as written down (their edits are plain JSON: strokes and a mark) and the copies
// they name.
function keptLibrary() {
  const { nextId, records } = libraryRecords();
  const files = [];
  for (const r of records) {
    if (r.stored) files.push(r.stored);
    if (r.card) files.push(r.card);
  }
  return { nextId, records, files };
}

// The kept library of the last page, built again: its photos come back ahead of any dropped
// meanwhile, with their ticks, order, names and edits, and the page says how many, with an action
// that clears them (Clear, with its undo). A photo whose copy is gone or no longer decodes stays
// away. Resolves to the number of photos restored.
export async function restoreLibrary() {
  const store = await fileStore();
  const lib = (store && store.adopted) || null;
  if (!lib) {
    sessionRestored = true;
    return 0;
  }
  pageValues = { ...(lib.values || {}), ...pageValues };
  pageFiles = { ...(lib.pageFiles || {}), ...pageFiles };
  const saved = Array.isArray(lib.records) ? lib.records : [];
  const recs = new Array(saved.length).fill(null);
  let next = 0;
  const lane = async () => {
    while (next < saved.length) {
      const k = next++;
      recs[k] = await rebuildRecord(saved[k]).catch((err) => {
        console.warn('could not restore', saved[k] && saved[k].name, err);
        return null;
      });
    }
  };
  await Promise.all(Array.from({ length: Math.min(RESTORE_LANES, saved.length) }, lane));
  const n = restoreRecords(recs.filter(Boolean));
  sessionRestored = true;
  saveSoon();
  if (n > 0) toast(t('restoredLibrary', { n }), { label: t('restoredClear'), run: () => clearLibrary() });
  return n;
}

// A written-down record with what it holds outside itself made again: its copy read back, its
// card picture (kept, or made again), its decoded picture where it had one; a sample is drawn
// again. Null when that cannot be done.
async function rebuildRecord(saved) {
  if (!saved || typeof saved !== 'object') return null;
  const rec = { ...saved, url: '', img: null, file: null, edits: saved.edits || null };
  delete rec.type;
  if (saved.decode === 'sample') {
    const pic = await samplePicture(saved.redraw);
    if (!pic) return null;
    return { ...rec, img: pic.img, url: pic.url };
  }
  const copy = await storedFile(saved.stored);
  if (!copy) return null;
  const file = new File([copy], String(saved.name), { type: saved.type || '' });
  if (saved.decode === 'worker') {
    const card = (saved.card && (await storedFile(saved.card))) || (await cardPicture(file, saved.w * saved.h).then((c) => c && c.blob));
    if (!card) return null;
    return { ...rec, file, url: URL.createObjectURL(card) };
  }
  const pic = saved.decode === 'heic' ? await decodeHeif(file) : await decodeImage(file);
  if (!pic) return null;
  return { ...rec, img: pic.img, url: pic.url, file: saved.decode === 'heic' ? null : file };
}

// A page-wide value kept with the library (the picked colour), null to forget it.
export function keepPageValue(name, value) {
  if (value === null || value === undefined) delete pageValues[name];
  else pageValues[name] = value;
  saveSoon();
}

// A page-wide file kept with the library (the logo, the scene), null to let it go.
export async function keepPageFile(name, file) {
  const old = pageFiles[name];
  if (!file) {
    delete pageFiles[name];
    if (old) dropFileCopy(old.stored);
    saveSoon();
    return;
  }
  const copy = await keepFileCopy(file, file);
  if (!copy) return;
  if (pageFiles[name] && pageFiles[name] !== old) dropFileCopy(pageFiles[name].stored);
  pageFiles[name] = { stored: copy.stored, name: file.name, type: file.type };
  if (old) dropFileCopy(old.stored);
  saveSoon();
}

// What the page this one took over kept of a page-wide part: its value, or its file (a File of
// the name it had), or null.
export async function restoredPageValue(name) {
  const store = await fileStore();
  const lib = store && store.adopted;
  return (lib && lib.values && lib.values[name]) || null;
}

export async function restoredPageFile(name) {
  const store = await fileStore();
  const lib = store && store.adopted;
  const kept = lib && lib.pageFiles && lib.pageFiles[name];
  if (!kept) return null;
  const copy = await storedFile(kept.stored);
  return copy ? new File([copy], String(kept.name), { type: kept.type || '' }) : null;
}
