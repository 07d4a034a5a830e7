import test from 'node:test';
import assert from 'node:assert/strict';
import { makeRecord } from '../../web/js/core/settings-schema.js';
import {
  baseName, continuedStart, dedupeNames, esc, extFor, folderToken, formatBytes, highestNumber, isImageFile, numberingKey, plannedNames, renameOne, sanitizeFilename, soundNumbers,
  withRunNumbers, zipArchiveName,
} from '../../web/js/core/names.js';


test('esc replaces the five markup characters and nothing else', () => {
  assert.equal(esc(`<b>Tom & "Jerry's"</b>`), '&lt;b&gt;Tom &amp; &quot;Jerry&#39;s&quot;&lt;/b&gt;');
  assert.equal(esc('&amp;'), '&amp;amp;');
  assert.equal(esc('商品 图 ✓'), '商品 图 ✓');
  assert.equal(esc(42), '42');
});

test('formatBytes: units, exact decimals and halves rounded up', () => {
  const cases = [
    [0, '0 B'], [1023, '1023 B'], [512, '512 B'], [1024, '1.0 KB'], [1280, '1.3 KB'], [1075, '1.0 KB'],
    [86323, '84.3 KB'], [1048575, '1024.0 KB'], [1048576, '1.00 MB'], [1.125 * 1048576, '1.13 MB'],
    [1053819, '1.01 MB'], [1053818, '1.00 MB'], [5 * 1048576 * 1024, '5120.00 MB'],
    [-5, '0 B'], [undefined, '0 B'], [null, '0 B'], ['abc', '0 B'], [NaN, '0 B'],
  ];
  for (const [n, want] of cases) assert.equal(formatBytes(n), want, `formatBytes(${n})`);
});

test('isImageFile: image types, or a known extension whatever the type', () => {
  const cases = [
    [{ name: 'a.png', type: 'image/png' }, true],
    [{ name: 'photo.JPEG', type: '' }, true],
    [{ name: 'scan.tiff', type: 'image/tiff' }, true],
    [{ name: 'x.Bmp', type: 'application/octet-stream' }, true],
    [{ name: 'a.gif.txt', type: 'text/plain' }, false],
    [{ name: 'notes.txt', type: 'text/plain' }, false],
    [{ name: 'jpg', type: '' }, false],
    [{ name: 'a.webp' }, true],
  ];
  for (const [f, want] of cases) assert.equal(isImageFile(f), want, JSON.stringify(f));
});

test('sanitizeFilename: forbidden characters, trimming, dots, device names, length', () => {
  const long = 'a'.repeat(130);
  const cases = [
    ['a/b:c', 'a_b_c'], ['x\\y*z?"<>|', 'x_y_z_____'], ['tab\there\nnl\u0000\u001f', 'tab_here_nl__'],
    ['  spaced\u00a0\u3000', 'spaced'], ['\ufeff\u2028name\u2029\u2003', 'name'],
    ['.hidden', 'hidden'], ['...a.b...', 'a.b'], ['. .x', '.x'], ['x. .', 'x.'], [' ..a.. ', 'a'],
    ['CON', 'CON_'], ['con', 'con_'], ['Lpt9', 'Lpt9_'], ['com1', 'com1_'], ['con1', 'con1'], ['com0', 'com0'],
    ['nul.txt', 'nul.txt'], [' aux ', 'aux_'],
    [long, 'a'.repeat(120)], ['a'.repeat(119) + ' ' + 'b'.repeat(5), 'a'.repeat(119)],
    ['', 'image'], ['...', 'image'], ['   ', 'image'], [undefined, 'image'], [null, 'image'],
  ];
  for (const [name, want] of cases) assert.equal(sanitizeFilename(name), want, JSON.stringify(name));
});

test('sanitizeFilename keeps surrogate pairs whole at the 120-unit cut', () => {
  // 119 letters, then an emoji (two units) straddling the cut: the pair goes, no half is left.
  const cut = sanitizeFilename('a'.repeat(119) + '😀' + 'tail');
  assert.equal(cut, 'a'.repeat(119));
  // An emoji that ends exactly at unit 120 stays.
  assert.equal(sanitizeFilename('a'.repeat(118) + '😀' + 'tail'), 'a'.repeat(118) + '😀');
  for (const s of [cut, sanitizeFilename('😀'.repeat(80))]) {
    assert.ok(s.length <= 120);
    assert.ok(!/[\ud800-\udbff](?![\udc00-\udfff])/.test(s), 'no lone high surrogate');
  }
  // A long name that trims down to a device name after the cut is still made safe.
  assert.equal(sanitizeFilename('con' + ' '.repeat(130) + 'x'), 'con_');
});

test('baseName drops only a last extension that does not start the name', () => {
  const cases = [['a.b.jpg', 'a.b'], ['.png', '.png'], ['photo', 'photo'], ['IMG_1.JPG', 'IMG_1'], ['a.', 'a'], ['', '']];
  for (const [n, want] of cases) assert.equal(baseName(n), want, n);
});

test('renameOne: numbers, clamping and the placeholder order', () => {
  // The naming fields as the settings record holds them: limited and rounded when it is made.
  const o = (extra) => makeRecord({ sku: '', prefix: '', suffix: '', start: 1, digits: 2, ...extra });
  const cases = [
    // No SKU: the separator goes with it, and the bare number gets the source name in front.
    ['{sku}_{n}', o(), 0, 'a.jpg', 'a_01'],
    ['{sku}_{n}', o({ sku: 'ABC123' }), 2, 'a.jpg', 'ABC123_03'],
    ['{n}', o({ start: 999999, digits: 8 }), 0, '', '00999999'],
    ['{n}', o({ start: 999999, digits: 8 }), 1, '', '01000000'],
    ['{n}', o({ start: 123, digits: 2 }), 0, '', '123'],
    ['{n}', o({ digits: 0 }), 4, '', '5'],
    ['{n}', o({ digits: 9 }), 0, '', '00000001'],
    ['{n}', o({ digits: 2.5 }), 0, '', '001'],
    ['{n}', o({ digits: '' }), 0, '', '01'],
    ['{n}', o({ start: -5 }), 0, '', '00'],
    ['{n}', o({ start: '' }), 0, '', '01'],
    ['{n}', o({ start: 'abc' }), 1, '', '02'],
    ['{n}', o({ start: 2.5 }), 0, '', '03'],
    ['', o(), 0, 'shoe.png', 'shoe'],
    ['{sku}', o(), 0, 'a.jpg', 'image'],
    ['{sku}', o({ sku: 'a/b:c' }), 0, 'a.jpg', 'a_b_c'],
    ['{sku}', o({ sku: 'CON' }), 0, 'a.jpg', 'CON_'],
    ['{name}', o(), 0, '.hidden', 'hidden'],
    ['{name}-{n}', o({ sku: 'S' }), 0, 'x{sku}{n}.jpg', 'xS01-01'],
    ['{sku}', o({ sku: 'v{n}' }), 0, 'a.jpg', 'v01'],
    ['{Name} { n }', o(), 0, 'a.jpg', '{Name} { n }'],
    ['{name}', o({ prefix: '{n}-', suffix: '_$&' }), 0, '$1.jpg', '{n}-$1_$&'],
    ['{name}', o({ sku: ' s ' }), 0, 'a.jpg', 'a'],
    [' {sku} ', o({ sku: ' s ' }), 0, 'a.jpg', 's'],
  ];
  for (const [pattern, opts, i, src, want] of cases) {
    assert.equal(renameOne(pattern, opts, i, src), want, `${pattern} ${JSON.stringify(opts)} ${i} ${src}`);
  }
});

test('dedupeNames: case-insensitive, later repeats numbered in their own case', () => {
  const cases = [
    [['a', 'A', 'a'], ['a', 'A-2', 'a-3']],
    [['x-2', 'x', 'x'], ['x-2', 'x', 'x-3']],
    [['a', 'a', 'a-2'], ['a', 'a-2', 'a-2-2']],
    [['image', 'image', 'image'], ['image', 'image-2', 'image-3']],
    [['b', 'c'], ['b', 'c']],
    [['Ä', 'ä'], ['Ä', 'ä-2']],
    [[], []],
  ];
  for (const [names, want] of cases) assert.deepEqual(dedupeNames(names), want, names.join(','));
});

test('extFor is the format value, with the default for anything else', () => {
  assert.deepEqual(['jpg', 'png', 'webp', undefined, 'gif'].map(extFor), ['jpg', 'png', 'webp', 'jpg', 'jpg']);
});

test('plannedNames: numbering over the list, de-duplication before the extension', () => {
  const s = makeRecord({ pattern: '{sku}_{n}', sku: '', prefix: '', suffix: '', start: '1', digits: '2', format: 'jpg' });
  const recs = (...names) => names.map((name) => ({ name }));
  assert.deepEqual(plannedNames(recs('a', 'b', 'c'), s), ['a_01.jpg', 'b_02.jpg', 'c_03.jpg']);
  assert.deepEqual(plannedNames(recs('a', 'b'), { ...s, sku: 'ABC123', format: 'webp' }), ['ABC123_01.webp', 'ABC123_02.webp']);
  assert.deepEqual(plannedNames(recs('IMG_1.JPG', 'img_1.png', 'IMG_1.JPG'), { ...s, pattern: '{name}' }), [
    'IMG_1.jpg', 'img_1-2.jpg', 'IMG_1-3.jpg',
  ]);
  assert.deepEqual(plannedNames(recs('a', 'b', 'c'), { ...s, pattern: '{sku}', format: 'png' }), ['image.png', 'image-2.png', 'image-3.png']);
});

// [pattern, photos as [name, folder], planned names]. A folder import keeps each photo's folder:
// the numbers start again in every folder, {folder} is the photo's own (last) folder made safe,
// and names need to differ only within a folder (the ZIP keeps the folders).
test('plannedNames: numbering restarts in each folder, {folder} is the photo\'s own folder', () => {
  const s = makeRecord({ pattern: '{sku}_{n}', sku: 'ABC123', prefix: '', suffix: '', start: '1', digits: '2', format: 'jpg' });
  const cases = [
    ['{sku}_{n}', [['a.jpg', '连衣裙/蓝色'], ['b.jpg', '连衣裙/蓝色'], ['c.jpg', '连衣裙/红色']], ['ABC123_01.jpg', 'ABC123_02.jpg', 'ABC123_01.jpg']],
    // Folders interleaved in the list: each keeps its own count.
    ['{sku}_{n}', [['a.jpg', 'x'], ['b.jpg', 'y'], ['c.jpg', 'x'], ['d.jpg', '']], ['ABC123_01.jpg', 'ABC123_01.jpg', 'ABC123_02.jpg', 'ABC123_01.jpg']],
    ['{sku}_{folder}_{n}', [['a.jpg', 'shop/红色'], ['b.jpg', 'shop/蓝色'], ['c.jpg', 'shop/蓝色']], ['ABC123_红色_01.jpg', 'ABC123_蓝色_01.jpg', 'ABC123_蓝色_02.jpg']],
    // A folder of the pattern's own characters is made safe; an empty one takes its separator along.
    ['{folder}-{n}', [['a.jpg', 'shop/q:a'], ['b.jpg', '']], ['q_a-01.jpg', 'b-01.jpg']],
    ['{sku}_{folder}_{n}', [['a.jpg', '']], ['ABC123_01.jpg']],
    ['{folder}', [['a.jpg', 'shop/con'], ['b.jpg', 'shop/ spaced. ']], ['con_.jpg', 'spaced.jpg']],
    // The same name twice in one folder is made unique there; in two folders both stay.
    ['{name}', [['IMG_1.jpg', 'a'], ['img_1.png', 'a'], ['IMG_1.jpg', 'b']], ['IMG_1.jpg', 'img_1-2.jpg', 'IMG_1.jpg']],
    // No folders at all: one count over the list, as before.
    ['{sku}_{n}', [['a.jpg', ''], ['b.jpg', ''], ['c.jpg', '']], ['ABC123_01.jpg', 'ABC123_02.jpg', 'ABC123_03.jpg']],
  ];
  for (const [pattern, photos, want] of cases) {
    const list = photos.map(([name, folder]) => ({ name, folder }));
    assert.deepEqual(plannedNames(list, { ...s, pattern }), want, pattern + ' ' + JSON.stringify(photos));
  }
});

test('folderToken: the last folder of the path, made safe; nothing without a folder', () => {
  const cases = [['衣服/连衣裙/红色', '红色'], ['red', 'red'], ['a\\b', 'b'], ['a/b/', 'b'], ['x/a?b', 'a_b'], ['x/...', 'image'], ['', ''], [undefined, '']];
  for (const [folder, want] of cases) assert.equal(folderToken(folder), want, String(folder));
});

test('zipArchiveName: the local date and time to the second, each field two digits', () => {
  const cases = [
    [new Date(2026, 11, 21, 15, 30, 12), 'images-2026-12-21_153012.zip'],
    [new Date(2027, 0, 2, 3, 4, 5), 'images-2027-01-02_030405.zip'],
    [new Date(2026, 11, 31, 23, 59, 59, 999), 'images-2026-12-31_235959.zip'],
    [new Date(2028, 1, 29, 0, 0, 0), 'images-2028-02-29_000000.zip'],
  ];
  for (const [when, want] of cases) assert.equal(zipArchiveName(when), want);
});

// "Continue from last": the next run's first number, the highest number of a run, the memory.
test('numbering that goes on: after the last run of the same pattern and SKU, only when asked', () => {
  const s = makeRecord({ pattern: '{sku}-{n}', sku: 'TB2025', start: 1, continueNum: true });
  const last = withRunNumbers({}, s, 3);
  const cases = [
    // [record, remembered, first number]
    [s, last, 4],
    [{ ...s, continueNum: false }, last, 1],
    [{ ...s, sku: 'TB2026' }, last, 1], // another product starts at its start number
    [{ ...s, pattern: '{sku}_{n}' }, last, 1],
    [s, {}, 1],
    [s, withRunNumbers({}, s, 999999), 999999], // never beyond the largest start number
  ];
  for (const [rec, memory, want] of cases) assert.equal(continuedStart(rec, memory), want, JSON.stringify([rec.pattern, rec.sku, rec.continueNum, memory]));
  // A continued run names 04, 05, 06.
  const next = { ...s, start: continuedStart(s, last) };
  assert.deepEqual(plannedNames([{ name: 'a.jpg' }, { name: 'b.jpg' }, { name: 'c.jpg' }], next), ['TB2025-04.jpg', 'TB2025-05.jpg', 'TB2025-06.jpg']);
});

test('numbering that goes on: the highest number of a run, folders counted apart, and what is kept', () => {
  const s = makeRecord({ pattern: '{n}', start: 4 });
  assert.equal(highestNumber([{ name: 'a' }, { name: 'b' }, { name: 'c' }], s), 6);
  assert.equal(highestNumber([{ name: 'a', folder: 'x' }, { name: 'b', folder: 'y' }, { name: 'c', folder: 'x' }], s), 5);
  assert.equal(highestNumber([], s), null);
  // The newest pair is the last; a pair run again moves to the end; at most 50 are kept.
  let memory = {};
  for (let i = 0; i < 60; i++) memory = withRunNumbers(memory, makeRecord({ pattern: '{n}', sku: 'S' + i }), i);
  memory = withRunNumbers(memory, makeRecord({ pattern: '{n}', sku: 'S20' }), 99);
  const keys = Object.keys(memory);
  assert.equal(keys.length, 50);
  assert.equal(keys[keys.length - 1], numberingKey(makeRecord({ pattern: '{n}', sku: 'S20' })));
  assert.equal(memory[numberingKey(makeRecord({ pattern: '{n}', sku: 'S59' }))], 59);
  assert.equal(numberingKey(makeRecord({ pattern: '{n}', sku: 'S5' })) in memory, false, 'the oldest went');
  // What storage held is taken only as whole numbers in range.
  assert.deepEqual(soundNumbers({ a: 3, b: '4', c: -1, d: 2.5, e: 1e9, f: null }), { a: 3 });
  for (const v of [null, [], 'x', 5]) assert.deepEqual(soundNumbers(v), {});
});
