// Settings: getSettings reads the record from the controls; saveSettings and loadSettings keep the
// controls in local storage. The repairs of stored members are pure (core/stored-settings.js).

import { clampNum } from '../core/base.js';
import { COLOR_EXTRA_FILTERS, storedChecked, storedPosition, storedText } from '../core/stored-settings.js';
import { $ } from './dom.js';
import { checkedPlatforms, syncPlatformBox } from '../mainjob/platforms.js';

export const SETTINGS_KEY = 'tessiro_settings_v1';

export const SETTING_IDS = [
  'preset', 'customW', 'customH', 'bgColor', 'bgColor2', 'format', 'quality', 'targetKB',
  'brightness', 'contrast', 'saturation', 'rotate', 'flip', 'wmText', 'wmTile', 'wmSize',
  'wmOpacity', 'wmColor', 'logoScale', 'logoOpacity', 'pattern', 'sku', 'prefix', 'suffix',
  'startNum', 'digits', 'tplStyle', 'tplTag', 'tplTitle', 'tplPoints', 'tplPrice', 'tplOrigPrice',
  'bgRemove', 'bgBlur', 'matteMode', 'matteType', 'matteColor', 'bgTol', 'feather', 'edgeAdjust',
  'subjectScale', 'fxShadow', 'fxReflect', 'fxOutline', 'shadowAngle', 'shadowBlur',
  'shadowOpacity', 'idSize', 'idBg', 'smartCrop', 'badgeStyle', 'badgeText', 'badgePos',
  'detailWidth', 'detailSlice', 'skuSpecs', 'skuMode', 'brushMode', 'brushSize',
  'frameProduct', 'cleanEdges', 'showEffects',
  'platTaobao', 'platPdd', 'platJd', 'platDouyin', 'platXhs', 'platXianyu', 'platCustom',
];
// Saved with the controls though no control holds them, each changed through its setter: the extra
// filter of the last colour preset (color-presets.js) and the two watermark position indices
// (8 = bottom right; overlays.js).
export let colorExtraFilter = '';
export let wmPos = 8; // text watermark position index
export let logoPos = 8; // logo watermark position index

export function setColorExtraFilter(value) {
  colorExtraFilter = value;
}

export function setWmPos(i) {
  wmPos = i;
}

export function setLogoPos(i) {
  logoPos = i;
}

// Restored from the stored settings: only a filter a preset can set is taken.
function restoreColorExtraFilter(value) {
  colorExtraFilter = COLOR_EXTRA_FILTERS.includes(value) ? value : '';
}

// The two positions from a stored settings object; a member that is not a number keeps its value.
function restorePositions(rec) {
  if (typeof rec.wmPos === 'number') wmPos = storedPosition(rec.wmPos);
  if (typeof rec.logoPos === 'number') logoPos = storedPosition(rec.logoPos);
}

const RADIO_GROUPS = [
  ['fit', 'cover'],
  ['bg', 'white'],
  ['matteBatch', 'single'],
];

export function checkedRadio(name, dflt) {
  const el = document.querySelector('input[type="radio"][name="' + name + '"]:checked');
  return el ? el.value : dflt;
}

export function getSettings() {
  const v = (id) => $(id).value;
  const ticked = (id) => $(id).checked;
  const num = (id, lo, hi, d) => clampNum(v(id), lo, hi, d);
  const rot = parseInt(v('rotate'), 10);
  const slice = num('detailSlice', 0, 10000, 1000);
  return {
    preset: v('preset'),
    platforms: checkedPlatforms(),
    customW: v('customW'),
    customH: v('customH'),
    fit: checkedRadio('fit', 'cover'),
    bg: checkedRadio('bg', 'white'),
    bgColor: v('bgColor'),
    format: v('format'),
    quality: num('quality', 10, 100, 88) / 100,
    targetKB: num('targetKB', 0, 102400, 0),
    brightness: num('brightness', -100, 100, 0),
    contrast: num('contrast', -100, 100, 0),
    saturation: num('saturation', -100, 100, 0),
    rotate: Number.isNaN(rot) ? 0 : rot,
    flip: ticked('flip'),
    wmText: v('wmText').trim(),
    wmTile: ticked('wmTile'),
    wmSize: num('wmSize', 12, 120, 36),
    wmOpacity: num('wmOpacity', 5, 100, 45) / 100,
    wmColor: v('wmColor'),
    logoScale: num('logoScale', 5, 80, 22) / 100,
    logoOpacity: num('logoOpacity', 5, 100, 85) / 100,
    pattern: v('pattern') || '{name}',
    sku: v('sku'),
    prefix: v('prefix'),
    suffix: v('suffix'),
    start: v('startNum'),
    digits: v('digits'),
    bgColor2: v('bgColor2'),
    colorExtraFilter,
    tplStyle: v('tplStyle'),
    tplTag: v('tplTag').trim(),
    tplTitle: v('tplTitle').trim(),
    tplPoints: v('tplPoints'),
    tplPrice: v('tplPrice').trim(),
    tplOrigPrice: v('tplOrigPrice').trim(),
    bgRemove: ticked('bgRemove'),
    bgBlur: ticked('bgBlur'),
    matteMode: v('matteMode'),
    matteType: v('matteType'),
    matteColor: v('matteColor'),
    matteBatch: checkedRadio('matteBatch', 'single'),
    bgTol: num('bgTol', 5, 150, 40),
    feather: num('feather', 1, 80, 30),
    edgeAdjust: num('edgeAdjust', -5, 5, 0),
    subjectScale: num('subjectScale', 40, 100, 92) / 100,
    frameProduct: ticked('frameProduct'),
    cleanEdges: ticked('cleanEdges'),
    fxShadow: ticked('fxShadow'),
    fxReflect: ticked('fxReflect'),
    fxOutline: num('fxOutline', 0, 20, 0),
    shadowAngle: num('shadowAngle', 0, 360, 45),
    shadowBlur: num('shadowBlur', 0, 60, 18),
    shadowOpacity: num('shadowOpacity', 5, 90, 35) / 100,
    smartCrop: ticked('smartCrop'),
    badgeStyle: v('badgeStyle'),
    badgeText: v('badgeText').trim(),
    badgePos: v('badgePos'),
    detailWidth: num('detailWidth', 100, 2000, 750),
    detailSlice: slice > 0 && slice < 50 ? 50 : slice,
  };
}

function isCheckboxEl(el) {
  return el.type === 'checkbox';
}

// Every persisted setting as it stands: the controls, the radio groups and the three values above.
export function settingsRecord() {
  const rec = { wmPos, logoPos };
  for (const id of SETTING_IDS) {
    const el = $(id);
    if (!el) continue;
    rec[id] = isCheckboxEl(el) ? el.checked : el.value;
  }
  for (const [name, dflt] of RADIO_GROUPS) rec[name] = checkedRadio(name, dflt);
  rec.colorExtraFilter = colorExtraFilter;
  return rec;
}

export let settingDefaults = null; // the settings as the page starts, before the stored ones: "Reset all"

export function captureSettingDefaults() {
  settingDefaults = settingsRecord();
}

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
  if (!rec || typeof rec !== 'object' || Array.isArray(rec)) return;
  const has = (k) => Object.prototype.hasOwnProperty.call(rec, k);
  for (const id of SETTING_IDS) {
    const el = $(id);
    if (!has(id) || !el) continue;
    const v = rec[id];
    if (isCheckboxEl(el)) {
      el.checked = storedChecked(v);
      continue;
    }
    const text = storedText(v);
    if (text === null) continue;
    el.value = text;
    if (el.tagName === 'SELECT' && !Array.from(el.options).some((o) => o.value === text)) el.selectedIndex = 0;
  }
  for (const [name] of RADIO_GROUPS) {
    if (!has(name) || rec[name] === '' || rec[name] === null) continue;
    const want = storedText(rec[name]);
    if (want === null) continue;
    const radio = Array.from(document.querySelectorAll('input[type="radio"][name="' + name + '"]')).find(
      (r) => r.value === want,
    );
    if (radio) radio.checked = true;
  }
  restoreColorExtraFilter(rec.colorExtraFilter);
  restorePositions(rec);
}

// Value labels: [label id, control id, unit]. null marks where the custom-size row is shown or hidden.
const VALUE_LABELS = [
  ['qualityVal', 'quality', ''],
  ['brightnessVal', 'brightness', ''],
  ['contrastVal', 'contrast', ''],
  ['saturationVal', 'saturation', ''],
  ['wmSizeVal', 'wmSize', ''],
  ['wmOpacityVal', 'wmOpacity', '%'],
  ['logoScaleVal', 'logoScale', '%'],
  ['logoOpacityVal', 'logoOpacity', '%'],
  null,
  ['bgTolVal', 'bgTol', ''],
  ['featherVal', 'feather', ''],
  ['edgeAdjustVal', 'edgeAdjust', ''],
  ['subjectScaleVal', 'subjectScale', '%'],
  ['fxOutlineVal', 'fxOutline', ''],
  ['shadowAngleVal', 'shadowAngle', '°'],
  ['shadowBlurVal', 'shadowBlur', ''],
  ['shadowOpacityVal', 'shadowOpacity', '%'],
  ['brushSizeVal', 'brushSize', ''],
];

export function syncLabels() {
  for (const entry of VALUE_LABELS) {
    if (!entry) {
      syncPlatformBox();
      continue;
    }
    const [labelId, controlId, unit] = entry;
    const label = $(labelId);
    const control = $(controlId);
    if (label && control) label.textContent = control.value + unit;
  }
}
