// The settings table and its rules without a page: the stored object of a first start, the record
// from control values, the repairs of stored members, and the markup's controls against the table.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT } from './harness.mjs';
import { CUTOUT_MODE_KEYS } from '../../web/js/core/cutout-modes.js';
import {
  SETTINGS, SETTING_IDS, RADIO_GROUPS, controlDefault, defaultStored, hasControl, makeRecord, recordFromValues, restoredValues, settingEntry,
} from '../../web/js/core/settings-schema.js';
import { MULTI_PLATFORMS, PLATFORMS, PRESETS, platformLabelVars } from '../../web/js/core/platforms.js';
import { tIn } from '../../web/js/ui/i18n.js';
import { LANGS } from '../../web/js/ui/messages.js';

// The stored object of a first start, as users' browsers hold it: members, order and types. A
// stored record of an earlier start must keep loading, so this is fixed, not derived. (The logo
// starts top left and the badge top right, apart from the text at the bottom right; earlier
// records hold 8 and 'tl' there, and keep them.)
const FIRST_START = {
  wmPos: 8, logoPos: 0, preset: 'taobao', customW: '800', customH: '800', bgColor: '#ffffff', bgColor2: '#dbeafe',
  format: 'jpg', quality: '88', targetKB: '0', brightness: '0', contrast: '0', saturation: '0', rotate: '0', flip: false,
  wmText: '', wmTile: false, wmSize: '36', wmOpacity: '45', wmColor: '#ffffff', logoScale: '22', logoOpacity: '85',
  pattern: '{sku}_{n}', sku: '', prefix: '', suffix: '', startNum: '1', digits: '2', tplStyle: 'orange', tplTag: '',
  tplTitle: '', tplPoints: '', tplPrice: '', tplOrigPrice: '', bgRemove: false, bgBlur: false, matteMode: 'ai',
  matteType: 'white', matteColor: '#f5f0e6', bgTol: '40', feather: '30', edgeAdjust: '0', subjectScale: '92',
  fxShadow: false, fxReflect: false, fxOutline: '0', shadowAngle: '45', shadowBlur: '18', shadowOpacity: '35',
  idSize: 'one', idBg: 'white', smartCrop: false, badgeStyle: 'none', badgeText: '', badgePos: 'tr', detailWidth: '750',
  detailSlice: '1000', skuSpecs: '', skuMode: 'pair', brushMode: 'pick', brushSize: '24', frameProduct: true, cleanEdges: true,
  showEffects: true, platTaobao: true, platPdd: true, platJd: false, platDouyin: false, platXhs: false, platXianyu: false,
  platCustom: false, fit: 'cover', bg: 'white', matteBatch: 'single', colorExtraFilter: '', tplLang: 'page', tplBottom: '', continueNum: false,
};

test('a first start stores the same members, in the same order, with the same types and values', () => {
  assert.deepEqual(Object.entries(defaultStored()), Object.entries(FIRST_START));
  assert.deepEqual(SETTING_IDS, Object.keys(FIRST_START).filter((k) => !['wmPos', 'logoPos', 'fit', 'bg', 'matteBatch', 'colorExtraFilter'].includes(k)));
  assert.deepEqual(RADIO_GROUPS, ['fit', 'bg', 'matteBatch']);
});

test('the table is consistent: unique ids, a default inside the bounds, a reader for every record field', () => {
  assert.equal(new Set(SETTINGS.map((e) => e.id)).size, SETTINGS.length);
  for (const e of SETTINGS) {
    if (e.min !== undefined) assert.ok(e.min <= e.dflt && e.dflt <= e.max, e.id);
    if (['number', 'range', 'position'].includes(e.kind)) assert.ok(Number.isFinite(e.min) && Number.isFinite(e.max), e.id);
    if (e.field) assert.equal(typeof e.read, 'function', e.id);
    assert.ok(e.owner, e.id);
  }
  assert.throws(() => settingEntry('qualty'), /no such setting/);
});

// The record from control values: every control at its default, then one value changed.
function recordWith(changes) {
  return recordFromValues((e) => (Object.prototype.hasOwnProperty.call(changes, e.id) ? changes[e.id] : controlDefault(e)));
}

test('the record: bounds, defaults for empty and non-numeric text, scaling, trimming and the special fields', () => {
  const cases = [
    [{ detailSlice: '30' }, 'detailSlice', 50],
    [{ detailSlice: '0' }, 'detailSlice', 0],
    [{ detailSlice: '20000' }, 'detailSlice', 10000],
    [{ detailSlice: '' }, 'detailSlice', 1000],
    [{ detailSlice: '49.5' }, 'detailSlice', 50],
    [{ quality: '' }, 'quality', 0.88],
    [{ quality: '5' }, 'quality', 0.1],
    [{ quality: 'abc' }, 'quality', 0.88],
    [{ targetKB: '150.5' }, 'targetKB', 150.5],
    [{ targetKB: '-3' }, 'targetKB', 0],
    [{ targetKB: 'Infinity' }, 'targetKB', 0],
    [{ wmOpacity: '100' }, 'wmOpacity', 1],
    [{ shadowOpacity: '95' }, 'shadowOpacity', 0.9],
    [{ brightness: '-250' }, 'brightness', -100],
    [{ detailWidth: '99' }, 'detailWidth', 100],
    [{ pattern: '' }, 'pattern', '{name}'],
    [{ pattern: '   ' }, 'pattern', '   '],
    [{ wmText: '  shop  ' }, 'wmText', 'shop'],
    [{ sku: ' A 1 ' }, 'sku', ' A 1 '],
    [{ tplPoints: ' a\nb ' }, 'tplPoints', ' a\nb '],
    [{ rotate: '90' }, 'rotate', 90],
    [{ rotate: 'x' }, 'rotate', 0],
    [{ customW: '20000' }, 'customW', null], // refused, not made 10000 without a word
    [{ customW: '10000' }, 'customW', 10000],
    [{ customW: '10000.4' }, 'customW', 10000],
    [{ customW: '10000.6' }, 'customW', null],
    [{ customW: '640.4' }, 'customW', 640],
    [{ customW: '0' }, 'customW', null], // refused: a batch does not start
    [{ customW: '' }, 'customW', null],
    [{ startNum: '7' }, 'start', 7],
    [{ startNum: '-4' }, 'start', 0],
    [{ startNum: '2.5' }, 'start', 3],
    [{ digits: '9' }, 'digits', 8],
    [{ edgeAdjust: '-2' }, 'edgeAdjust', -2],
    [{ flip: true }, 'flip', true],
    [{ fit: 'contain' }, 'fit', 'contain'],
    [{ colorExtraFilter: 'sepia(35%)' }, 'colorExtraFilter', 'sepia(35%)'],
  ];
  for (const [changes, field, want] of cases) assert.equal(recordWith(changes)[field], want, JSON.stringify(changes));
});

test('the record holds the fields the main job reads, not the controls their owners read directly', () => {
  const rec = recordWith({});
  for (const id of ['idSize', 'idBg', 'skuSpecs', 'brushMode', 'brushSize', 'showEffects', 'platTaobao', 'multiPlatform', 'wmPos', 'startNum']) {
    assert.equal(Object.prototype.hasOwnProperty.call(rec, id), false, id);
  }
  assert.equal(rec.subjectScale, 0.92);
  assert.equal(rec.frameProduct, true);
});

// The page's choices for the selects and groups the cases use; no control: null.
const CHOICES = { preset: ['taobao', 'pdd', 'jd', 'custom'], format: ['jpg', 'png', 'webp'], fit: ['cover', 'contain', 'stretch'] };
const choicesOf = (id) => CHOICES[id] || null;

function restored(rec) {
  return Object.fromEntries(restoredValues(rec, choicesOf).map(([e, v]) => [e.id, v]));
}

test('stored members are repaired one by one; a missing one keeps its value, an unknown one is dropped', () => {
  const noToString = { toString: 0, valueOf: 0 };
  const cases = [
    // [stored member, value, restored (undefined: left as it is)]
    ['preset', 'jd', 'jd'],
    ['preset', 'nowhere', 'taobao'],
    ['preset', 12, 'taobao'],
    ['preset', noToString, undefined],
    ['format', ['jpg'], 'jpg'], // an array reads as its text
    ['quality', '40', '40'],
    ['quality', 12345, '12345'], // the slider keeps itself in its limits
    ['quality', null, ''],
    ['sku', -3.75, '-3.75'],
    ['flip', 'false', true], // the page stores true or false; the text false is something
    ['flip', 0, false],
    ['flip', '', false],
    ['flip', null, false],
    ['flip', [], true],
    ['fit', 'contain', 'contain'],
    ['fit', 'sideways', undefined],
    ['fit', '', undefined],
    ['fit', null, undefined],
    ['bg', 'white', undefined], // no such group on this page
    ['wmPos', 3.6, 4],
    ['wmPos', -2, 0],
    ['wmPos', 12, 8],
    ['wmPos', 2.5, 3],
    ['wmPos', '5', undefined],
    ['logoPos', null, undefined],
    ['colorExtraFilter', 'sepia(15%)', 'sepia(15%)'],
    ['colorExtraFilter', 'blur(4px)', ''],
    ['colorExtraFilter', 1, ''],
  ];
  for (const [member, value, want] of cases) {
    assert.equal(restored({ [member]: value })[member], want, `${member} = ${JSON.stringify(value)}`);
  }
  // Absent members restore nothing, except the filter, which an absent member clears.
  assert.deepEqual(restored({}), { colorExtraFilter: '' });
  assert.deepEqual(restored({ noSuchControl: 'x' }), { colorExtraFilter: '' });
  // A member inherited rather than stored is absent.
  assert.deepEqual(restored(Object.create({ preset: 'jd' })), { colorExtraFilter: '' });
  // The members of the first start restore every kept setting the page has.
  const back = restored(FIRST_START);
  assert.equal(back.quality, '88');
  assert.equal(back.fit, 'cover');
  assert.equal('multiPlatform' in back, false, 'not kept');
});

test('anything but a plain object restores nothing', () => {
  for (const rec of [null, undefined, [], [{ preset: 'jd' }], 123, 'text', true]) assert.deepEqual(restoredValues(rec, choicesOf), [], JSON.stringify(rec));
});

// ---- the markup against the table ------------------------------------------------------------

const html = fs.readFileSync(path.join(ROOT, 'web', 'index.html'), 'utf8');
// The several-platforms tick boxes are made at start-up from the platforms table, beside the rest.
const tags = [
  ...[...html.matchAll(/<(input|select|textarea)\b([^>]*)>/g)].map(([, tag, attrs]) => ({
    tag,
    attrs: Object.fromEntries([...attrs.matchAll(/([\w-]+)(?:="([^"]*)")?/g)].map(([, k, v]) => [k, v === undefined ? true : v])),
  })),
  ...MULTI_PLATFORMS.map((p) => ({ tag: 'input', attrs: { type: 'checkbox', id: p.tick } })),
];
// A select's options: the size menu's are the platforms table's, made at start-up.
// The menus start-up builds from a table, by control: the values they offer.
const BUILT_MENUS = { preset: () => PLATFORMS.map((p) => p.key), matteMode: () => CUTOUT_MODE_KEYS };
const optionValues = (id) =>
  BUILT_MENUS[id]
    ? BUILT_MENUS[id]()
    : [...html.match(new RegExp(`<select id="${id}"[^>]*>([\\s\\S]*?)</select>`))[1].matchAll(/<option value="([^"]*)"/g)].map((m) => m[1]);
const KIND_OF_TAG = (t) => (t.tag === 'input' ? t.attrs.type || 'text' : t.tag);
// Controls that hold no setting: the language (kept under its own key), the file pickers, the
// preview's picture choice, the ZIP's folder switch that each batch sets, the viewer's split.
const NOT_SETTINGS = ['langSel', 'fileInput', 'folderInput', 'logoInput', 'sceneInput', 'mattePreviewPick', 'livePreviewPlatform', 'zipFolders', 'viewerSplit'];

test('every control of the markup that holds a value is a setting of the table, of the same kind', () => {
  for (const t of tags) {
    const id = t.attrs.type === 'radio' ? t.attrs.name : t.attrs.id;
    if (NOT_SETTINGS.includes(id)) continue;
    const e = settingEntry(id);
    assert.equal(e.kind, KIND_OF_TAG(t), id);
  }
  const inMarkup = new Set(tags.map((t) => (t.attrs.type === 'radio' ? t.attrs.name : t.attrs.id)));
  assert.deepEqual(SETTINGS.filter((e) => hasControl(e) && !inMarkup.has(e.id)).map((e) => e.id), []);
});

test('the markup leaves limits and defaults to the table, and each default is one the control offers', () => {
  for (const t of tags) {
    const id = t.attrs.type === 'radio' ? t.attrs.name : t.attrs.id;
    if (NOT_SETTINGS.includes(id)) continue;
    const own = ['min', 'max', 'checked', ...(t.attrs.type === 'radio' ? [] : ['value'])].filter((a) => a in t.attrs);
    assert.deepEqual(own, [], id);
  }
  assert.doesNotMatch(html, /<option[^>]*\bselected\b/);
  const valuesOf = (re) => [...html.matchAll(re)].map((m) => m[1]);
  for (const e of SETTINGS) {
    if (e.kind === 'select') {
      assert.ok(optionValues(e.id).includes(e.dflt), e.id);
    }
    if (e.kind === 'radio') assert.ok(valuesOf(new RegExp(`name="${e.id}" value="([^"]*)"`, 'g')).includes(e.dflt), e.id);
  }
});

test('the markup spells no platform: the size menu and the platform list are made from the table', () => {
  assert.match(html, /<select id="preset"><\/select>/);
  assert.match(html, /id="platformBox" hidden><\/div>/);
  for (const p of PLATFORMS) {
    assert.doesNotMatch(html, new RegExp(`data-i18n="${p.label}"`), p.key);
    if (p.tick) assert.doesNotMatch(html, new RegExp(`id="${p.tick}"`), p.key);
  }
});

test('makeRecord: a whole record from a few fields in the record\'s own units, each made sound once', () => {
  const rec = makeRecord({ quality: 0.5, subjectScale: 3, customW: '1200.4', start: '-4', digits: 2.5, platforms: ['xhs', 'nowhere', 'pdd'], noSuchField: 1 });
  assert.equal(rec.quality, 0.5);
  assert.equal(rec.subjectScale, 1); // limited to 100 %
  assert.equal(rec.customW, 1200);
  assert.equal(rec.start, 0);
  assert.equal(rec.digits, 3);
  assert.deepEqual(rec.platforms, ['pdd', 'xhs']); // known ones, in list order
  assert.equal('noSuchField' in rec, false);
  // The rest is the first start's record, in the record's order; a record made again is the same.
  assert.deepEqual(Object.keys(rec), Object.keys(recordWith({})));
  assert.equal(rec.wmOpacity, recordWith({}).wmOpacity);
  assert.deepEqual(makeRecord(rec), rec);
  assert.deepEqual(makeRecord(recordWith({ quality: '40', multiPlatform: true, platJd: true })), recordWith({ quality: '40', multiPlatform: true, platJd: true }));
});

test('each platform\'s text shows its size from the table, in every language', () => {
  for (const code of LANGS.map((l) => l.code)) {
    for (const p of PLATFORMS) {
      const text = tIn(code, p.label, platformLabelVars(p));
      assert.doesNotMatch(text, /[{}]/, `${code} ${p.key}`);
      if (p.fixed) assert.ok(text.includes(`${p.w}×${p.h}`), `${code} ${p.key}: ${text}`);
      if (p.key === 'detail') assert.ok(text.includes(String(p.w)), `${code} ${p.key}: ${text}`);
    }
  }
  assert.deepEqual(PRESETS.xhs, { w: 1080, h: 1440 });
  assert.equal(PRESETS.custom, undefined);
});

test('the refusal of a custom size names the bounds the record applies, in every language', () => {
  const e = settingEntry('customW');
  assert.deepEqual([settingEntry('customH').min, settingEntry('customH').max], [e.min, e.max]);
  for (const code of LANGS.map((l) => l.code)) {
    const text = tIn(code, 'customSizeBad');
    assert.ok(text.includes(String(e.min)) && text.includes(String(e.max)), `${code}: ${text}`);
  }
});
