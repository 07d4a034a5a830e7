// The library kept over a reload: real photos (a PNG, a JPEG, a HEIC made by heif-enc, a JPEG cut
// short) and the samples, ticks changed, a colour picked and a brush stroke on the cut-out
// preview, a logo and a scene; the page reloaded; everything back, with its toast and its clear
// action (whose Clear keeps its undo). A second open page leaves the first one's folder alone; the
// folders older than the newest go. Leaving asks first while a batch runs and while results wait.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, openApp, tmpDir, advanceClock, captureDownload, waitImported, runAndWait, setControls, URL_BASE, ELEMENT_MS } from './harness.mjs';
import { writePicture, productPaint } from './lib/library-files.mjs';

let browser;
const dir = tmpDir('lorvanta-restore-');
const SHOTS = process.env.LORVANTA_SHOTS || tmpDir('lorvanta-restore-shots-');
const files = {};

const app = suiteApp();

const GROUND = [224, 224, 224];
const disc = (x, y) => ((x - 300) ** 2 + (y - 250) ** 2 < 150 ** 2 ? [192, 24, 24] : GROUND);

before(async () => {
  ({ browser } = await app.ready);
  files.circle = writePicture(dir, 'circle.png', 600, 500, disc);
  files.jpeg = writePicture(dir, '商品-01.jpg', 640, 480, productPaint(1, 640, 480), { saveOpts: '[Q=90]' });
  const forHeic = writePicture(dir, 'for-heic.jpg', 480, 320, productPaint(2, 480, 320), { saveOpts: '[Q=95]' });
  files.heic = path.join(dir, 'IMG_0001.HEIC');
  execFileSync('heif-enc', ['-q', '90', forHeic, '-o', files.heic], { stdio: 'ignore' });
  const whole = fs.readFileSync(writePicture(dir, 'whole.jpg', 400, 300, productPaint(3, 400, 300), { saveOpts: '[Q=90]' }));
  files.cut = path.join(dir, 'cut-short.jpg');
  fs.writeFileSync(files.cut, whole.subarray(0, Math.floor(whole.length * 0.4)));
  files.logo = writePicture(dir, 'logo.png', 120, 60, (x) => (x < 60 ? [20, 60, 200] : [250, 250, 250]));
  files.scene = writePicture(dir, 'scene.jpg', 800, 600, productPaint(4, 800, 600), { saveOpts: '[Q=85]' });
});

// What the page shows of its library, as plain data.
const libraryState = (page) =>
  page.evaluate(() => ({
    recs: images.map((im) => [im.name, im.checked, im.w, im.h, im.size, !!im.incomplete]),
    cards: Array.from(document.querySelectorAll('#thumbs .thumb')).map((c) => [c.querySelector('.meta b').textContent, c.classList.contains('off')]),
    count: document.getElementById('countInfo').textContent,
  }));

// The written-down libraries in the origin's file store: [{ folder, records, values, pageFiles }].
const keptLibraries = (page) =>
  page.evaluate(async () => {
    const root = await (await navigator.storage.getDirectory()).getDirectoryHandle('imports', { create: true });
    const out = [];
    for await (const [folder, dir] of root.entries()) {
      let lib = null;
      try {
        lib = JSON.parse(await (await (await dir.getFileHandle('library.json')).getFile()).text());
      } catch {
        lib = null;
      }
      out.push({ folder, records: lib ? lib.records.length : -1, edited: lib ? lib.records.filter((r) => r.edits).length : 0, values: lib && lib.values, pageFiles: lib ? Object.keys(lib.pageFiles || {}).sort() : [] });
    }
    return out.sort((a, b) => (a.folder < b.folder ? -1 : 1));
  });

// Waits until this page's folder holds a library of `n` records meeting `more` ({ edited, picked,
// pageFiles, subject }).
async function waitKept(page, n, more = {}) {
  await page.waitForFunction(
    async ({ n, more }) => {
      const root = await (await navigator.storage.getDirectory()).getDirectoryHandle('imports', { create: true });
      for await (const dir of root.values()) {
        try {
          const lib = JSON.parse(await (await (await dir.getFileHandle('library.json')).getFile()).text());
          const files = Object.keys(lib.pageFiles || {}).sort().join(',');
          if (
            lib.records.length === n &&
            (more.edited === undefined || lib.records.filter((r) => r.edits).length === more.edited) &&
            (more.picked === undefined || JSON.stringify((lib.values || {}).pickedColor || null) === JSON.stringify(more.picked)) &&
            (more.pageFiles === undefined || files === more.pageFiles.join(',')) &&
            (!more.subject || lib.records.some((r) => r.edits && r.edits.subject))
          )
            return true;
        } catch {
          // not written yet
        }
      }
      return false;
    },
    { n, more },
    { polling: 100 },
  );
}

// The cut-out preview redraws after its 250 ms wait on the test's clock.
async function previewDrawn(page) {
  await advanceClock(page, 300);
  await page.waitForFunction(() => mattePreviewTimer === null && document.getElementById('mattePreviewCanvas')._view);
  await page.evaluate(() => renderMattePreview());
}

async function onPreview(page, points) {
  const canvas = page.locator('#mattePreviewCanvas');
  await canvas.scrollIntoViewIfNeeded();
  const box = await canvas.boundingBox();
  const screen = ([x, y]) => [box.x + (x / 360) * box.width, box.y + (y / 360) * box.height];
  await page.mouse.move(...screen(points[0]));
  await page.mouse.down();
  for (const p of points.slice(1)) await page.mouse.move(...screen(p));
  await page.mouse.up();
}

// The first photo's brush strokes as plain data, or null without any.
const brushState = (page) =>
  page.evaluate(() => {
    const strokes = brushStrokesOf(images[0]).map((st) => ({ erase: st.erase, r: st.r, pts: st.pts.slice() }));
    return strokes.length ? strokes : null;
  });

test('a reload brings the library back: photos, ticks, order, names, edits, logo and scene', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US', clock: true });
  try {
    await page.setInputFiles('#fileInput', [files.circle, files.jpeg, files.heic, files.cut]);
    await waitImported(page, 4);
    await page.click('#sampleBtn');
    await waitImported(page, 7);
    // Ticks: the JPEG off, the photo cut short (imported unchecked) on, one sample off.
    await page.locator('#thumbs .thumb').nth(1).locator('input.pick').uncheck();
    await page.locator('#thumbs .thumb').nth(3).locator('input.pick').check();
    await page.locator('#thumbs .thumb').nth(5).locator('input.pick').uncheck();
    await page.setInputFiles('#logoInput', files.logo);
    await page.waitForFunction(() => !document.getElementById('logoRemoveBtn').hidden);
    await page.setInputFiles('#sceneInput', files.scene);
    await page.waitForFunction(() => !!sceneImg);

    // A colour picked on the ground of the first photo, then a stroke of the eraser.
    await setControls(page, { matteMode: 'classic', matteType: 'white', brushMode: 'pick', showEffects: false });
    await previewDrawn(page);
    await onPreview(page, [[30, 60]]);
    await page.waitForFunction(() => !!pickedColor);
    await setControls(page, { brushMode: 'erase', brushSize: 24 });
    await previewDrawn(page);
    await onPreview(page, [[60, 100], [120, 100]]);
    const brush = await brushState(page);
    assert.ok(brush && brush.length === 1 && brush[0].erase, 'the stroke is on the first photo');
    // And the product marked with a click on the disc.
    await setControls(page, { brushMode: 'subject' });
    await previewDrawn(page);
    await onPreview(page, [[180, 180]]);
    await page.waitForFunction(() => !!subjectMarkOf(images[0]));
    const mark = await page.evaluate(() => subjectMarkOf(images[0]));
    const before = await libraryState(page);
    const picked = await page.evaluate(() => pickedColor);
    assert.deepEqual(picked, GROUND);
    await waitKept(page, 7, { edited: 1, picked, pageFiles: ['logo', 'scene'], subject: true });

    await page.reload();
    await waitImported(page, 7);
    const after = await libraryState(page);
    assert.deepEqual(after, before);
    assert.deepEqual(after.recs.map((r) => r[0]), ['circle.png', '商品-01.jpg', 'IMG_0001.HEIC', 'cut-short.jpg', 'sample-shoe.jpg', 'sample-cup.png', 'sample-backpack.jpg']);
    assert.equal(await page.textContent('#toast'), 'Restored 7 photos from last time Clear them');
    assert.deepEqual(await brushState(page), brush);
    assert.deepEqual(await page.evaluate(() => subjectMarkOf(images[0])), mark);
    assert.deepEqual(await page.evaluate(() => pickedColor), picked);
    assert.equal(await page.textContent('#pickedInfo'), 'Picked background color: rgb(224,224,224)');
    assert.equal(await page.textContent('#logoName'), 'logo.png');
    await page.waitForFunction(() => !!sceneImg && sceneName === 'scene.jpg');
    // Every card shows its picture again.
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#thumbs img')).every((i) => i.complete && i.naturalWidth > 0));
    await page.$$eval('#thumbs img', (imgs) => Promise.all(imgs.map((i) => i.decode())));
    await page.locator('#thumbs').screenshot({ path: path.join(SHOTS, 'restored-library.png') });
    await page.screenshot({ path: path.join(SHOTS, 'restored-page.png') });

    // The photos process from their kept copies (the cut-out on, with the picked colour).
    await setControls(page, { preset: 'original', format: 'png', pattern: '{name}' });
    const rows = await runAndWait(page);
    assert.deepEqual(rows.map((r) => [r.name, r.error]), [
      ['circle.png', null],
      ['IMG_0001.png', null],
      ['cut-short.png', null],
      ['sample-shoe.png', null],
      ['sample-backpack.png', null],
    ]);

    // "Clear them" is Clear: refused during a batch, else the library goes with Undo offered.
    await page.locator('#toasts button.toastAction', { hasText: 'Clear them' }).click();
    await page.waitForFunction(() => images.length === 0);
    assert.equal(await page.textContent('#toast'), 'Cleared Undo');
    await page.click('#toast button.toastAction');
    await waitImported(page, 7);
    assert.deepEqual((await libraryState(page)).recs, before.recs);
    assert.deepEqual(await brushState(page), brush, "Clear's Undo brings the photo back with its strokes");
  } finally {
    await context.close();
  }
});

test('a second open page leaves the first one\'s folder alone; folders older than the newest go', async () => {
  const context = await browser.newContext({ locale: 'en-US', acceptDownloads: true });
  try {
    const first = await context.newPage();
    await first.goto(URL_BASE);
    await first.setInputFiles('#fileInput', [files.jpeg]);
    await waitImported(first, 1);
    await waitKept(first, 1);

    // Opened while the first is open: it starts empty, and the first page's folder stays whole.
    const second = await context.newPage();
    await second.goto(first.url());
    await second.evaluate(() => fileStore());
    assert.equal(await second.evaluate(() => images.length), 0);
    await second.setInputFiles('#fileInput', [files.circle, files.heic]);
    await waitImported(second, 2);
    await waitKept(second, 2);
    const both = await keptLibraries(second);
    assert.deepEqual(both.map((l) => l.records).sort(), [1, 2]);
    assert.deepEqual(await first.evaluate(() => images.map((im) => im.name)), ['商品-01.jpg']);

    // Both gone; the next page takes the newest library (the second's) and removes the older one.
    await first.close();
    await second.close();
    const third = await context.newPage();
    await third.goto(first.url());
    await waitImported(third, 2);
    assert.deepEqual(await third.evaluate(() => images.map((im) => im.name)), ['circle.png', 'IMG_0001.HEIC']);
    await third.waitForFunction(async () => {
      const root = await (await navigator.storage.getDirectory()).getDirectoryHandle('imports');
      let n = 0;
      for await (const name of root.keys()) if (name) n++;
      return n === 1;
    });
    assert.deepEqual((await keptLibraries(third)).map((l) => l.records), [2]);
  } finally {
    await context.close();
  }
});

// Tries to leave the page as a reload would; yields whether the page asked first (the question
// is answered "stay"). answerDialogs(page) must have been called once for the page.
const dialogWaiters = new WeakMap();
function answerDialogs(page) {
  page.on('dialog', async (d) => {
    const tell = dialogWaiters.get(page);
    await d.dismiss();
    if (tell) tell(d.type());
  });
}

async function asksBeforeLeaving(page) {
  const asked = new Promise((resolve) => dialogWaiters.set(page, (type) => resolve(type === 'beforeunload')));
  const left = page.waitForEvent('load', { timeout: ELEMENT_MS }).then(
    () => false,
    () => null,
  );
  page.evaluate(() => location.reload()).catch(() => {});
  const out = await Promise.race([asked, left]);
  dialogWaiters.delete(page);
  return out;
}

test('leaving asks first while a batch runs and while results wait to be downloaded', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  answerDialogs(page);
  try {
    await page.setInputFiles('#fileInput', [files.jpeg]);
    await waitImported(page, 1);
    // The browser only asks on a page the seller has used (a click).
    await page.click('#selAllBtn');
    assert.equal(await asksBeforeLeaving(page), false, 'nothing to lose: no question');
    await waitImported(page, 1);

    await page.click('#selAllBtn');
    await page.evaluate(() => {
      window.__release = holdBatch();
    });
    assert.equal(await asksBeforeLeaving(page), true, 'a batch runs');
    await page.evaluate(() => window.__release());

    await setControls(page, { preset: 'original', format: 'jpg', pattern: '{name}' });
    await runAndWait(page);
    assert.equal(await asksBeforeLeaving(page), true, 'results not downloaded');
    const zip = await captureDownload(page, () => page.click('#zipBtn'));
    assert.ok(zip.buffer.length > 0);
    assert.equal(await asksBeforeLeaving(page), false, 'the ZIP was downloaded');
    await waitImported(page, 1);
  } finally {
    await context.close();
  }
});
