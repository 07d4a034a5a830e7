// The controls that hold settings, reached by setting id: settingValue, settingNumber, setSetting,
// checkedRadio, and applyControlDefaults, which gives the controls their limits and defaults from
// the settings table (core/settings-schema.js) before anything is restored.

import { clampNum } from '../core/base.js';
import { controlDefault, hasControl, settingEntry, SETTINGS } from '../core/settings-schema.js';
import { $ } from './dom.js';

function radiosOf(name) {
  return Array.from(document.querySelectorAll('input[type="radio"][name="' + name + '"]'));
}

export function checkedRadio(name, dflt) {
  const el = document.querySelector('input[type="radio"][name="' + name + '"]:checked');
  return el ? el.value : dflt;
}

// The values the page offers for a select or a radio group, null when it has no such control.
export function controlChoices(id) {
  const e = settingEntry(id);
  if (e.kind === 'radio') {
    const radios = radiosOf(id);
    return radios.length ? radios.map((r) => r.value) : null;
  }
  if (e.kind !== 'select') return null;
  const el = $(id);
  return el ? Array.from(el.options).map((o) => o.value) : null;
}

// The control's value as it stands: text, true/false for a checkbox, the checked value of a radio
// group (its default when none is checked); undefined when the page has no such control.
export function controlValue(e) {
  if (e.kind === 'radio') return radiosOf(e.id).length ? checkedRadio(e.id, e.dflt) : undefined;
  const el = $(e.id);
  if (!el) return undefined;
  return e.kind === 'checkbox' ? el.checked : el.value;
}

// A setting's control value; its default when the page lacks the control.
export function settingValue(id) {
  const e = settingEntry(id);
  const v = controlValue(e);
  return v === undefined ? controlDefault(e) : v;
}

// A number field's or slider's value limited to its bounds, the default when empty or no number.
export function settingNumber(id) {
  const e = settingEntry(id);
  return clampNum(settingValue(id), e.min, e.max, e.dflt);
}

// Puts a value into a setting's control without events. A select given a value it does not offer
// shows its default. Returns the element whose events tell of the change, or null.
export function putControlValue(e, v) {
  if (e.kind === 'radio') {
    const r = radiosOf(e.id).find((x) => x.value === v);
    if (r) r.checked = true;
    return r || null;
  }
  const el = $(e.id);
  if (!el) return null;
  if (e.kind === 'checkbox') {
    el.checked = v === true;
    return el;
  }
  el.value = v;
  if (e.kind === 'select' && !Array.from(el.options).some((o) => o.value === v)) el.value = e.dflt;
  return el;
}

// Changes a setting as the user would: the control takes the value, then fires input and change,
// so everything the page hangs on the control (saving, labels, previews) follows. Nothing fires
// when the value stands already.
export function setSetting(id, v) {
  const e = settingEntry(id);
  if (!hasControl(e)) throw new Error('no control holds ' + id);
  const want = e.kind === 'checkbox' ? v === true : String(v);
  if (controlValue(e) === want) return;
  const el = putControlValue(e, want);
  if (!el) return;
  for (const type of ['input', 'change']) el.dispatchEvent(new Event(type, { bubbles: true }));
}

// The limits and first-start values of every setting's control, from the table: min and max
// attributes, the value attribute, the default option, the default-checked box or radio button.
export function applyControlDefaults() {
  for (const e of SETTINGS) {
    if (!hasControl(e)) continue;
    const dflt = controlDefault(e);
    if (e.kind === 'radio') {
      for (const r of radiosOf(e.id)) r.defaultChecked = r.checked = r.value === dflt;
      continue;
    }
    const el = $(e.id);
    if (!el) continue;
    if (e.kind === 'checkbox') {
      el.defaultChecked = el.checked = dflt;
    } else if (e.kind === 'select') {
      for (const o of el.options) o.defaultSelected = o.value === dflt;
      el.value = dflt;
    } else {
      // The limits first: a slider's value is kept inside the limits it has when it is set.
      if (e.min !== undefined) el.min = String(e.min);
      if (e.max !== undefined) el.max = String(e.max);
      el.defaultValue = dflt;
      el.value = dflt;
    }
  }
}
