// Settings: getSettings reads the record from the controls; saveSettings and loadSettings keep the
// controls in local storage. What each setting is (kind, bounds, default, stored member) and the
// repairs of stored members are the settings table's (core/settings-schema.js).

import { SETTINGS, SETTING_IDS, controlDefault, defaultStored, recordFromValues, restoredValues, settingEntry, storedFromValues } from '../core/settings-schema.js';
import { $ } from './dom.js';
import { checkedRadio, controlChoices, controlValue, putControlValue } from './setting-controls.js';
import { syncPlatformBox } from './platforms.js';
import { lastRunNumbers } from './numbering.js';
import { continuedStart } from '../core/names.js';

export { SETTING_IDS, checkedRadio };

export const SETTINGS_KEY = 'tessiro_settings_v1';

// Saved with the controls though no control holds them, each changed through its setter: the extra
// filter of the last colour preset (color-presets.js) and the two watermark position indices
// (overlays.js); their defaults are the settings table's.
export let colorExtraFilter = settingEntry('colorExtraFilter').dflt;
export let wmPos = settingEntry('wmPos').dflt; // text watermark position index
export let logoPos = settingEntry('logoPos').dflt; // logo watermark position index

export function setColorExtraFilter(value) {
  colorExtraFilter = value;
}

export function setWmPos(i) {
  wmPos = i;
}

export function setLogoPos(i) {
  logoPos = i;
}

const MODULE_VALUES = {
  colorExtraFilter: { get: () => colorExtraFilter, set: (v) => (colorExtraFilter = v) },
  wmPos: { get: () => wmPos, set: (v) => (wmPos = v) },
  logoPos: { get: () => logoPos, set: (v) => (logoPos = v) },
};

// A setting's value now: its control's, or the module value's.
function valueNow(e) {
  const mv = MODULE_VALUES[e.id];
  return mv ? mv.get() : controlValue(e);
}

// A control the page lacks reads as its default in the record.
function recordValue(e) {
  const v = valueNow(e);
  return v === undefined ? controlDefault(e) : v;
}

// With "Continue from last" ticked, `start` is the run's first number: after the last run of the
// same pattern and SKU (ui/numbering.js), so every name planned from the record follows it.
export function getSettings() {
  const rec = recordFromValues(recordValue);
  if (rec.continueNum) rec.start = continuedStart(rec, lastRunNumbers());
  return rec;
}

// Every persisted setting as it stands: the controls, the radio groups and the three values above.
export function settingsRecord() {
  return storedFromValues(valueNow);
}

// The settings of a first start, from the table: what "Reset all" puts back.
export const settingDefaults = defaultStored();

export function saveSettings() {
  const rec = settingsRecord();
  try {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(rec));
  } catch {
    // full or refused: the previous stored settings stay
  }
}

// Restores the controls and the three values without a control, repairing member by member what no longer
// fits. Fires no events and saves nothing.
export function loadSettings() {
  let rec;
  try {
    const text = localStorage.getItem(SETTINGS_KEY);
    if (text === null || text === undefined) return;
    rec = JSON.parse(text);
  } catch {
    return;
  }
  applySettingsRecord(rec);
}

// Sets the controls and the values without a control from a settings record (stored, a default or an earlier
// one kept for Undo), repairing what no longer fits. Fires no events and saves nothing.
export function applySettingsRecord(rec) {
  for (const [e, v] of restoredValues(rec, controlChoices)) {
    const mv = MODULE_VALUES[e.id];
    if (mv) mv.set(v);
    else putControlValue(e, v);
  }
}

// Each slider's value label ("qualityVal" beside "quality"), with the slider's unit; then the
// custom-size row, shown or hidden by the size settings.
export function syncLabels() {
  for (const e of SETTINGS) {
    if (e.kind !== 'range') continue;
    const label = $(e.id + 'Val');
    const control = $(e.id);
    if (label && control) label.textContent = control.value + (e.unit || '');
  }
  syncPlatformBox();
}
