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
import { batchItem, processing, runBatch, setProgressLine } from './runner.js';
import { photoJob, processOne } from './pipeline.js';
import { photoBatchDepth } from './photo-pool.js';
import { cutoutBatchDepth, sceneImg } from '../cutout/cutout.js';

// The main action: one item per checked image, all under one settings record read now.
export async function processAll() {
  const list = requireSelected();
  if (!list) return;
  const s = getSettings();
  saveSettings();
  // 0 × −50 used to come out as 1 × 1 files reported as "96% smaller": refuse it instead.
  if (s.platforms && !s.platforms.length) {
    toast(t('platformsNone'));
    return;
  }
  const custom = s.platforms ? s.platforms.includes(PRESET_CUSTOM) : s.preset === PRESET_CUSTOM;
  if (custom && (s.customW === null || s.customH === null)) {
    toast(t('customSizeBad'));
    return;
  }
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
  rememberRunNumbers(list, s);
  const aiCutout = s.bgRemove && isAiMode(s.matteMode);
  // With several platforms: the whole list for each platform in turn, each under its own preset
  // and named as a one-platform run would name it; the runner keeps each platform's group apart.
  const items = [];
  for (const key of s.platforms || ['']) {
    const ps = key ? { ...s, preset: key } : s;
    list.forEach((im, i) =>
      items.push(
        batchItem(
          names[i],
          im,
          (index, signal) => {
            if (aiCutout) setProgressLine('aiInferring', { i: index + 1, n: items.length, name: im.name });
            if (hooks.beforePhoto) return hooks.beforePhoto(i).then(() => processOne(im, ps, i, photoJob(ps, im), signal));
            return processOne(im, ps, i, photoJob(ps, im), signal);
          },
          key,
        ),
      ),
    );
  }
  const btn = $('processBtn');
  btn.textContent = t('processingBtn');
  try {
    // Cut-outs are made in their own workers, the networks in one more: as many photos in flight
    // as there are cut-out workers to take them.
    await runBatch(items, { inFlight: s.bgRemove ? cutoutBatchDepth(s) : photoBatchDepth() });
  } finally {
    btn.textContent = t('process');
  }
}
