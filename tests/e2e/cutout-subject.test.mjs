// The seller picks the product: a real photograph of a ladybird on a grass stem among
// forget-me-nots, where the network on its own takes the ladybird. A click on a flower, through the
// cutout preview in "Pick product", makes the downloaded cut-out keep the flower and drop the
// ladybird; turning the photo afterwards keeps the mark on the flower.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, captureDownload } from './harness.mjs';
import { importFiles, clearLibrary, setControls, runAndWait, clickPreview, waitPreview, filePixels, previewPixels, shotsDir } from './lib/cutout.mjs';
import { realPhotos } from './lib/mainjob-photos.mjs';

const app = suiteApp({ locale: 'en-US' });
let page;
const shots = shotsDir();

before(async () => {
  ({ page } = await app.ready);
});

const ladybirdPhoto = () => realPhotos().find((f) => /LadyBird/.test(f));

// Points of the 2560 × 1600 photograph, as fractions: inside the flower at the top left (its
// heart and three petals) and on the ladybird's back.
const FLOWER = [[0.117, 0.287], [0.083, 0.32], [0.1, 0.25], [0.125, 0.35]];
const LADYBIRD = [[0.7125, 0.48], [0.7, 0.467], [0.725, 0.473]];
const CLICK = [0.083, 0.32]; // a petal of the flower

// The output is the photo's own size, the cut-out over all of it on a transparent backdrop.
const AS_PHOTO = { bgRemove: true, bgBlur: false, matteMode: 'ai', preset: 'original', subjectScale: 100, frameProduct: false, format: 'png', matteType: 'transparent', matteBatch: 'single', fxShadow: false, fxReflect: false, fxOutline: 0, edgeAdjust: 0, showEffects: false, rotate: '0', flip: false };

// The photo's points where they land once turned 90° clockwise (the output is 1600 × 2560).
const turned90 = ([fx, fy]) => [1 - fy, fx];

// Alpha of the downloaded cut-out (the first row's file) at points given as fractions.
async function downloadedAlpha(points) {
  const dl = await captureDownload(page, () => page.locator('#results .result').nth(0).locator('button.download').click());
  const probe = await filePixels(page, dl.buffer, []);
  const got = await filePixels(page, dl.buffer, points.map(([fx, fy]) => [Math.round(fx * (probe.w - 1)), Math.round(fy * (probe.h - 1))]));
  return { w: got.w, h: got.h, alpha: got.px.map((p) => p[3]), buffer: dl.buffer };
}

// One batch of the photo: one result, made, of that size.
async function runOnce(wh) {
  const rows = await runAndWait(page);
  assert.deepEqual(rows.map((r) => [r.error, r.wh]), [[null, wh]]);
}

const opaque = (a) => a.filter((v) => v >= 200).length;

test('a click on the flower keeps the flower, not the ladybird the network takes, and stays on it through a turn', async () => {
  await clearLibrary(page);
  await importFiles(page, [ladybirdPhoto()]);
  await setControls(page, { ...AS_PHOTO, brushMode: 'subject' });

  // Without a click the network goes for the ladybird and drops the flower.
  await runOnce('2560×1600');
  let got = await downloadedAlpha([...FLOWER, ...LADYBIRD]);
  assert.ok(got.alpha.slice(0, 4).every((v) => v <= 30), `no click: the flower is dropped ${got.alpha}`);
  assert.ok(Math.max(...got.alpha.slice(4)) >= 128, `no click: the ladybird is kept ${got.alpha}`);

  // The click, through the preview: the 480 × 300 copy is shown 360 × 225 at y 68 (rounded).
  await waitPreview(page);
  const view = await page.evaluate(() => document.getElementById('mattePreviewCanvas')._view);
  assert.deepEqual(view, { dx: 0, dy: 68, dw: 360, dh: 225 });
  await clickPreview(page, view.dx + CLICK[0] * view.dw, view.dy + CLICK[1] * view.dh);
  const mark = await page.evaluate(() => subjectMarkOf(images[0]));
  assert.ok(Math.abs(mark.x - CLICK[0] * 2560) < 8 && Math.abs(mark.y - CLICK[1] * 1600) < 8, `marked in the photo's pixels ${JSON.stringify(mark)}`);

  // The preview follows: the ladybird is gone from it, the flower shows.
  await waitPreview(page);
  await page.locator('#mattePreviewCanvas').screenshot({ path: path.join(shots, 'subject-preview.png') });
  const at = ([fx, fy]) => [Math.round(view.dx + fx * view.dw), Math.round(view.dy + fy * view.dh)];
  const pv = await previewPixels(page, [at(FLOWER[0]), ...LADYBIRD.map(at)]);
  assert.ok(pv[0][3] >= 200, `preview: the flower shows ${pv[0]}`);
  assert.ok(pv.slice(1).every((p) => p[3] <= 30), `preview: the ladybird is cut away ${JSON.stringify(pv.slice(1))}`);

  // The batch's download keeps the flower alone.
  await runOnce('2560×1600');
  got = await downloadedAlpha([...FLOWER, ...LADYBIRD]);
  fs.writeFileSync(path.join(shots, 'subject-flower.png'), got.buffer);
  assert.ok(opaque(got.alpha.slice(0, 4)) >= 3, `clicked: the flower is kept ${got.alpha}`);
  assert.equal(opaque(got.alpha.slice(4)), 0, `clicked: the ladybird is dropped ${got.alpha}`);
  assert.ok(got.alpha.slice(4).every((v) => v <= 30), `${got.alpha}`);

  // Turned a quarter: the mark stays in the photo's own pixels and the flower is still the one kept.
  await setControls(page, { rotate: '90' });
  assert.deepEqual(await page.evaluate(() => subjectMarkOf(images[0])), mark);
  await runOnce('1600×2560');
  got = await downloadedAlpha([...FLOWER, ...LADYBIRD].map(turned90));
  assert.equal(got.w, 1600);
  assert.ok(opaque(got.alpha.slice(0, 4)) >= 3, `turned: the flower is kept ${got.alpha}`);
  assert.ok(got.alpha.slice(4).every((v) => v <= 30), `turned: the ladybird is dropped ${got.alpha}`);
});

test('the test surface marks the product in the photo as shown, turned, and clears it', async () => {
  await clearLibrary(page);
  await importFiles(page, [ladybirdPhoto()]);
  await setControls(page, { ...AS_PHOTO, rotate: '90' });
  // Shown turned (1600 × 2560): the flower's petal lies at (1600 - y, x) of the photo's (x, y).
  const id = await page.evaluate(() => images[0].id);
  const stored = await page.evaluate((id) => setSubjectPoint(id, { x: 1600 - 512, y: 213 }), id);
  assert.deepEqual(stored, { x: 213, y: 512 });
  const box = await page.evaluate((id) => setSubjectPoint(id, { x0: 1100, y0: 100, x1: 1300, y1: 300 }), id);
  assert.deepEqual(box, { x0: 100, y0: 300, x1: 300, y1: 500 });
  assert.equal(await page.evaluate((id) => setSubjectPoint(id, null), id), null);
  assert.equal(await page.evaluate(() => subjectMarkOf(images[0])), null);
});

test('a drag in "Pick product" draws a box round the product, kept in the photo\'s pixels and shown on the preview', async () => {
  await clearLibrary(page);
  await importFiles(page, [ladybirdPhoto()]);
  await setControls(page, { ...AS_PHOTO, brushMode: 'subject' });
  await waitPreview(page);
  const view = await page.evaluate(() => document.getElementById('mattePreviewCanvas')._view);
  const canvas = page.locator('#mattePreviewCanvas');
  await canvas.scrollIntoViewIfNeeded();
  const box = await canvas.boundingBox();
  const screen = ([fx, fy]) => [box.x + ((view.dx + fx * view.dw) / 360) * box.width, box.y + ((view.dy + fy * view.dh) / 360) * box.height];
  await page.mouse.move(...screen([0.03, 0.15]));
  await page.mouse.down();
  await page.mouse.move(...screen([0.12, 0.3]));
  await page.mouse.move(...screen([0.2, 0.42]));
  await page.mouse.up();
  const mark = await page.evaluate(() => subjectMarkOf(images[0]));
  const want = { x0: 0.03 * 2560, y0: 0.15 * 1600, x1: 0.2 * 2560, y1: 0.42 * 1600 };
  for (const k of Object.keys(want)) assert.ok(Math.abs(mark[k] - want[k]) < 12, `${k}: ${JSON.stringify(mark)}`);
  await waitPreview(page);
  await canvas.screenshot({ path: path.join(shots, 'subject-box.png') });
  // The box's dashed white outline is drawn on the preview, along its top edge.
  const top = Math.round(view.dy + 0.15 * view.dh);
  const edge = await previewPixels(page, [[Math.round(view.dx + 0.1 * view.dw), top], [Math.round(view.dx + 0.11 * view.dw), top], [Math.round(view.dx + 0.12 * view.dw), top]]);
  assert.ok(edge.some((p) => p[0] > 200 && p[1] > 200 && p[2] > 200 && p[3] > 200), `outline ${JSON.stringify(edge)}`);
  // Inside the box the flower is what is kept.
  const inside = await previewPixels(page, [[Math.round(view.dx + 0.1 * view.dw), Math.round(view.dy + 0.25 * view.dh)]]);
  assert.ok(inside[0][3] >= 200, `the flower in the box ${inside[0]}`);
});
