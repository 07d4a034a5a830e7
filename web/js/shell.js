// Start-up and hook-up: init runs the start-up list, wireControls attaches every control to its
// owner's handler. The state and the work live in the subsystems' own files.

// Empties a file picker after taking its files, so choosing the same file again fires again.
function takePickerFiles(input) {
  const files = Array.from(input.files || []);
  input.value = '';
  return files;
}

function wireEvents(id, types, handler) {
  const el = $(id);
  if (!el) return;
  for (const type of types.split(' ')) el.addEventListener(type, handler);
}

function transferFiles(transfer) {
  if (!transfer) return [];
  const files = Array.from(transfer.files || []);
  if (files.length) return files;
  // Some sources only list the picture among the items.
  return Array.from(transfer.items || [])
    .filter((it) => it.kind === 'file')
    .map((it) => it.getAsFile())
    .filter(Boolean);
}

const TEMPLATE_PREVIEW_IDS = ['tplStyle', 'tplTag', 'tplTitle', 'tplPoints', 'tplPrice', 'tplOrigPrice', 'badgeStyle', 'badgeText', 'badgePos', 'bgRemove'];
const MATTE_PREVIEW_IDS = [
  'bgRemove', 'bgBlur', 'matteMode', 'matteType', 'matteColor', 'bgTol', 'feather', 'edgeAdjust',
  'cleanEdges', 'frameProduct', 'subjectScale', 'fxShadow', 'fxReflect', 'fxOutline', 'shadowAngle',
  'shadowBlur', 'shadowOpacity', 'showEffects',
];

// Every control, in the order in which its listeners must run.
function wireControls() {
  wireEvents('drop', 'click', () => $('fileInput').click());
  wireEvents('drop', 'keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      $('fileInput').click();
    }
  });
  wireEvents('fileInput', 'change', (e) => addFiles(takePickerFiles(e.target)));
  wireEvents('folderBtn', 'click', () => $('folderInput').click());
  wireEvents('folderInput', 'change', (e) => addFolderEntries(pickedFolderEntries(takePickerFiles(e.target))));

  // The whole document is the drop target, so a drop anywhere imports and never opens the file.
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (e) => {
      e.preventDefault();
      $('drop').classList.add('over');
    });
  }
  for (const type of ['dragleave', 'drop']) {
    document.addEventListener(type, (e) => {
      e.preventDefault();
      $('drop').classList.remove('over');
    });
  }
  document.addEventListener('drop', (e) => {
    const folders = droppedFolderEntries(e.dataTransfer);
    if (folders) {
      addDroppedFolders(folders);
      return;
    }
    const files = transferFiles(e.dataTransfer);
    if (files.length) addFiles(files);
  });
  // Only files are taken from the clipboard; pasted text still reaches the focused field.
  document.addEventListener('paste', (e) => {
    const files = transferFiles(e.clipboardData);
    if (files.length) addFiles(files);
  });

  wireEvents('sampleBtn', 'click', () => addSampleImages());
  wireEvents('selAllBtn', 'click', () => setAllChecked(true));
  wireEvents('selNoneBtn', 'click', () => setAllChecked(false));
  wireEvents('clearBtn', 'click', () => clearLibrary());
  wireEvents('resetAdjustBtn', 'click', () => resetAdjustments());
  wireEvents('processBtn', 'click', () => processAll());
  wireEvents('zipBtn', 'click', () => downloadZip());
  wireEvents('logoBtn', 'click', () => $('logoInput').click());
  wireEvents('logoInput', 'change', (e) => {
    const file = takePickerFiles(e.target)[0];
    if (file) loadLogo(file);
  });
  wireEvents('logoRemoveBtn', 'click', () => removeLogo());

  // The several-platforms switch starts off with every page (seven outputs a photo should be
  // chosen, not inherited); the ticks under it are kept with the settings.
  wireEvents('multiPlatform', 'change', () => syncPlatformBox());
  for (const id of SETTING_IDS) {
    wireEvents(id, 'input change', () => {
      syncLabels();
      saveSettings();
      renderRenamePreview();
    });
  }
  for (const r of document.querySelectorAll('input[type="radio"][name="fit"], input[type="radio"][name="bg"]')) {
    r.addEventListener('change', () => saveSettings());
  }

  wireEvents('tplBtn', 'click', () => applyTemplate());
  wireEvents('detailBtn', 'click', () => applyDetailStitch());
  wireEvents('nineBtn', 'click', () => applyNineGrid());
  wireEvents('dupBtn', 'click', () => checkDuplicates());
  wireEvents('dupUncheckBtn', 'click', () => uncheckDuplicates());
  wireEvents('skuBtn', 'click', () => applySkuSpecs());
  wireEvents('idApplyBtn', 'click', () => applyIdPreset());
  wireEvents('idSheetBtn', 'click', () => applyIdSheet());
  for (const b of document.querySelectorAll('#colorPresetBtns button')) {
    b.addEventListener('click', () => applyColorPreset(b.dataset.preset));
  }
  wireEvents('sceneBtn', 'click', () => $('sceneInput').click());
  wireEvents('sceneInput', 'change', (e) => {
    const file = takePickerFiles(e.target)[0];
    if (file) loadScene(file);
  });
  for (const r of document.querySelectorAll('input[type="radio"][name="matteBatch"]')) {
    r.addEventListener('change', () => {
      saveSettings();
      scheduleMattePreview();
    });
  }
  for (const id of TEMPLATE_PREVIEW_IDS) wireEvents(id, 'input change', () => renderTemplatePreview());
  for (const id of MATTE_PREVIEW_IDS) wireEvents(id, 'input change', () => scheduleMattePreview());
  wireEvents('mattePreviewBtn', 'click', () => renderMattePreview());
  wireEvents('pickedClearBtn', 'click', () => {
    forgetPickedColor();
    scheduleMattePreview();
  });
  wireEvents('brushClearBtn', 'click', () => {
    clearPreviewEdits();
    scheduleMattePreview();
  });
  wireEvents('mattePreviewPick', 'change', (e) => {
    choosePreviewImage(e.target.value);
    scheduleMattePreview();
  });
  wireEvents('matteMode', 'change', () => applyModelNotes());

  let painting = false;
  const canvas = $('mattePreviewCanvas');
  canvas.addEventListener('pointerdown', (e) => {
    painting = true;
    try {
      canvas.setPointerCapture(e.pointerId);
    } catch {
      // a synthetic pointer cannot be captured; painting works without it
    }
    paintBrush(e);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (painting && $('brushMode').value !== 'pick') paintBrush(e);
  });
  canvas.addEventListener('pointerup', () => {
    painting = false;
  });
}

// A browser that cannot encode WebP hands back PNG under a WebP request; offering it would give
// files named .webp that hold another format.
function probeWebp() {
  try {
    const c = makeCanvas(2, 2);
    if (String(c.toDataURL('image/webp')).startsWith('data:image/webp')) return;
    const fmt = $('format');
    const opt = fmt.querySelector('option[value="webp"]');
    if (opt) opt.disabled = true;
    if (fmt.value === 'webp') {
      fmt.value = 'jpg';
      saveSettings();
    }
  } catch {
    // a failing probe leaves the options as they are
  }
}

function isLocalService(loc) {
  return (loc.protocol === 'http:' || loc.protocol === 'https:') && (loc.hostname === '127.0.0.1' || loc.hostname === 'localhost');
}

function quitApp() {
  try {
    fetch('/api/exit', { method: 'POST' }).catch(() => {});
  } catch {
    // the farewell shows whether or not the request went out
  }
  const bye = $('bye');
  bye.textContent = t('bye');
  bye.hidden = false;
}

function setupExit() {
  if (!isLocalService(window.location)) return;
  const btn = $('exitBtn');
  btn.hidden = false;
  btn.addEventListener('click', quitApp);
}

function init() {
  startLang();
  fillLangOptions();
  captureSettingDefaults();
  loadSettings();
  refreshPosGrids();
  applyLang();
  wireControls();
  wireVisibleState();
  renderTemplatePreview();
  scheduleMattePreview();
  probeWebp();
  probeAiModels();
  wireEvents('langSel', 'change', () => switchLang($('langSel').value));
  setupExit();
  wireActionBar();
  wireResultViewer();
  wireToastPlacement();
  wireLivePreview();
}

document.addEventListener('DOMContentLoaded', init);
