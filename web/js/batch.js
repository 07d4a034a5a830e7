// Batch runner, results and downloads: runBatch, processAll, renderResults, downloadBlob, downloadZip.
//
// Every action that produces files hands its items to runBatch, which runs them one at a time and
// keeps one result record per item in `results` (declared with the shared state).

// Disabled while a batch runs; a listed button missing from the page is skipped.
const ACTION_BTN_IDS = ['processBtn', 'tplBtn', 'detailBtn', 'nineBtn', 'skuBtn', 'idSheetBtn', 'zipBtn'];

let zipping = false; // a ZIP is being built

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

// The planned name, unless the encoder produced another type than the name claims: then the
// extension follows the data (photo.webp whose encoder fell back to PNG becomes photo.png).
function finalResultName(name, ext) {
  if (ext && !name.toLowerCase().endsWith('.' + ext)) return baseName(name) + '.' + ext;
  return name;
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

// The main action: one item per checked image, all under one settings record read now.
async function processAll() {
  const list = requireSelected();
  if (!list) return;
  const s = getSettings();
  saveSettings();
  if (s.format === 'png' && s.targetKB > 0) toast(t('pngTargetNote'));
  if (s.bgRemove && s.matteType === 'scene' && !sceneImg && s.matteBatch === 'single') {
    toast(t('sceneMissing'));
    return;
  }
  if (processing) {
    toast(t('busy'));
    return;
  }
  const names = plannedNames(list, s);
  const aiCutout = s.bgRemove && (s.matteMode === 'ai' || s.matteMode === 'aihq');
  const items = list.map((im, i) => ({
    name: names[i],
    beforeSize: im.size,
    beforeWH: im.w + '×' + im.h,
    run: (index) => {
      if (aiCutout) $('progressText').textContent = t('aiInferring', { i: index + 1, n: list.length, name: im.name });
      return processOne(im, s, index);
    },
  }));
  const btn = $('processBtn');
  btn.textContent = t('processingBtn');
  try {
    await runBatch(items);
  } finally {
    btn.textContent = t('process');
  }
}

// Share of change against the source, halves up; 0 when there is nothing to compare with.
function sizeChangePercent(before, after) {
  return before > 0 ? round((Math.abs(after - before) / before) * 100) : 0;
}

function resultBadges(r) {
  const p = sizeChangePercent(r.beforeSize, r.afterSize);
  let html =
    r.afterSize <= r.beforeSize
      ? `<span class="badge">${esc(t('smaller', { p }))}</span>`
      : `<span class="badge warn">${esc(t('bigger', { p }))}</span>`;
  if (r.over) html += `<span class="badge warn">${esc(t('overTarget'))}</span>`;
  return html;
}

function resultRow(r) {
  const row = document.createElement('div');
  row.className = 'result';
  if (!r.blob) {
    row.innerHTML =
      `<div class="info"><b>${esc(r.name)}</b><br>` +
      `<span class="err">${esc(t('failReason'))}: ${esc(r.error)}</span></div>`;
    return row;
  }
  row.innerHTML =
    `<img src="${esc(r.url)}" alt="">` +
    `<div class="info"><b>${esc(r.name)}</b> ${resultBadges(r)}<br>` +
    `<span class="muted">${esc(t('original'))} ${esc(r.beforeWH)} · ${esc(formatBytes(r.beforeSize))} → ` +
    `${esc(t('result'))} ${esc(r.afterWH)} · ${esc(formatBytes(r.afterSize))}</span></div>`;
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.textContent = t('download');
  // The record's name at click time: the final de-duplication may rename it after the row is built.
  btn.addEventListener('click', () => downloadBlob(r.blob, r.name));
  row.appendChild(btn);
  return row;
}

function renderResults() {
  const el = $('results');
  el.innerHTML = '';
  for (const r of results) el.appendChild(resultRow(r));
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
  setTimeout(() => URL.revokeObjectURL(url), 4000);
}

async function downloadZip() {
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
    const entries = [];
    for (const r of done) entries.push({ name: r.name, data: new Uint8Array(await r.blob.arrayBuffer()) });
    const bytes = makeZip(entries);
    downloadBlob(new Blob([bytes], { type: 'application/zip' }), 'images-' + Date.now() + '.zip');
    toast(t('zipDone'));
  } catch (e) {
    toast(t('failReason') + ': ' + ((e && e.message) || String(e)));
  } finally {
    zipping = false;
    // A batch may have started while the archive was built; its buttons stay disabled until it ends.
    btn.disabled = processing;
  }
}
