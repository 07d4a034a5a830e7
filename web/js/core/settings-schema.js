// The settings, each declared once: SETTINGS lists every user setting with its control kind, bounds,
// default, stored member and owner. The settings record (recordFromValues), the stored object
// (storedFromValues, defaultStored), the repairs of a stored object (restoredValues) and the
// controls' limits and defaults (ui/setting-controls.js) are all read from this table.
//
// An entry:
//   id      the control's id, the radio group's name, or the module value's name
//   kind    'select' | 'number' | 'range' | 'checkbox' | 'color' | 'text' | 'textarea' | 'radio'
//           (controls), 'position' | 'choice' (module values without a control)
//   min/max bounds of number fields, sliders and positions (a slider moves in whole steps)
//   unit    what a slider's value label shows after the value ('%', '°')
//   dflt    the first-start value: a number for numbers, true/false for checkboxes, text otherwise
//   stored  the member of the stored object, or null when the setting is not kept
//   field   the member of the settings record, or null when its owner reads it directly
//   read    how the record takes the control's value (one of READ below)
//   owner   the module that uses it
//
// The table's order is the order of the stored object's members; stored records of earlier
// versions keep loading because members are matched by name and a missing one keeps its default.

import { clampNum, round } from './base.js';
import { CUTOUT_MODE_DEFAULT } from './cutout-modes.js';

// The extra filters a colour preset can set; a stored one outside the list restores as none.
export const COLOR_EXTRA_FILTERS = ['', 'sepia(35%)', 'sepia(15%)'];

// The record's readers: the control's value (text, or true/false for a checkbox) to a field.
export const READ = {
  text: (v) => v,
  trimmed: (v) => v.trim(),
  clamped: (v, e) => clampNum(v, e.min, e.max, e.dflt),
  percent: (v, e) => clampNum(v, e.min, e.max, e.dflt) / 100,
  // "90" → 90, base 10; what does not read as a whole number is no turn.
  whole: (v) => {
    const n = parseInt(v, 10);
    return Number.isNaN(n) ? 0 : n;
  },
  checked: (v) => v === true,
  // An emptied pattern names the file as it came; a pattern of spaces stays as typed.
  pattern: (v) => v || '{name}',
  // A strip shorter than 50 pixels is no use, so a slice height above 0 and below 50 gives 50.
  slice: (v, e) => {
    const h = clampNum(v, e.min, e.max, e.dflt);
    return h > 0 && h < 50 ? 50 : h;
  },
};

const PIPELINE = 'mainjob/pipeline';
const ENCODER = 'mainjob/encoder';
const OVERLAYS = 'mainjob/overlays';
const PLATFORMS = 'mainjob/platforms';
const NAMES = 'core/names';
const TEMPLATES = 'tools/templates';
const CUTOUT = 'cutout/cutout';
const PREVIEW = 'cutout/matte-preview';
const ID_PHOTO = 'tools/idphoto';
const BATCH_TOOLS = 'tools/batch-tools';

// Shorthands for the table: a control kind with its bounds and default, then what differs.
const sel = (id, dflt, owner, more) => ({ id, kind: 'select', dflt, owner, read: READ.text, ...more });
const num = (id, min, max, dflt, owner, more) => ({ id, kind: 'number', min, max, dflt, owner, read: READ.clamped, ...more });
const slider = (id, min, max, dflt, owner, more) => ({ id, kind: 'range', min, max, dflt, owner, read: READ.clamped, ...more });
const pct = (id, min, max, dflt, owner, more) => slider(id, min, max, dflt, owner, { read: READ.percent, ...more });
const check = (id, dflt, owner, more) => ({ id, kind: 'checkbox', dflt, owner, read: READ.checked, ...more });
const colour = (id, dflt, owner) => ({ id, kind: 'color', dflt, owner, read: READ.text });
const text = (id, owner, more) => ({ id, kind: 'text', dflt: '', owner, read: READ.text, ...more });
const trimmed = (id, owner) => text(id, owner, { read: READ.trimmed });
const area = (id, owner, more) => ({ id, kind: 'textarea', dflt: '', owner, read: READ.text, ...more });
const radio = (id, dflt, owner) => ({ id, kind: 'radio', dflt, owner, read: READ.text });
const position = (id, dflt) => ({ id, kind: 'position', min: 0, max: 8, dflt, owner: OVERLAYS, field: null });
// The value label shows a per cent sign (quality shows the bare number).
const PER_CENT = { unit: '%' };
// Read directly by their owners, not part of the record.
const own = { field: null };
// Not kept: the several-platforms switch starts off with every page.
const unkept = { field: null, stored: null };

const TABLE = [
  // The text watermark and the logo start in opposite corners and the badge in a third, so a new
  // user's overlays never cover each other; positions stored by earlier settings are kept.
  position('wmPos', 8), // text watermark position index, 8 = bottom right
  position('logoPos', 0), // logo watermark position index, 0 = top left
  sel('preset', 'taobao', PIPELINE),
  // The size fields keep their text; the geometry limits and rounds it.
  num('customW', 1, 10000, 800, PIPELINE, { read: READ.text }),
  num('customH', 1, 10000, 800, PIPELINE, { read: READ.text }),
  colour('bgColor', '#ffffff', PIPELINE),
  colour('bgColor2', '#dbeafe', PIPELINE),
  sel('format', 'jpg', ENCODER),
  pct('quality', 10, 100, 88, ENCODER),
  num('targetKB', 0, 102400, 0, ENCODER), // 0: no size ceiling
  slider('brightness', -100, 100, 0, PIPELINE),
  slider('contrast', -100, 100, 0, PIPELINE),
  slider('saturation', -100, 100, 0, PIPELINE),
  sel('rotate', '0', PIPELINE, { read: READ.whole }),
  check('flip', false, PIPELINE),
  trimmed('wmText', OVERLAYS),
  check('wmTile', false, OVERLAYS),
  slider('wmSize', 12, 120, 36, OVERLAYS),
  pct('wmOpacity', 5, 100, 45, OVERLAYS, PER_CENT),
  colour('wmColor', '#ffffff', OVERLAYS),
  pct('logoScale', 5, 80, 22, OVERLAYS, PER_CENT),
  pct('logoOpacity', 5, 100, 85, OVERLAYS, PER_CENT),
  text('pattern', NAMES, { dflt: '{sku}_{n}', read: READ.pattern }),
  text('sku', NAMES),
  text('prefix', NAMES),
  text('suffix', NAMES),
  // The planner limits and rounds the numbering itself.
  num('startNum', 0, 999999, 1, NAMES, { field: 'start', read: READ.text }),
  num('digits', 1, 8, 2, NAMES, { read: READ.text }),
  sel('tplStyle', 'orange', TEMPLATES),
  trimmed('tplTag', TEMPLATES),
  trimmed('tplTitle', TEMPLATES),
  area('tplPoints', TEMPLATES),
  trimmed('tplPrice', TEMPLATES),
  trimmed('tplOrigPrice', TEMPLATES),
  check('bgRemove', false, CUTOUT),
  check('bgBlur', false, CUTOUT),
  sel('matteMode', CUTOUT_MODE_DEFAULT, CUTOUT),
  sel('matteType', 'white', CUTOUT),
  colour('matteColor', '#f5f0e6', CUTOUT),
  slider('bgTol', 5, 150, 40, CUTOUT),
  slider('feather', 1, 80, 30, CUTOUT),
  slider('edgeAdjust', -5, 5, 0, CUTOUT),
  pct('subjectScale', 40, 100, 92, CUTOUT, PER_CENT),
  check('fxShadow', false, CUTOUT),
  check('fxReflect', false, CUTOUT),
  slider('fxOutline', 0, 20, 0, CUTOUT),
  slider('shadowAngle', 0, 360, 45, CUTOUT, { unit: '°' }),
  slider('shadowBlur', 0, 60, 18, CUTOUT),
  pct('shadowOpacity', 5, 90, 35, CUTOUT, PER_CENT),
  sel('idSize', 'one', ID_PHOTO, own),
  sel('idBg', 'white', ID_PHOTO, own),
  check('smartCrop', false, PIPELINE),
  sel('badgeStyle', 'none', OVERLAYS),
  trimmed('badgeText', OVERLAYS),
  sel('badgePos', 'tr', OVERLAYS),
  num('detailWidth', 100, 2000, 750, BATCH_TOOLS),
  num('detailSlice', 0, 10000, 1000, BATCH_TOOLS, { read: READ.slice }), // 0: no slicing
  area('skuSpecs', BATCH_TOOLS, own),
  sel('skuMode', 'pair', BATCH_TOOLS, own), // pair: photo n with spec n; cross: every photo × every spec
  sel('brushMode', 'pick', PREVIEW, own),
  slider('brushSize', 4, 80, 24, PREVIEW, own),
  check('frameProduct', true, CUTOUT),
  check('cleanEdges', true, CUTOUT),
  check('showEffects', true, PREVIEW, own),
  check('platTaobao', true, PLATFORMS, own),
  check('platPdd', true, PLATFORMS, own),
  check('platJd', false, PLATFORMS, own),
  check('platDouyin', false, PLATFORMS, own),
  check('platXhs', false, PLATFORMS, own),
  check('platXianyu', false, PLATFORMS, own),
  check('platCustom', false, PLATFORMS, own),
  radio('fit', 'cover', PIPELINE),
  radio('bg', 'white', PIPELINE),
  radio('matteBatch', 'single', CUTOUT),
  // Set only by a colour preset, cleared with the adjustments.
  { id: 'colorExtraFilter', kind: 'choice', choices: COLOR_EXTRA_FILTERS, dflt: '', owner: 'mainjob/color-presets', read: READ.text },
  check('multiPlatform', false, PLATFORMS, unkept),
];

// Every entry complete: the stored member and the record field are the id unless the entry says.
export const SETTINGS = TABLE.map((e) => Object.freeze({ stored: e.id, field: e.id, ...e }));

const BY_ID = new Map(SETTINGS.map((e) => [e.id, e]));

// The entry of a setting; throws on an id the table does not hold, so a misspelt id fails at once.
export function settingEntry(id) {
  const e = BY_ID.get(id);
  if (!e) throw new Error('no such setting: ' + id);
  return e;
}

// A value limited to a numeric setting's bounds, its default when empty or no number: the rule
// every later stage applies again to a record it was handed.
export function clampSetting(id, v) {
  const e = settingEntry(id);
  return clampNum(v, e.min, e.max, e.dflt);
}

const VALUE_KINDS = ['position', 'choice'];

// The kinds held by a control of the page, and the controls' ids.
export function hasControl(e) {
  return !VALUE_KINDS.includes(e.kind);
}

// The ids of the kept controls other than the radio groups, in stored order: each is wired to
// save on input and change.
export const SETTING_IDS = SETTINGS.filter((e) => e.stored && hasControl(e) && e.kind !== 'radio').map((e) => e.id);

export const RADIO_GROUPS = SETTINGS.filter((e) => e.kind === 'radio').map((e) => e.id);

// A setting's default as its control holds it: text, or true/false for a checkbox.
export function controlDefault(e) {
  return e.kind === 'checkbox' ? e.dflt : typeof e.dflt === 'number' && hasControl(e) ? String(e.dflt) : e.dflt;
}

// The settings record's fields in the order the record lists them (grouped as the main job uses
// them). `platforms` is the page's (the ticked presets); a field left off this list follows the
// listed ones in table order.
const RECORD_ORDER = [
  'preset', 'platforms', 'customW', 'customH', 'fit', 'bg', 'bgColor', 'format', 'quality', 'targetKB', 'brightness',
  'contrast', 'saturation', 'rotate', 'flip', 'wmText', 'wmTile', 'wmSize', 'wmOpacity', 'wmColor',
  'logoScale', 'logoOpacity', 'pattern', 'sku', 'prefix', 'suffix', 'start', 'digits', 'bgColor2',
  'colorExtraFilter', 'tplStyle', 'tplTag', 'tplTitle', 'tplPoints', 'tplPrice', 'tplOrigPrice',
  'bgRemove', 'bgBlur', 'matteMode', 'matteType', 'matteColor', 'matteBatch', 'bgTol', 'feather',
  'edgeAdjust', 'subjectScale', 'frameProduct', 'cleanEdges', 'fxShadow', 'fxReflect', 'fxOutline', 'shadowAngle', 'shadowBlur',
  'shadowOpacity', 'smartCrop', 'badgeStyle', 'badgeText', 'badgePos', 'detailWidth', 'detailSlice',
];
const BY_FIELD = new Map(SETTINGS.filter((e) => e.field).map((e) => [e.field, e]));
const RECORD_FIELDS = [...RECORD_ORDER, ...[...BY_FIELD.keys()].filter((f) => !RECORD_ORDER.includes(f))];

// The settings record from the values the controls and module values hold now (`valueOf(entry)`:
// text, true/false for a checkbox, the checked value of a radio group); `page` holds the fields the
// page derives itself (`platforms`).
export function recordFromValues(valueOf, page = {}) {
  const rec = {};
  for (const f of RECORD_FIELDS) {
    const e = BY_FIELD.get(f);
    if (e) rec[f] = e.read(valueOf(e), e);
    else if (Object.prototype.hasOwnProperty.call(page, f)) rec[f] = page[f];
  }
  return rec;
}

// The stored object from the same values; a setting whose control the page lacks (undefined) is
// left out.
export function storedFromValues(valueOf) {
  const rec = {};
  for (const e of SETTINGS) {
    if (!e.stored) continue;
    const v = valueOf(e);
    if (v !== undefined) rec[e.stored] = v;
  }
  return rec;
}

// The stored object of a first start.
export function defaultStored() {
  return storedFromValues(controlDefault);
}

// A stored member as the text a control takes: null and absent are empty text. JSON can hold an
// object whose own toString is not a function, which String() refuses; such a member gives null
// and is skipped, so its control keeps its default instead of the whole start-up stopping here.
export function storedText(v) {
  if (v === null || v === undefined) return '';
  try {
    return String(v);
  } catch {
    return null;
  }
}

// A stored checkbox state: only false, 0, "" and null untick.
export function storedChecked(v) {
  return !(v === false || v === 0 || v === '' || v === null);
}

// A stored position index (a number) as a cell 0..8; a non-finite one gives 8.
export function storedPosition(n) {
  return round(clampNum(n, 0, 8, 8));
}

const SKIP = undefined;

// What a present stored member restores as, by kind, or SKIP to keep the current value. `choices`
// are the values the page offers (a select's options, a group's radio values), null when the page
// has no such control. Number fields, sliders and colour fields take the text: the browser keeps a
// slider inside its limits and a colour field well-formed, and the record limits number fields.
const RESTORE = {
  checkbox: (v) => storedChecked(v),
  select: (v, e, choices) => {
    const t = storedText(v);
    if (t === null || !choices) return SKIP;
    return choices.includes(t) ? t : e.dflt;
  },
  // An empty or unmatched value leaves the group as it is.
  radio: (v, e, choices) => {
    if (v === '' || v === null) return SKIP;
    const t = storedText(v);
    return t !== null && choices && choices.includes(t) ? t : SKIP;
  },
  position: (v) => (typeof v === 'number' ? storedPosition(v) : SKIP),
  choice: (v, e) => (e.choices.includes(v) ? v : e.dflt),
};
const restoreText = (v) => {
  const t = storedText(v);
  return t === null ? SKIP : t;
};

// The values a stored object gives back, member by member: [[entry, value], ...] in table order.
// A missing member keeps the current value, except the colour preset's filter, which is then none;
// members the table does not know are ignored (and gone from the next save). Anything but a plain
// object restores nothing.
export function restoredValues(rec, choicesOf = () => null) {
  if (!rec || typeof rec !== 'object' || Array.isArray(rec)) return [];
  const out = [];
  for (const e of SETTINGS) {
    if (!e.stored) continue;
    const present = Object.prototype.hasOwnProperty.call(rec, e.stored);
    if (!present && e.kind !== 'choice') continue;
    const restore = RESTORE[e.kind] || restoreText;
    const v = restore(present ? rec[e.stored] : undefined, e, choicesOf(e.id));
    if (v !== SKIP) out.push([e, v]);
  }
  return out;
}
