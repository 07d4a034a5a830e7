// The main action: processAll plans one batch item per checked picture and hands them to the
// runner; each item is one processOne (pipeline.js).

import { hooks } from '../ui/hooks.js';
import { isAiMode } from '../core/cutout-modes.js';
import { plannedNames } from '../core/names.js';
import { rememberRunNumbers } from '../ui/numbering.js';
import { PRESET_CUSTOM } from '../core/platforms.js';
import { $ } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { t } from '../ui/i18n.js';
import { getSettings, saveSettings } from '../ui/settings.js';
import { requireSelected } from '../import/library.js';
import { batchItem, processing, redoFlagged, runBatch, setProgressLine } from './runner.js';
import { photoJob, processOne } from './pipeline.js';
import { photoBatchDepth } from './photo-pool.js';
import { cutoutBatchDepth, sceneImg } from '../cutout/cutout.js';

// The settings record of the main job as the controls hold it now, saved, or null (with the
// reason in a toast) when the main job would refuse it.
function mainJobSettings() {
  const s = getSettings();
  saveSettings();
  // 0 × −50 used to come out as 1 × 1 files reported as "96% smaller": refuse it instead.
  if (s.platforms && !s.platforms.length) {
    toast(t('platformsNone'));
    return null;
  }
  const custom = s.platforms ? s.platforms.includes(PRESET_CUSTOM) : s.preset === PRESET_CUSTOM;
  if (custom && (s.customW === null || s.customH === null)) {
    toast(t('customSizeBad'));
    return null;
  }
  if (s.format === 'png' && s.targetKB > 0) toast(t('pngTargetNote'));
  if (s.bgRemove && s.matteType === 'scene' && !sceneImg && s.matteBatch === 'single') {
    toast(t('sceneMissing'));
    return null;
  }
  return s;
}

// The batch item of photo `im` at place `i` of the checked list, named `name`, under the record
// `s` for the platform `key` ('' for one preset); `n()` is the number of items of its batch (the
// AI progress line counts them). Made again under a newer record for "Redo the flagged".
function photoItem(im, i, name, s, key, n) {
  const ps = key ? { ...s, preset: key } : s;
  const aiCutout = s.bgRemove && isAiMode(s.matteMode);
  const run = (index, signal) => {
    if (aiCutout) setProgressLine('aiInferring', { i: index + 1, n: n(), name: im.name });
    if (hooks.beforePhoto) return hooks.beforePhoto(i).then(() => processOne(im, ps, i, photoJob(ps, im), signal));
    return processOne(im, ps, i, photoJob(ps, im), signal);
  };
  return batchItem(name, im, run, key, (s2) => photoItem(im, i, name, s2, key, n));
}

function batchDepth(s) {
  // Cut-outs are made in their own workers, the networks in one more: as many photos in flight
  // as there are cut-out workers to take them.
  return s.bgRemove ? cutoutBatchDepth(s) : photoBatchDepth();
}

// The main action: one item per checked image, all under one settings record read now.
export async function processAll() {
  const list = requireSelected();
  if (!list) return;
  const s = mainJobSettings();
  if (!s) return;
  if (processing) {
    toast(t('busy'));
    return;
  }
  const names = plannedNames(list, s);
  rememberRunNumbers(list, s);
  // With several platforms: the whole list for each platform in turn, each under its own preset
  // and named as a one-platform run would name it; the runner keeps each platform's group apart.
  const items = [];
  const count = () => items.length;
  for (const key of s.platforms || ['']) list.forEach((im, i) => items.push(photoItem(im, i, names[i], s, key, count)));
  await withBusyLabel(() => runBatch(items, { inFlight: batchDepth(s) }));
}

// "Redo the flagged": the results marked for a check made again under the settings as they are now
// (after the seller's fix: a brush stroke, the product picked, another cut-out mode), in place of
// their rows. The other results and their names stay.
export async function redoFlaggedResults() {
  if (processing) {
    toast(t('busy'));
    return;
  }
  const s = mainJobSettings();
  if (!s) return;
  await withBusyLabel(() => redoFlagged(s, { inFlight: batchDepth(s) }));
}

async function withBusyLabel(run) {
  const btn = $('processBtn');
  btn.textContent = t('processingBtn');
  try {
    await run();
  } finally {
    btn.textContent = t('process');
  }
}
