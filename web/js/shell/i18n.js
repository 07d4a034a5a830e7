// The page language: lang, t, detectLang, applyLang, switchLang, syncLabels.
// The lookup and the choice of the start language are pure (core/i18n.js); this file adds the page.

let lang = 'zh'; // current language code; set at start and then only by the language selector
const LANG_KEY = 'tessiro_lang';

// Text of `key` in the current language (see lookupText for the fallbacks and placeholders).
function t(key, vars) {
  return tIn(lang, key, vars);
}

// Text of `key` in the language `code`, for drawing done under a language taken earlier. A counted
// message takes the plural form its count needs in that language (plurals.js).
function tIn(code, key, vars) {
  const form = PLURALS[code] ? pluralText(PLURALS[code][key], htmlLangOf(code), vars) : null;
  return lookupText(form ? { [code]: { [key]: form } } : I18N, code, key, vars);
}

// The document language tag of a page language code.
function htmlLangOf(code) {
  const info = LANGS.find((l) => l.code === code);
  return info ? info.htmlLang : 'zh-CN';
}

function detectLang() {
  let stored = null;
  try {
    stored = localStorage.getItem(LANG_KEY);
  } catch {
    // storage refused: fall through to the browser's language
  }
  let tag = '';
  try {
    tag = navigator.language || (navigator.languages && navigator.languages[0]) || '';
  } catch {
    tag = '';
  }
  return chooseLang(stored, tag, LANGS.map((l) => l.code));
}

function fillLangOptions() {
  const sel = $('langSel');
  if (sel.options.length) return;
  for (const l of LANGS) {
    const o = document.createElement('option');
    o.value = l.code;
    o.textContent = l.label;
    sel.appendChild(o);
  }
}

function applyLang() {
  document.documentElement.lang = htmlLangOf(lang);
  for (const el of document.querySelectorAll('[data-i18n]')) {
    // A running batch keeps its busy label on the process button.
    if (processing && el.id === 'processBtn') continue;
    el.textContent = t(el.dataset.i18n);
  }
  for (const el of document.querySelectorAll('[data-i18n-ph]')) el.placeholder = t(el.dataset.i18nPh);
  $('langSel').value = lang;
  if (!processing) $('processBtn').textContent = t('process');
  renderThumbs();
  renderResults();
  renderProgress();
  renderDupInfo();
  syncLabels();
  renderTemplatePreview();
  scheduleMattePreview();
}

function switchLang(code) {
  lang = code;
  try {
    localStorage.setItem(LANG_KEY, code);
  } catch {
    // not remembered; the page still switches
  }
  applyLang();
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

function syncLabels() {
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

// Start-up: the language to begin with.
function startLang() {
  lang = detectLang();
}
