// The live cutout preview and its repair brush, and the ID photo sheet, on the real launcher.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, openApp, captureDownload, waitToast, tmpDir, advanceClock, SETTINGS_KEY } from './harness.mjs';
import {
  drawPng,
  outputControls,
  importFiles,
  clearLibrary,
  setControls,
  runAndWait,
  clickPreview,
  waitPreview,
  previewPixels,
  resultPixels,
  filePixels,
  hex,
  near,
  shotsDir,
} from './lib/cutout.mjs';

const GROUND = hex('#e0e0e0');
const CIRCLE = hex('#c01818');
const STRAY = hex('#505050');
const WHITE = [255, 255, 255];

let browser;
let page;
let picture;
let second;
const dir = tmpDir('lorvanta-cutout-pv-');
const shots = shotsDir();

const app = suiteApp({ locale: 'en-US' });

before(async () => {
  ({ browser, page } = await app.ready);
  // 1200 × 1000 on light grey: a red disc in the middle and a small dark leftover the colour key
  // keeps (it is far from the ground colour) at (150, 150).
  picture = await drawPng(page, dir, 'circle.png', 1200, 1000, '#e0e0e0', [
    { fill: '#c01818', circle: [600, 500, 300] },
    { fill: '#505050', circle: [150, 150, 20] },
  ]);
  second = await drawPng(page, dir, 'tall.png', 500, 800, '#e0e0e0', [{ fill: '#1818c0', rect: [100, 100, 300, 600] }]);
});

// Canvas point of a picture point: 1200 × 1000 is shown 360 × 300 at (0, 30).
const at = (x, y) => [x * 0.3, 30 + y * 0.3];

async function drag(page, points) {
  await page.locator('#mattePreviewCanvas').scrollIntoViewIfNeeded();
  const box = await page.locator('#mattePreviewCanvas').boundingBox();
  const screen = ([x, y]) => [box.x + (x / 360) * box.width, box.y + (y / 360) * box.height];
  await page.mouse.move(...screen(points[0]));
  await page.mouse.down();
  for (const p of points.slice(1)) await page.mouse.move(...screen(p));
  await page.mouse.up();
}

test('nothing selected: the canvas is blank and clicks do nothing', async () => {
  await waitPreview(page);
  assert.equal(await page.evaluate(() => document.getElementById('mattePreviewCanvas')._view), null);
  const blank = await page.evaluate(() => {
    const d = document.getElementById('mattePreviewCanvas').getContext('2d').getImageData(0, 0, 360, 360).data;
    return d.every((v) => v === 0);
  });
  assert.ok(blank);
  await clickPreview(page, 180, 180);
  assert.equal(await page.evaluate(() => pickedColor), null);
});

test('preview, pick and its clear button', async () => {
  await importFiles(page, [picture]);
  await setControls(page, { bgRemove: false, matteMode: 'classic', matteType: 'white', matteBatch: 'single', brushMode: 'pick', edgeAdjust: 0, showEffects: false });
  await waitPreview(page);
  assert.deepEqual(await page.evaluate(() => document.getElementById('mattePreviewCanvas')._view), { dx: 0, dy: 30, dw: 360, dh: 300 });
  const [band, ground] = await previewPixels(page, [[180, 15], at(60, 60)]);
  assert.equal(band[3], 0, 'letterbox band stays empty');
  assert.ok(near(ground, GROUND, 1), `cutout off: the picture itself ${ground}`);

  // In the letterbox band a pick does nothing.
  await clickPreview(page, 180, 15);
  assert.equal(await page.evaluate(() => pickedColor), null);

  // A drag in pick mode picks once, where the button went down (the ground, not the disc).
  await drag(page, [at(60, 60), at(400, 400), at(600, 500)]);
  assert.deepEqual(await page.evaluate(() => pickedColor), GROUND);
  assert.equal(await page.$eval('#pickedInfo', (el) => el.textContent), 'Picked background color: rgb(224,224,224)');
  assert.equal(await page.$eval('#pickedClearBtn', (el) => el.hidden), false);
  assert.equal(await page.$eval('#bgRemove', (el) => el.checked), true, 'picking turns the cutout on');
  const saved = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)), SETTINGS_KEY);
  assert.equal(saved.bgRemove, true, 'and saves it');

  await waitPreview(page);
  await page.locator('#mattePreviewCanvas').screenshot({ path: path.join(shots, 'preview-picked.png') });
  const [g, disc, stray] = await previewPixels(page, [at(60, 60), at(600, 500), at(150, 150)]);
  assert.ok(near(g, WHITE, 1), `ground replaced by the white backdrop ${g}`);
  assert.ok(near(disc, CIRCLE, 2), `${disc}`);
  assert.ok(near(stray, STRAY, 2), `the dark leftover survives the key ${stray}`);

  await page.click('#pickedClearBtn');
  assert.equal(await page.evaluate(() => pickedColor), null);
  assert.equal(await page.$eval('#pickedInfo', (el) => el.textContent), '');
  assert.equal(await page.$eval('#pickedClearBtn', (el) => el.hidden), true);
});

// The photo's strokes as plain data.
const strokes = (page, k = 0) => page.evaluate((k) => brushStrokesOf(images[k]).map((s) => ({ erase: s.erase, r: s.r, pts: s.pts.slice() })), k);

test('erase a leftover, restore it, erase again: each stroke follows the leftover, and the batch keeps it erased', async () => {
  await setControls(page, { brushMode: 'erase', brushSize: 24 });
  const beside = [180, 150]; // 30 px right of the leftover: keyed ground, inside the brush's reach
  await drag(page, [at(150, 150), at(152, 150)]);
  // One stroke, in pixels of the photo: the brush's 24 buffer pixels are 80 photo pixels wide.
  const [first] = await strokes(page);
  assert.equal(first.erase, true);
  assert.ok(Math.abs(first.r - 40) < 0.5, `radius ${first.r}`);
  assert.ok(Math.abs(first.pts[0] - 150) < 2 && Math.abs(first.pts[1] - 150) < 2, `at ${first.pts}`);
  await waitPreview(page);
  await page.locator('#mattePreviewCanvas').screenshot({ path: path.join(shots, 'preview-erased.png') });
  let [stray, side] = await previewPixels(page, [at(150, 150), at(...beside)]);
  assert.ok(near(stray, WHITE, 1), `erased leftover shows the backdrop ${stray}`);
  assert.ok(near(side, WHITE, 1), `${side}`);

  await setControls(page, { brushMode: 'restore' });
  await drag(page, [at(150, 150), at(152, 150)]);
  assert.deepEqual((await strokes(page)).map((s) => s.erase), [true, false], 'the restore stroke comes after the erase');
  await waitPreview(page);
  [stray, side] = await previewPixels(page, [at(150, 150), at(...beside)]);
  assert.ok(near(stray, STRAY, 2), `restored leftover ${stray}`);
  assert.ok(near(side, WHITE, 1), `the ground beside it, another colour, stays keyed ${side}`);

  await setControls(page, { brushMode: 'erase' });
  await drag(page, [at(150, 150), at(152, 150)]);
  await setControls(page, { preset: 'original', subjectScale: 100, frameProduct: false, format: 'png', fxShadow: false, fxReflect: false, fxOutline: 0 });
  await runAndWait(page);
  const out = await resultPixels(page, 0, [[150, 150], [600, 500], [10, 10], [150, 120]]);
  assert.equal(out.w, 1200);
  assert.ok(near(out.px[0], WHITE, 1), `leftover erased in the batch too ${out.px[0]}`);
  assert.ok(near(out.px[1], CIRCLE, 2), `${out.px[1]}`);
  assert.ok(near(out.px[2], WHITE, 1) && near(out.px[3], WHITE, 1));
});

test('a restore stroke brings back the part under it, not the ground round it', async () => {
  // The leftover erased by the last stroke; restore with a brush far wider than it.
  await setControls(page, { brushMode: 'restore', brushSize: 60 });
  await drag(page, [at(150, 150)]);
  await waitPreview(page);
  const [stray, ground] = await previewPixels(page, [at(150, 150), at(150, 225)]);
  assert.ok(near(stray, STRAY, 2), `the leftover is back ${stray}`);
  assert.ok(near(ground, WHITE, 1), `the ground inside the brush stays keyed, no disc of grey ${ground}`);
  await page.click('#brushUndoBtn');
  await setControls(page, { brushSize: 24 });
});

test('strokes undo and redo one at a time: Ctrl+Z and Ctrl+Shift+Z on the preview, and the buttons', async () => {
  await waitPreview(page);
  const kinds = async () => (await strokes(page)).map((s) => (s.erase ? 'erase' : 'restore'));
  const strayNow = async () => {
    await waitPreview(page);
    return (await previewPixels(page, [at(150, 150)]))[0];
  };
  assert.deepEqual(await kinds(), ['erase', 'restore', 'erase']);
  assert.ok(near(await strayNow(), WHITE, 1));
  await page.focus('#mattePreviewCanvas');
  await page.keyboard.press('Control+z');
  assert.deepEqual(await kinds(), ['erase', 'restore']);
  assert.ok(near(await strayNow(), STRAY, 2), 'the last erase undone: the restore shows again');
  await page.keyboard.press('Control+z');
  assert.deepEqual(await kinds(), ['erase']);
  assert.ok(near(await strayNow(), WHITE, 1));
  await page.keyboard.press('Control+Shift+z');
  assert.deepEqual(await kinds(), ['erase', 'restore']);
  assert.ok(near(await strayNow(), STRAY, 2), 'redone');
  // The buttons do the same, and say when there is nothing to undo or redo.
  assert.equal(await page.isDisabled('#brushRedoBtn'), false, 'an undone stroke can come back');
  await page.click('#brushRedoBtn');
  assert.deepEqual(await kinds(), ['erase', 'restore', 'erase']);
  await page.click('#brushUndoBtn');
  await page.click('#brushUndoBtn');
  await page.click('#brushUndoBtn');
  assert.deepEqual(await kinds(), []);
  assert.equal(await page.isDisabled('#brushUndoBtn'), true, 'nothing left to undo');
  // A new stroke after an undo: what was undone cannot come back.
  await setControls(page, { brushMode: 'erase' });
  await drag(page, [at(150, 150)]);
  assert.deepEqual(await kinds(), ['erase']);
  assert.equal(await page.isDisabled('#brushRedoBtn'), true);
});

test('zoom: 2× and 4× draw the preview at their own resolution, pan by scrolling, and the brush gets finer', async () => {
  const pane = async () =>
    page.evaluate(() => {
      const p = document.getElementById('mattePreviewPane');
      const cv = document.getElementById('mattePreviewCanvas');
      return { buffer: cv.width, view: cv._view, scrolls: p.scrollWidth > p.clientWidth + 1, pressed: document.querySelector('.zoomBtn[aria-pressed="true"]').dataset.zoom };
    });
  await waitPreview(page);
  const fit = await pane();
  assert.deepEqual([fit.buffer, fit.scrolls, fit.pressed], [360, false, '1']);
  await page.click('#zoom4Btn');
  await waitPreview(page);
  const z4 = await pane();
  assert.deepEqual([z4.buffer, z4.scrolls, z4.pressed], [1440, true, '4']);
  assert.deepEqual([z4.view.dw, z4.view.dh], [fit.view.dw * 4, fit.view.dh * 4], 'the picture drawn four times as large');
  await page.locator('#mattePreviewCanvas').screenshot({ path: path.join(shots, 'preview-zoom4.png') });
  // Pan to the leftover and erase it again with the same brush size: a quarter of the radius.
  await page.evaluate(() => {
    const p = document.getElementById('mattePreviewPane');
    p.scrollLeft = 150 * 0.3 * 4 - p.clientWidth / 2;
    p.scrollTop = (30 + 150 * 0.3) * 4 - p.clientHeight / 2;
  });
  const before = (await strokes(page)).length;
  const box = await page.locator('#mattePreviewPane').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.up();
  const all = await strokes(page);
  assert.equal(all.length, before + 1);
  const last = all[all.length - 1];
  assert.ok(Math.abs(last.r - 10) < 0.5, `a 24-pixel brush at 4× covers 20 photo pixels: ${last.r}`);
  assert.ok(Math.hypot(last.pts[0] - 150, last.pts[1] - 150) < 4, `the stroke lands on the leftover: ${last.pts}`);
  await page.click('#zoomFitBtn');
  await waitPreview(page);
  assert.equal((await pane()).buffer, 360);
});

test('the edits belong to their picture: painting another one keeps both', async () => {
  await importFiles(page, [second]);
  // Only the tall picture selected: the preview shows it, and the first keeps its edits.
  await page.locator('#thumbs .thumb').nth(0).locator('input.pick').uncheck();
  await waitPreview(page);
  assert.ok(await page.evaluate(() => brushStrokesOf(images[0]).length > 0), 'the first keeps its strokes');
  // 500 × 800 → 300 × 480 copy → 225 × 360 at x 67.5, rounded up.
  assert.deepEqual(await page.evaluate(() => document.getElementById('mattePreviewCanvas')._view), { dx: 68, dy: 0, dw: 225, dh: 360 });
  await drag(page, [[180, 180]]);
  const e = await page.evaluate(() => ({ second: brushStrokesOf(images[1]).length, first: brushStrokesOf(images[0]).length }));
  assert.equal(e.second, 1, 'the stroke is the shown photo\'s');
  assert.ok(e.first > 0, 'the first picture keeps its edits');
  await page.locator('#thumbs .thumb').nth(0).locator('input.pick').check();

  // Clear brush clears the previewed picture's edits (now the first again), not the other's.
  await waitPreview(page);
  await page.click('#brushClearBtn');
  assert.deepEqual(await page.evaluate(() => [!!maskEditOf(images[0]), !!maskEditOf(images[1])]), [false, true]);
  await page.evaluate(() => clearMaskEdit(images));
});

test('a burst of changes gives one render, 250 ms after the last', async () => {
  // A page of its own whose delays run on the test's clock (the live preview is held, as always).
  const { context, page } = await openApp(browser, { locale: 'en-US', clock: true });
  await page.evaluate(() => {
    window.__renders = [];
    lorvantaHooks.mattePreviewRender = () => window.__renders.push(lorvantaHooks.clock.now());
  });
  await advanceClock(page, 1000); // the render start-up asked for
  const renders = () => page.evaluate(() => window.__renders.splice(0));
  await renders();
  const change = (v) =>
    page.evaluate((v) => {
      const el = document.getElementById('bgTol');
      el.value = v;
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }, v);
  // Changes at 1000, 1100 and 1200 ms: each one within 250 ms of the one before.
  for (const v of [41, 42, 43]) {
    await change(v);
    await advanceClock(page, 100);
  }
  await advanceClock(page, 149);
  assert.deepEqual(await renders(), [], 'nothing before 250 ms after the last change');
  await advanceClock(page, 1);
  assert.deepEqual(await renders(), [1450]);
  await advanceClock(page, 5000);
  assert.deepEqual(await renders(), [], 'and only that one');
  await context.close();
});

test('overlapping renders: only the newest one draws', async () => {
  const px = await page.evaluate(async () => {
    let calls = 0;
    // The first cutout is slow (as while a model loads) and paints blue: it ends only once the
    // second, quick one, which paints green, has ended.
    let secondDone;
    const second = new Promise((r) => (secondDone = r));
    lorvantaHooks.cutout = async (src) => {
      const k = calls++;
      if (k === 0) await second;
      else secondDone();
      const c = document.createElement('canvas');
      c.width = src.width;
      c.height = src.height;
      const g = c.getContext('2d');
      g.fillStyle = k === 0 ? '#0000ff' : '#00ff00';
      g.fillRect(0, 0, c.width, c.height);
      return c;
    };
    try {
      await Promise.all([renderMattePreview(), renderMattePreview()]);
    } finally {
      lorvantaHooks.cutout = null;
    }
    return Array.from(document.getElementById('mattePreviewCanvas').getContext('2d').getImageData(180, 180, 1, 1).data);
  });
  assert.deepEqual(px, [0, 255, 0, 255]);
});

test('ID photos: the preset, and ten 1-inch copies on a 6-inch sheet with grey frames', async () => {
  await clearLibrary(page);
  await importFiles(page, [picture]);
  await setControls(page, { idSize: 'one', idBg: 'blue', pattern: '{name}', format: 'png', bgRemove: false, subjectScale: 92, matteType: 'white' });

  await page.click('#idApplyBtn');
  // The toast says what changed and carries the Undo button.
  assert.equal(await waitToast(page, /ID size/), 'ID size set: 295×413, fit “Fit whole image”, cutout on Undo');
  const ctl = { ...(await outputControls(page)), row: await page.evaluate(() => getComputedStyle(document.getElementById('customSizeRow')).display) };
  assert.deepEqual(ctl, { preset: 'custom', customW: '295', customH: '413', fit: 'contain', bgRemove: true, matteType: 'blue', row: 'flex' });

  // The sheet is made even with the cutout off.
  await setControls(page, { bgRemove: false });
  const rows = await runAndWait(page, '#idSheetBtn');
  assert.deepEqual(rows, [{ name: 'circle-6inch.png', error: null, wh: '1800×1200' }]);
  const dl = await captureDownload(page, () => page.locator('#results .result').nth(0).locator('button.download').click());
  fs.writeFileSync(path.join(shots, 'id-sheet.png'), dl.buffer);
  const xs = [115, 434, 753, 1072, 1391];
  const ys = [175, 612];
  const points = [];
  for (const y of ys) {
    for (const x of xs) {
      points.push([x, y], [x + 294, y + 412], [x + 100, y], [x, y + 200]); // frame: corners and edges
      points.push([x + 3, y + 3]); // ID backdrop just inside the frame
      points.push([x + 147, y + 206]); // the subject's middle
      points.push([x - 12, y + 200], [x + 200, y - 5]); // sheet white around the copy
    }
  }
  const got = await filePixels(page, dl.buffer, points);
  assert.equal(got.w, 1800);
  assert.equal(got.h, 1200);
  for (let k = 0; k < 10; k++) {
    const p = got.px.slice(k * 8, k * 8 + 8);
    const where = `copy ${k} at ${points[k * 8]}`;
    for (const f of p.slice(0, 4)) assert.ok(near(f, hex('#cccccc'), 1), `${where}: frame ${f}`);
    assert.ok(near(p[4], hex('#2b6fd9'), 1), `${where}: blue ID backdrop ${p[4]}`);
    assert.ok(near(p[5], CIRCLE, 2), `${where}: subject ${p[5]}`);
    assert.ok(near(p[6], WHITE, 0) && near(p[7], WHITE, 0), `${where}: sheet ${p[6]} ${p[7]}`);
  }
});
