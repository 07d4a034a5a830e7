// The thumbnails view of the library: one card per record in library order, then a card per file
// of each import still running, the count line, the import's progress line and the empty hint. It
// follows the library's changes and the imports in progress (wireThumbnails).

import { esc, formatBytes } from '../core/names.js';
import { $ } from '../ui/dom.js';
import { lang, t } from '../ui/i18n.js';
import { images, onLibraryChange, removeImage, setChecked } from './library.js';
import { onImportProgress } from './import-queue.js';

// Cards made for records as their files finished decoding, so the end of a large import only has
// to put them in: record -> { el, lang }.
const madeCards = new WeakMap();
// The imports in progress, in the order they started: { job, cards } with one card per file by
// slot, a spinner until its file is decoded, then its record's card (not yet usable: the record
// joins the library when its import ends), or null for a file that was not taken. They stand after
// the library's cards, so the seller sees at once what is coming.
let pendingImports = [];
// An import of at least this many files also shows how far it has got.
const LARGE_IMPORT_FILES = 10;

export function wireThumbnails() {
  onImportProgress((e) => {
    if (e.started) showPendingImport(e.started);
    else if (e.file) showDecodedFile(e.file, e.at, e.rec);
    else if (e.ended) pendingImports = pendingImports.filter((p) => p.job !== e.ended);
    renderImportProgress();
  });
  onLibraryChange((change) => {
    if (change.added) appendThumbs(change.added);
    else renderGrid();
  });
}

function showPendingImport(job) {
  const cards = job.files.map((f) => pendingCard(f));
  pendingImports.push({ job, cards });
  const frag = document.createDocumentFragment();
  frag.append(...cards);
  $('thumbs').appendChild(frag);
  $('emptyHint').hidden = true;
}

function showDecodedFile(job, at, rec) {
  const p = pendingImports.find((x) => x.job === job);
  if (!p || !p.cards[at]) return;
  let card = null;
  if (rec) {
    card = thumbCard(rec);
    card.classList.add('waiting');
    madeCards.set(rec, { el: card, lang });
    p.cards[at].replaceWith(card);
  } else {
    p.cards[at].remove();
  }
  p.cards[at] = card;
}

// A file's card while it is decoded: a spinner where its picture will be, its name and size.
function pendingCard(file) {
  const card = document.createElement('div');
  card.className = 'thumb pending';
  const spin = document.createElement('div');
  spin.className = 'thumbSpin';
  const meta = document.createElement('div');
  meta.className = 'meta';
  meta.innerHTML = '<b>' + esc(file.name) + '</b><br>' + esc(formatBytes(file.size));
  card.append(spin, meta);
  return card;
}

function pendingCards() {
  return pendingImports.flatMap((p) => p.cards.filter(Boolean));
}

// "Importing photos: 12 of 30" while an import of many files runs (every running import counted).
function renderImportProgress() {
  const line = $('importProgress');
  if (!line) return;
  const large = pendingImports.some((p) => p.job.files.length >= LARGE_IMPORT_FILES);
  line.hidden = !large;
  if (!large) {
    line.textContent = '';
    return;
  }
  const n = pendingImports.reduce((k, p) => k + p.job.files.length, 0);
  const done = pendingImports.reduce((k, p) => k + p.job.done, 0);
  line.textContent = t('importProgress', { done, n });
}

// Rebuilds the grid from scratch (the imports in progress after the library), then the count
// line and the empty hint.
function renderGrid() {
  const box = $('thumbs');
  const frag = document.createDocumentFragment();
  for (const im of images) frag.appendChild(thumbCard(im));
  frag.append(...pendingCards());
  box.replaceChildren(frag);
  renderLibraryInfo();
}

// New records at the library's end take the cards made for them as they came, ahead of the
// imports still running: the grid then reads exactly as a rebuild would make it, without laying
// out every earlier card again (a 200-photo import into a full grid otherwise holds the page for
// tens of milliseconds). A card made in another language than the page's now is made again.
function appendThumbs(recs) {
  const box = $('thumbs');
  const pending = pendingCards();
  const own = new Set(recs.map((im) => madeCards.get(im)).filter(Boolean).map((m) => m.el));
  const listed = Array.from(box.children).filter((el) => !own.has(el)).length - pending.length;
  if (listed + recs.length !== images.length) {
    renderGrid();
    return;
  }
  const frag = document.createDocumentFragment();
  for (const im of recs) {
    const made = madeCards.get(im);
    madeCards.delete(im);
    const el = made && made.lang === lang ? made.el : thumbCard(im);
    if (made && made.el !== el) made.el.remove();
    el.classList.remove('waiting');
    frag.appendChild(el);
  }
  box.insertBefore(frag, pending[0] || null);
  renderLibraryInfo();
}

function renderLibraryInfo() {
  const total = images.length;
  const sel = images.reduce((n, im) => n + (im.checked ? 1 : 0), 0);
  $('emptyHint').hidden = total > 0 || pendingImports.length > 0;
  $('countInfo').textContent = total ? t('countInfo', { total, sel }) : '';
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
  pick.addEventListener('change', () => setChecked(im, pick.checked));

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
