// The image library against the real launcher and Chromium: imports through the file dialog, a
// drop on the header and a paste; the cap, the pixel limit, toasts in order, thumbnails, selection,
// delete and Clear with their object URLs, literal names, the rename preview and EXIF rotation.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, openApp, tmpDir, recordToastsAndUrls, trackImports, importsSettled, batchEnded, waitImported } from './harness.mjs';
import { writePicture, blankPng, noiseJpeg, withExifOrientation, productPaint } from './lib/library-files.mjs';

let browser;
let dir;
const SHOTS = process.env.LORVANTA_SHOTS || tmpDir('lorvanta-library-shots-');

const EN = {
  // The import reports name the files: the first three, then how many more.
  skipped: (...names) =>
    names.length === 1 ? `1 file is not a supported image and was skipped: ${names[0]}` : `${names.length} files are not supported images and were skipped: ${names.join(', ')}`,
  added: (n) => (n === 1 ? 'Imported 1 image' : `Imported ${n} images`),
  loadFail: (...names) => `Failed to read ${names.length} image${names.length === 1 ? '' : 's'}: ${names.join(', ')}`,
  reduced: (...names) => `${names.length} very large image${names.length === 1 ? '' : 's'} reduced to 100 MP on import: ${names.join(', ')}`,
  tooMany: 'Too many images, max 500 at a time',
  busy: 'Processing in progress, please wait for this batch',
  cleared: 'Cleared',
  selectFirst: 'Please import and check images first',
  count: (total, sel) => `${total} image${total === 1 ? '' : 's'}, ${sel} checked`,
};

const stripes = (x, y) => (Math.floor(x / 20) % 2 ? [240, 120, 30] : [30, 90, 200]);

const app = suiteApp();

before(async () => {
  ({ browser } = await app.ready);
  dir = tmpDir('lorvanta-library-');
  writePicture(dir, 'photo.png', 320, 200, stripes);
  writePicture(dir, 'shot.jpg', 240, 160, stripes, { saveOpts: '[Q=90]' });
  writePicture(dir, 'pic.webp', 200, 200, stripes);
  writePicture(dir, 'anim.gif', 64, 48, stripes);
  writePicture(dir, 'scan.bmp', 33, 21, stripes);
  writePicture(dir, 'tiny.png', 8, 8, stripes);
  writePicture(dir, 'tiny.gif', 9, 7, stripes);
  fs.writeFileSync(path.join(dir, 'notes.txt'), 'just some text\n');
  fs.writeFileSync(path.join(dir, 'broken.jpg'), Buffer.from('this is not a JPEG at all, only bytes'.repeat(20)));
  // A TIFF header: accepted by type, but the browser cannot decode it.
  fs.writeFileSync(path.join(dir, 'scan.tiff'), Buffer.from([0x49, 0x49, 0x2a, 0x00, 8, 0, 0, 0, 0, 0, 0, 0]));
});

const file = (name) => path.join(dir, name);
const payload = (name, mimeType) => ({ name, mimeType, buffer: fs.readFileSync(file(name)) });

// A fresh page in English that records every toast text in the order shown and every object URL
// made and revoked, and keeps every import it starts. Its toasts stay up until the test moves the
// page's clock, which it never does, so what a test reads of them does not depend on its speed.
async function openLibrary(opts = {}) {
  const { context, page } = await openApp(browser, { locale: 'en-US', clock: true, ...opts });
  await recordToastsAndUrls(page);
  await trackImports(page);
  return { context, page };
}

// Waits until `n` toasts have been shown since the last call and every import has ended, and
// returns the toasts.
async function toastsAfter(page, n) {
  await page.waitForFunction((k) => window.__toasts.length >= k, n);
  await importsSettled(page);
  return page.evaluate(() => window.__toasts.splice(0));
}

const library = (page) =>
  page.evaluate(() => images.map(({ id, name, size, w, h, url, checked }) => ({ id, name, size, w, h, url, checked })));

// Hands the files to the page as File objects, and drops them on `selector` or pastes them.
async function dropOrPaste(page, how, files, selector = 'header') {
  const list = files.map((f) => ({ name: f.name, type: f.mimeType, b64: f.buffer.toString('base64') }));
  await page.evaluate(
    ({ how, list, selector }) => {
      const dt = new DataTransfer();
      for (const f of list) {
        const bytes = Uint8Array.from(atob(f.b64), (c) => c.charCodeAt(0));
        dt.items.add(new File([bytes], f.name, { type: f.type }));
      }
      if (how === 'paste') {
        document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true }));
        return;
      }
      const target = document.querySelector(selector);
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true }));
      }
    },
    { how, list, selector },
  );
}

async function cards(page) {
  return page.$$eval('#thumbs .thumb', (els) =>
    els.map((el) => ({
      cls: el.className,
      opacity: getComputedStyle(el).opacity,
      order: [...el.children].map((c) => c.tagName.toLowerCase() + (c.className ? '.' + c.className : '')),
      checked: el.querySelector('input.pick').checked,
      delTitle: el.querySelector('button.del').title,
      delText: el.querySelector('button.del').textContent,
      bold: [...el.querySelectorAll('.meta b')].map((b) => b.textContent),
      meta: el.querySelector('.meta').innerText,
      src: el.querySelector('img').getAttribute('src'),
      alt: el.querySelector('img').getAttribute('alt'),
    })),
  );
}

test('file dialog: five formats in order, a text file skipped, undecodable files reported', async () => {
  const { context, page } = await openLibrary();
  await page.setInputFiles('#fileInput', [
    payload('photo.png', 'image/png'),
    { ...payload('shot.jpg', 'image/jpeg'), name: 'shot.JPEG', mimeType: '' },
    payload('notes.txt', 'text/plain'),
    payload('pic.webp', 'image/webp'),
    payload('broken.jpg', 'image/jpeg'),
    payload('anim.gif', 'image/gif'),
    payload('scan.tiff', 'image/tiff'),
    payload('scan.bmp', 'image/bmp'),
  ]);
  assert.deepEqual(await toastsAfter(page, 3), [EN.skipped('notes.txt'), EN.added(5), EN.loadFail('broken.jpg', 'scan.tiff')]);
  assert.equal(await page.textContent('#toast'), EN.loadFail('broken.jpg', 'scan.tiff'), 'the last toast is the newest');
  assert.deepEqual(await page.$$eval('#toastStack .toastLine', (ls) => ls.map((l) => l.textContent)), [EN.skipped('notes.txt'), EN.added(5)], 'the earlier two stay up above it');

  const recs = await library(page);
  assert.deepEqual(
    recs.map((r) => [r.name, r.w, r.h, r.checked]),
    [['photo.png', 320, 200, true], ['shot.JPEG', 240, 160, true], ['pic.webp', 200, 200, true], ['anim.gif', 64, 48, true], ['scan.bmp', 33, 21, true]],
  );
  const sizes = ['photo.png', 'shot.jpg', 'pic.webp', 'anim.gif', 'scan.bmp'].map((n) => fs.statSync(file(n)).size);
  assert.deepEqual(recs.map((r) => r.size), sizes);
  assert.equal(new Set(recs.map((r) => r.id)).size, 5);

  const shown = await cards(page);
  assert.equal(shown.length, 5);
  shown.forEach((c, i) => {
    assert.equal(c.cls, 'thumb');
    assert.deepEqual(c.order, ['img', 'input.pick', 'button.del', 'div.meta']);
    assert.equal(c.src, recs[i].url);
    assert.equal(c.alt, '');
    assert.equal(c.delText, '×');
    assert.equal(c.delTitle, 'Remove this image');
    assert.deepEqual(c.bold, [recs[i].name]);
  });
  assert.match(shown[0].meta, /^photo\.png\n320×200 · \d+(\.\d)? (B|KB)$/);
  assert.equal(await page.textContent('#countInfo'), EN.count(5, 5));
  assert.equal(await page.isHidden('#emptyHint'), true);

  // Only the records keep their object URLs; the two failed files had theirs revoked at once.
  const urls = await page.evaluate(() => window.__urls);
  assert.equal(urls.made.length, 7);
  const kept = new Set(recs.map((r) => r.url));
  assert.deepEqual(urls.made.filter((u) => !kept.has(u)).sort(), [...urls.revoked].sort());
  assert.equal(urls.revoked.length, 2);
  await context.close();
});

test('a drop on the header and a paste import like the dialog, appended in order', async () => {
  const { context, page } = await openLibrary();
  await dropOrPaste(page, 'drop', [payload('photo.png', 'image/png'), payload('notes.txt', 'text/plain'), payload('anim.gif', 'image/gif')]);
  assert.deepEqual(await toastsAfter(page, 2), [EN.skipped('notes.txt'), EN.added(2)]);
  assert.equal(await page.evaluate(() => document.getElementById('drop').classList.contains('over')), false);
  await dropOrPaste(page, 'paste', [payload('pic.webp', 'image/webp'), payload('broken.jpg', 'image/jpeg')]);
  assert.deepEqual(await toastsAfter(page, 2), [EN.added(1), EN.loadFail('broken.jpg')]);
  await dropOrPaste(page, 'drop', [payload('scan.bmp', 'image/bmp')], '#results');
  assert.deepEqual(await toastsAfter(page, 1), [EN.added(1)]);
  assert.deepEqual((await library(page)).map((r) => r.name), ['photo.png', 'anim.gif', 'pic.webp', 'scan.bmp']);
  assert.equal(await page.locator('#thumbs .thumb').count(), 4);
  // A paste of text only imports nothing and says nothing: the page's paste handler, which runs
  // within the dispatch, hands nothing over.
  const handed = await page.evaluate(() => {
    const before = window.__imports.length;
    const dt = new DataTransfer();
    dt.setData('text/plain', 'hello');
    document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true }));
    return window.__imports.length - before;
  });
  assert.equal(handed, 0);
  assert.deepEqual(await page.evaluate(() => window.__toasts), []);
  await context.close();
});

test('decodes finishing out of order still land in the order handed over', async () => {
  const { context, page } = await openLibrary();
  const big = noiseJpeg(dir, 'big-first.jpg', 6000, 4000);
  await page.setInputFiles('#fileInput', [big, file('tiny.png'), file('tiny.gif'), file('scan.bmp')]);
  assert.deepEqual(await toastsAfter(page, 1), [EN.added(4)]);
  const recs = await library(page);
  assert.deepEqual(recs.map((r) => r.name), ['big-first.jpg', 'tiny.png', 'tiny.gif', 'scan.bmp']);
  // ids are taken as decodes finish: the big first file finished after the small ones
  assert.equal(new Set(recs.map((r) => r.id)).size, 4);
  assert.ok(recs[0].id > recs[1].id, `decode order ${recs.map((r) => r.name + '#' + r.id)}`);
  await context.close();
});

test('the 500 cap counts the library as it stood: 498 + 5 keeps the first 2, then nothing fits', async () => {
  const { context, page } = await openLibrary();
  const png = fs.readFileSync(file('tiny.png'));
  const many = Array.from({ length: 498 }, (_, i) => ({ name: `p${i}.png`, mimeType: 'image/png', buffer: png }));
  await page.setInputFiles('#fileInput', many);
  assert.deepEqual(await toastsAfter(page, 1), [EN.added(498)]);

  const five = ['n1', 'n2', 'n3', 'n4', 'n5'].map((n) => ({ name: `${n}.png`, mimeType: 'image/png', buffer: png }));
  await dropOrPaste(page, 'drop', five);
  assert.deepEqual(await toastsAfter(page, 2), [EN.tooMany, EN.added(2)]);
  const names = (await library(page)).map((r) => r.name);
  assert.equal(names.length, 500);
  assert.deepEqual(names.slice(-3), ['p497.png', 'n1.png', 'n2.png']);
  assert.equal(await page.textContent('#countInfo'), EN.count(500, 500));

  await dropOrPaste(page, 'paste', [five[4], { ...payload('notes.txt', 'text/plain') }]);
  assert.deepEqual(await toastsAfter(page, 2), [EN.skipped('notes.txt'), EN.tooMany]);
  assert.equal(await page.evaluate(() => images.length), 500);
  await context.close();
});

test('exactly 100 megapixels is taken as it is, one pixel wider comes in reduced to 100 megapixels', async () => {
  const { context, page } = await openLibrary();
  const ok = blankPng(dir, 'edge-10000x10000.png', 10000, 10000);
  const wide = blankPng(dir, 'wide-10001x10000.png', 10001, 10000);
  await page.setInputFiles('#fileInput', [wide, ok]);
  assert.deepEqual(await toastsAfter(page, 2), [EN.added(2), EN.reduced('wide-10001x10000.png (10001×10000)')]);
  const recs = await library(page);
  assert.deepEqual(recs.map((r) => [r.name, r.w, r.h]), [['wide-10001x10000.png', 10000, 9999], ['edge-10000x10000.png', 10000, 10000]]);
  // Whatever the files were given on the way is let go: only the records keep object URLs.
  const urls = await page.evaluate(() => window.__urls);
  assert.deepEqual(urls.made.filter((u) => !urls.revoked.includes(u)).sort(), recs.map((r) => r.url).sort());
  await context.close();
});

test('checking, select all / none, the count line, dimming and requireSelected', async () => {
  const { context, page } = await openLibrary();
  assert.equal(await page.textContent('#countInfo'), '');
  assert.equal(await page.isVisible('#emptyHint'), true);
  await page.setInputFiles('#fileInput', [file('photo.png'), file('anim.gif'), file('scan.bmp')]);
  await toastsAfter(page, 1);
  assert.equal(await page.textContent('#countInfo'), EN.count(3, 3));

  await page.locator('#thumbs .thumb').nth(1).locator('input.pick').click();
  let shown = await cards(page);
  assert.deepEqual(shown.map((c) => [c.cls, c.checked, c.opacity]), [['thumb', true, '1'], ['thumb off', false, '0.45'], ['thumb', true, '1']]);
  assert.equal(await page.textContent('#countInfo'), EN.count(3, 2));
  assert.deepEqual((await library(page)).map((r) => r.checked), [true, false, true]);
  assert.deepEqual(await page.evaluate(() => selectedImages().map((r) => r.name)), ['photo.png', 'scan.bmp']);

  await page.click('#selNoneBtn');
  assert.equal(await page.textContent('#countInfo'), EN.count(3, 0));
  assert.equal(await page.textContent('#renamePreview'), 'Import images to preview new filenames here');
  assert.deepEqual(await page.evaluate(() => requireSelected()), null);
  assert.deepEqual(await toastsAfter(page, 1), [EN.selectFirst]);

  await page.click('#selAllBtn');
  shown = await cards(page);
  assert.ok(shown.every((c) => c.cls === 'thumb' && c.checked));
  assert.equal(await page.textContent('#countInfo'), EN.count(3, 3));
  assert.equal(await page.evaluate(() => requireSelected().length), 3);
  await context.close();
});

test('delete and Clear revoke their URLs and reset what they own; ids keep counting', async () => {
  const { context, page } = await openLibrary();
  await page.setInputFiles('#fileInput', [file('photo.png'), file('anim.gif'), file('scan.bmp')]);
  await toastsAfter(page, 1);
  const recs = await library(page);
  const fetchable = (urls) =>
    page.evaluate((us) => Promise.all(us.map((u) => fetch(u).then(() => true, () => false))), urls);

  await page.evaluate((id) => {
    setDupGroups([[0, 1]]);
    addStroke(images.find((im) => im.id === id), { erase: true, r: 5, pts: [1, 1] });
  }, recs[1].id);
  await page.locator('#thumbs .thumb').nth(1).locator('button.del').click();
  assert.deepEqual((await library(page)).map((r) => r.name), ['photo.png', 'scan.bmp']);
  assert.deepEqual(await fetchable(recs.map((r) => r.url)), [true, false, true]);
  assert.deepEqual(await page.evaluate((id) => [dupGroups.length, images.some((im) => im.id === id && maskEditOf(im))], recs[1].id), [0, false]);
  assert.equal(await page.textContent('#countInfo'), EN.count(2, 2));

  // A mask edit of another picture survives a delete.
  await page.evaluate((id) => {
    addStroke(images.find((im) => im.id === id), { erase: true, r: 5, pts: [1, 1] });
  }, recs[2].id);
  await page.locator('#thumbs .thumb').nth(0).locator('button.del').click();
  assert.deepEqual(await page.evaluate(() => images.filter((im) => maskEditOf(im)).map((im) => im.id)), [recs[2].id]);

  await page.evaluate(() => {
    setPickedColor([1, 2, 3]);
    document.getElementById('pickedInfo').textContent = 'Picked background color: rgb(1,2,3)';
    document.getElementById('pickedClearBtn').hidden = false;
    setDupGroups([[0]]);
    window.recordsBeforeClear = images.slice();
  });
  await page.click('#clearBtn');
  assert.deepEqual(await toastsAfter(page, 1), [EN.cleared]);
  // The pictures stay while Clear can be undone, and go when that time is up (the timer's seam).
  const left = [recs[2].url];
  assert.deepEqual(await fetchable(left), [true]);
  await page.evaluate(() => expireClearUndo());
  assert.deepEqual(await fetchable(recs.map((r) => r.url)), [false, false, false]);
  const state = await page.evaluate(() => ({
    n: images.length,
    dup: dupGroups.length,
    maskEdit: window.recordsBeforeClear.some((im) => maskEditOf(im)) ? 'kept' : null,
    pickedColor,
    info: document.getElementById('pickedInfo').textContent,
    btnHidden: document.getElementById('pickedClearBtn').hidden,
    zipHidden: document.getElementById('zipBtn').hidden,
    results: results.length,
  }));
  assert.deepEqual(state, { n: 0, dup: 0, maskEdit: null, pickedColor: null, info: '', btnHidden: true, zipHidden: true, results: 0 });
  assert.equal(await page.locator('#thumbs .thumb').count(), 0);
  assert.equal(await page.textContent('#countInfo'), '');
  assert.equal(await page.isVisible('#emptyHint'), true);
  assert.equal(await page.textContent('#renamePreview'), 'Import images to preview new filenames here');

  await page.setInputFiles('#fileInput', [file('tiny.png')]);
  await toastsAfter(page, 1);
  const [again] = await library(page);
  assert.ok(again.id > Math.max(...recs.map((r) => r.id)), `id ${again.id} after ${recs.map((r) => r.id)}`);
  await context.close();
});

test('delete and Clear are refused while a batch runs; adding is not', async () => {
  const { context, page } = await openLibrary();
  // Large noisy photos keep the batch busy for a few seconds.
  const photos = Array.from({ length: 8 }, (_, k) => noiseJpeg(dir, `batch-${k}.jpg`, 4000, 3000));
  await page.setInputFiles('#fileInput', photos);
  await toastsAfter(page, 1);
  await page.click('#processBtn');
  await page.waitForFunction(() => processing);
  await page.locator('#thumbs .thumb').nth(0).locator('button.del').click();
  await page.click('#clearBtn');
  const during = await page.evaluate(() => ({ busy: processing, n: images.length }));
  await page.setInputFiles('#fileInput', [file('tiny.png')]);
  await waitImported(page, 9);
  const addedDuring = await page.evaluate(() => processing);
  assert.deepEqual(during, { busy: true, n: 8 }, 'the clicks landed during the batch and changed nothing');
  assert.ok(addedDuring, 'the import finished while the batch was still running');
  assert.deepEqual((await toastsAfter(page, 3)).slice(0, 3), [EN.busy, EN.busy, EN.added(1)]);
  await batchEnded(page);
  assert.equal(await page.evaluate(() => results.length), 8, 'the running batch kept its own list');
  await context.close();
});

test('names with markup characters show literally in captions and the rename preview', async () => {
  const { context, page } = await openLibrary();
  const png = fs.readFileSync(file('tiny.png'));
  const names = ['<b>bold</b>.png', 'Tom & Jerry.png', `it's "q".png`, 'a4.png', 'a5.png', 'a6.png'];
  await page.setInputFiles('#fileInput', names.map((name) => ({ name, mimeType: 'image/png', buffer: png })));
  await toastsAfter(page, 1);
  const shown = await cards(page);
  assert.deepEqual(shown.map((c) => c.bold), names.map((n) => [n]));
  assert.equal(await page.locator('#thumbs .meta b b').count(), 0, 'no markup from a file name');

  const preview = () => page.evaluate(() => document.getElementById('renamePreview').innerText.split('\n'));
  // defaults: {sku}_{n}, no SKU, start 1, 2 digits, jpg: the source name before the bare number
  assert.deepEqual(await preview(), ['_b_bold__b__01.jpg', 'Tom & Jerry_02.jpg', `it's _q__03.jpg`, 'a4_04.jpg', 'a5_05.jpg', '… 6 in total']);

  await page.fill('#pattern', '{name}');
  assert.deepEqual(await preview(), ['_b_bold__b_.jpg', 'Tom & Jerry.jpg', `it's _q_.jpg`, 'a4.jpg', 'a5.jpg', '… 6 in total']);
  assert.equal(await page.locator('#renamePreview b').count(), 0);

  // every keystroke in the rename card and every format change
  await page.fill('#pattern', '{sku}-{n}');
  await page.locator('#sku').pressSequentially('A&B');
  assert.deepEqual((await preview())[0], 'A&B-01.jpg');
  await page.selectOption('#format', 'png');
  await page.fill('#startNum', '9');
  await page.fill('#digits', '3');
  await page.fill('#prefix', 'x_');
  assert.deepEqual((await preview()).slice(0, 2), ['x_A&B-009.png', 'x_A&B-010.png']);

  for (const i of [1, 2, 3, 4]) await page.locator('#thumbs .thumb').nth(i).locator('input.pick').click();
  assert.deepEqual(await preview(), ['x_A&B-009.png', 'x_A&B-010.png']);
  await context.close();
});

test('an EXIF-rotated JPEG shows upright, with width and height swapped', async () => {
  const { context, page } = await openLibrary();
  // Stored 300 x 200 with a red top-left quarter; orientation 6 turns it 90 degrees clockwise.
  const src = writePicture(dir, 'stored.jpg', 300, 200, (x, y) => (x < 150 && y < 100 ? [230, 20, 20] : [20, 40, 220]), {
    saveOpts: '[Q=95]',
  });
  const rotated = path.join(dir, 'phone.jpg');
  fs.writeFileSync(rotated, withExifOrientation(fs.readFileSync(src), 6));
  await page.setInputFiles('#fileInput', [rotated]);
  await toastsAfter(page, 1);
  const [rec] = await library(page);
  assert.deepEqual([rec.w, rec.h], [200, 300]);
  assert.match((await cards(page))[0].meta, /200×300/);
  const px = await page.evaluate(async () => {
    const im = images[0];
    const c = document.createElement('canvas');
    c.width = im.w;
    c.height = im.h;
    const ctx = c.getContext('2d');
    ctx.drawImage(await libraryPicture(im), 0, 0);
    const at = (x, y) => [...ctx.getImageData(x, y, 1, 1).data.slice(0, 3)];
    return { topRight: at(180, 20), topLeft: at(20, 20), bottomRight: at(180, 280) };
  });
  assert.ok(px.topRight[0] > 180 && px.topRight[2] < 80, `top right is red: ${px.topRight}`);
  assert.ok(px.topLeft[2] > 160 && px.topLeft[0] < 80, `top left is blue: ${px.topLeft}`);
  assert.ok(px.bottomRight[2] > 160, `bottom right is blue: ${px.bottomRight}`);
  await context.close();
});

test('a library of a dozen photos (screenshot)', async () => {
  const { context, page } = await openLibrary();
  const sizes = [[1200, 900], [900, 1200], [1000, 1000], [1400, 700], [800, 1200], [1280, 720]];
  const photos = Array.from({ length: 12 }, (_, k) => {
    const [w, h] = sizes[k % sizes.length];
    return writePicture(dir, `商品-${String(k + 1).padStart(2, '0')}.jpg`, w, h, productPaint(k, w, h), { saveOpts: '[Q=88]' });
  });
  await page.setInputFiles('#fileInput', photos);
  await toastsAfter(page, 1);
  await page.locator('#thumbs .thumb').nth(4).locator('input.pick').click();
  await page.waitForFunction(() => [...document.querySelectorAll('#thumbs img')].every((i) => i.complete && i.naturalWidth > 0));
  const card = page.locator('#thumbs').locator('xpath=ancestor::section[1]');
  await card.screenshot({ path: path.join(SHOTS, 'library-12.png') });
  assert.equal(await page.locator('#thumbs .thumb').count(), 12);
  assert.equal(await page.textContent('#countInfo'), EN.count(12, 11));
  await context.close();
});

test('every file shows a card at once, a spinner until it is decoded, and a large import its progress', async () => {
  const { context, page } = await openLibrary();
  const photos = Array.from({ length: 12 }, (_, k) => writePicture(dir, `spin-${String(k + 1).padStart(2, '0')}.jpg`, 400, 300, productPaint(k, 400, 300), { saveOpts: '[Q=85]' }));
  // Each photo's card job waits for the test, so what the seller sees before a photo is decoded
  // stays on screen.
  await page.evaluate(() => {
    window.__held = new Map();
    lorvantaHooks.workerJobStarted = ({ op, job }) =>
      op === 'card' ? new Promise((resolve) => window.__held.set(job.file.name, resolve)) : null;
  });
  await page.setInputFiles('#fileInput', photos);
  await page.waitForFunction(() => document.querySelectorAll('#thumbs .thumb.pending .thumbSpin').length === 12);
  const names = await page.$$eval('#thumbs .thumb.pending .meta b', (bs) => bs.map((b) => b.textContent));
  assert.deepEqual(names, photos.map((f) => path.basename(f)));
  assert.equal(await page.isVisible('#emptyHint'), false);
  assert.equal(await page.textContent('#importProgress'), 'Importing photos: 0 of 12');
  // The workers take a few card jobs at a time; the first one held is let go.
  await page.waitForFunction(() => window.__held.size > 0);
  await page.locator('#thumbs').screenshot({ path: path.join(SHOTS, 'library-pending.png') });
  await page.locator('#thumbs').locator('xpath=ancestor::section[1]').screenshot({ path: path.join(SHOTS, 'library-importing.png') });

  // One photo decoded: its card shows its picture where it stands, the others still spin.
  const first = await page.evaluate(() => {
    const [name, go] = window.__held.entries().next().value;
    window.__held.delete(name);
    go();
    return name;
  });
  await page.waitForFunction(() => document.querySelectorAll('#thumbs .thumbSpin').length === 11);
  const decoded = page.locator('#thumbs > .thumb').nth(names.indexOf(first));
  assert.equal(await decoded.locator('.thumbSpin').count(), 0);
  assert.equal(await decoded.locator('.meta b').textContent(), first);
  await decoded.locator('img').evaluate((img) => img.decode());
  assert.equal(await decoded.locator('img').evaluate((img) => img.naturalWidth > 0), true);
  assert.equal(await page.textContent('#importProgress'), 'Importing photos: 1 of 12');

  // The rest are let go as the workers take them.
  await page.evaluate(() => {
    lorvantaHooks.workerJobStarted = null;
    for (const go of window.__held.values()) go();
  });
  assert.deepEqual(await toastsAfter(page, 1), [EN.added(12)]);
  assert.equal(await page.locator('#thumbs .thumbSpin').count(), 0);
  assert.equal(await page.locator('#thumbs .thumb.waiting').count(), 0);
  assert.deepEqual(await page.$$eval('#thumbs .thumb .meta b', (bs) => bs.map((b) => b.textContent)), names);
  assert.equal(await page.isVisible('#importProgress'), false);
  assert.equal(await page.textContent('#countInfo'), EN.count(12, 12));
  // The cards work once their photos are in: unchecking one dims it and counts it.
  await page.locator('#thumbs .thumb').nth(2).locator('input.pick').uncheck();
  assert.equal(await page.textContent('#countInfo'), EN.count(12, 11));

  // A small import shows its cards the same way, without the progress line.
  await page.evaluate(() => {
    window.__held = new Map();
    lorvantaHooks.workerJobStarted = ({ op, job }) =>
      op === 'card' ? new Promise((resolve) => window.__held.set(job.file.name, resolve)) : null;
  });
  await page.setInputFiles('#fileInput', [file('shot.jpg'), file('photo.png')]);
  await page.waitForFunction(() => document.querySelectorAll('#thumbs .thumb.pending').length === 2 && window.__held.size > 0);
  assert.equal(await page.locator('#thumbs > .thumb').count(), 14);
  assert.equal(await page.isVisible('#importProgress'), false);
  await page.evaluate(() => {
    lorvantaHooks.workerJobStarted = null;
    for (const go of window.__held.values()) go();
  });
  assert.deepEqual(await toastsAfter(page, 1), [EN.added(2)]);
  assert.deepEqual((await library(page)).slice(-2).map((r) => r.name), ['shot.jpg', 'photo.png']);
  assert.equal(await page.locator('#thumbs > .thumb').count(), 14);
  await context.close();
});
