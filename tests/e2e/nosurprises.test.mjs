// What a new seller runs into, against the real launcher and Chromium: incomplete files flagged at
// import, toasts that name the files and do not wipe each other, counts in each language's
// grammar, names that keep a stray separator out and the source name in, and duplicate copies
// found after resizing, re-encoding and conversion.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, openApp, tmpDir, recordToastsAndUrls, importFiles, setControls, captureDownload, trackImports, importsSettled, runAndWait, waitImported } from './harness.mjs';
import { writePicture, productPaint } from './lib/library-files.mjs';
import { realPhotos } from './lib/mainjob-photos.mjs';
import { processAndWait } from './lib/mainjob-app.mjs';

const app = suiteApp();
let dir;
const SHOTS = process.env.LORVANTA_SHOTS || tmpDir('lorvanta-nosurprises-shots-');

before(async () => {
  dir = tmpDir('lorvanta-nosurprises-');
});

async function openEn(opts = {}) {
  const { context, page } = await openApp(app.browser, { locale: 'en-US', ...opts });
  await recordToastsAndUrls(page);
  return { context, page };
}

// Every toast on screen now, oldest first: the stack above, then the newest in #toast itself.
const toastLines = (page) =>
  page.evaluate(() => {
    const older = [...document.querySelectorAll('#toastStack .toastLine')].map((e) => e.firstChild.data);
    const el = document.getElementById('toast');
    return el.hidden ? older : [...older, el.firstChild.data];
  });

function picture(name, w, h, k, opts) {
  return writePicture(dir, name, w, h, productPaint(k, w, h), opts);
}

test('incomplete files are flagged at import: card mark, unchecked, named in the toast', async () => {
  const whole = picture('whole.jpg', 240, 180, 1, { saveOpts: '[Q=90]' });
  const jpg = fs.readFileSync(picture('cut-src.jpg', 320, 240, 2, { saveOpts: '[Q=90]' }));
  const png = fs.readFileSync(picture('cut-src.png', 200, 160, 3));
  const webp = fs.readFileSync(picture('cut-src.webp', 200, 160, 4));
  const files = [
    whole,
    { name: 'cut.jpg', mimeType: 'image/jpeg', buffer: jpg.subarray(0, Math.floor(jpg.length * 0.6)) },
    { name: 'noend.png', mimeType: 'image/png', buffer: png.subarray(0, png.length - 12) },
    // The RIFF length says 4000 bytes more than the file holds; the picture itself is whole.
    { name: 'long.webp', mimeType: 'image/webp', buffer: Buffer.concat([webp.subarray(0, 4), u32le(webp.readUInt32LE(4) + 4000), webp.subarray(8)]) },
  ];
  const { context, page } = await openEn();
  await page.setInputFiles('#fileInput', files.map((f) => (typeof f === 'string' ? { name: path.basename(f), mimeType: 'image/jpeg', buffer: fs.readFileSync(f) } : f)));
  await waitImported(page, 4);
  const recs = await page.evaluate(() =>
    images.map((im, i) => {
      const card = document.querySelectorAll('#thumbs .thumb')[i];
      return { name: im.name, checked: im.checked, mark: card.querySelector('.incomplete')?.textContent || '', box: card.querySelector('input.pick').checked };
    }),
  );
  assert.deepEqual(recs, [
    { name: 'whole.jpg', checked: true, mark: '', box: true },
    { name: 'cut.jpg', checked: false, mark: 'incomplete file', box: false },
    { name: 'noend.png', checked: false, mark: 'incomplete file', box: false },
    { name: 'long.webp', checked: false, mark: 'incomplete file', box: false },
  ]);
  const lines = await toastLines(page);
  assert.ok(
    lines.includes('3 incomplete files imported unchecked: cut.jpg, noend.png, long.webp'),
    JSON.stringify(lines),
  );
  assert.ok(lines.includes('Imported 4 images'), 'the import toast is still on screen beside it: ' + JSON.stringify(lines));
  await page.screenshot({ path: path.join(SHOTS, 'incomplete-import.png') });
  await context.close();
});

function u32le(v) {
  const b = Buffer.alloc(4);
  b.writeUInt32LE(v);
  return b;
}

test('import toasts name the files (three, then "and N more") and stay up together', async () => {
  const good = picture('good.png', 120, 90, 5);
  const bad = (n) => ({ name: `broken${n}.jpg`, mimeType: 'image/jpeg', buffer: Buffer.from('not a picture at all '.repeat(10)) });
  const { context, page } = await openEn();
  await page.setInputFiles('#fileInput', [
    { name: 'good.png', mimeType: 'image/png', buffer: fs.readFileSync(good) },
    { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('text') },
    { name: 'list.csv', mimeType: 'text/csv', buffer: Buffer.from('a,b') },
    bad(1), bad(2), bad(3), bad(4), bad(5),
  ]);
  await waitImported(page, 1);
  await page.waitForFunction(() => document.querySelectorAll('#toastStack .toastLine').length >= 2);
  assert.deepEqual(await toastLines(page), [
    '2 files are not supported images and were skipped: notes.txt, list.csv',
    'Imported 1 image',
    'Failed to read 5 images: broken1.jpg, broken2.jpg, broken3.jpg and 2 more',
  ]);
  await page.screenshot({ path: path.join(SHOTS, 'toasts-stacked.png') });
  await context.close();
});

test('counts read as grammar in English and Russian, one text in Chinese', async () => {
  const files = [0, 1, 2, 3, 4].map((k) => picture(`p${k}.png`, 60, 40, k));
  const cases = [
    ['en-US', [1, 'Imported 1 image', '1 image, 1 checked'], [3, 'Imported 3 images', '4 images, 4 checked']],
    ['ru-RU', [1, 'Загружена 1 фотография', 'Всего 1 фотография, отмечено: 1'], [3, 'Загружены 3 фотографии', 'Всего 4 фотографии, отмечено: 4']],
    ['zh-CN', [1, '已导入 1 张图片', '共 1 张，已勾选 1 张'], [3, '已导入 3 张图片', '共 4 张，已勾选 4 张']],
  ];
  for (const [locale, ...steps] of cases) {
    const { context, page } = await openApp(app.browser, { locale });
    await recordToastsAndUrls(page);
    await trackImports(page);
    let at = 0;
    for (const [n, toastText, count] of steps) {
      await importFiles(page, files.slice(at, at + n));
      await importsSettled(page);
      at += n;
      assert.ok((await page.evaluate(() => window.__toasts)).includes(toastText), `${locale}: ${toastText} in ${await page.evaluate(() => JSON.stringify(window.__toasts))}`);
      assert.equal(await page.textContent('#countInfo'), count, locale);
    }
    await context.close();
  }
});

test('rename: no stray separator, the source name in front of a bare number, in the preview and the files', async () => {
  const a = picture('IMG_2041.jpg', 200, 150, 6, { saveOpts: '[Q=90]' });
  const b = picture('shoe.png', 150, 200, 7);
  const { context, page } = await openEn();
  await importFiles(page, [a, b]);
  const preview = () => page.$eval('#renamePreview', (el) => el.innerText.split('\n').filter(Boolean));
  assert.deepEqual(await preview(), ['IMG_2041_01.jpg', 'shoe_02.jpg']);
  await setControls(page, { sku: 'ABC' });
  assert.deepEqual(await preview(), ['ABC_01.jpg', 'ABC_02.jpg']);
  await setControls(page, { sku: '', pattern: 'shop_{sku}_{n}' });
  assert.deepEqual(await preview(), ['shop_01.jpg', 'shop_02.jpg']);
  await setControls(page, { pattern: '{sku}_{n}' });
  await processAndWait(page);
  const names = await page.evaluate(() => results.map((r) => r.name));
  assert.deepEqual(names, ['IMG_2041_01.jpg', 'shoe_02.jpg']);
  const dl = await captureDownload(page, () => page.locator('#results .result').nth(0).locator('button.download').click());
  assert.equal(dl.name, 'IMG_2041_01.jpg');
  // The detail slices follow the same rule: their fixed source name stands before the number.
  await runAndWait(page, '#detailBtn');
  assert.deepEqual(await page.evaluate(() => results.map((r) => r.name)), ['detail_01.jpg', 'detail_02.jpg']);
  await context.close();
});

test('duplicates: resized, re-encoded, converted and brightened copies found; other photos not grouped', async () => {
  const photos = realPhotos();
  // A photograph whose copies at 1/3 and 1/5 the former single shrink to 9 x 8 did not find.
  const src = photos[2];
  // Copies as another tool would make them: libvips resizes, re-encodes, converts and brightens.
  const copy = (name, args, save = '') => {
    const out = path.join(dir, name);
    execFileSync('vips', [...args.map((a) => (a === 'IN' ? src : a === 'OUT' ? out + save : a))], { env: { ...process.env, VIPS_WARNING: '0' } });
    return out;
  };
  const copies = [
    copy('dup-half.jpg', ['resize', 'IN', 'OUT', '0.5'], '[Q=90]'),
    copy('dup-third.jpg', ['resize', 'IN', 'OUT', '0.3333'], '[Q=90]'),
    copy('dup-fifth.jpg', ['resize', 'IN', 'OUT', '0.2'], '[Q=90]'),
    copy('dup-q60.jpg', ['copy', 'IN', 'OUT'], '[Q=60]'),
    copy('dup.png', ['copy', 'IN', 'OUT']),
    copy('dup.webp', ['copy', 'IN', 'OUT'], '[Q=80]'),
    copy('dup-bright.jpg', ['linear', 'IN', 'OUT', '1.06', '4'], '[Q=90]'),
  ];
  const others = [photos[0], photos[1], photos[12]];
  const { context, page } = await openEn();
  await importFiles(page, [src, ...copies, ...others]);
  await page.click('#dupBtn');
  await page.waitForFunction(() => /Found|No duplicate/.test(document.getElementById('dupInfo').textContent));
  // Positions, not names: the wallpaper photos share one file name.
  const groups = await page.evaluate(() => dupGroups);
  assert.deepEqual(groups, [[0, 1, 2, 3, 4, 5, 6, 7]], 'the photo and its seven copies, nothing else');
  await context.close();
});
