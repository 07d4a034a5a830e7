// Colour adjustments: the colour presets, the extra filter they set, and the reset of the sliders.
// adjustmentFilter (core/draw.js) turns the settings record's values into the canvas filter; the
// extra filter is kept with the settings (settings.js).

import { $ } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { t } from '../ui/i18n.js';
import { colorExtraFilter, saveSettings, setColorExtraFilter } from '../ui/settings.js';
import { setSetting, settingNumber } from '../ui/setting-controls.js';

// One click sets the three sliders and the extra filter; buttons carry the key in data-preset.
const COLOR_PRESETS = {
  fresh: { brightness: 10, contrast: -8, saturation: 18, extraFilter: '' },
  warm: { brightness: 6, contrast: 4, saturation: 22, extraFilter: 'sepia(35%)' },
  gray: { brightness: 2, contrast: 12, saturation: -45, extraFilter: '' },
  food: { brightness: 8, contrast: 10, saturation: 35, extraFilter: 'sepia(15%)' },
  cloth: { brightness: 12, contrast: 6, saturation: 8, extraFilter: '' },
};

export const ADJUST_SLIDER_IDS = ['brightness', 'contrast', 'saturation'];

export function applyColorPreset(name) {
  if (!Object.prototype.hasOwnProperty.call(COLOR_PRESETS, name)) return;
  const p = COLOR_PRESETS[name];
  for (const id of ADJUST_SLIDER_IDS) setSetting(id, p[id]);
  setColorExtraFilter(p.extraFilter);
  saveSettings();
  renderColorPreset();
  toast(t('cpApplied'));
}

export function resetAdjustments() {
  for (const id of ADJUST_SLIDER_IDS) setSetting(id, 0);
  setSetting('rotate', '0');
  setSetting('flip', false);
  setColorExtraFilter('');
  saveSettings();
  renderColorPreset();
}

// The preset the adjustments show: the one whose extra filter is in effect, else the one whose
// three slider values stand exactly. Derived each time, so no hidden state can drift from it.
function activeColorPreset() {
  const names = Object.keys(COLOR_PRESETS);
  if (colorExtraFilter) return names.find((n) => COLOR_PRESETS[n].extraFilter === colorExtraFilter) || '';
  return names.find((n) => ADJUST_SLIDER_IDS.every((id) => settingNumber(id) === COLOR_PRESETS[n][id])) || '';
}

// The chip's ×: the sliders stay as they are, only the preset's extra filter goes.
export function clearColorExtraFilter() {
  setColorExtraFilter('');
  saveSettings();
  renderColorPreset();
}

// The active preset on its button, and the extra filter as a chip while it acts.
export function renderColorPreset() {
  const active = activeColorPreset();
  for (const b of document.querySelectorAll('#colorPresetBtns button')) b.classList.toggle('active', b.dataset.preset === active);
  const chip = $('cpChip');
  if (!chip) return;
  chip.hidden = !colorExtraFilter;
  const btn = document.querySelector(`#colorPresetBtns button[data-preset="${active}"]`);
  $('cpChipText').textContent = btn ? btn.textContent + ' · ' + colorExtraFilter : colorExtraFilter;
  $('cpChipClear').title = t('cpExtraClear');
  $('cpChipClear').setAttribute('aria-label', t('cpExtraClear'));
}
