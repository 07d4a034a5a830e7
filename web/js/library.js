// Image library: addFiles, finishAdd, renderThumbs, selection, clearLibrary; rename preview.
// The library owns the image records; every other file adds through addRecords.

let images = []; // the image library, in import order
let nextId = 1; // next image id; never reset

const MAX_IMAGES = 500;
const MAX_PIXELS = 100000000; // larger pictures easily crash the browser; exactly this many is taken
const PREVIEW_NAMES = 5;
// Decodes started in one task: setting up 200 image loads at once holds the page for over 100 ms,
// so a large import starts them a chunk per task (a small one still starts them all at once).
const DECODE_CHUNK = 20;

// The one import path of the file dialog, a drop and a paste. Every kept file is decoded;
// each finished record waits in its own slot, so the list keeps the order the files were handed
// over whatever order they finish in. The cap counts the library as it stood when this import
// arrived, so overlapping imports are each checked on their own. Resolves once finishAdd ran.
function addFiles(fileList) {
  const all = Array.from(fileList || []);
  const kept = all.filter(isImageFile);
  const skipped = all.filter((f) => !isImageFile(f)).map((f) => String((f && f.name) || ''));
  if (skipped.length > 0) toast(namedCount('skippedNames', skipped));
  return importKept(kept, null);
}

// A folder import (a dropped folder, several, or the folder picker): hidden files and files that
// are not pictures are skipped and counted, the pictures come in path order and each record
// keeps its folder (for the ZIP).
function addFolderEntries(entries) {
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
  const counts = { added: 0, failed: [], huge: [], incomplete: [] };
  return startDecodes(kept, slots, counts, folders).then(() => finishAdd(slots, counts));
}

// Starts every file's decode, DECODE_CHUNK per task in list order, and resolves once all of
// them have finished. The first chunk starts at once.
function startDecodes(files, slots, counts, folders) {
  const pending = [];
  let next = 0;
  return new Promise((resolve) => {
    const step = () => {
      const end = Math.min(files.length, next + DECODE_CHUNK);
      for (; next < end; next++) pending.push(decodeInto(files[next], slots, next, counts, folders ? folders[next] : ''));
      if (next < files.length) setTimeout(step, 0);
      else resolve(Promise.all(pending));
    };
    step();
  });
}

// Decodes one file into slots[i] (or notes by name why not). Never rejects. HEIC/HEIF photographs
// go to their own decoder (heic.js); the browser decodes the rest. A file cut short still decodes,
// mostly blank; it comes in unchecked and marked, so it is not processed unseen. folder: where a
// folder import found it ("" otherwise).
function decodeInto(file, slots, i, counts, folder) {
  const decode = isHeifFile(file) ? decodeHeif(file) : decodeImage(file);
  return Promise.all([decode, fileIncomplete(file)]).then(([pic, incomplete]) => {
    if (!pic) {
      counts.failed.push(file.name);
    } else if (pixelWidth(pic.img) * pixelHeight(pic.img) > MAX_PIXELS) {
      URL.revokeObjectURL(pic.url);
      counts.huge.push(file.name);
    } else {
      const rec = newImageRecord(file.name, file.size, pic.img, pic.url, folder);
      // The photo workers decode from the file itself (a HEIF file from its decoded copy's URL).
      if (!isHeifFile(file)) rec.file = file;
      if (incomplete) {
        rec.incomplete = incomplete;
        rec.checked = false;
        counts.incomplete.push(file.name);
      }
      slots[i] = rec;
      counts.added++;
    }
  });
}

// A checked image record with the next id, for a decoded picture and its object URL. folder: the
// path of the folder it was imported from ("" when it came as a file).
function newImageRecord(name, size, img, url, folder = '') {
  return { id: nextId++, name, size, w: pixelWidth(img), h: pixelHeight(img), url, img, checked: true, folder };
}

// Copies of library photos reduced in a photo worker to at most `side` on their longer side, for
// the previews: [{ im, side, pic (a promise), ready }], newest last, one per preview size.
const HELD_REDUCED = 2;
let heldReduced = [];

// The picture of a library image at most `side` on its longer side, as a promise: a photo worker's
// Lanczos copy, or the decoded picture itself when it is no larger, is not an imported file or no
// worker could make the copy. The previews draw from it, so their first draw never decodes a whole
// photo on the page's thread.
function reducedPicture(im, side) {
  if (!wantsReducedCopy(im, side)) return Promise.resolve(im.img);
  const held = heldReduced.find((e) => e.im === im && e.side === side);
  if (held) return held.pic;
  const k = side / Math.max(im.w, im.h);
  const target = { w: Math.max(1, Math.round(im.w * k)), h: Math.max(1, Math.round(im.h * k)) };
  const e = { im, side, ready: null };
  e.pic = decodedSource(im, { rotate: 0, flip: false, smartCrop: false }, target, 'stretch').then(
    (pre) => (pre ? pre.bitmap || pre.whole : im.img),
    (err) => {
      console.warn(err);
      return im.img;
    },
  );
  e.pic.then((p) => {
    e.ready = p;
  });
  // The copy this one replaces is closed once made; nothing draws from it after it is replaced.
  for (const x of heldReduced) if (x.side === side) x.pic.then(closeReducedCopy);
  heldReduced = heldReduced.filter((x) => x.side !== side).concat(e);
  while (heldReduced.length > HELD_REDUCED) heldReduced.shift().pic.then(closeReducedCopy);
  return e.pic;
}

// The reduced picture when it is at hand now, else null.
function heldReducedPicture(im, side) {
  if (!wantsReducedCopy(im, side)) return im.img;
  const e = heldReduced.find((x) => x.im === im && x.side === side);
  return (e && e.ready) || null;
}

// A copy is made only of an imported file larger than `side`; the rest is drawn as decoded.
function wantsReducedCopy(im, side) {
  return Math.max(im.w, im.h) > side && !!im.file;
}

function closeReducedCopy(p) {
  if (typeof ImageBitmap !== 'undefined' && p instanceof ImageBitmap && !images.some((im) => im.img === p)) p.close();
}

// Natural size of an image element, or the size of a bitmap (a decoded HEIC).
function pixelWidth(img) {
  return img.naturalWidth || img.width;
}

function pixelHeight(img) {
  return img.naturalHeight || img.height;
}

// Records join the library at its end, in the order given. The caller redraws.
function addRecords(recs) {
  for (const rec of recs) images.push(rec);
}

function setAllChecked(checked) {
  for (const im of images) im.checked = checked;
  renderThumbs();
}

// Ends an import: the filled slots join the library in slot order, then the report, which names
// the files that failed, were too large or came in incomplete (the toasts stack, all are read).
function finishAdd(slots, counts) {
  const recs = slots.filter(Boolean);
  addRecords(recs);
  forgetDuplicates();
  appendThumbs(recs);
  if (counts.added > 0) toast(t('added', { n: counts.added }));
  if (counts.incomplete.length > 0) toast(namedCount('incompleteNames', counts.incomplete));
  if (counts.failed.length > 0) toast(namedCount('loadFailNames', counts.failed));
  if (counts.huge.length > 0) toast(namedCount('hugeNames', counts.huge));
}

// Rebuilds the grid from scratch, then the count line, the empty hint and the previews that
// follow the library.
function renderThumbs() {
  const box = $('thumbs');
  const frag = document.createDocumentFragment();
  for (const im of images) frag.appendChild(thumbCard(im));
  box.replaceChildren(frag);
  renderLibraryInfo();
}

// New records at the library's end get their cards appended: the grid then reads exactly as a
// rebuild would make it, without laying out every earlier card again (a 200-photo import into a
// full grid otherwise holds the page for tens of milliseconds).
function appendThumbs(recs) {
  const box = $('thumbs');
  if (box.children.length + recs.length !== images.length) {
    renderThumbs();
    return;
  }
  const frag = document.createDocumentFragment();
  for (const im of recs) frag.appendChild(thumbCard(im));
  box.appendChild(frag);
  renderLibraryInfo();
}

// The count line, the empty hint and the previews that follow the library.
function renderLibraryInfo() {
  const total = images.length;
  const sel = images.reduce((n, im) => n + (im.checked ? 1 : 0), 0);
  $('emptyHint').hidden = total > 0;
  $('countInfo').textContent = total ? t('countInfo', { total, sel }) : '';

  renderRenamePreview();
  renderTemplatePreview();
  scheduleMattePreview();
  syncActionBar();
  scheduleLivePreview();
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
  meta.innerHTML = '<b>' + esc(im.name) + '</b><br>' + im.w + '×' + im.h + ' · ' + esc(formatBytes(im.size));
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
  URL.revokeObjectURL(images[at].url);
  images.splice(at, 1);
  forgetDuplicates();
  clearMaskEditOf(id);
  renderThumbs();
}

function clearLibrary() {
  if (processing) {
    toast(t('busy'));
    return;
  }
  for (const im of images) URL.revokeObjectURL(im.url);
  images.length = 0;
  forgetDuplicates();
  clearMaskEdit();
  forgetPickedColor();
  clearResults();
  renderThumbs();
  toast(t('cleared'));
}

function selectedImages() {
  return images.filter((im) => im.checked);
}

// The checked images, or null after telling the user to check some first.
function requireSelected() {
  const list = selectedImages();
  if (!list.length) {
    toast(t('selectFirst'));
    return null;
  }
  return list;
}

// The first names the main action would produce, following every keystroke in the rename card.
function renderRenamePreview() {
  const box = $('renamePreview');
  const list = selectedImages();
  if (!list.length) {
    box.textContent = t('previewEmpty');
    return;
  }
  const names = plannedNames(list, getSettings());
  const lines = names.slice(0, PREVIEW_NAMES).map(esc);
  if (names.length > PREVIEW_NAMES) lines.push(esc(t('andMore', { n: names.length })));
  box.innerHTML = lines.join('<br>');
}
