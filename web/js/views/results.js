// The results list and the downloads: appendResultRow and listResults as a batch runs,
// replaceResultRow for a result run again, renderResults, downloadBlob, downloadZip (core/zip.js
// builds the archive). A result marked for a check says so in its row, with its reasons.

import { esc, formatBytes, sizeChangePercent, zipArchiveName } from '../core/names.js';
import { makeZip } from '../core/zip.js';
import { zipEntryNames } from '../core/folders.js';
import { factorText } from '../core/intake.js';
import { later } from '../ui/clock.js';
import { $ } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { t } from '../ui/i18n.js';
import { selectedImages } from '../import/library.js';
import { platformLabel } from '../ui/platforms.js';
import { flaggedCount, processing, results } from '../mainjob/runner.js';
import { zipOffThread } from '../mainjob/photo-pool.js';
import { choosePreviewImage, scheduleMattePreview } from '../cutout/matte-preview.js';

let zipping = false; // a ZIP is being built

// The reasons a result is marked for a check, as the row says them (the source cut short keeps its
// own badge, said first, so it is not repeated here).
const DOUBT_TEXT_KEYS = {
  empty: 'doubtEmpty',
  tiny: 'doubtTiny',
  uncertain: 'doubtUncertain',
  pieces: 'doubtPieces',
  edge: 'doubtEdge',
  disagree: 'doubtDisagree',
  aiFallback: 'doubtAiFallback',
};

// The reasons of a result that concern its cut-out (what the cut-out preview can mend).
export function cutoutDoubtsOf(r) {
  return (r.doubts || []).filter((d) => DOUBT_TEXT_KEYS[d]);
}

// A flagged row's action: the photo it was made from in the cut-out preview, scrolled into view,
// where the brush and the product pick mend it before "Redo the flagged". The preview shows checked
// photos only: a photo unchecked or removed since says so instead.
function openInCutoutPreview(id) {
  const im = selectedImages().find((x) => x.id === id);
  if (!im) {
    toast(t('checkOpenGone'));
    return;
  }
  choosePreviewImage(id);
  scheduleMattePreview();
  const cv = $('mattePreviewCanvas');
  if (!cv) return;
  cv.scrollIntoView({ block: 'center' });
  $('mattePreviewPick').focus({ preventScroll: true });
}

function resultBadges(r) {
  const p = sizeChangePercent(r.beforeSize, r.afterSize);
  // Made from a file cut short: said first, it is what the seller must act on.
  let html = r.incomplete ? `<span class="badge warn">${esc(t('incompleteSource'))}</span>` : '';
  html +=
    r.afterSize <= r.beforeSize
      ? `<span class="badge">${esc(t('smaller', { p }))}</span>`
      : `<span class="badge warn">${esc(t('bigger', { p }))}</span>`;
  if (r.over) html += `<span class="badge warn">${esc(t('overTarget'))}</span>`;
  if (r.cost) html += `<span class="badge warn">${esc(t('qualityCost', r.cost))}</span>`;
  if (r.enlarged) html += `<span class="badge warn">${esc(t('enlargedBy', { f: factorText(r.enlarged) }))}</span>`;
  return html;
}

function sizeChangeLine(r) {
  return (
    `${esc(t('original'))} ${esc(r.beforeWH)} · ${esc(formatBytes(r.beforeSize))} → ` +
    `${esc(t('result'))} ${esc(r.afterWH)} · ${esc(formatBytes(r.afterSize))}`
  );
}

// A slice is a part of a page made of several pictures: set against the whole page, its size
// would always look 90 % smaller. Its row names the part and its own size instead.
function partLine(r) {
  return `${esc(t('slicePart', { i: r.part.i, n: r.part.n, wh: r.afterWH }))} · ${esc(formatBytes(r.afterSize))}`;
}

function partBadges(r) {
  return r.over ? `<span class="badge warn">${esc(t('overTarget'))}</span>` : '';
}

function resultRow(r, k) {
  const row = document.createElement('div');
  row.className = 'result';
  if (!r.blob) {
    row.innerHTML =
      `<div class="info"><b>${esc(r.name)}</b><br>` +
      `<span class="err">${esc(t('failReason'))}: ${esc(r.error)}</span></div>`;
    return row;
  }
  const cutDoubts = cutoutDoubtsOf(r);
  if (r.incomplete || r.check) row.classList.add('warned');
  row.innerHTML =
    // The picture opens the before/after viewer; it is a button for the keyboard too.
    `<img src="${esc(r.url)}" alt="" role="button" tabindex="0" data-result="${k}" aria-label="${esc(t('viewerOpen', { name: r.name }))}">` +
    `<div class="info"><b>${esc(r.name)}</b> ${r.part ? partBadges(r) : resultBadges(r)}<br>` +
    `<span class="muted">${r.part ? partLine(r) : sizeChangeLine(r)}</span>` +
    (r.note ? `<br><span class="muted note">${esc(t(r.note.key, r.note.vars))}</span>` : '') +
    (cutDoubts.length ? `<br>${checkNote(cutDoubts)}` : '') +
    `</div>`;
  if (cutDoubts.length && r.sourceId !== undefined && r.sourceId !== null) {
    // A link to the place on the page where the photo is mended (the row's one button stays its
    // download).
    const fix = document.createElement('a');
    fix.href = '#mattePreviewCanvas';
    fix.className = 'checkOpen';
    fix.textContent = t('checkOpen');
    fix.addEventListener('click', (e) => {
      e.preventDefault();
      openInCutoutPreview(r.sourceId);
    });
    row.appendChild(fix);
  }
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.className = 'download';
  btn.textContent = t('download');
  // The record's name at click time: the final de-duplication may rename it after the row is built.
  btn.addEventListener('click', () => {
    r.downloaded = true;
    downloadBlob(r.blob, r.name);
  });
  row.appendChild(btn);
  return row;
}

// The orange note of a doubtful cut-out: what to do, then why.
function checkNote(doubts) {
  const why = doubts.map((d) => t(DOUBT_TEXT_KEYS[d])).join(' · ');
  return `<span class="checkNote">${esc(t('checkCutout'))}</span> <span class="muted">${esc(why)}</span>`;
}

let shownRows = []; // the row element of each result record shown, by its index in `results`

// A several-platform run lists each platform under its own heading, before the first row of its
// group: record k follows record k - 1 (none for the first).
function groupHeading(r, k) {
  const before = k > 0 ? results[k - 1].group || '' : '';
  if (!r.group || r.group === before) return null;
  const head = document.createElement('div');
  head.className = 'resultGroup';
  head.textContent = platformLabel(r.group);
  return head;
}

function appendRow(el, r, k) {
  const head = groupHeading(r, k);
  if (head) el.appendChild(head);
  shownRows[k] = el.appendChild(resultRow(r, k));
}

// A batch appends each result's row as it comes (record k of `results`, the first of a new batch
// at 0): the same rows and headings renderResults would build, without rebuilding the ones
// already shown, so the page never lays out the whole list of a large batch in one go.
export function appendResultRow(r, k) {
  if (k === 0) shownRows = [];
  appendRow($('results'), r, k);
}

// The batch's results stand: only the rows whose records the final de-duplication renamed are
// built again; a list that does not match the records (a row that failed to show) is rebuilt.
export function listResults(renamed) {
  const whole = shownRows.length === results.length && results.every((r, k) => shownRows[k] && shownRows[k].isConnected);
  if (!whole) {
    renderResults();
    return;
  }
  for (const k of renamed) {
    const row = resultRow(results[k], k);
    shownRows[k].replaceWith(row);
    shownRows[k] = row;
  }
}

// A result run again ("Redo the flagged") takes the place of its old row.
export function replaceResultRow(r, k) {
  const old = shownRows[k];
  if (!old || !old.isConnected) {
    renderResults();
    return;
  }
  const row = resultRow(r, k);
  old.replaceWith(row);
  shownRows[k] = row;
}

// "Redo the flagged" shows while results are marked for a check.
export function syncRedoFlagged() {
  const btn = $('redoFlaggedBtn');
  if (!btn) return;
  const n = flaggedCount();
  btn.hidden = n === 0;
  btn.disabled = processing;
}

export function renderResults() {
  const el = $('results');
  el.innerHTML = '';
  shownRows = [];
  results.forEach((r, k) => appendRow(el, r, k));
}

function downloadBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.style.display = 'none';
  document.body.appendChild(a);
  a.click();
  a.remove();
  later(() => URL.revokeObjectURL(url), 4000);
}

// Finished results the seller has not downloaded yet (one by one or in the ZIP): leaving the page
// would lose them.
export function resultsNotDownloaded() {
  return results.some((r) => r.blob && !r.downloaded);
}

export async function downloadZip() {
  if (zipping || processing) {
    toast(t('busy'));
    return;
  }
  const done = results.filter((r) => r.blob);
  if (!done.length) return;
  zipping = true;
  const btn = $('zipBtn');
  btn.disabled = true;
  try {
    const keep = $('zipFolders').checked && !$('zipFoldersWrap').hidden;
    const names = zipEntryNames(
      done.map((r) => ({ group: platformLabel(r.group), folder: r.folder, name: r.name })),
      keep,
    );
    const date = new Date();
    // Made in a photo worker, so a large batch's archive does not hold the page still.
    let zip = await zipOffThread(done.map((r, k) => ({ name: names[k], blob: r.blob })), date.getTime());
    if (!zip) {
      const entries = [];
      for (const [k, r] of done.entries()) entries.push({ name: names[k], data: new Uint8Array(await r.blob.arrayBuffer()) });
      zip = new Blob([makeZip(entries, date)], { type: 'application/zip' });
    }
    downloadBlob(zip, zipArchiveName(date));
    for (const r of done) r.downloaded = true;
    toast(t('zipDone'));
  } catch (e) {
    toast(t('failReason') + ': ' + ((e && e.message) || String(e)));
  } finally {
    zipping = false;
    // A batch may have started while the archive was built; its buttons stay disabled until it ends.
    btn.disabled = processing;
  }
}

// The ZIP's keep-folders box shows when a result came from a folder, and starts checked then.
export function offerZipFolders() {
  const any = results.some((r) => r.blob && r.folder);
  $('zipFoldersWrap').hidden = !any;
  $('zipFolders').checked = any;
}
