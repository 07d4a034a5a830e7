// The action bar at the bottom of the window: how many photos are checked, "Start processing",
// the running batch's progress and "Stop". It mirrors the runner and the library; it owns no
// batch state of its own.

import { $ } from '../ui/dom.js';
import { t } from '../ui/i18n.js';
import { images } from '../import/library.js';
import { processAll } from '../mainjob/action.js';
import { processing, requestStop } from '../mainjob/runner.js';
import { forgetLivePreviewHalved, livePreview, scheduleLivePreview } from './live-preview.js';

let lastRunPicks = null; // the checked photos when the last batch ended, while its line shows

// Which photos are checked, as one comparable text.
function checkedPicks() {
  return images
    .filter((im) => im.checked)
    .map((im) => im.id)
    .join(',');
}

// Shown while the library holds photos; the count follows the checkboxes. The last batch's line
// ("Done: 30 succeeded") speaks of the photos that were checked then: once the selection changes
// it goes, and the count of the photos checked now is all the bar says.
export function syncActionBar() {
  const bar = $('actionBar');
  if (!bar) return;
  const total = images.length;
  const sel = images.reduce((n, im) => n + (im.checked ? 1 : 0), 0);
  bar.hidden = total === 0 && !processing;
  document.body.classList.toggle('hasBar', !bar.hidden);
  $('barCount').textContent = t('barChecked', { sel, total });
  if (!processing && lastRunPicks !== null && lastRunPicks !== checkedPicks()) hideBarProgress();
}

// The runner's progress, repeated in the bar so it can be followed from anywhere on the page;
// null leaves that part as it is (the line changes alone for the AI step or a language switch).
export function showBarProgress(percent, text) {
  if (!$('actionBar')) return;
  $('barProgress').hidden = false;
  if (percent !== null) $('barProgressFill').style.width = percent + '%';
  if (text !== null) $('barProgressText').textContent = text;
}

export function hideBarProgress() {
  lastRunPicks = null;
  if (!$('actionBar')) return;
  $('barProgress').hidden = true;
  $('barProgressFill').style.width = '0%';
  $('barProgressText').textContent = '';
}

// While a batch runs the bar offers Stop instead of a second start.
export function setBarRunning(running) {
  if (!$('actionBar')) return;
  $('stopBtn').hidden = !running;
  $('stopBtn').disabled = false;
  $('barProcessBtn').hidden = running;
  lastRunPicks = running ? null : checkedPicks();
  syncActionBar();
  if (running) forgetLivePreviewHalved();
  if (!running && livePreview.waiting) scheduleLivePreview();
}

export function wireActionBar() {
  $('barProcessBtn').addEventListener('click', processAll);
  $('stopBtn').addEventListener('click', () => {
    if (requestStop()) {
      $('stopBtn').disabled = true;
      $('barProgressText').textContent = t('stopping');
    }
  });
  syncActionBar();
}
