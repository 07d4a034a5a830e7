import test from 'node:test';
import assert from 'node:assert/strict';
import { pluralText } from '../../web/js/core/plural-rules.js';


test('pluralText picks the form by the count under each language rule', () => {
  const en = { count: 'n', one: '{n} image', other: '{n} images' };
  const fr = { count: 'n', one: '{n} image', other: '{n} images' };
  const ru = { count: 'n', one: '{n} фото (one)', few: '{n} (few)', many: '{n} (many)', other: '{n} (other)' };
  const cases = [
    [en, 'en', 1, '{n} image'], [en, 'en', 0, '{n} images'], [en, 'en', 3, '{n} images'],
    [fr, 'fr', 0, '{n} image'], [fr, 'fr', 1, '{n} image'], [fr, 'fr', 2, '{n} images'],
    [ru, 'ru', 1, '{n} фото (one)'], [ru, 'ru', 21, '{n} фото (one)'], [ru, 'ru', 3, '{n} (few)'],
    [ru, 'ru', 24, '{n} (few)'], [ru, 'ru', 5, '{n} (many)'], [ru, 'ru', 11, '{n} (many)'], [ru, 'ru', 12, '{n} (many)'],
    [ru, 'ru', 1.5, '{n} (other)'],
  ];
  for (const [entry, locale, n, want] of cases) assert.equal(pluralText(entry, locale, { n }), want, `${locale} ${n}`);
});

test('pluralText: named count, missing forms fall back to other, no count gives null', () => {
  const e = { count: 'total', one: 'one', other: 'other' };
  assert.equal(pluralText(e, 'en', { total: 1, sel: 5 }), 'one');
  assert.equal(pluralText({ count: 'n', other: 'only' }, 'ru', { n: 3 }), 'only');
  assert.equal(pluralText({ count: 'n', other: 'x' }, 'zh-CN', { n: 1 }), 'x');
  assert.equal(pluralText(e, 'en', { n: 1 }), null);
  assert.equal(pluralText(null, 'en', { n: 1 }), null);
  assert.equal(pluralText(e, 'en', undefined), null);
  assert.equal(pluralText(e, 'no-such-tag-!!', { total: 1 }), 'one', 'a bad tag falls back to English rules');
});
