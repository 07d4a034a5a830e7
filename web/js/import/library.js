// The image library's model: the records in library order, their ticks, the id counter, delete,
// Clear with its undo window, and the change events everything that follows the library listens
// to. The import queue (import-queue.js) and the samples add through addRecords; the thumbnails
// (thumbnails.js), the rename preview and the picture caches subscribe here.
//
// A record is plain data apart from what it holds outside itself (its card picture's URL, its
// decoded picture, its copy in the file store), so the whole library can be written down
// (libraryRecords) and built again from what was written (restoreRecords). `edits` is the photo's
// own data of other parts of the page (the cut-out's brush and product point): the library keeps it
// with the record, never reads it, and says when it changed (onLibraryChange, `edited`).

import { TOAST_ACTION_MS, dropToast, toast } from '../ui/toasts.js';
import { cancelLater, later } from '../ui/clock.js';
import { t } from '../ui/i18n.js';
import { dropFileCopy } from './file-store.js';

export let images = []; // the image library, in import order
let nextId = 1; // next image id; never reset

export const MAX_IMAGES = 500;

// A checked image record with the next id. A record holds its decoded picture (`img`: a sample, a
// HEIC, a file only the <img> path could read) or, for an imported photo, nothing decoded: its
// `file` is then the copy in the page's file store, so a large library costs disk rather than
// memory. `stored` names the record's copy in the store ("" when it has none), `card` the copy of
// its card picture. `file`, where there is one, is what the photo workers decode; the picture
// caches (pictures.js) give either kind's whole picture. `url` is the card's picture. `dims`
// ({ w, h }) gives the size where there is no `img`. folder: the path of the folder it was
// imported from ("" when it came as a file). `redraw`: how a picture the page drew itself (a
// sample) is drawn again, instead of a copy.
export function newImageRecord(name, size, img, url, folder = '', dims = null) {
  const w = img ? pixelWidth(img) : dims.w;
  const h = img ? pixelHeight(img) : dims.h;
  return { id: nextId++, name, size, w, h, url, img, file: null, stored: '', card: '', decode: '', redraw: null, checked: true, folder, edits: null };
}

// Natural size of an image element, or the size of a bitmap (a decoded HEIC).
export function pixelWidth(img) {
  return img.naturalWidth || img.width;
}

export function pixelHeight(img) {
  return img.naturalHeight || img.height;
}

// What follows the library listens here; the app adds them at start-up, in the order they redraw.
// Each hears `change`: { added } (records that joined at the end), { removed } (one record), {
// cleared } (the records Clear took), { restored } (records that came back), { ticks } (checked
// flags), or {} (a redraw asked for: a language switch, new settings).
const changeListeners = [];
export function onLibraryChange(fn) {
  changeListeners.push(fn);
}

// What is known of the photos in the library (duplicate groups) listens here: photos came or went.
const memberListeners = [];
export function onLibraryMembersChange(fn) {
  memberListeners.push(fn);
}

function membersChanged() {
  for (const fn of memberListeners) fn();
}

// Everything that shows the library redraws; callers that changed nothing of the library itself
// but what it looks like (a language, the settings behind the rename preview) call it too.
export function renderThumbs(change = {}) {
  for (const fn of changeListeners) fn(change);
}

// Delete and Clear are refused while the guard says so (a batch runs: it holds its photos); the
// app hands the batch runner's busy flag in.
let busyGuard = () => false;
export function setLibraryGuard(isBusy) {
  busyGuard = isBusy;
}

// Records join the library at its end, in the order given, and the library redraws.
export function addRecords(recs, change = {}) {
  if (!recs.length) return;
  for (const rec of recs) images.push(rec);
  membersChanged();
  renderThumbs({ ...change, added: recs });
}

// Takes the tick off each of `list`: the number that had one. The library redraws once.
export function uncheckImages(list) {
  let n = 0;
  for (const im of list) {
    if (im.checked) {
      im.checked = false;
      n++;
    }
  }
  renderThumbs({ ticks: true });
  return n;
}

export function setChecked(im, checked) {
  im.checked = !!checked;
  renderThumbs({ ticks: true });
}

export function setAllChecked(checked) {
  for (const im of images) im.checked = checked;
  renderThumbs({ ticks: true });
}

// The photo's own data of another part of the page (see the head of this file).
export function recordEdits(im) {
  return (im && im.edits) || null;
}

// `edits`: a plain value (objects, arrays, numbers, text, Uint8Arrays) or null.
export function setRecordEdits(im, edits) {
  im.edits = edits;
  editsChanged(im);
}

// What keeps the photos' edits (the saved library) hears of each change here, apart from the
// library's redraws: a brush stroke redraws none of the views.
const editListeners = [];
export function onRecordEdited(fn) {
  editListeners.push(fn);
}

// A record's edits changed in place (a brush stroke on its grid).
export function editsChanged(im) {
  for (const fn of editListeners) fn(im);
}

// The delete button of one card.
export function removeImage(id) {
  if (busyGuard()) {
    toast(t('busy'));
    return;
  }
  const at = images.findIndex((r) => r.id === id);
  if (at < 0) return;
  const [rec] = images.splice(at, 1);
  releaseRecord(rec);
  membersChanged();
  renderThumbs({ removed: rec });
}

// A Clear can be undone while its toast offers Undo: the records wait in `clearedRecords` with
// their card pictures and stored copies, which go only once that time is up (or the next Clear
// comes), so Undo brings back photos that still process.
const CLEAR_UNDO_MS = TOAST_ACTION_MS;
let clearedRecords = null; // { recs, timer, toastId } of the last Clear while it can be undone

export function clearLibrary() {
  if (busyGuard()) {
    toast(t('busy'));
    return;
  }
  expireClearUndo();
  const recs = images.splice(0);
  membersChanged();
  renderThumbs({ cleared: recs });
  if (!recs.length) {
    toast(t('cleared'));
    return;
  }
  const pending = { recs, timer: null, toastId: 0 };
  clearedRecords = pending;
  pending.timer = later(() => {
    if (clearedRecords === pending) expireClearUndo();
  }, CLEAR_UNDO_MS);
  pending.toastId = toast(t('cleared'), { label: t('clearUndo'), run: () => undoClear(pending) });
}

// Undo of a Clear: the records come back ahead of any imported since (they were imported first),
// as far as the library's cap leaves room; those that do not fit go for good.
function undoClear(pending) {
  if (clearedRecords !== pending) return;
  clearedRecords = null;
  cancelLater(pending.timer);
  const back = pending.recs.slice(0, Math.max(0, MAX_IMAGES - images.length));
  for (const im of pending.recs.slice(back.length)) releaseRecord(im);
  images.unshift(...back);
  membersChanged();
  renderThumbs({ restored: back });
  toast(t('clearUndone'));
}

// The undo window of the last Clear ends now: its records' pictures and copies go, and its toast
// with them. The timer calls it; so may a test, instead of waiting for the timer.
export function expireClearUndo() {
  const pending = clearedRecords;
  if (!pending) return;
  clearedRecords = null;
  cancelLater(pending.timer);
  for (const im of pending.recs) releaseRecord(im);
  dropToast(pending.toastId);
}

// What a record holds outside itself: its card picture's URL and its copies in the file store. Its
// edits go with it (a Clear keeps them until its Undo is no longer offered).
function releaseRecord(im) {
  im.edits = null;
  URL.revokeObjectURL(im.url);
  dropFileCopy(im.stored);
  dropFileCopy(im.card);
}

export function selectedImages() {
  return images.filter((im) => im.checked);
}

// The checked images, or null after telling the user to check some first.
export function requireSelected() {
  const list = selectedImages();
  if (!list.length) {
    toast(t('selectFirst'));
    return null;
  }
  return list;
}

// The fields of a record that say what it is, for writing the library down: everything but what
// it holds outside itself (`url`, `img`, `file`), which restoreRecords makes again.
const SAVED_FIELDS = ['id', 'name', 'size', 'w', 'h', 'origW', 'origH', 'checked', 'folder', 'incomplete', 'stored', 'card', 'decode', 'redraw', 'edits'];

// The library as plain data: { nextId, records } in library order, each record with its file's
// type ("" where it has none).
export function libraryRecords() {
  const records = images.map((im) => {
    const out = {};
    for (const k of SAVED_FIELDS) if (im[k] !== undefined && im[k] !== null && im[k] !== '') out[k] = im[k];
    out.type = (im.file && im.file.type) || '';
    return out;
  });
  return { nextId, records };
}

// The id counter moves past the ids a written-down library used, before any of its records is
// built again, so a photo imported meanwhile takes none of them. New records wait for
// whenIdsSettled, which waits for the promise given to holdIds (the written-down library read).
export function reserveIds(upTo) {
  nextId = Math.max(nextId, Math.floor(Number(upTo)) || 1);
}

let idsSettled = Promise.resolve();
export function holdIds(promise) {
  idsSettled = promise.catch(() => {});
}

export function whenIdsSettled() {
  return idsSettled;
}

// Records built again from written-down ones (each with its `url`, and `img` or `file`) join the
// library ahead of anything imported since, in their own order, as far as the cap leaves room.
export function restoreRecords(recs) {
  const back = recs.slice(0, Math.max(0, MAX_IMAGES - images.length));
  for (const im of recs.slice(back.length)) releaseRecord(im);
  if (!back.length) return 0;
  images.unshift(...back);
  membersChanged();
  renderThumbs({ restored: back });
  return back.length;
}
