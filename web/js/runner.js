// Batch runner: runBatch runs the items of any action one at a time and keeps one result record
// per item in `results`; batchItem is the item every action builds.

let results = []; // result records of the last batch
let processing = false; // a batch is running: the one guard against overlapping batches
let stopRequested = false; // Stop was pressed: the batch ends after the item that is running

// Disabled while a batch runs; a listed button missing from the page is skipped.
const ACTION_BTN_IDS = ['processBtn', 'tplBtn', 'detailBtn', 'nineBtn', 'skuBtn', 'idSheetBtn', 'zipBtn'];

function setActionButtonsDisabled(disabled) {
  for (const id of ACTION_BTN_IDS) {
    const b = $(id);
    if (b) b.disabled = disabled;
  }
}

function setProgress(percent, text) {
  $('progressBar').style.width = percent + '%';
  $('progressText').textContent = text;
  showBarProgress(percent, text);
}

// Asks the running batch to end once its current item is done; false when nothing runs.
function requestStop() {
  if (!processing || stopRequested) return false;
  stopRequested = true;
  return true;
}

function pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// One batch item: the output name, the "before" of the result row from the record it comes from
// (an image record, or { size, w, h } of what the item is cut from), and the step that makes it.
// sourceId names the library picture the output is made from, for the before/after viewer.
function batchItem(name, from, run) {
  return { name, beforeSize: from.size, beforeWH: from.w + '×' + from.h, sourceId: from.id, run };
}

function successRecord(item, out) {
  return {
    name: finalResultName(item.name, out.ext),
    blob: out.blob,
    url: URL.createObjectURL(out.blob),
    beforeSize: item.beforeSize,
    afterSize: out.blob.size,
    beforeWH: item.beforeWH,
    afterWH: out.w + '×' + out.h,
    over: !!out.over,
    sourceId: item.sourceId,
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
    error: (err && err.message) || String(err),
  };
}

// Extension fix-ups may have made two names equal (a.jpg and a.png, or two x.webp turned x.png):
// de-duplicate the bases of all results together and keep each one's own extension.
function dedupeResultNames() {
  const bases = dedupeNames(results.map((r) => baseName(r.name)));
  results.forEach((r, k) => {
    const dot = r.name.lastIndexOf('.');
    r.name = bases[k] + (dot > 0 ? r.name.slice(dot) : '');
  });
}

// Runs the items strictly one after another; true when at least one succeeded.
async function runBatch(items) {
  // Tested and set in the same step, before anything is awaited: the one lock of the page.
  if (processing) {
    toast(t('busy'));
    return false;
  }
  if (!items || !items.length) return false;
  processing = true;
  stopRequested = false;
  let ok = 0;
  let fail = 0;
  let stopped = false;
  let done = '';
  const n = items.length;
  try {
    setActionButtonsDisabled(true);
    setBarRunning(true);
    clearResults();
    $('progressWrap').hidden = false;
    for (let i = 0; i < n; i++) {
      // Checked before the next item starts, so the one running when Stop came always finishes.
      if (stopRequested) {
        stopped = true;
        break;
      }
      const item = items[i];
      setProgress(round((i / n) * 100), t('processing', { i: i + 1, n, name: item.name }));
      try {
        await pause(10);
        results.push(successRecord(item, await item.run(i)));
        ok++;
      } catch (e) {
        results.push(failureRecord(item, e));
        fail++;
      }
      renderResults();
    }
  } catch (e) {
    // Something outside the items stopped the loop; what finished is still listed below.
    console.error(e);
  } finally {
    done = stopped ? t('stoppedAt', { done: ok + fail, n }) : t('doneAll', { ok, fail });
    try {
      dedupeResultNames();
      renderResults();
      setProgress(stopped ? round(((ok + fail) / n) * 100) : 100, done);
      $('resultInfo').textContent = done;
      if (ok > 0) $('zipBtn').hidden = false;
    } finally {
      processing = false;
      stopRequested = false;
      setActionButtonsDisabled(false);
      setBarRunning(false);
    }
  }
  toast(done);
  return ok > 0;
}

function clearResults() {
  for (const r of results) if (r.url) URL.revokeObjectURL(r.url);
  results = [];
  $('results').innerHTML = '';
  $('zipBtn').hidden = true;
  $('resultInfo').textContent = '';
}
