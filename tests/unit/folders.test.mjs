import test from 'node:test';
import assert from 'node:assert/strict';
import { comparePaths, folderOfPath, isHiddenPath, safeFolderPath, sortFolderFiles, zipEntryName, zipEntryNames } from '../../web/js/core/folders.js';
import { isImageFile } from '../../web/js/core/names.js';


test('hidden: a dot at the start of the file name or of any folder on the way', () => {
  const cases = [
    ['.DS_Store', true],
    ['shoes/._IMG_1.jpg', true],
    ['shoes/.thumbs/IMG_1.jpg', true],
    ['.git/objects/ab', true],
    ['shoes/IMG_1.jpg', false],
    ['shoes/a.b/IMG.1.jpg', false],
    ['IMG_1.jpg', false],
    ['', false],
  ];
  for (const [p, want] of cases) assert.equal(isHiddenPath(p), want, p);
});

test('path order: folder by folder, names without case, digit runs by value', () => {
  const paths = [
    'shoes/IMG_10.jpg',
    'shoes/img_2.jpg',
    'bags/z.jpg',
    'shoes/red/1.jpg',
    'Bags/a.jpg',
    'shoes/IMG_02.jpg',
    'shoes/IMG_2.jpg',
    'a.jpg',
    'shoes/IMG_1.jpg',
  ];
  const sorted = [...paths].sort(comparePaths);
  assert.deepEqual(sorted, [
    'a.jpg',
    'Bags/a.jpg',
    'bags/z.jpg',
    'shoes/IMG_1.jpg',
    // the same value: zero padding and case are left to the code-point tie-break
    'shoes/IMG_02.jpg',
    'shoes/IMG_2.jpg',
    'shoes/img_2.jpg',
    'shoes/IMG_10.jpg',
    'shoes/red/1.jpg',
  ]);
  // A total order: two different paths never compare equal, and it is antisymmetric.
  for (const a of paths) {
    for (const b of paths) {
      assert.equal(Math.sign(comparePaths(a, b)) + Math.sign(comparePaths(b, a)), 0, `${a} vs ${b}`);
      if (a !== b) assert.notEqual(comparePaths(a, b), 0, `${a} vs ${b}`);
    }
  }
  // Long digit runs compare by value without overflowing.
  assert.ok(comparePaths('x/99999999999999999999.jpg', 'x/100000000000000000000.jpg') < 0);
});

test('folderOfPath: the folders before the file name', () => {
  assert.equal(folderOfPath('shoes/red/1.jpg'), 'shoes/red');
  assert.equal(folderOfPath('1.jpg'), '');
  assert.equal(folderOfPath(''), '');
  assert.equal(folderOfPath(undefined), '');
});

test('sortFolderFiles counts hidden and non-picture files apart and orders the rest', () => {
  const f = (name, type = '') => ({ name, type });
  const entries = [
    { file: f('b.jpg', 'image/jpeg'), path: 'shoes/b.jpg' },
    { file: f('notes.txt', 'text/plain'), path: 'shoes/notes.txt' },
    { file: f('.DS_Store'), path: 'shoes/.DS_Store' },
    { file: f('a.png', 'image/png'), path: 'shoes/red/a.png' },
    { file: f('a.jpg', 'image/jpeg'), path: 'shoes/.hidden/a.jpg' },
    { file: f('A.JPG'), path: 'shoes/A.JPG' },
    { file: f('desktop.ini'), path: 'shoes/desktop.ini' },
  ];
  const r = sortFolderFiles(entries, isImageFile);
  assert.equal(r.hidden, 2);
  assert.equal(r.other, 2);
  assert.deepEqual(
    r.kept.map((e) => e.path),
    ['shoes/A.JPG', 'shoes/b.jpg', 'shoes/red/a.png'],
  );
  assert.equal(entries[0].path, 'shoes/b.jpg', 'the input list is left as it was');
});

test('ZIP folders: each segment of a source folder made safe on its own, a platform label as one', () => {
  const cases = [
    ['shoes/red', 'shoes/red'],
    ['a:b/c?d', 'a_b/c_d'],
    ['con/x', 'con_/x'],
    [' spaced /x.', 'spaced/x'],
    ['a//b', 'a/b'],
    ['', ''],
    ['...', 'image'],
  ];
  for (const [folder, want] of cases) assert.equal(safeFolderPath(folder), want, folder);
  assert.equal(zipEntryName('淘宝/天猫主图 800×800', 'shoes/red', '_01.jpg'), '淘宝_天猫主图 800×800/shoes/red/_01.jpg');
  assert.equal(zipEntryName('', 'shoes', '_01.jpg'), 'shoes/_01.jpg');
  assert.equal(zipEntryName('', '', '_01.jpg'), '_01.jpg');
  assert.equal(zipEntryName('JD main 800×800', '', '_01.jpg'), 'JD main 800×800/_01.jpg');
});

// Names are unique within a folder: an archive without the folders must not hold one name twice.
test('ZIP entry names: the folders kept as they are, or one directory per platform made unique', () => {
  const list = [
    { group: '', folder: 'shop/红色', name: 'A1_01.jpg' },
    { group: '', folder: 'shop/蓝色', name: 'A1_01.jpg' },
    { group: '', folder: 'shop/蓝色', name: 'A1_02.png' },
    { group: '', folder: '', name: 'a1_01.webp' },
    { group: 'JD', folder: 'shop/红色', name: 'A1_01.jpg' },
  ];
  assert.deepEqual(zipEntryNames(list, true), ['shop/红色/A1_01.jpg', 'shop/蓝色/A1_01.jpg', 'shop/蓝色/A1_02.png', 'a1_01.webp', 'JD/shop/红色/A1_01.jpg']);
  assert.deepEqual(zipEntryNames(list, false), ['A1_01.jpg', 'A1_01-2.jpg', 'A1_02.png', 'a1_01-3.webp', 'JD/A1_01.jpg']);
  assert.deepEqual(zipEntryNames([], false), []);
});
