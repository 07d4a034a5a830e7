// Batch runner: runBatch runs the items of any action one at a time and keeps one result record
// per item in `results`; batchItem is the item every action builds.

let results = []; // result records of the last batch
let processing = false; // a batch is running: the one guard against overlapping batches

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
}

function pause(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// One batch item: the output name, the "before" of the result row from the record it comes from
// (an image record, or { size, w, h } of what the item is cut from), and the step that makes it.
function batchItem(name, from, run) {
  return { name, beforeSize: from.size, beforeWH: from.w + '×' + from.h, run };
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
  let ok = 0;
  let fail = 0;
  try {
    setActionButtonsDisabled(true);
    clearResults();
    $('progressWrap').hidden = false;
    const n = items.length;
    for (let i = 0; i < n; i++) {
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
    const done = t('doneAll', { ok, fail });
    try {
      dedupeResultNames();
      renderResults();
      setProgress(100, done);
      $('resultInfo').textContent = done;
      if (ok > 0) $('zipBtn').hidden = false;
    } finally {
      processing = false;
      setActionButtonsDisabled(false);
    }
  }
  toast(t('doneAll', { ok, fail }));
  return ok > 0;
}

function clearResults() {
  for (const r of results) if (r.url) URL.revokeObjectURL(r.url);
  results = [];
  $('results').innerHTML = '';
  $('zipBtn').hidden = true;
  $('resultInfo').textContent = '';
}
