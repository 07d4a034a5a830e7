// Start-up and hook-up: init runs the start-up list, wireControls attaches every control to its
// owner's handler. The state and the work live in the subsystems' own files.

import { hooks } from '../ui/hooks.js';
import { $, makeCanvas, wireEvents } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { applyLang, fillLangOptions, holdLabelWhile, onLanguageChange, startLang, switchLang, t } from '../ui/i18n.js';
import { SETTING_IDS, loadSettings, saveSettings, syncLabels } from '../ui/settings.js';
import { applyControlDefaults, setSetting, settingValue } from '../ui/setting-controls.js';
import { onSettingsRestored } from '../ui/settings-restore.js';
import { refreshAfterSettings, renderCornerHint, wireVisibleState } from './visible-settings.js';
import { wireToastPlacement } from '../ui/toasts.js';
import { clearLibrary, onLibraryChange, onLibraryMembersChange, renderThumbs, setAllChecked, setLibraryGuard } from '../import/library.js';
import { addFiles, addFolderEntries } from '../import/import-queue.js';
import { wireThumbnails } from '../import/thumbnails.js';
import { renderRenamePreview, wireRenamePreview } from '../import/rename-preview.js';
import { wirePictureCaches } from '../import/pictures.js';
import { restoreLibrary, restoredPageFile, restoredPageValue, wireSession } from '../import/session.js';
import { addDroppedFolders, droppedFolderEntries, pickedFolderEntries } from '../import/folder-import.js';
import { addSampleImages } from '../import/samples.js';
import { usePhotoWorkers } from '../import/photo-import.js';
import { fillPlatformMenus, syncPlatformBox } from '../ui/platforms.js';
import { onRunNumbersRemembered } from '../ui/numbering.js';
import { USES, settingControlsUsedBy } from '../core/settings-schema.js';
import { processAll, redoFlaggedResults } from '../mainjob/action.js';
import { decodedSource, photoWorkers } from '../mainjob/photo-pool.js';
import { addBatchView, clearResults, processing, renderProgress, resetProgress } from '../mainjob/runner.js';
import { applyColorPreset, resetAdjustments } from '../mainjob/color-presets.js';
import { loadLogo, onLogoChange, refreshPosGrids, removeLogo } from '../mainjob/overlays.js';
import { forgetPickedColor, restorePickedColor } from '../cutout/edits.js';
import { loadScene, onSceneChange } from '../cutout/cutout.js';
import { applyModelNotes, buildModeMenu, probeAiModels } from '../cutout/model-note.js';
import { blurTicked, renderBlurNote } from '../cutout/blur-note.js';
import { choosePreviewImage, clearPreviewEdits, endBrush, endPan, movePan, paintBrush, redoPreviewStroke, renderMattePreview, scheduleMattePreview, setPreviewZoom, startPan, undoPreviewStroke } from '../cutout/matte-preview.js';
import { appendResultRow, downloadZip, listResults, offerZipFolders, renderResults, replaceResultRow, resultsNotDownloaded, syncRedoFlagged } from '../views/results.js';
import { applyIdPreset, applyIdSheet, leaveIdSize, renderIdLeave } from '../tools/idphoto.js';
import { applyTemplate, renderTemplatePreview } from '../tools/templates.js';
import { applyDetailStitch, applyNineGrid, applySkuSpecs, checkDuplicates, forgetDuplicates, renderDupInfo, uncheckDuplicates } from '../tools/batch-tools.js';
import { hideBarProgress, setBarRunning, showBarProgress, syncActionBar, wireActionBar } from '../views/action-bar.js';
import { scheduleLivePreview, wireLivePreview } from '../views/live-preview.js';
import { wireResultViewer } from '../views/viewer.js';

// Empties a file picker after taking its files, so choosing the same file again fires again.
function takePickerFiles(input) {
  const files = Array.from(input.files || []);
  input.value = '';
  return files;
}

// Files the controls take go to their owner (`take`, named `name`), or to a browser test that
// watches what the wiring hands over (hooks.handOver, which may pass them on to `take`).
function handOver(name, take, files) {
  if (hooks.handOver) hooks.handOver(name, files, take);
  else take(files);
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

// The previews that redraw when one of the settings they draw from changes (the settings table says which).
const TEMPLATE_PREVIEW_IDS = settingControlsUsedBy(USES.templates);
const MATTE_PREVIEW_IDS = settingControlsUsedBy(USES.matte);

// Every control, in the order in which its listeners must run.
function wireControls() {
  wireEvents('drop', 'click', () => $('fileInput').click());
  wireEvents('drop', 'keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      $('fileInput').click();
    }
  });
  wireEvents('fileInput', 'change', (e) => handOver('addFiles', addFiles, takePickerFiles(e.target)));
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
    if (files.length) handOver('addFiles', addFiles, files);
  });
  // Only files are taken from the clipboard; pasted text still reaches the focused field.
  document.addEventListener('paste', (e) => {
    const files = transferFiles(e.clipboardData);
    if (files.length) handOver('addFiles', addFiles, files);
  });

  wireEvents('sampleBtn', 'click', () => addSampleImages());
  wireEvents('selAllBtn', 'click', () => setAllChecked(true));
  wireEvents('selNoneBtn', 'click', () => setAllChecked(false));
  wireEvents('clearBtn', 'click', () => clearLibrary());
  wireEvents('resetAdjustBtn', 'click', () => resetAdjustments());
  wireEvents('processBtn', 'click', () => processAll());
  wireEvents('zipBtn', 'click', () => downloadZip());
  wireEvents('redoFlaggedBtn', 'click', () => redoFlaggedResults());
  wireEvents('logoBtn', 'click', () => $('logoInput').click());
  wireEvents('logoInput', 'change', (e) => {
    const file = takePickerFiles(e.target)[0];
    if (file) handOver('loadLogo', loadLogo, file);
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
  wireEvents('idLeaveBtn', 'click', () => leaveIdSize());
  onSettingsRestored(() => renderIdLeave());
  for (const id of ['preset', 'customW', 'customH']) wireEvents(id, 'input change', () => renderIdLeave());
  for (const b of document.querySelectorAll('#colorPresetBtns button')) {
    b.addEventListener('click', () => applyColorPreset(b.dataset.preset));
  }
  wireEvents('sceneBtn', 'click', () => $('sceneInput').click());
  wireEvents('sceneInput', 'change', (e) => {
    const file = takePickerFiles(e.target)[0];
    if (file) handOver('loadScene', loadScene, file);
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
  wireEvents('bgBlur', 'change', () => blurTicked());
  wireEvents('bgRemove', 'change', () => renderBlurNote());

  wireEvents('brushUndoBtn', 'click', () => undoPreviewStroke());
  wireEvents('brushRedoBtn', 'click', () => redoPreviewStroke());
  for (const b of document.querySelectorAll('.zoomBtn')) b.addEventListener('click', () => setPreviewZoom(b.dataset.zoom));

  let painting = false;
  const canvas = $('mattePreviewCanvas');
  canvas.addEventListener('pointerdown', (e) => {
    try {
      canvas.setPointerCapture(e.pointerId);
    } catch {
      // a synthetic pointer cannot be captured; painting works without it
    }
    // The middle button pans a zoomed view; the others use the brush.
    if (e.button === 1) {
      e.preventDefault();
      startPan(e);
      return;
    }
    painting = true;
    canvas.focus({ preventScroll: true });
    paintBrush(e);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (movePan(e)) return;
    if (painting && settingValue('brushMode') !== 'pick') paintBrush(e);
  });
  canvas.addEventListener('pointerup', (e) => {
    if (endPan()) return;
    painting = false;
    endBrush(e);
  });
  // Ctrl+Z undoes the last stroke, Ctrl+Shift+Z (or Ctrl+Y) redoes it, while the preview has the
  // focus (Cmd on a Mac).
  canvas.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
    const key = e.key.toLowerCase();
    if (key === 'z' && !e.shiftKey) undoPreviewStroke();
    else if ((key === 'z' && e.shiftKey) || key === 'y') redoPreviewStroke();
    else return;
    e.preventDefault();
  });
}

// A browser that cannot encode WebP hands back PNG under a WebP request; offering it would give
// files named .webp that hold another format.
function probeWebp() {
  try {
    const c = makeCanvas(2, 2);
    if (String(c.toDataURL('image/webp')).startsWith('data:image/webp')) return;
    const opt = $('format').querySelector('option[value="webp"]');
    if (opt) opt.disabled = true;
    if (settingValue('format') === 'webp') setSetting('format', 'jpg');
  } catch {
    // a failing probe leaves the options as they are
  }
}

// The QQ contact is a number to add in the QQ program, not an address: the button copies it. Where
// the clipboard refuses, the number is left selected for Ctrl+C and the toast says so.
async function copyContactNumber(id) {
  const el = $(id);
  const text = el.textContent.trim();
  let copied = false;
  try {
    await navigator.clipboard.writeText(text);
    copied = true;
  } catch {
    // no clipboard access here; the selection below still lets the user copy it
  }
  const range = document.createRange();
  range.selectNodeContents(el);
  const sel = window.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
  if (!copied) {
    try {
      copied = document.execCommand('copy');
    } catch {
      copied = false;
    }
  }
  toast(t(copied ? 'qqCopied' : 'copyFailed'));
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

// The views that redraw their texts on a language switch, in the order they redraw; the process
// button keeps its busy label while a batch runs.
function wireLanguageViews() {
  for (const fn of [renderThumbs, renderResults, renderProgress, renderDupInfo, syncLabels, renderTemplatePreview, scheduleMattePreview]) {
    onLanguageChange(() => fn());
  }
  holdLabelWhile('processBtn', () => processing);
}

// What follows another part of the page, hooked up once: each view listens to what it shows.
function wireFollowers() {
  // The library first: its own views, then what follows it. Delete and Clear wait for a batch; a
  // Clear takes the picked colour and the last batch's results with it. The photos' own edits stay
  // on their records, so Clear's Undo brings the photos back with their strokes and marks; they go
  // with the records when the Undo is no longer offered.
  setLibraryGuard(() => processing);
  wireSession();
  wirePictureCaches();
  wireThumbnails();
  wireRenamePreview();
  onLibraryChange((change) => {
    if (!change.cleared) return;
    forgetPickedColor();
    clearResults();
    resetProgress();
  });
  for (const fn of [renderCornerHint, scheduleLivePreview]) onLogoChange(() => fn());
  for (const fn of [scheduleMattePreview, scheduleLivePreview]) onSceneChange(() => fn());
  for (const fn of [renderTemplatePreview, scheduleMattePreview, syncActionBar, scheduleLivePreview]) onLibraryChange(() => fn());
  onLibraryMembersChange(() => forgetDuplicates());
  onRunNumbersRemembered(() => renderRenamePreview());
  onSettingsRestored(() => refreshAfterSettings());
  addBatchView({ progress: showBarProgress, running: setBarRunning, reset: hideBarProgress });
  addBatchView({ row: appendResultRow, replaced: replaceResultRow, listed: listResults, finished: () => offerZipFolders() });
  addBatchView({ running: () => syncRedoFlagged() });
}

// The last page's library comes back (session.js), then what it kept beside the photos: the
// picked colour, the logo and the scene.
function restoreLastSession() {
  restoreLibrary().catch((err) => console.warn(err));
  restoredPageValue('pickedColor').then((rgb) => rgb && restorePickedColor(rgb));
  restoredPageFile('logo').then((file) => file && loadLogo(file, { restored: true }));
  restoredPageFile('scene').then((file) => file && loadScene(file, { restored: true }));
}

// Leaving the page asks first while a batch runs, and while finished results wait to be
// downloaded: the photos come back after a reload, the results do not.
function guardLeaving() {
  window.addEventListener('beforeunload', (e) => {
    if (!processing && !resultsNotDownloaded()) return;
    e.preventDefault();
    e.returnValue = '';
  });
}

function init() {
  // The library decodes on the main job's photo workers (cards, reduced imports, previews).
  usePhotoWorkers(photoWorkers, decodedSource);
  wireLanguageViews();
  wireFollowers();
  startLang();
  fillLangOptions();
  fillPlatformMenus();
  buildModeMenu();
  applyControlDefaults();
  loadSettings();
  refreshPosGrids();
  applyLang();
  wireControls();
  renderBlurNote();
  wireVisibleState();
  renderIdLeave();
  renderTemplatePreview();
  scheduleMattePreview();
  probeWebp();
  probeAiModels();
  wireEvents('langSel', 'change', () => switchLang($('langSel').value));
  wireEvents('qqCopyBtn', 'click', () => copyContactNumber('qqNumber'));
  setupExit();
  wireActionBar();
  wireResultViewer();
  wireToastPlacement();
  wireLivePreview();
  guardLeaving();
  restoreLastSession();
}

document.addEventListener('DOMContentLoaded', init);
