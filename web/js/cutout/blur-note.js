// The blurred backdrop's box: blurTicked, renderBlurNote.

import { $ } from '../ui/dom.js';
import { t } from '../ui/i18n.js';
import { setSetting, settingValue } from '../ui/setting-controls.js';
import { toast } from '../ui/toasts.js';

// A blurred backdrop is the photo behind its own cut-out: without the cut-out it does nothing.
// Ticking it turns the cut-out on and says so; while it stays on without the cut-out (the cut-out
// unticked after it), the card says why nothing blurs.
export function blurTicked() {
  if (settingValue('bgBlur') && !settingValue('bgRemove')) {
    setSetting('bgRemove', true);
    toast(t('bgBlurCutoutOn'));
  }
  renderBlurNote();
}

export function renderBlurNote() {
  const el = $('bgBlurNote');
  if (!el) return;
  el.hidden = !(settingValue('bgBlur') && !settingValue('bgRemove'));
  el.dataset.i18n = 'bgBlurIdle';
  el.textContent = t('bgBlurIdle');
}
