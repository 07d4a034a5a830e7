// The settings, each declared once: SETTINGS lists every user setting with its control kind, bounds,
// default, stored member, record position and the consumers it touches. The settings record
// (recordFromValues, makeRecord), the stored object (storedFromValues, defaultStored), the repairs
// of a stored object (restoredValues), the controls' limits and defaults (ui/setting-controls.js)
// and the keys of the caches and previews that follow settings (settingFieldsUsedBy,
// settingControlsUsedBy) are all read from this table.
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
//   at      the field's place in the settings record (fields without one follow, in table order)
//   read    how the record takes the control's value (one of READ below): the one place a value
//           is limited, rounded or scaled, so the stages that read the record take it as it is
//   uses    the consumers that keep something made from the field (USES below)
//   owner   the module that uses it
//
// The table's order is the order of the stored object's members; stored records of earlier
// versions keep loading because members are matched by name and a missing one keeps its default.

import { clampNum, round } from './base.js';
import { CUTOUT_MODE_DEFAULT } from './cutout-modes.js';
import { DEFAULT_PRESET, MULTI_PLATFORMS, tickedPlatforms } from './platforms.js';

// The extra filters a colour preset can set; a stored one outside the list restores as none.
export const COLOR_EXTRA_FILTERS = ['', 'sepia(35%)', 'sepia(15%)'];

// What keeps a picture or a drawing made from settings, and so must know which ones it read:
// the source stage's kept picture (the pipeline's and the live preview's), the cut-out preview
// and the template preview, which redraw when one of theirs changes.
export const USES = Object.freeze({ source: 'source', matte: 'matte', templates: 'templates' });

const asText = (v) => (v === null || v === undefined ? '' : String(v));

// A whole number of pixels for a custom width or height (a decimal rounded), or null for what the
// page refuses instead of quietly making other files than asked: empty, no number, zero or
// negative, or above the maximum (a 99999 typed is not made 10000 without a word).
function wholePixels(v, e) {
  const t = asText(v).trim();
  if (t === '') return null;
  const n = Number(t);
  if (!Number.isFinite(n)) return null;
  const px = round(n);
  return px >= e.min && px <= e.max ? px : null;
}

// The record's readers: the control's value (text, or true/false for a checkbox) to a field. Each
// also takes the field's own value again unchanged, so a record made from a record is the same.
export const READ = {
  text: (v) => asText(v),
  trimmed: (v) => asText(v).trim(),
  clamped: (v, e) => clampNum(v, e.min, e.max, e.dflt),
  whole: (v, e) => round(clampNum(v, e.min, e.max, e.dflt)),
  percent: (v, e) => clampNum(v, e.min, e.max, e.dflt) / 100,
  // "90" → 90, base 10; what does not read as a whole number is no turn.
  turn: (v) => {
    const n = parseInt(v, 10);
    return Number.isNaN(n) ? 0 : n;
  },
  checked: (v) => v === true,
  // An emptied pattern names the file as it came; a pattern of spaces stays as typed.
  pattern: (v) => asText(v) || '{name}',
  // A strip shorter than 50 pixels is no use, so a slice height above 0 and below 50 gives 50.
  slice: (v, e) => {
    const h = clampNum(v, e.min, e.max, e.dflt);
    return h > 0 && h < 50 ? 50 : h;
  },
  pixels: wholePixels,
  // The several-platforms switch gives the ticked presets' keys, in list order, or null for the
  // one preset; `valueOf` reads the tick boxes.
  platforms: (v, e, valueOf) => tickedPlatforms(v, (id) => valueOf(settingEntry(id))),
};

// A field's own value made sound again (makeRecord): the reader, except where the record scales
// the control's value or derives it from other controls.
const AGAIN = {
  percent: (v, e) => clampNum(v, e.min / 100, e.max / 100, e.dflt / 100),
  platforms: (v) => (Array.isArray(v) ? MULTI_PLATFORMS.filter((p) => v.includes(p.key)).map((p) => p.key) : null),
};

const PIPELINE = 'mainjob/pipeline';
const ENCODER = 'mainjob/encoder';
const OVERLAYS = 'mainjob/overlays';
const PLATFORM_BOX = 'ui/platforms';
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
const colour = (id, dflt, owner, more) => ({ id, kind: 'color', dflt, owner, read: READ.text, ...more });
const text = (id, owner, more) => ({ id, kind: 'text', dflt: '', owner, read: READ.text, ...more });
const trimmed = (id, owner, more) => text(id, owner, { read: READ.trimmed, ...more });
const area = (id, owner, more) => ({ id, kind: 'textarea', dflt: '', owner, read: READ.text, ...more });
const radio = (id, dflt, owner, more) => ({ id, kind: 'radio', dflt, owner, read: READ.text, ...more });
const position = (id, dflt) => ({ id, kind: 'position', min: 0, max: 8, dflt, owner: OVERLAYS, field: null });
// The value label shows a per cent sign (quality shows the bare number).
const PER_CENT = { unit: '%' };
// Read directly by their owners, not part of the record.
const own = { field: null };
const SOURCE = [USES.source];
const MATTE = [USES.matte];
const TPL = [USES.templates];
const TPL_MATTE = [USES.templates, USES.matte];

const TABLE = [
  // The text watermark and the logo start in opposite corners and the badge in a third, so a new
  // user's overlays never cover each other; positions stored by earlier settings are kept.
  position('wmPos', 8), // text watermark position index, 8 = bottom right
  position('logoPos', 0), // logo watermark position index, 0 = top left
  sel('preset', DEFAULT_PRESET, PIPELINE, { at: 1, uses: SOURCE }),
  // Whole pixels, or null: the page refuses what it cannot use instead of guessing.
  num('customW', 1, 10000, 800, PIPELINE, { read: READ.pixels, at: 3, uses: SOURCE }),
  num('customH', 1, 10000, 800, PIPELINE, { read: READ.pixels, at: 4, uses: SOURCE }),
  colour('bgColor', '#ffffff', PIPELINE, { at: 7 }),
  colour('bgColor2', '#dbeafe', PIPELINE, { at: 29 }),
  sel('format', 'jpg', ENCODER, { at: 8 }),
  pct('quality', 10, 100, 88, ENCODER, { at: 9 }),
  num('targetKB', 0, 102400, 0, ENCODER, { at: 10 }), // 0: no size ceiling
  slider('brightness', -100, 100, 0, PIPELINE, { at: 11 }),
  slider('contrast', -100, 100, 0, PIPELINE, { at: 12 }),
  slider('saturation', -100, 100, 0, PIPELINE, { at: 13 }),
  sel('rotate', '0', PIPELINE, { read: READ.turn, at: 14, uses: SOURCE }),
  check('flip', false, PIPELINE, { at: 15, uses: SOURCE }),
  trimmed('wmText', OVERLAYS, { at: 16 }),
  check('wmTile', false, OVERLAYS, { at: 17 }),
  slider('wmSize', 12, 120, 36, OVERLAYS, { at: 18 }),
  pct('wmOpacity', 5, 100, 45, OVERLAYS, { ...PER_CENT, at: 19 }),
  colour('wmColor', '#ffffff', OVERLAYS, { at: 20 }),
  pct('logoScale', 5, 80, 22, OVERLAYS, { ...PER_CENT, at: 21 }),
  pct('logoOpacity', 5, 100, 85, OVERLAYS, { ...PER_CENT, at: 22 }),
  text('pattern', NAMES, { dflt: '{sku}_{n}', read: READ.pattern, at: 23 }),
  text('sku', NAMES, { at: 24 }),
  text('prefix', NAMES, { at: 25 }),
  text('suffix', NAMES, { at: 26 }),
  num('startNum', 0, 999999, 1, NAMES, { field: 'start', read: READ.whole, at: 27 }),
  num('digits', 1, 8, 2, NAMES, { read: READ.whole, at: 28 }),
  sel('tplStyle', 'orange', TEMPLATES, { at: 31, uses: TPL }),
  trimmed('tplTag', TEMPLATES, { at: 32, uses: TPL }),
  trimmed('tplTitle', TEMPLATES, { at: 33, uses: TPL }),
  area('tplPoints', TEMPLATES, { at: 34, uses: TPL }),
  trimmed('tplPrice', TEMPLATES, { at: 35, uses: TPL }),
  trimmed('tplOrigPrice', TEMPLATES, { at: 36, uses: TPL }),
  check('bgRemove', false, CUTOUT, { at: 37, uses: TPL_MATTE }),
  check('bgBlur', false, CUTOUT, { at: 38, uses: MATTE }),
  sel('matteMode', CUTOUT_MODE_DEFAULT, CUTOUT, { at: 39, uses: MATTE }),
  sel('matteType', 'white', CUTOUT, { at: 40, uses: MATTE }),
  colour('matteColor', '#f5f0e6', CUTOUT, { at: 41, uses: MATTE }),
  slider('bgTol', 5, 150, 40, CUTOUT, { at: 43, uses: MATTE }),
  slider('feather', 1, 80, 30, CUTOUT, { at: 44, uses: MATTE }),
  slider('edgeAdjust', -5, 5, 0, CUTOUT, { read: READ.whole, at: 45, uses: MATTE }),
  pct('subjectScale', 40, 100, 92, CUTOUT, { ...PER_CENT, at: 46, uses: MATTE }),
  check('fxShadow', false, CUTOUT, { at: 49, uses: MATTE }),
  check('fxReflect', false, CUTOUT, { at: 50, uses: MATTE }),
  slider('fxOutline', 0, 20, 0, CUTOUT, { at: 51, uses: MATTE }),
  slider('shadowAngle', 0, 360, 45, CUTOUT, { unit: '°', at: 52, uses: MATTE }),
  slider('shadowBlur', 0, 60, 18, CUTOUT, { at: 53, uses: MATTE }),
  pct('shadowOpacity', 5, 90, 35, CUTOUT, { ...PER_CENT, at: 54, uses: MATTE }),
  sel('idSize', 'one', ID_PHOTO, own),
  sel('idBg', 'white', ID_PHOTO, own),
  check('smartCrop', false, PIPELINE, { at: 55, uses: SOURCE }),
  sel('badgeStyle', 'none', OVERLAYS, { at: 56, uses: TPL }),
  trimmed('badgeText', OVERLAYS, { at: 57, uses: TPL }),
  sel('badgePos', 'tr', OVERLAYS, { at: 58, uses: TPL }),
  num('detailWidth', 100, 2000, 750, BATCH_TOOLS, { at: 59 }),
  num('detailSlice', 0, 10000, 1000, BATCH_TOOLS, { read: READ.slice, at: 60 }), // 0: no slicing
  area('skuSpecs', BATCH_TOOLS, own),
  sel('skuMode', 'pair', BATCH_TOOLS, own), // pair: photo n with spec n; cross: every photo × every spec
  sel('brushMode', 'pick', PREVIEW, own),
  slider('brushSize', 4, 80, 24, PREVIEW, own),
  check('frameProduct', true, CUTOUT, { at: 47, uses: MATTE }),
  check('cleanEdges', true, CUTOUT, { at: 48, uses: MATTE }),
  check('showEffects', true, PREVIEW, { ...own, uses: MATTE }),
  // One tick box per platform of the several-platforms list, read through `platforms` below.
  ...MULTI_PLATFORMS.map((p) => check(p.tick, p.ticked, PLATFORM_BOX, own)),
  radio('fit', 'cover', PIPELINE, { at: 5, uses: SOURCE }),
  radio('bg', 'white', PIPELINE, { at: 6 }),
  radio('matteBatch', 'single', CUTOUT, { at: 42 }),
  // Set only by a colour preset, cleared with the adjustments.
  { id: 'colorExtraFilter', kind: 'choice', choices: COLOR_EXTRA_FILTERS, dflt: '', owner: 'mainjob/color-presets', read: READ.text, at: 30 },
  // Not kept: the several-platforms switch starts off with every page. The record holds what it
  // gives, the ticked platforms.
  check('multiPlatform', false, PLATFORM_BOX, { stored: null, field: 'platforms', read: READ.platforms, again: AGAIN.platforms, at: 2 }),
  // The language of the templates' drawn texts: "page" follows the page, else a language code.
  sel('tplLang', 'page', TEMPLATES, { uses: TPL }),
  // The templates' bottom strip: empty gives the localized service line, a dash leaves it off.
  trimmed('tplBottom', TEMPLATES, { uses: TPL }),
  // "Continue from last": a run's numbers follow the last run of the same pattern and SKU, which
  // the page remembers apart from the settings (ui/numbering.js). Off: every run starts at startNum.
  check('continueNum', false, NAMES),
];

// Every entry complete: the stored member and the record field are the id unless the entry says;
// `again` makes a field's own value sound (makeRecord).
export const SETTINGS = TABLE.map((e) =>
  Object.freeze({ stored: e.id, field: e.id, uses: [], again: e.read === READ.percent ? AGAIN.percent : e.read, ...e }),
);

const BY_ID = new Map(SETTINGS.map((e) => [e.id, e]));

// The entry of a setting; throws on an id the table does not hold, so a misspelt id fails at once.
export function settingEntry(id) {
  const e = BY_ID.get(id);
  if (!e) throw new Error('no such setting: ' + id);
  return e;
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

// The record's entries in the record's order: by `at` (grouped as the main job uses them), then
// the fields without a place, in table order.
const IN_RECORD = SETTINGS.filter((e) => e.field);
const RECORD_ENTRIES = [
  ...IN_RECORD.filter((e) => e.at !== undefined).sort((a, b) => a.at - b.at),
  ...IN_RECORD.filter((e) => e.at === undefined),
];

// The record fields a consumer (one of USES) reads, in record order: what its kept work is keyed
// by. And the ids of the controls it follows, in table order: what redraws it.
export function settingFieldsUsedBy(consumer) {
  return RECORD_ENTRIES.filter((e) => e.uses.includes(consumer)).map((e) => e.field);
}

export function settingControlsUsedBy(consumer) {
  return SETTINGS.filter((e) => e.uses.includes(consumer) && hasControl(e) && e.kind !== 'radio').map((e) => e.id);
}

// The settings record from the values the controls and module values hold now (`valueOf(entry)`:
// text, true/false for a checkbox, the checked value of a radio group). Every value is limited,
// rounded and scaled here, once; the stages take the record as it is.
export function recordFromValues(valueOf) {
  const rec = {};
  for (const e of RECORD_ENTRIES) rec[e.field] = e.read(valueOf(e), e, valueOf);
  return rec;
}

// A whole settings record for tools and the bench: the first-start record with the fields of
// `partial` (a record's fields, in the record's own units: quality 0.88, not 88), each made sound
// as the record makes it; fields the record does not have are left out.
export function makeRecord(partial = {}) {
  const rec = recordFromValues(controlDefault);
  for (const e of RECORD_ENTRIES) {
    if (Object.prototype.hasOwnProperty.call(partial, e.field)) rec[e.field] = e.again(partial[e.field], e, controlDefault);
  }
  return rec;
}

// The record of a first start: the defaults a stage compares with.
export const DEFAULT_RECORD = Object.freeze(makeRecord());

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
