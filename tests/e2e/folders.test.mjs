// Folder imports on the real launcher: a tree of real photographs with a hidden file, a Mac's
// "._" twin and a text file, dropped through the browser's own drop path (a drop of the folder
// from the file system) and chosen with the folder picker; then the ZIP with and without the
// folders, opened with a real extractor.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, recordToastsAndUrls, captureDownload, waitImported } from './harness.mjs';
import { clearLibrary, setControls, processAndWait, outDir } from './lib/mainjob-app.mjs';
import { realPhotos, vips } from './lib/mainjob-photos.mjs';

let page;
const work = outDir('folders');
const root = path.join(work, 'shop');

const PICTURES = ['A.jpg', 'b.jpg', 'q:a/e.jpg', 'sub/c.png', 'sub/deeper/d.jpg'];
const EXPECTED = [
  ['A.jpg', 'shop', 400, 300],
  ['b.jpg', 'shop', 640, 400],
  ['e.jpg', 'shop/q:a', 300, 300],
  ['c.png', 'shop/sub', 320, 200],
  ['d.jpg', 'shop/sub/deeper', 500, 250],
];

const app = suiteApp({ locale: 'en-US' });

before(async () => {
  const photos = realPhotos();
  PICTURES.forEach((rel, k) => {
    const f = path.join(root, rel);
    fs.mkdirSync(path.dirname(f), { recursive: true });
    const [, , w, h] = EXPECTED[k];
    vips('thumbnail', photos[k], f, String(w), '--height', String(h), '--size', 'force');
  });
  fs.writeFileSync(path.join(root, 'notes.txt'), 'prices go here\n');
  fs.writeFileSync(path.join(root, '.DS_Store'), Buffer.alloc(64, 1));
  fs.copyFileSync(path.join(root, 'sub/c.png'), path.join(root, 'sub/._c.png'));

  ({ page } = await app.ready);
  await recordToastsAndUrls(page);
});

async function libraryState() {
  return page.evaluate(() => images.map((im) => [im.name, im.folder, im.w, im.h]));
}

// Drops the folder from the file system on the drop zone, through the browser's input pipeline
// (the page sees a real directory entry, as when a user drags it from a file manager).
async function dropFolder(dir) {
  const cdp = await page.context().newCDPSession(page);
  const box = await page.locator('#drop').boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const data = { items: [], files: [dir], dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
  await cdp.detach();
}

for (const [how, importTree] of [
  ['dropped', () => dropFolder(root)],
  ['chosen with the folder picker', () => page.setInputFiles('#folderInput', root)],
]) {
  test(`a folder tree ${how}: every picture in path order with its folder, hidden and other files counted`, async () => {
    await clearLibrary(page);
    await page.evaluate(() => (window.__toasts.length = 0));
    await importTree();
    await waitImported(page, 5);
    assert.deepEqual(await libraryState(), EXPECTED);
    await page.waitForFunction(() => window.__toasts.includes('Imported 5 images'));
    const toasts = await page.evaluate(() => window.__toasts);
    assert.ok(toasts.includes('Skipped 2 hidden files and 1 files that are not images'), toasts.join(' | '));
  });
}

test('the ZIP keeps the folders, each segment made safe, unless the box is cleared', async () => {
  await setControls(page, { preset: 'taobao', format: 'jpg', targetKB: '0', pattern: '{name}', sku: '', bgRemove: false });
  await processAndWait(page);
  assert.deepEqual(await page.evaluate(() => [$('zipFoldersWrap').hidden, $('zipFolders').checked]), [false, true]);
  await page.screenshot({ path: path.join(work, 'zip-folders.png') });
  const list = async () => {
    const dl = await captureDownload(page, () => page.click('#zipBtn'));
    const dest = path.join(work, 'x-' + Date.now());
    fs.mkdirSync(dest);
    execFileSync('bsdtar', ['-xf', dl.file, '-C', dest]);
    const names = execFileSync('bsdtar', ['-tf', dl.file]).toString().trim().split('\n');
    for (const n of names) assert.equal(execFileSync('vipsheader', ['-f', 'width', path.join(dest, n)]).toString().trim(), '800', n);
    return names;
  };
  assert.deepEqual(await list(), ['shop/A.jpg', 'shop/b.jpg', 'shop/q_a/e.jpg', 'shop/sub/c.jpg', 'shop/sub/deeper/d.jpg']);
  await page.uncheck('#zipFolders');
  assert.deepEqual(await list(), ['A.jpg', 'b.jpg', 'e.jpg', 'c.jpg', 'd.jpg']);

  // Files imported one by one carry no folder: no box.
  await clearLibrary(page);
  await page.setInputFiles('#fileInput', [path.join(root, 'A.jpg')]);
  await waitImported(page, 1);
  await processAndWait(page);
  assert.equal(await page.evaluate(() => $('zipFoldersWrap').hidden), true);
});
