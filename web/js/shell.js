// Page shell: shared state, $, toast, t, detectLang, applyLang, syncLabels, settings, init.

// Shared module-level state. Each value is changed only by the code that owns it.
let lang = 'zh'; // current language code
let toastTimer = null; // pending hide of the toast
let images = []; // the image library, in import order
let nextId = 1; // next image id; never reset
let logoImg = null; // loaded logo picture (memory only)
let logoName = '';
let wmPos = 8; // text watermark position index (8 = bottom right)
let logoPos = 8; // logo watermark position index
let results = []; // result records of the last batch
let processing = false; // a batch is running: the one guard against overlapping batches
const SETTINGS_KEY = 'tessiro_settings_v1';
const LANG_KEY = 'tessiro_lang';
let colorExtraFilter = ''; // extra canvas filter of the last colour preset
let sceneImg = null; // loaded scene backdrop picture (memory only)
let sceneName = '';
let pickedColor = null; // picked background colour of the cutout
let maskEdit = null; // brush edits of the cutout mask
let dupGroups = []; // groups of the last duplicate check

function $(id) {
  return document.getElementById(id);
}

// One message at a time: a new one replaces the shown one and restarts the period.
function toast(msg) {
  const el = $('toast');
  el.textContent = String(msg);
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    el.hidden = true;
    toastTimer = null;
  }, 3200);
}

// ---- language ----

// Text of `key` in the current language, else the zh text, else the key itself. Placeholders are
// replaced literally, one name after another in the record's order (callers put file names last,
// so a brace inside a file name is never taken for a placeholder of a later name).
function t(key, vars) {
  const own = I18N[lang] && I18N[lang][key];
  const zh = I18N.zh && I18N.zh[key];
  let s = own ? own : zh ? zh : key;
  if (vars) {
    for (const name of Object.keys(vars)) s = s.split('{' + name + '}').join(String(vars[name]));
  }
  return s;
}

// Browser tags by prefix, first match wins; the order matters ("zh-tw" before "zh").
const LANG_PREFIXES = [
  [['zh-tw', 'zh-hk', 'zh-mo', 'zh-hant'], 'zhTW'],
  [['zh'], 'zh'],
  [['vi'], 'vi'],
  [['ms'], 'ms'],
  [['id', 'in'], 'id'],
  [['fr'], 'fr'],
  [['ja'], 'ja'],
  [['ru'], 'ru'],
  [['es'], 'es'],
  [['en'], 'en'],
];

function detectLang() {
  try {
    const stored = localStorage.getItem(LANG_KEY);
    if (stored && LANGS.some((l) => l.code === stored)) return stored;
  } catch {
    // storage refused: fall through to the browser's language
  }
  let tag = '';
  try {
    tag = navigator.language || (navigator.languages && navigator.languages[0]) || '';
  } catch {
    tag = '';
  }
  tag = String(tag || 'zh').toLowerCase();
  for (const [prefixes, code] of LANG_PREFIXES) {
    if (prefixes.some((p) => tag.startsWith(p))) return code;
  }
  return 'zh';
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
  const info = LANGS.find((l) => l.code === lang);
  document.documentElement.lang = info ? info.htmlLang : 'zh-CN';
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
      $('customSizeRow').style.display = $('preset').value === 'custom' ? 'flex' : 'none';
      continue;
    }
    const [labelId, controlId, unit] = entry;
    const label = $(labelId);
    const control = $(controlId);
    if (label && control) label.textContent = control.value + unit;
  }
}

// ---- settings ----

const SETTING_IDS = [
  'preset', 'customW', 'customH', 'bgColor', 'bgColor2', 'format', 'quality', 'targetKB',
  'brightness', 'contrast', 'saturation', 'rotate', 'flip', 'wmText', 'wmTile', 'wmSize',
  'wmOpacity', 'wmColor', 'logoScale', 'logoOpacity', 'pattern', 'sku', 'prefix', 'suffix',
  'startNum', 'digits', 'tplStyle', 'tplTag', 'tplTitle', 'tplPoints', 'tplPrice', 'tplOrigPrice',
  'bgRemove', 'bgBlur', 'matteMode', 'matteType', 'matteColor', 'bgTol', 'feather', 'edgeAdjust',
  'subjectScale', 'fxShadow', 'fxReflect', 'fxOutline', 'shadowAngle', 'shadowBlur',
  'shadowOpacity', 'idSize', 'idBg', 'smartCrop', 'badgeStyle', 'badgeText', 'badgePos',
  'detailWidth', 'detailSlice', 'skuSpecs', 'brushMode', 'brushSize',
];
const RADIO_GROUPS = [
  ['fit', 'cover'],
  ['bg', 'white'],
  ['matteBatch', 'single'],
];
const COLOR_EXTRA_FILTERS = ['', 'sepia(35%)', 'sepia(15%)'];

function checkedRadio(name, dflt) {
  const el = document.querySelector('input[type="radio"][name="' + name + '"]:checked');
  return el ? el.value : dflt;
}

function getSettings() {
  const v = (id) => $(id).value;
  const ticked = (id) => $(id).checked;
  const num = (id, lo, hi, d) => clampNum(v(id), lo, hi, d);
  const rot = parseInt(v('rotate'), 10);
  const slice = num('detailSlice', 0, 10000, 1000);
  return {
    preset: v('preset'),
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

function saveSettings() {
  const rec = { wmPos, logoPos };
  for (const id of SETTING_IDS) {
    const el = $(id);
    if (!el) continue;
    rec[id] = isCheckboxEl(el) ? el.checked : el.value;
  }
  for (const [name, dflt] of RADIO_GROUPS) rec[name] = checkedRadio(name, dflt);
  rec.colorExtraFilter = colorExtraFilter;
  try {
    localStorage.setItem(SETTINGS_KEY, JSON.stringify(rec));
  } catch {
    // full or refused: the previous stored settings stay
  }
}

// A stored member as the text a control takes: null and absent are empty text. JSON can hold an
// object whose own toString is not a function, which String() refuses; such a member gives null
// and is skipped, so its control keeps its default instead of the whole start-up stopping here.
function storedText(v) {
  if (v === null || v === undefined) return '';
  try {
    return String(v);
  } catch {
    return null;
  }
}

// Restores the controls and the three module values, repairing member by member what no longer
// fits. Fires no events and saves nothing.
function loadSettings() {
  let rec;
  try {
    const text = localStorage.getItem(SETTINGS_KEY);
    if (text === null || text === undefined) return;
    rec = JSON.parse(text);
  } catch {
    return;
  }
  if (!rec || typeof rec !== 'object' || Array.isArray(rec)) return;
  const has = (k) => Object.prototype.hasOwnProperty.call(rec, k);
  for (const id of SETTING_IDS) {
    const el = $(id);
    if (!has(id) || !el) continue;
    const v = rec[id];
    if (isCheckboxEl(el)) {
      el.checked = !(v === false || v === 0 || v === '' || v === null);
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
  colorExtraFilter = COLOR_EXTRA_FILTERS.includes(rec.colorExtraFilter) ? rec.colorExtraFilter : '';
  if (typeof rec.wmPos === 'number') wmPos = round(clampNum(rec.wmPos, 0, 8, 8));
  if (typeof rec.logoPos === 'number') logoPos = round(clampNum(rec.logoPos, 0, 8, 8));
}

// ---- start-up ----

// Empties a file picker after taking its files, so choosing the same file again fires again.
function takePickerFiles(input) {
  const files = Array.from(input.files || []);
  input.value = '';
  return files;
}

function wireEvents(id, types, handler) {
  const el = $(id);
  if (!el) return;
  for (const type of types.split(' ')) el.addEventListener(type, handler);
}

function transferFiles(transfer) {
  if (!transfer) return [];
  const files = Array.from(transfer.files || []);
  if (files.length) return files;
  // Some sources only list the picture among the items.
  return Array.from(transfer.items || [])
    .filter((it) => it.kind === 'file')
    .map((it) => it.getAsFile())
    .filter(Boolean);
}

const TEMPLATE_PREVIEW_IDS = ['tplStyle', 'tplTag', 'tplTitle', 'tplPoints', 'tplPrice', 'tplOrigPrice', 'badgeStyle', 'badgeText', 'badgePos', 'bgRemove'];
const MATTE_PREVIEW_IDS = ['bgRemove', 'bgBlur', 'matteMode', 'matteType', 'matteColor', 'bgTol', 'feather', 'edgeAdjust'];

// Every control, in the order in which its listeners must run.
function wireControls() {
  wireEvents('drop', 'click', () => $('fileInput').click());
  wireEvents('drop', 'keydown', (e) => {
    if (e.key === 'Enter' || e.key === ' ') {
      e.preventDefault();
      $('fileInput').click();
    }
  });
  wireEvents('fileInput', 'change', (e) => addFiles(takePickerFiles(e.target)));

  // The whole document is the drop target, so a drop anywhere imports and never opens the file.
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (e) => {
      e.preventDefault();
      $('drop').classList.add('over');
    });
  }
  for (const type of ['dragleave', 'drop']) {
    document.addEventListener(type, (e) => {
      e.preventDefault();
      $('drop').classList.remove('over');
    });
  }
  document.addEventListener('drop', (e) => {
    const files = transferFiles(e.dataTransfer);
    if (files.length) addFiles(files);
  });
  // Only files are taken from the clipboard; pasted text still reaches the focused field.
  document.addEventListener('paste', (e) => {
    const files = transferFiles(e.clipboardData);
    if (files.length) addFiles(files);
  });

  wireEvents('sampleBtn', 'click', () => addSampleImages());
  wireEvents('selAllBtn', 'click', () => {
    for (const im of images) im.checked = true;
    renderThumbs();
  });
  wireEvents('selNoneBtn', 'click', () => {
    for (const im of images) im.checked = false;
    renderThumbs();
  });
  wireEvents('clearBtn', 'click', () => clearLibrary());
  wireEvents('resetAdjustBtn', 'click', () => resetAdjustments());
  wireEvents('processBtn', 'click', () => processAll());
  wireEvents('zipBtn', 'click', () => downloadZip());
  wireEvents('logoBtn', 'click', () => $('logoInput').click());
  wireEvents('logoInput', 'change', (e) => {
    const file = takePickerFiles(e.target)[0];
    if (file) loadLogo(file);
  });
  wireEvents('logoRemoveBtn', 'click', () => removeLogo());

  for (const id of SETTING_IDS) {
    wireEvents(id, 'input change', () => {
      syncLabels();
      saveSettings();
      renderRenamePreview();
    });
  }
  for (const r of document.querySelectorAll('input[type="radio"][name="fit"], input[type="radio"][name="bg"]')) {
    r.addEventListener('change', () => saveSettings());
  }

  wireEvents('tplBtn', 'click', () => applyTemplate());
  wireEvents('detailBtn', 'click', () => applyDetailStitch());
  wireEvents('nineBtn', 'click', () => applyNineGrid());
  wireEvents('dupBtn', 'click', () => checkDuplicates());
  wireEvents('dupUncheckBtn', 'click', () => uncheckDuplicates());
  wireEvents('skuBtn', 'click', () => applySkuSpecs());
  wireEvents('idApplyBtn', 'click', () => applyIdPreset());
  wireEvents('idSheetBtn', 'click', () => applyIdSheet());
  for (const b of document.querySelectorAll('#colorPresetBtns button')) {
    b.addEventListener('click', () => applyColorPreset(b.dataset.preset));
  }
  wireEvents('sceneBtn', 'click', () => $('sceneInput').click());
  wireEvents('sceneInput', 'change', (e) => {
    const file = takePickerFiles(e.target)[0];
    if (file) loadScene(file);
  });
  for (const r of document.querySelectorAll('input[type="radio"][name="matteBatch"]')) {
    r.addEventListener('change', () => {
      saveSettings();
      scheduleMattePreview();
    });
  }
  for (const id of TEMPLATE_PREVIEW_IDS) wireEvents(id, 'input change', () => renderTemplatePreview());
  for (const id of MATTE_PREVIEW_IDS) wireEvents(id, 'input change', () => scheduleMattePreview());
  wireEvents('mattePreviewBtn', 'click', () => renderMattePreview());
  wireEvents('pickedClearBtn', 'click', () => {
    pickedColor = null;
    $('pickedInfo').textContent = '';
    $('pickedClearBtn').hidden = true;
    scheduleMattePreview();
  });
  wireEvents('brushClearBtn', 'click', () => {
    maskEdit = null;
    scheduleMattePreview();
  });

  let painting = false;
  const canvas = $('mattePreviewCanvas');
  canvas.addEventListener('pointerdown', (e) => {
    painting = true;
    try {
      canvas.setPointerCapture(e.pointerId);
    } catch {
      // a synthetic pointer cannot be captured; painting works without it
    }
    paintBrush(e);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (painting && $('brushMode').value !== 'pick') paintBrush(e);
  });
  canvas.addEventListener('pointerup', () => {
    painting = false;
  });
}

// A browser that cannot encode WebP hands back PNG under a WebP request; offering it would give
// files named .webp that hold another format.
function probeWebp() {
  try {
    const c = document.createElement('canvas');
    c.width = 2;
    c.height = 2;
    if (String(c.toDataURL('image/webp')).startsWith('data:image/webp')) return;
    const fmt = $('format');
    const opt = fmt.querySelector('option[value="webp"]');
    if (opt) opt.disabled = true;
    if (fmt.value === 'webp') {
      fmt.value = 'jpg';
      saveSettings();
    }
  } catch {
    // a failing probe leaves the options as they are
  }
}

function isLocalService(loc) {
  return (loc.protocol === 'http:' || loc.protocol === 'https:') && (loc.hostname === '127.0.0.1' || loc.hostname === 'localhost');
}

function quitApp() {
  try {
    fetch('/api/exit', { method: 'POST' }).catch(() => {});
  } catch {
    // the farewell shows whether or not the request went out
  }
  const bye = $('bye');
  bye.textContent = t('bye');
  bye.hidden = false;
}

function setupExit() {
  if (!isLocalService(window.location)) return;
  const btn = $('exitBtn');
  btn.hidden = false;
  btn.addEventListener('click', quitApp);
}

function init() {
  lang = detectLang();
  fillLangOptions();
  loadSettings();
  refreshPosGrids();
  applyLang();
  wireControls();
  renderTemplatePreview();
  scheduleMattePreview();
  probeWebp();
  wireEvents('langSel', 'change', () => switchLang($('langSel').value));
  setupExit();
}

document.addEventListener('DOMContentLoaded', init);
