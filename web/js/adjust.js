// Colour adjustments: the colour presets, the extra filter they set, and the reset of the sliders.
// adjustmentFilter (core/draw.js) turns the settings record's values into the canvas filter.

let colorExtraFilter = ''; // extra canvas filter of the last colour preset; saved with the settings

// One click sets the three sliders and the extra filter; buttons carry the key in data-preset.
const COLOR_PRESETS = {
  fresh: { brightness: 10, contrast: -8, saturation: 18, extraFilter: '' },
  warm: { brightness: 6, contrast: 4, saturation: 22, extraFilter: 'sepia(35%)' },
  gray: { brightness: 2, contrast: 12, saturation: -45, extraFilter: '' },
  food: { brightness: 8, contrast: 10, saturation: 35, extraFilter: 'sepia(15%)' },
  cloth: { brightness: 12, contrast: 6, saturation: 8, extraFilter: '' },
};

const ADJUST_SLIDER_IDS = ['brightness', 'contrast', 'saturation'];

// Restored from the stored settings: only a filter a preset can set is taken.
function restoreColorExtraFilter(value) {
  colorExtraFilter = COLOR_EXTRA_FILTERS.includes(value) ? value : '';
}

function applyColorPreset(name) {
  if (!Object.prototype.hasOwnProperty.call(COLOR_PRESETS, name)) return;
  const p = COLOR_PRESETS[name];
  $('brightness').value = String(p.brightness);
  $('contrast').value = String(p.contrast);
  $('saturation').value = String(p.saturation);
  colorExtraFilter = p.extraFilter;
  syncLabels();
  saveSettings();
  toast(t('cpApplied'));
}

function resetAdjustments() {
  for (const id of ADJUST_SLIDER_IDS) $(id).value = '0';
  $('rotate').value = '0';
  $('flip').checked = false;
  colorExtraFilter = '';
  syncLabels();
  saveSettings();
}
