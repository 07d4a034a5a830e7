// Batch runner: runBatch runs the items of any action in order, with up to `inFlight` of them
// started ahead (the main job's photo workers), and keeps one result record per item in
// `results`, listed in item order; batchItem is the item every action builds.

import { round } from '../core/base.js';
import { baseName, dedupeWithin, finalResultName } from '../core/names.js';
import { enlargement } from '../core/intake.js';
import { mergeDoubts } from '../core/doubts.js';
import { $ } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { t } from '../ui/i18n.js';

export let results = []; // result records of the last batch
export let processing = false; // a batch is running: the one guard against overlapping batches
let stopRequested = false; // Stop was pressed: the batch ends after the item that is running
let cancelAhead = null; // while a batch runs: cancels the items started after the one it waits for
let progressLine = null; // { key, vars } the progress line shows, redrawn on a language switch
let batchSummary = null; // { ok, fail, check, enlarged, stoppedAt } of the last batch, for resultInfo
let batchItems = []; // the items of the last batch, by result index: "Redo the flagged" runs some again
let batchDepth = 1; // how many of them were kept in flight

// What shows the batch besides the progress line (the result list, the action bar) registers
// here at start-up, each with the parts it wants: progress(percent, text) with null for a part
// left as it is, running(on), row(record, index) for each finished item in order, replaced(record,
// index) for a result run again in place, listed(renamed) once the batch's results stand (renamed:
// the indices of the records the final de-duplication renamed), finished() after the summary, and
// reset() when the last batch's progress goes (the library was cleared).
const batchViews = [];
export function addBatchView(view) {
  batchViews.push(view);
}

function toBatchViews(part, ...args) {
  for (const view of batchViews) if (view[part]) view[part](...args);
}

// Disabled while a batch runs; a listed button missing from the page is skipped. A button another
// part of the page holds disabled for a reason of its own (`data-blocked`, a refused size) stays so.
export const ACTION_BTN_IDS = ['processBtn', 'tplBtn', 'detailBtn', 'nineBtn', 'skuBtn', 'idSheetBtn', 'zipBtn'];

function setActionButtonsDisabled(disabled) {
  for (const id of ACTION_BTN_IDS) {
    const b = $(id);
    if (b) b.disabled = disabled || !!b.dataset.blocked;
  }
}

function setProgress(percent, key, vars) {
  $('progressBar').style.width = percent + '%';
  toBatchViews('progress', percent, null);
  setProgressLine(key, vars);
}

// Asks the running batch to end once its current item is done; false when nothing runs.
export function requestStop() {
  if (!processing || stopRequested) return false;
  stopRequested = true;
  if (cancelAhead) cancelAhead();
  return true;
}

// The progress line as a message key and its values, so it follows a language switch; the key
// SUMMARY_LINE shows the summary of the batch summary record `vars`.
const SUMMARY_LINE = '';
export function setProgressLine(key, vars) {
  progressLine = { key, vars };
  const text = key === SUMMARY_LINE ? summaryText(vars) : t(key, vars);
  $('progressText').textContent = text;
  toBatchViews('progress', null, text);
}

// The summary text of a finished batch: the plain successes and the failures, or after Stop how
// many of how many were done, and apart from both how many results are marked for a check (a
// doubtful cut-out, a file cut short): each such result counted once, never as a plain success.
function summaryText(sum) {
  const text = sum.stoppedAt ? t('stoppedAt', sum.stoppedAt) : t('doneAll', { ok: sum.ok, fail: sum.fail });
  return sum.check > 0 ? text + ' · ' + t('checkCount', { n: sum.check }) : text;
}

// The counts of the results as they stand: plain successes, failures, results to check, enlarged.
function countResults() {
  let ok = 0;
  let fail = 0;
  let check = 0;
  let enlarged = 0;
  for (const r of results) {
    if (!r.blob) fail++;
    else if (r.check) check++;
    else ok++;
    if (r.enlarged) enlarged++;
  }
  return { ok, fail, check, enlarged };
}

// How many results are marked for a check ("Redo the flagged" shows while there are any).
export function flaggedCount() {
  return countResults().check;
}

// The summary beside the results: the counts, and how many results were enlarged (a seller
// wants to know when a picture was blown up past its own size).
function renderSummary() {
  const sum = batchSummary;
  $('resultInfo').textContent = sum ? summaryText(sum) : '';
  const note = $('enlargedInfo');
  if (note) note.textContent = sum && sum.enlarged > 0 ? t('enlargedCount', { n: sum.enlarged }) : '';
}

// The language changed: the progress line and the summary in the new one.
export function renderProgress() {
  if (progressLine) setProgressLine(progressLine.key, progressLine.vars);
  renderSummary();
}

function pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// One batch item: the output name, the "before" of the result row from the record it comes from
// (an image record, or { size, w, h } of what the item is cut from), and the step that makes it.
// sourceId names the library picture the output is made from, for the before/after viewer.
// group: the platform of a several-platform run ("" otherwise); names are unique within a group's
// folder. A source file cut short goes with the item, so its result is marked rather than a plain
// success. `again(s)`, when given, makes the item anew under the settings record `s`, for "Redo the
// flagged"; without it the item runs again as it is.
export function batchItem(name, from, run, group = '', again = null) {
  const incomplete = !!from.incomplete;
  // A photo decoded reduced at import is "before" at its own size, not the reduced one.
  const beforeWH = (from.origW || from.w) + '×' + (from.origH || from.h);
  return { name, beforeSize: from.size, beforeWH, sourceId: from.id, folder: from.folder || '', group, incomplete, run, again };
}

// Why a result must be checked before it ships: the run's own doubts (a cut-out's matte, the
// network that failed and left the photo to the colour key) and the source cut short.
function resultDoubts(item, out) {
  return mergeDoubts(out.doubts, out.aiFailed ? ['aiFallback'] : [], item.incomplete ? ['incomplete'] : []);
}

function successRecord(item, out) {
  const doubts = resultDoubts(item, out);
  return {
    name: finalResultName(item.name, out.ext),
    blob: out.blob,
    url: URL.createObjectURL(out.blob),
    beforeSize: item.beforeSize,
    afterSize: out.blob.size,
    beforeWH: item.beforeWH,
    afterWH: out.w + '×' + out.h,
    over: !!out.over,
    cost: out.cost || null,
    incomplete: !!item.incomplete,
    // Marked for a check, with the reasons: listed apart, never counted as a plain success.
    check: doubts.length > 0,
    doubts,
    sourceId: item.sourceId,
    folder: item.folder || '',
    group: item.group || '',
    // The main job reports the (turned) photo's size and the size it drew it at: drawn larger, it
    // was enlarged, by the drawn scale (not by the output's size over the photo's).
    enlarged: out.drawn ? enlargement(out.drawn.srcW, out.drawn.srcH, out.drawn.w, out.drawn.h) : null,
    // What the row says about how the output was made ({ key, vars }: a nine-grid's crop).
    note: out.note || null,
    // The slice { i, n } of a page cut into parts: its row names it instead of a size change.
    part: item.part || null,
  };
}

function failureRecord(item, err) {
  return {
    name: item.name,
    beforeSize: item.beforeSize,
    afterSize: 0,
    beforeWH: item.beforeWH,
    afterWH: '-',
    over: false,
    folder: item.folder || '',
    group: item.group || '',
    error: (err && err.message) || String(err),
  };
}

// Extension fix-ups may have made two names equal (a.jpg and a.png, or two x.webp turned x.png):
// de-duplicate the bases of the results that share a platform and a folder, each keeping its own
// extension (the same name in two folders is two files in the ZIP). Returns the indices of the
// records renamed.
function dedupeResultNames() {
  const bases = dedupeWithin(
    results.map((r) => baseName(r.name)),
    results.map((r) => JSON.stringify([r.group || '', r.folder || ''])),
  );
  const renamed = [];
  results.forEach((r, k) => {
    const dot = r.name.lastIndexOf('.');
    const name = bases[k] + (dot > 0 ? r.name.slice(dot) : '');
    if (name !== r.name) renamed.push(k);
    r.name = name;
  });
  return renamed;
}

// An item's run as { done, promise, abort }: once `gate` (its pause) has passed, the run is called
// if `wanted()` still says so, with the signal of `abort`, which cancels its worker jobs. The
// promise settles into { ok, out } or { ok: false, err } and never rejects, so items started ahead
// of the one being waited for cannot end the batch; `done` says it has settled.
function startItem(item, i, gate, wanted) {
  const run = { done: false, promise: null, abort: new AbortController() };
  run.promise = gate
    .then(() => (wanted() ? item.run(i, run.abort.signal) : Promise.reject(new Error('not run'))))
    .then(
      (out) => ({ ok: true, out }),
      (err) => ({ ok: false, err }),
    )
    .then((r) => {
      run.done = true;
      return r;
    });
  return run;
}

// Runs the items in order; true when at least one succeeded. `inFlight` (default 1) is how many
// items may be started before the earliest one has finished: a photo batch whose work happens in
// workers keeps several going, while items that share page state run strictly one after another.
// Each start is preceded by its own 10 ms pause that hands the page its turn; the pauses of items
// started together run side by side, so with several in flight they overlap the work ahead rather
// than adding up one after another. Results, rows and the progress follow item order whatever
// order the items finish in.
export async function runBatch(items, { inFlight = 1 } = {}) {
  // Tested and set in the same step, before anything is awaited: the one lock of the page.
  if (processing) {
    toast(t('busy'));
    return false;
  }
  if (!items || !items.length) return false;
  processing = true;
  return runItems(items, null, inFlight);
}

// "Redo the flagged": the items of the last batch whose results are marked for a check run again,
// each made anew under the settings record `s` where it can be (`again`), and each new result
// takes the place and the row of the old one; the other results stay as they are. True when at
// least one of them succeeded; false, with nothing changed, when none is flagged. `inFlight` as for
// runBatch (the last batch's by default).
export async function redoFlagged(s, { inFlight = batchDepth } = {}) {
  if (processing) {
    toast(t('busy'));
    return false;
  }
  const slots = [];
  results.forEach((r, k) => {
    if (r.blob && r.check && batchItems[k]) slots.push(k);
  });
  if (!slots.length) return false;
  processing = true;
  const items = slots.map((k) => {
    const item = batchItems[k];
    return item.again ? item.again(s) : item;
  });
  return runItems(items, slots, inFlight);
}

// The loop of a batch (slots null: a new one, its results listed from the first) or of a redo
// (slots[i]: the index of the result item i replaces). `processing` is already set.
async function runItems(items, slots, inFlight) {
  stopRequested = false;
  let ok = 0;
  let stopped = false;
  let done = '';
  let finished = 0;
  const n = items.length;
  let at = 0; // the item the progress line names
  let over = false; // the batch has ended: items still in their pause are not run
  try {
    setActionButtonsDisabled(true);
    toBatchViews('running', true);
    const depth = Math.max(1, Math.floor(inFlight) || 1);
    if (!slots) {
      clearResults();
      batchItems = items;
      batchDepth = depth;
    } else {
      batchSummary = null;
      renderSummary();
    }
    $('progressWrap').hidden = false;
    const runs = [];
    // Stop lets the item the progress line names finish; the ones started after it are cancelled,
    // their queued worker jobs with them.
    cancelAhead = () => {
      for (let k = at + 1; k < runs.length; k++) if (runs[k]) runs[k].abort.abort();
    };
    for (let i = 0; i < n; i++) {
      // Checked before the next item is waited for: the item the progress line names when Stop
      // comes is the last one listed (items started ahead of it are let go unlisted).
      if (stopRequested) {
        stopped = true;
        break;
      }
      const item = items[i];
      at = i;
      setProgress(round((i / n) * 100), 'processing', { i: i + 1, n, name: item.name });
      while (!stopRequested && runs.length < n && runs.length < i + depth) {
        // After Stop only the item the progress line names still runs.
        const k = runs.length;
        runs.push(startItem(items[k], k, pause(10), () => !over && (!stopRequested || k <= at)));
      }
      // An item that finished while earlier ones ran still gets a turn of its own on screen.
      if (runs[i].done && i > 0) await pause(0);
      const r = await runs[i].promise;
      runs[i] = null; // let the finished item's pictures go
      const record = r.ok ? successRecord(item, r.out) : failureRecord(item, r.err);
      if (r.ok) ok++;
      finished++;
      if (slots) {
        const k = slots[i];
        if (results[k].url) URL.revokeObjectURL(results[k].url);
        results[k] = record;
        batchItems[k] = item;
        toBatchViews('replaced', record, k);
      } else {
        results.push(record);
        toBatchViews('row', record, results.length - 1);
      }
    }
  } catch (e) {
    // Something outside the items stopped the loop; what finished is still listed below.
    console.error(e);
  } finally {
    over = true;
    cancelAhead = null;
    const stoppedAt = stopped ? { done: finished, n } : null;
    batchSummary = { ...countResults(), stoppedAt };
    done = summaryText(batchSummary);
    try {
      toBatchViews('listed', dedupeResultNames());
      setProgress(stoppedAt ? round((finished / n) * 100) : 100, SUMMARY_LINE, batchSummary);
      renderSummary();
      if (results.some((r) => r.blob)) $('zipBtn').hidden = false;
      toBatchViews('finished');
    } finally {
      processing = false;
      stopRequested = false;
      setActionButtonsDisabled(false);
      toBatchViews('running', false);
    }
  }
  toast(done);
  return ok > 0;
}

// The progress of the last batch goes from the card and the bar (the library was cleared): a new
// import must not read "Stopped: 8 of 12 done" of photos that are gone.
export function resetProgress() {
  progressLine = null;
  $('progressWrap').hidden = true;
  $('progressBar').style.width = '0%';
  $('progressText').textContent = '';
  toBatchViews('reset');
}

export function clearResults() {
  for (const r of results) if (r.url) URL.revokeObjectURL(r.url);
  results = [];
  batchItems = [];
  $('results').innerHTML = '';
  $('zipBtn').hidden = true;
  $('zipFoldersWrap').hidden = true;
  if ($('redoFlaggedBtn')) $('redoFlaggedBtn').hidden = true;
  batchSummary = null;
  renderSummary();
}
