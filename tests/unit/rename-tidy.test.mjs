import test from 'node:test';
import assert from 'node:assert/strict';
import { expandPattern, sanitizeFilename } from '../../web/js/core/names.js';
import { makeRecord } from '../../web/js/core/settings-schema.js';

const o = (extra) => makeRecord({ sku: '', prefix: '', suffix: '', start: 1, digits: 2, ...extra });

test('expandPattern: empty fields take their separators along; a bare number gets the source name', () => {
  const cases = [
    // No SKU: no stray separator, and the number alone gets the source name in front.
    ['{sku}_{n}', o(), 0, 'IMG_2041.jpg', 'IMG_2041_01'],
    ['{sku}-{n}', o(), 1, 'IMG_2041.jpg', 'IMG_2041-02'],
    ['{sku}_{n}', o(), 0, '', '01'],
    ['{n}', o(), 2, 'shoe.png', 'shoe_03'],
    ['{sku}_{n}', o({ sku: 'ABC' }), 0, 'IMG_1.jpg', 'ABC_01'],
    // Text besides the number: no source name, separators around the empty field collapse to one.
    ['a_{sku}_{n}', o(), 0, 'x.jpg', 'a_01'],
    ['a - {sku} - {n}', o(), 0, 'x.jpg', 'a 01'],
    ['{n}_{sku}', o({ prefix: 'shop_' }), 0, 'x.jpg', 'shop_01'],
    ['{name}_{sku}', o(), 0, 'x.jpg', 'x'],
    ['{sku}__{name}__{sku}', o(), 0, 'my__pic.jpg', 'my__pic'],
    ['{name}_{sku}_{n}', o(), 0, 'x.jpg', 'x_01'],
    ['{name}_{n}', o(), 0, '.jpg', 'jpg_01'],
    ['{sku}{n}', o({ suffix: '-v' }), 0, 'x.jpg', '01-v'],
    // The rules touch only what an empty field leaves: the user's own separators stay.
    ['_{n}_', o({ sku: 'S' }), 0, 'x.jpg', 'x_01_'],
    ['{sku}__{n}', o({ sku: 'S' }), 0, 'x.jpg', 'S__01'],
    ['{name}', o(), 0, '_a_.png', '_a_'],
    // Nothing at all stays "image" after sanitising.
    ['{sku}', o(), 0, 'a.jpg', 'image'],
  ];
  for (const [pattern, opts, i, src, want] of cases) {
    assert.equal(sanitizeFilename(expandPattern(pattern, opts, i, src)), want, `${pattern} ${JSON.stringify(opts)} ${i} ${src}`);
  }
});

test('expandPattern keeps the placeholder order and literal replacement', () => {
  assert.equal(expandPattern('{name}-{n}', o({ sku: 'S' }), 0, 'x{sku}{n}.jpg'), 'xS01-01');
  assert.equal(expandPattern('{sku}', o({ sku: 'v{n}' }), 0, 'a.jpg'), 'v01');
  assert.equal(expandPattern('{name}', o({ prefix: '{n}-', suffix: '_$&' }), 0, '$1.jpg'), '{n}-$1_$&');
  assert.equal(expandPattern('', o(), 0, 'shoe.png'), 'shoe');
});
