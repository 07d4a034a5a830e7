// The results list and the downloads: renderResults, downloadBlob, downloadZip (core/zip.js builds
// the archive).

let zipping = false; // a ZIP is being built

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

// A batch appends each result's row as it comes: the same rows renderResults would build, without
// rebuilding the ones already shown.
function appendResultRow(r) {
  $('results').appendChild(resultRow(r));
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
