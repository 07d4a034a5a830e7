// Image library: addFiles, finishAdd, renderThumbs, selection, clearLibrary; rename preview.
// The library owns the image records; every other file adds through addRecords.

import { esc, formatBytes, isImageFile, plannedNames } from '../core/names.js';
import { fitCalc } from '../core/geometry.js';
import { folderOfPath, sortFolderFiles, zipEntryName } from '../core/folders.js';
import { isHeifFile } from '../core/heif-boxes.js';
import { headerSize, incompleteKind } from '../core/intake.js';
import { $, decodeImage } from '../ui/dom.js';
import { TOAST_ACTION_MS, dropToast, fileIncomplete, namedCount, toast } from '../ui/toasts.js';
import { cancelLater, later } from '../ui/clock.js';
import { lang, t } from '../ui/i18n.js';
import { getSettings } from '../ui/settings.js';
import { dropFileCopy, keepFileCopy } from './file-store.js';
import { decodeHeif } from './heic-decode.js';
import { clearResults, processing, resetProgress } from '../mainjob/runner.js';
import { cardPicture, decodedSource, reducedImport } from './photo-import.js';
import { clearMaskEdit, clearMaskEditOf, forgetPickedColor } from '../cutout/edits.js';

export let images = []; // the image library, in import order
let nextId = 1; // next image id; never reset

const MAX_IMAGES = 500;
const MAX_PIXELS = 100000000; // larger pictures easily crash the browser; exactly this many is taken
// Larger photos (a phone's 108 and 200 MP modes) come in decoded reduced to MAX_PIXELS; past this
// even the one decode that reduces them would need more memory than a seller's machine can spare.
const MAX_SOURCE_PIXELS = 250000000;
const PREVIEW_NAMES = 5;
// Files of one import read and decoded at once: enough to keep every photo worker busy.
const DECODE_LANES = 12;

// The one import path of the file dialog, a drop and a paste. Every kept file is decoded;
// each finished record waits in its own slot, so the list keeps the order the files were handed
// over whatever order they finish in. The cap counts the library as it stood when this import
// arrived, so overlapping imports are each checked on their own. Resolves once finishAdd ran.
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

// The cap, the decodes and the report of one import. folders: each file's folder, or null.
function importKept(files, folders) {
  let kept = files;
  const room = Math.max(0, MAX_IMAGES - images.length);
  if (kept.length > room) {
    kept = kept.slice(0, room);
    toast(t('tooManyImages'));
  }
  if (!kept.length) return Promise.resolve();

  const slots = new Array(kept.length).fill(null);
  const cards = new Array(kept.length).fill(null);
  const counts = { added: 0, failed: [], huge: [], incomplete: [], reduced: [], tooLarge: [], notReduced: [] };
  return startDecodes(kept, slots, cards, counts, folders).then(() => finishAdd(slots, cards, counts));
}

// Decodes every file, at most DECODE_LANES at once in list order, and resolves once all of them
// have finished. A file is read as its turn comes (checked, copied into the file store and handed to
// a photo worker), so a large import has only a few files' bytes in memory at a time. Each record's
// card is made as its file finishes (cards[i]: { el, lang }, not yet in the page), so the end of a
// large import only has to put them in.
function startDecodes(files, slots, cards, counts, folders) {
  let next = 0;
  const lane = async () => {
    while (next < files.length) {
      const i = next++;
      await decodeInto(files[i], slots, i, counts, folders ? folders[i] : '');
      if (slots[i]) cards[i] = { el: thumbCard(slots[i]), lang };
    }
  };
  return Promise.all(Array.from({ length: Math.min(DECODE_LANES, files.length) }, lane));
}

// Decodes one file into slots[i] (or notes by name why not). Never rejects. HEIC/HEIF photographs
// go to their own decoder (heic-decode.js). Any other photo is copied into the page's file store
// (file-store.js) and decoded in a photo worker, which gives its size and card picture: the record
// then holds the copy and nothing decoded. A file cut short, one the workers cannot decode, or a
// page without the store or the workers takes the browser's <img>, which shows what it can and
// which the record keeps; a file cut short comes in unchecked and marked, so it is not processed
// unseen. folder: where a folder import found it ("" otherwise).
async function decodeInto(file, slots, i, counts, folder) {
  if (isHeifFile(file)) {
    keepDecoded(await decodeHeif(file), null, file, slots, i, counts, folder, await fileIncomplete(file));
    return;
  }
  let bytes = null;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch {
    counts.failed[i] = file.name;
    return;
  }
  const incomplete = incompleteKind(bytes);
  const stored = headerSize(bytes);
  const pixels = stored ? stored.w * stored.h : 0;
  if (pixels > MAX_SOURCE_PIXELS) {
    counts.tooLarge[i] = namedSize(file.name, stored);
    return;
  }
  if (pixels > MAX_PIXELS) {
    await decodeReducedInto(file, bytes, stored, slots, i, counts, folder, incomplete);
    return;
  }
  bytes = null;
  // The file itself goes to the store: the browser copies it there without its bytes passing
  // through the page's thread again (writing the bytes read here holds the page for tens of ms).
  const copy = incomplete ? null : await keepFileCopy(file, file);
  const seen = copy ? await cardPicture(copy.file, pixels) : null;
  if (!seen) {
    if (copy) dropFileCopy(copy.stored);
    // The photo workers decode from the file itself (a HEIF file from its decoded copy's URL).
    keepDecoded(await decodeImage(file), file, file, slots, i, counts, folder, incomplete);
    return;
  }
  if (seen.w * seen.h > MAX_PIXELS) {
    dropFileCopy(copy.stored);
    counts.huge[i] = file.name;
    return;
  }
  const rec = newImageRecord(file.name, file.size, null, URL.createObjectURL(seen.blob), folder, seen);
  rec.file = copy.file;
  rec.stored = copy.stored;
  slots[i] = rec;
  counts.added++;
}

// A photo over MAX_PIXELS (and at most MAX_SOURCE_PIXELS): decoded reduced in a photo worker, and
// from then on that reduced picture is the photo, kept in the file store like any other (or in
// memory where there is no store). The record keeps the original's size for what the seller reads
// (its card, "Before"); `w`, `h` are the reduced picture's, which every step draws from. A photo
// that cannot be decoded reduced is refused, named with its size. A file cut short is decoded too
// where the browser manages it, and marked as any incomplete file is.
async function decodeReducedInto(file, bytes, stored, slots, i, counts, folder, incomplete) {
  const r = await reducedImport(file, bytes, stored, MAX_PIXELS);
  if (!r) {
    counts.notReduced[i] = namedSize(file.name, stored);
    return;
  }
  const reduced = new File([r.blob], file.name, { type: r.blob.type, lastModified: file.lastModified });
  const copy = await keepFileCopy(reduced, r.blob);
  const rec = newImageRecord(file.name, file.size, null, URL.createObjectURL(r.card), folder, r);
  rec.file = copy ? copy.file : reduced;
  rec.stored = copy ? copy.stored : '';
  // The size as the seller sees the photo: upright, as the reduced picture is.
  const turned = r.w > r.h !== stored.w > stored.h;
  rec.origW = turned ? stored.h : stored.w;
  rec.origH = turned ? stored.w : stored.h;
  if (incomplete) {
    rec.incomplete = incomplete;
    rec.checked = false;
    counts.incomplete[i] = file.name;
  }
  counts.reduced[i] = namedSize(file.name, stored);
  slots[i] = rec;
  counts.added++;
}

// A file's name with its size, for the messages about sizes: "pano.jpg (16000×16000)".
function namedSize(name, size) {
  return name + ' (' + size.w + '×' + size.h + ')';
}

// A record for a picture the page decoded itself ({ img, url } of decodeImage or decodeHeif, or
// null when it did not decode); the record keeps the decoded picture, and `source` (the file the
// photo workers may decode, or null) besides.
function keepDecoded(pic, source, file, slots, i, counts, folder, incomplete) {
  if (!pic) {
    counts.failed[i] = file.name;
  } else if (pixelWidth(pic.img) * pixelHeight(pic.img) > MAX_PIXELS) {
    URL.revokeObjectURL(pic.url);
    counts.huge[i] = file.name;
  } else {
    const rec = newImageRecord(file.name, file.size, pic.img, pic.url, folder);
    rec.file = source;
    if (incomplete) {
      rec.incomplete = incomplete;
      rec.checked = false;
      counts.incomplete[i] = file.name;
    }
    slots[i] = rec;
    counts.added++;
  }
}

// A checked image record with the next id. A record holds its decoded picture (`img`: a sample, a
// HEIC, a file only the <img> path could read) or, for an imported photo, nothing decoded: its
// `file` is then the copy in the page's file store (`stored` names it there), so a large library
// costs disk rather than memory. `file`, where there is one, is what the photo workers decode;
// libraryPicture gives either kind's whole picture. `url` is the card's picture. `dims` ({ w, h })
// gives the size where there is no `img`. folder: the path of the folder it was imported from (""
// when it came as a file).
export function newImageRecord(name, size, img, url, folder = '', dims = null) {
  const w = img ? pixelWidth(img) : dims.w;
  const h = img ? pixelHeight(img) : dims.h;
  return { id: nextId++, name, size, w, h, url, img, file: null, stored: '', checked: true, folder };
}

// Whole pictures of library photos decoded from their files, for the drawing done on the page (the
// cut-out, templates, tools, the viewer, a photo no worker could take): the last few asked for stay
// decoded, [{ im, pic (a promise) }], newest last.
const HELD_PICTURES = 2;
let heldPictures = [];

// The whole decoded picture of a library image, upright (EXIF orientation applied, colours as the
// <img> path gives them), as a promise.
export function libraryPicture(im) {
  if (im.img) return Promise.resolve(im.img);
  const held = heldPictures.find((e) => e.im === im);
  if (held) return held.pic;
  const e = { im, ready: null, pic: decodeFileOf(im) };
  e.pic.then(
    (p) => {
      e.ready = p;
    },
    () => {
      heldPictures = heldPictures.filter((x) => x !== e);
    },
  );
  heldPictures = heldPictures.concat(e).slice(-HELD_PICTURES);
  return e.pic;
}

function decodeFileOf(im) {
  return createImageBitmap(im.file, { imageOrientation: 'from-image' });
}

// A whole picture of a library image for one reader that goes through many (the duplicate check):
// { pic, own }, a bitmap decoded for it alone (`own`, for the reader to close) or the record's own
// decoded picture; none is held, so such a pass does not push out the pictures the views hold.
export async function decodeLibraryPicture(im) {
  return im.img ? { pic: im.img, own: false } : { pic: await decodeFileOf(im), own: true };
}

// The held picture of a library image when it is decoded now, else null.
function heldLibraryPicture(im) {
  if (im.img) return im.img;
  const e = heldPictures.find((x) => x.im === im);
  return (e && e.ready) || null;
}

// Draws a library image's whole picture contained in the canvas of `ctx` (the before views of the
// preview and the viewer): at once when it is held, else once it is decoded and only if `still()`
// then says the canvas still wants it.
export function paintLibraryPicture(im, ctx, still) {
  const paint = (pic) => {
    const fc = fitCalc(im.w, im.h, ctx.canvas.width, ctx.canvas.height, 'contain');
    ctx.save();
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(pic, fc.dx, fc.dy, fc.dw, fc.dh);
    ctx.restore();
  };
  const held = heldLibraryPicture(im);
  if (held) {
    paint(held);
    return;
  }
  libraryPicture(im).then(
    (pic) => {
      if (still()) paint(pic);
    },
    () => {},
  );
}

function forgetHeldPictures(keep) {
  heldPictures = heldPictures.filter((e) => keep(e.im));
  for (const e of heldReduced) if (!keep(e.im)) closeReducedCopy(e);
  heldReduced = heldReduced.filter((e) => keep(e.im));
}

// Copies of library photos reduced in a photo worker to at most `side` on their longer side, for
// the previews: [{ im, side, pic (a promise), ready }], newest last, one per preview size.
const HELD_REDUCED = 2;
let heldReduced = [];

// The picture of a library image at most `side` on its longer side, as a promise: a photo worker's
// Lanczos copy, or the decoded picture itself when it is no larger, is not an imported file or no
// worker could make the copy. The previews draw from it, so their first draw never decodes a whole
// photo on the page's thread.
export function reducedPicture(im, side) {
  if (!wantsReducedCopy(im, side)) return libraryPicture(im);
  const held = heldReduced.find((e) => e.im === im && e.side === side);
  if (held) return held.pic;
  const k = side / Math.max(im.w, im.h);
  const target = { w: Math.max(1, Math.round(im.w * k)), h: Math.max(1, Math.round(im.h * k)) };
  const e = { im, side, ready: null, own: false };
  e.pic = decodedSource(im, { rotate: 0, flip: false, smartCrop: false }, target, 'stretch').then(
    (pre) => {
      if (!pre) return libraryPicture(im);
      e.own = true;
      return pre.bitmap || pre.whole;
    },
    (err) => {
      console.warn(err);
      return libraryPicture(im);
    },
  );
  e.pic.then(
    (p) => {
      e.ready = p;
    },
    () => {},
  );
  // The copy this one replaces is closed once made; nothing draws from it after it is replaced.
  for (const x of heldReduced) if (x.side === side) closeReducedCopy(x);
  heldReduced = heldReduced.filter((x) => x.side !== side).concat(e);
  while (heldReduced.length > HELD_REDUCED) closeReducedCopy(heldReduced.shift());
  return e.pic;
}

// The reduced picture when it is at hand now, else null.
export function heldReducedPicture(im, side) {
  if (!wantsReducedCopy(im, side)) return heldLibraryPicture(im);
  const e = heldReduced.find((x) => x.im === im && x.side === side);
  return (e && e.ready) || null;
}

// A copy is made only of an imported photo larger than `side`; the rest is drawn as decoded.
function wantsReducedCopy(im, side) {
  return Math.max(im.w, im.h) > side && !!im.file;
}

// Only a worker's own copy is closed: the whole picture it stood in for may be drawn elsewhere.
function closeReducedCopy(e) {
  e.pic.then(
    (p) => {
      if (e.own) p.close();
    },
    () => {},
  );
}

// Natural size of an image element, or the size of a bitmap (a decoded HEIC).
function pixelWidth(img) {
  return img.naturalWidth || img.width;
}

function pixelHeight(img) {
  return img.naturalHeight || img.height;
}

// Records join the library at its end, in the order given. The caller redraws.
export function addRecords(recs) {
  for (const rec of recs) images.push(rec);
}

// Takes the tick off one picture of the library: true when it had one. The caller redraws.
export function uncheckImage(im) {
  if (!im.checked) return false;
  im.checked = false;
  return true;
}

export function setAllChecked(checked) {
  for (const im of images) im.checked = checked;
  renderThumbs();
}

// Ends an import: the filled slots join the library in slot order, then the report, which names
// the files that failed, were too large or came in incomplete (the toasts stack, all are read).
function finishAdd(slots, cards, counts) {
  const recs = slots.filter(Boolean);
  addRecords(recs);
  membersChanged();
  appendThumbs(recs, cards.filter((c, i) => slots[i]));
  // The name lists are filled by slot, so they name the files in the order they were handed over.
  const named = (list) => list.filter((n) => n !== undefined);
  if (counts.added > 0) toast(t('added', { n: counts.added }));
  for (const [key, list] of [
    ['reducedNames', named(counts.reduced)],
    ['incompleteNames', named(counts.incomplete)],
    ['loadFailNames', named(counts.failed)],
    ['hugeNames', named(counts.huge)],
    ['tooLargeNames', named(counts.tooLarge)],
    ['notReducedNames', named(counts.notReduced)],
  ]) {
    if (list.length > 0) toast(namedCount(key, list));
  }
}

// Rebuilds the grid from scratch, then the count line, the empty hint and the previews that
// follow the library.
export function renderThumbs() {
  const box = $('thumbs');
  const frag = document.createDocumentFragment();
  for (const im of images) frag.appendChild(thumbCard(im));
  box.replaceChildren(frag);
  renderLibraryInfo();
}

// New records at the library's end get their cards appended: the grid then reads exactly as a
// rebuild would make it, without laying out every earlier card again (a 200-photo import into a
// full grid otherwise holds the page for tens of milliseconds). `made`: the cards made for them
// as they came ({ el, lang }); one made in another language than the page's now is made again.
function appendThumbs(recs, made) {
  const box = $('thumbs');
  if (box.children.length + recs.length !== images.length) {
    renderThumbs();
    return;
  }
  const frag = document.createDocumentFragment();
  recs.forEach((im, k) => frag.appendChild(made[k] && made[k].lang === lang ? made[k].el : thumbCard(im)));
  box.appendChild(frag);
  renderLibraryInfo();
}

// What follows the library listens here, start-up adds them: the views that show the checked
// photos (after every redraw of the grid), and what is known of the photos in it (after photos
// come or go).
const libraryListeners = [];
const memberListeners = [];
export function onLibraryChange(fn) {
  libraryListeners.push(fn);
}

export function onLibraryMembersChange(fn) {
  memberListeners.push(fn);
}

function membersChanged() {
  for (const fn of memberListeners) fn();
}

// The count line, the empty hint and the previews that follow the library.
function renderLibraryInfo() {
  const total = images.length;
  const sel = images.reduce((n, im) => n + (im.checked ? 1 : 0), 0);
  $('emptyHint').hidden = total > 0;
  $('countInfo').textContent = total ? t('countInfo', { total, sel }) : '';

  renderRenamePreview();
  for (const fn of libraryListeners) fn();
}

function thumbCard(im) {
  const card = document.createElement('div');
  card.className = im.checked ? 'thumb' : 'thumb off';

  const pic = document.createElement('img');
  pic.src = im.url;
  pic.alt = '';
  pic.loading = 'lazy';
  pic.decoding = 'async';

  const pick = document.createElement('input');
  pick.type = 'checkbox';
  pick.className = 'pick';
  pick.checked = im.checked;
  pick.addEventListener('change', () => {
    im.checked = pick.checked;
    renderThumbs();
  });

  const del = document.createElement('button');
  del.type = 'button';
  del.className = 'del';
  del.textContent = '×';
  del.title = t('removeTitle');
  del.addEventListener('click', () => removeImage(im.id));

  const meta = document.createElement('div');
  meta.className = 'meta';
  meta.innerHTML = '<b>' + esc(im.name) + '</b><br>' + (im.origW || im.w) + '×' + (im.origH || im.h) + ' · ' + esc(formatBytes(im.size));
  meta.firstChild.title = im.name; // the card cuts a long name short; the whole name on hover

  card.append(pic, pick, del, meta);
  if (im.incomplete) {
    const mark = document.createElement('span');
    mark.className = 'incomplete';
    mark.textContent = t('incompleteMark');
    card.append(mark);
  }
  return card;
}

// The delete button of one card.
function removeImage(id) {
  if (processing) {
    toast(t('busy'));
    return;
  }
  const at = images.findIndex((r) => r.id === id);
  if (at < 0) return;
  releaseRecord(images[at]);
  images.splice(at, 1);
  forgetHeldPictures((im) => im.id !== id);
  membersChanged();
  clearMaskEditOf(id);
  renderThumbs();
}

// A Clear can be undone while its toast offers Undo: the records wait in `clearedRecords` with
// their card pictures and stored copies, which go only once that time is up (or the next Clear
// comes), so Undo brings back photos that still process.
const CLEAR_UNDO_MS = TOAST_ACTION_MS;
let clearedRecords = null; // { recs, timer, toastId } of the last Clear while it can be undone

export function clearLibrary() {
  if (processing) {
    toast(t('busy'));
    return;
  }
  expireClearUndo();
  const recs = images.splice(0);
  forgetHeldPictures(() => false);
  membersChanged();
  clearMaskEdit();
  forgetPickedColor();
  clearResults();
  resetProgress();
  renderThumbs();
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
  renderThumbs();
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

// What a record holds outside itself: its card picture's URL and its copy in the file store.
function releaseRecord(im) {
  URL.revokeObjectURL(im.url);
  dropFileCopy(im.stored);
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

// The first names the main action would produce, following every keystroke in the rename card.
export function renderRenamePreview() {
  const box = $('renamePreview');
  const list = selectedImages();
  if (!list.length) {
    box.textContent = t('previewEmpty');
    return;
  }
  const names = plannedNames(list, getSettings());
  // Numbers start again in each folder: a photo's folder goes in front, as in the ZIP.
  const lines = names.slice(0, PREVIEW_NAMES).map((n, k) => esc(zipEntryName('', list[k].folder, n)));
  if (names.length > PREVIEW_NAMES) lines.push(esc(t('andMore', { n: names.length })));
  box.innerHTML = lines.join('<br>');
}
