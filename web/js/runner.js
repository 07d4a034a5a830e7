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

// An item's run settled into { ok, out } or { ok: false, err }; it never rejects, so items started ahead of
// the one being waited for cannot end the batch.
function startItem(item, i) {
  return Promise.resolve()
    .then(() => item.run(i))
    .then(
      (out) => ({ ok: true, out }),
      (err) => ({ ok: false, err }),
    );
}

// Runs the items in order; true when at least one succeeded. `inFlight` (default 1) is how many
// items may be started before the earliest one has finished: a photo batch whose work happens in
// workers keeps several going, while items that share page state run strictly one after another.
// Each start is preceded by the 10 ms pause that hands the page its turn; results, rows and the
// progress follow item order whatever order the items finish in.
async function runBatch(items, { inFlight = 1 } = {}) {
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
    const depth = Math.max(1, Math.floor(inFlight) || 1);
    const runs = [];
    for (let i = 0; i < n; i++) {
      const item = items[i];
      setProgress(round((i / n) * 100), t('processing', { i: i + 1, n, name: item.name }));
      while (runs.length < n && runs.length < i + depth) {
        await pause(10);
        runs.push(startItem(items[runs.length], runs.length));
      }
      const r = await runs[i];
      runs[i] = null; // let the finished item's pictures go
      if (r.ok) {
        results.push(successRecord(item, r.out));
        ok++;
      } else {
        results.push(failureRecord(item, r.err));
        fail++;
      }
      appendResultRow(results[results.length - 1]);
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
