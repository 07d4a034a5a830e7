// The main action: processAll plans one batch item per checked picture and hands them to the
// runner; each item is one processOne (pipeline.js).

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
  const items = list.map((im, i) =>
    batchItem(names[i], im, (index) => {
      if (aiCutout) $('progressText').textContent = t('aiInferring', { i: index + 1, n: list.length, name: im.name });
      return processOne(im, s, index, photoJob(s));
    }),
  );
  const btn = $('processBtn');
  btn.textContent = t('processingBtn');
  try {
    // A cutout shares the page's models and progress line: those photos go one at a time.
    await runBatch(items, { inFlight: s.bgRemove ? 1 : photoBatchDepth() });
  } finally {
    btn.textContent = t('process');
  }
}
