// The thumbnails view of the library: one card per record in library order, the count line and the
// empty hint. It follows the library's changes and the imports in progress (wireThumbnails).

import { esc, formatBytes } from '../core/names.js';
import { $ } from '../ui/dom.js';
import { lang, t } from '../ui/i18n.js';
import { images, onLibraryChange, removeImage, setChecked } from './library.js';
import { onImportProgress } from './import-queue.js';

// Cards made for records as their files finished decoding, so the end of a large import only has
// to put them in: record -> { el, lang }.
const madeCards = new WeakMap();

export function wireThumbnails() {
  onImportProgress((e) => {
    if (e.file && e.rec) madeCards.set(e.rec, { el: thumbCard(e.rec), lang });
  });
  onLibraryChange((change) => {
    if (change.added) appendThumbs(change.added);
    else renderGrid();
  });
}

// Rebuilds the grid from scratch, then the count line and the empty hint.
function renderGrid() {
  const box = $('thumbs');
  const frag = document.createDocumentFragment();
  for (const im of images) frag.appendChild(thumbCard(im));
  box.replaceChildren(frag);
  renderLibraryInfo();
}

// New records at the library's end get their cards appended: the grid then reads exactly as a
// rebuild would make it, without laying out every earlier card again (a 200-photo import into a
// full grid otherwise holds the page for tens of milliseconds). A card made in another language
// than the page's now is made again.
function appendThumbs(recs) {
  const box = $('thumbs');
  if (box.children.length + recs.length !== images.length) {
    renderGrid();
    return;
  }
  const frag = document.createDocumentFragment();
  for (const im of recs) {
    const made = madeCards.get(im);
    madeCards.delete(im);
    frag.appendChild(made && made.lang === lang ? made.el : thumbCard(im));
  }
  box.appendChild(frag);
  renderLibraryInfo();
}

function renderLibraryInfo() {
  const total = images.length;
  const sel = images.reduce((n, im) => n + (im.checked ? 1 : 0), 0);
  $('emptyHint').hidden = total > 0;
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
