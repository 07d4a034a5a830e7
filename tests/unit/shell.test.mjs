// The shell's lookups without a page: message lookup with placeholders and the start language.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT } from './harness.mjs';
import { lookupText } from '../../web/js/core/language.js';
import { detectLang, tIn } from '../../web/js/ui/i18n.js';
import { SETTING_IDS } from '../../web/js/ui/settings.js';
import { MULTI_PLATFORMS } from '../../web/js/core/platforms.js';

// A small table that shows each fallback: `onlyZh` and `emptyEn` exist in zh only (or empty in en).
const I18N = {
  zh: { doneAll: '处理完成：成功 {ok} 张，失败 {fail} 张', onlyZh: '仅中文', emptyEn: '中文', twice: '{n} 和 {n}' },
  en: { doneAll: 'Done: {ok} succeeded, {fail} failed', emptyEn: '', twice: '{n} and {n}', order: '{a}|{b}' },
  fr: {},
};

function fakeStorage(stored) {
  return {
    getItem: (k) => (k === 'tessiro_lang' ? stored : null),
    setItem() {},
  };
}
const throwingStorage = {
  getItem() {
    throw new Error('SecurityError');
  },
  setItem() {
    throw new Error('SecurityError');
  },
};

// The page's storage and browser language, as detectLang reads them.
function setBrowser({ language, stored = null, storage } = {}) {
  for (const [name, value] of [
    ['navigator', { language, languages: language ? [language] : [] }],
    ['localStorage', storage || fakeStorage(stored)],
  ]) {
    Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
  }
}

test('the lookup fills placeholders, falls back to zh and then to the key', () => {
  const cases = [
    ['doneAll', { ok: 3, fail: 0 }, 'Done: 3 succeeded, 0 failed'],
    ['onlyZh', undefined, '仅中文'], // missing in en
    ['emptyEn', undefined, '中文'], // empty in en
    ['noSuchKey', { n: 1 }, 'noSuchKey'], // in no language
    ['twice', { n: 7 }, '7 and 7'], // every occurrence
    ['doneAll', { ok: 5 }, 'Done: 5 succeeded, {fail} failed'], // missing value stays as written
    ['doneAll', undefined, 'Done: {ok} succeeded, {fail} failed'],
    ['order', { a: '{b}', b: 'x' }, 'x|x'], // names one after another, in the record's order
    ['order', { a: '$&', b: '$1' }, '$&|$1'], // literal, no pattern characters
  ];
  for (const [key, vars, want] of cases) assert.equal(lookupText(I18N, 'en', key, vars), want, `${key} ${JSON.stringify(vars)}`);
});

test('a language with no texts gives the zh text; a counted message takes its plural form', () => {
  assert.equal(lookupText(I18N, 'fr', 'doneAll', { ok: 1, fail: 2 }), '处理完成：成功 1 张，失败 2 张');
  assert.equal(lookupText(I18N, 'xx', 'onlyZh'), '仅中文');
  assert.deepEqual([1, 2].map((n) => tIn('en', 'added', { n })), ['Imported 1 image', 'Imported 2 images']);
  assert.deepEqual([1, 3, 5, 21].map((n) => tIn('ru', 'added', { n })), [
    'Загружена 1 фотография', 'Загружены 3 фотографии', 'Загружено 5 фотографий', 'Загружена 21 фотография',
  ]);
});

test('detectLang: stored code first, then the browser tag by prefix, else zh', () => {
  const cases = [
    [{ language: 'zh-Hant-HK' }, 'zhTW'],
    [{ language: 'zh-TW' }, 'zhTW'],
    [{ language: 'zh-MO' }, 'zhTW'],
    [{ language: 'zh-SG' }, 'zh'],
    [{ language: 'zh-CN' }, 'zh'],
    [{ language: 'in-ID' }, 'id'],
    [{ language: 'id' }, 'id'],
    [{ language: 'en-GB' }, 'en'],
    [{ language: 'vi-VN' }, 'vi'],
    [{ language: 'ms-MY' }, 'ms'],
    [{ language: 'fr-CA' }, 'fr'],
    [{ language: 'ja-JP' }, 'ja'],
    [{ language: 'ru-RU' }, 'ru'],
    [{ language: 'es-419' }, 'es'],
    [{ language: 'de-DE' }, 'zh'],
    [{ language: undefined }, 'zh'],
    [{ language: '' }, 'zh'],
    [{ language: 'en-US', stored: 'zhTW' }, 'zhTW'],
    [{ language: 'ja-JP', stored: 'de' }, 'ja'], // a stored code outside the list is ignored
    [{ language: 'ja-JP', stored: '' }, 'ja'],
    [{ language: 'fr-FR', storage: throwingStorage }, 'fr'], // unreadable storage falls through
  ];
  for (const [opts, want] of cases) {
    setBrowser(opts);
    assert.equal(detectLang(), want, JSON.stringify({ ...opts, storage: !!opts.storage }));
  }
});

// Each id is saved and restored by its own member of the stored record: a second entry of one id,
// or an id the markup lacks, loses a setting.
test('SETTING_IDS names each persisted control once, and each is in the markup', () => {
  assert.deepEqual(SETTING_IDS.filter((id, i) => SETTING_IDS.indexOf(id) !== i), []);
  const html = fs.readFileSync(path.join(ROOT, 'web', 'index.html'), 'utf8');
  // The several-platforms tick boxes are made at start-up from the platforms table.
  const built = MULTI_PLATFORMS.map((p) => p.tick);
  const missing = SETTING_IDS.filter((id) => !html.includes(`id="${id}"`) && !built.includes(id));
  assert.deepEqual(missing, []);
});
