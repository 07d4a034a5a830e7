// Results a seller must look at before shipping them, against the real launcher and Chromium, on
// real photographs: a doubtful cut-out marked for a check and a clean one not, counted apart in the
// summary, shown first in the viewer, opened in the cut-out preview and made again alone by "Redo
// the flagged"; a photo cut short marked too, once; the enlargement badge at the scale the photo
// was really drawn; the previews' sign while they are drawn again; the bar's line after the
// selection changes.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, openApp, tmpDir, importFiles, setControls, clearLibrary, runAndWait, batchEnded } from './harness.mjs';
import { coffeePhoto, portraitPhoto } from './lib/portrait.mjs';
import { productPhoto, shotsDir } from './lib/cutout.mjs';
import { madeFile } from '../lib/fixtures.mjs';

const app = suiteApp({ locale: 'en-US' });
let page;
const dir = tmpDir('lorvanta-doubtful-');
const shots = shotsDir();

before(async () => {
  ({ page } = await app.ready);
});

// The coffee photograph at exactly w × h (squashed where the shape differs a little).
const coffeeAt = (w, h) => madeFile(`coffee-${w}x${h}.png`, (out) => execFileSync('vips', ['thumbnail', coffeePhoto(), out, String(w), '--height', String(h), '--size', 'force'], { stdio: 'ignore' }));

// A copy of a photo under another name (the rows are told apart by name).
function copyAs(file, name) {
  const out = path.join(dir, name);
  fs.copyFileSync(file, out);
  return out;
}

const rowTexts = (page) => page.$$eval('#results .result', (rs) => rs.map((r) => r.textContent.replace(/\s+/g, ' ').trim()));

// The network's map, replaced per photo by its width: `maps[w]` is 'clean' (the product's disc,
// sure inside and out), 'empty' (nothing found) or 'throw' (the network fails). Each call is noted
// by width in window.__maskCalls.
async function fakeNetwork(page, maps) {
  await page.evaluate((maps) => {
    window.__maskCalls = [];
    const fake = async (canvas) => {
      const w = canvas.width;
      const h = canvas.height;
      window.__maskCalls.push(w);
      const kind = maps[w];
      if (kind === 'throw') throw new Error('network down');
      const out = new Float32Array(w * h);
      if (kind === 'clean') {
        for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) out[y * w + x] = Math.hypot(x - w / 2, y - h / 2) < 0.3 * Math.min(w, h) ? 1 : 0;
      }
      return out;
    };
    lorvantaHooks.aiMask = fake;
  }, maps);
}

const CUT = { bgRemove: true, matteMode: 'ai', preset: 'taobao', format: 'png', pattern: '{name}' };

test('a doubtful cut-out is marked for a check and a clean one is not; the summary counts it apart and the viewer shows it first', async () => {
  await clearLibrary(page);
  // Three photos told apart by width: the clean one, one where the network finds nothing, one where
  // it fails and the colour key stands in.
  const files = [copyAs(coffeeAt(600, 400), 'clean.png'), copyAs(coffeeAt(590, 400), 'nothing.png'), copyAs(coffeeAt(580, 400), 'failed.png')];
  await importFiles(page, files);
  await setControls(page, CUT);
  await fakeNetwork(page, { 600: 'clean', 590: 'empty', 580: 'throw' });
  await runAndWait(page);
  const recs = await page.evaluate(() => results.map((r) => ({ name: r.name, check: r.check, doubts: r.doubts, made: !!r.blob })));
  assert.deepEqual(recs, [
    { name: 'clean.png', check: false, doubts: [], made: true },
    { name: 'nothing.png', check: true, doubts: ['empty'], made: true },
    { name: 'failed.png', check: true, doubts: ['aiFallback'], made: true },
  ]);
  const rows = await rowTexts(page);
  assert.doesNotMatch(rows[0], /Check the cut-out/);
  assert.match(rows[1], /Check the cut-out no subject found/);
  assert.match(rows[2], /Check the cut-out AI cut-out failed; fast removal used instead/);
  // The note is orange, as the badges' warnings are.
  assert.equal(await page.$eval('#results .result:nth-child(2) .checkNote', (el) => getComputedStyle(el).color), 'rgb(194, 97, 12)');
  assert.equal(await page.textContent('#resultInfo'), 'Done: 1 succeeded, 0 failed · 2 to check');
  assert.equal(await page.textContent('#progressText'), 'Done: 1 succeeded, 0 failed · 2 to check');
  assert.equal(await page.isVisible('#redoFlaggedBtn'), true);
  await page.locator('.processCard').screenshot({ path: path.join(shots, 'doubtful-rows.png') });

  // The viewer, opened on the clean row, steps through the two to check first.
  await page.click('#results .result:nth-child(1) img');
  const seen = [];
  for (let k = 0; k < 4; k++) {
    seen.push(await page.evaluate(() => `${document.getElementById('viewerName').textContent} ${document.getElementById('viewerPos').textContent}`));
    await page.keyboard.press('ArrowRight');
  }
  await page.keyboard.press('Escape');
  assert.deepEqual(seen, ['clean.png 3 / 3', 'nothing.png 1 / 3', 'failed.png 2 / 3', 'clean.png 3 / 3']);

  // In Chinese: the note and the count.
  await page.selectOption('#langSel', 'zh');
  assert.match((await rowTexts(page))[1], /请检查抠图/);
  assert.equal(await page.textContent('#resultInfo'), '处理完成：成功 1 张，失败 0 张 · 2 张请检查');
  assert.equal(await page.textContent('#redoFlaggedBtn'), '重做需检查的');
  await page.selectOption('#langSel', 'en');
  await page.evaluate(() => (lorvantaHooks.aiMask = null));
});

test('on real photographs, through the network itself: the sweets strewn over white are several like pieces to check, the cup on its table is not', async () => {
  await clearLibrary(page);
  await importFiles(page, [copyAs(productPhoto(), 'sweets.png'), copyAs(coffeePhoto(), 'cup.png')]);
  await setControls(page, CUT);
  await runAndWait(page);
  const recs = await page.evaluate(() => results.map((r) => ({ name: r.name, check: r.check, doubts: r.doubts })));
  assert.deepEqual(recs.map((r) => [r.name, r.check]), [['sweets.png', true], ['cup.png', false]]);
  assert.ok(recs[0].doubts.includes('pieces'), JSON.stringify(recs[0].doubts));
  assert.match((await rowTexts(page))[0], /Check the cut-out .*several similar pieces/);
  assert.equal(await page.textContent('#resultInfo'), 'Done: 1 succeeded, 0 failed · 1 to check');
});

test('a flagged row opens its photo in the cut-out preview, and "Redo the flagged" makes only those again, in their rows', async () => {
  await clearLibrary(page);
  const files = [copyAs(coffeeAt(600, 400), 'one.png'), copyAs(coffeeAt(590, 400), 'two.png'), copyAs(coffeeAt(580, 400), 'three.png')];
  await importFiles(page, files);
  await setControls(page, CUT);
  await fakeNetwork(page, { 600: 'clean', 590: 'empty', 580: 'clean' });
  await runAndWait(page);
  assert.deepEqual(await page.evaluate(() => results.map((r) => r.check)), [false, true, false]);
  assert.equal(await page.locator('#results .result').nth(0).locator('a.checkOpen').count(), 0, 'a clean row has no such action');
  assert.equal(await page.locator('#results .result').nth(1).locator('button').count(), 1, 'the row\'s one button is still its download');

  await page.locator('#results .result').nth(1).locator('a.checkOpen').click();
  await page.waitForFunction(() => document.getElementById('mattePreviewPick').value === String(images[1].id));
  const inView = await page.$eval('#mattePreviewCanvas', (c) => {
    const r = c.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= window.innerHeight;
  });
  assert.equal(inView, true, 'the preview is scrolled into view');

  // The seller's fix: now the network finds the product in "two". The others keep their files
  // and their very row elements.
  const kept = await page.evaluate(() => {
    const rows = [...document.querySelectorAll('#results .result')];
    rows[0].__kept = 'one';
    rows[2].__kept = 'three';
    return results.map((r) => r.blob);
  });
  assert.equal(kept.length, 3);
  await page.evaluate(() => {
    window.__blobs = results.map((r) => r.blob);
    window.__maskCalls = [];
  });
  await fakeNetwork(page, { 600: 'clean', 590: 'clean', 580: 'clean' });
  // A redo keeps the first record (it was not flagged): the click starts the runner at once, and
  // its end is waited for.
  await page.click('#redoFlaggedBtn');
  assert.equal(await page.evaluate(() => processing), true);
  await batchEnded(page);
  const after = await page.evaluate(() => ({
    calls: window.__maskCalls,
    same: results.map((r, k) => r.blob === window.__blobs[k]),
    rows: [...document.querySelectorAll('#results .result')].map((r) => r.__kept || ''),
    names: results.map((r) => r.name),
    check: results.map((r) => r.check),
  }));
  // (The cut-out preview, opened on "two", asks the network about its own small copy too.)
  assert.deepEqual(
    after.calls.filter((w) => w >= 580),
    [590],
    'only the flagged photo ran again',
  );
  assert.deepEqual(after.same, [true, false, true]);
  assert.deepEqual(after.rows, ['one', '', 'three'], 'the other rows were left as they were');
  assert.deepEqual(after.names, ['one.png', 'two.png', 'three.png']);
  assert.deepEqual(after.check, [false, false, false]);
  assert.equal(await page.textContent('#resultInfo'), 'Done: 3 succeeded, 0 failed');
  assert.equal(await page.isVisible('#redoFlaggedBtn'), false);
  await page.evaluate(() => (lorvantaHooks.aiMask = null));
});

test('a photo cut short and with a doubtful cut-out is one result to check, with both reasons, counted once', async () => {
  await clearLibrary(page);
  const whole = fs.readFileSync(coffeeAt(590, 400));
  const cut = path.join(dir, 'cut-short.png');
  fs.writeFileSync(cut, whole.subarray(0, Math.floor(whole.length * 0.6)));
  await importFiles(page, [copyAs(coffeeAt(600, 400), 'fine.png'), cut]);
  await page.locator('#thumbs .thumb').nth(1).locator('input.pick').check();
  await setControls(page, CUT);
  await fakeNetwork(page, { 600: 'clean', 590: 'empty' });
  await runAndWait(page);
  assert.deepEqual(await page.evaluate(() => results.map((r) => r.doubts)), [[], ['empty', 'incomplete']]);
  const rows = await rowTexts(page);
  assert.match(rows[1], /^cut-short\.png incomplete source: the lower part is missing/, 'the row keeps its own message first');
  assert.match(rows[1], /Check the cut-out no subject found/);
  assert.equal(await page.textContent('#resultInfo'), 'Done: 1 succeeded, 0 failed · 1 to check');
  await page.evaluate(() => (lorvantaHooks.aiMask = null));
});

test('the enlargement badge gives the scale the photo was drawn at, not the output over the photo', async () => {
  await clearLibrary(page);
  await importFiles(page, [copyAs(coffeeAt(500, 333), 'small.png'), copyAs(coffeeAt(1000, 666), 'large.png')]);
  const CASES = [
    // fit, badge of the 500 × 333 photo, of the 1000 × 666 one: fitted whole, both are drawn
    // 800 × 533 (×1.6, and ×0.8 is no enlargement); cropped to fill, 1201 × 800.
    ['contain', 'enlarged ×1.6', null],
    ['cover', 'enlarged ×2.4', 'enlarged ×1.2'],
  ];
  for (const [fit, small, large] of CASES) {
    await setControls(page, { bgRemove: false, preset: 'taobao', format: 'jpg', fit, pattern: '{name}' });
    await runAndWait(page);
    const badges = await page.$$eval('#results .result', (rs) => rs.map((r) => (r.textContent.match(/enlarged ×[\d.]+/) || [null])[0]));
    assert.deepEqual(badges, [small, large], fit);
  }
  // With the cut-out framed by the product, the photo is scaled by the product's size: the badge
  // follows that scale too (a cup filling 92 % of the frame's height).
  await setControls(page, { fit: 'contain', bgRemove: true, matteMode: 'ai', frameProduct: true, subjectScale: '92' });
  await fakeNetwork(page, { 500: 'clean', 1000: 'clean' });
  await runAndWait(page);
  const drawn = await page.evaluate(() => results.map((r) => r.enlarged));
  // The disc is about 0.6 of the photo's height across, drawn 92 % of 800 high: near ×3.7 for the
  // small photo and half that for the one twice its size, far above the whole photo's ×1.6.
  assert.ok(drawn[0] > 2.5, `small photo framed by its product: ×${drawn[0]}`);
  assert.ok(Math.abs(drawn[0] / drawn[1] - 2) < 0.1, `the scale follows the photo's size: ×${drawn[0]} and ×${drawn[1]}`);
  await page.evaluate(() => (lorvantaHooks.aiMask = null));
  await setControls(page, { bgRemove: false, frameProduct: false });
});

test('the bar gives up the last batch\'s line for the count once the selection changes', async () => {
  await clearLibrary(page);
  await importFiles(page, [copyAs(coffeeAt(600, 400), 'a.png'), copyAs(coffeeAt(590, 400), 'b.png')]);
  await setControls(page, { bgRemove: false, preset: 'taobao', format: 'jpg' });
  await runAndWait(page);
  assert.equal(await page.isVisible('#barProgress'), true);
  assert.equal(await page.textContent('#barProgressText'), 'Done: 2 succeeded, 0 failed');
  // Only the second photo checked now: the line of the two photos goes, the count stays.
  await page.locator('#thumbs .thumb').nth(0).locator('input.pick').uncheck();
  await page.waitForFunction(() => document.getElementById('barProgress').hidden);
  assert.equal(await page.textContent('#barCount'), await page.evaluate(() => t('barChecked', { sel: 1, total: 2 })));
  await page.locator('#actionBar').screenshot({ path: path.join(shots, 'bar-after-selection.png') });
});

// Holds every job the photo workers start until window.__release() (the previews' decodes and
// reductions), noting each.
async function holdPhotoJobs(page) {
  await page.evaluate(() => {
    window.__held = [];
    window.__release = () => {
      lorvantaHooks.workerJobStarted = null;
      for (const go of window.__held) go();
    };
    lorvantaHooks.workerJobStarted = ({ pool }) => (pool === 'photo' ? new Promise((resolve) => window.__held.push(resolve)) : null);
  });
}

const signOver = (page, sel) =>
  page.$eval(sel, (el) => {
    const frame = el.tagName === 'CANVAS' ? el.parentElement : el;
    const note = frame.querySelector(':scope > .updatingNote');
    const canvas = el.tagName === 'CANVAS' ? el : el.querySelector('canvas');
    return {
      on: frame.classList.contains('updating'),
      note: note && !note.hidden ? note.textContent : '',
      dimmed: Number(getComputedStyle(canvas).opacity) < 0.6,
    };
  });

test('while the live preview is drawn for another photo it says so over the old picture dimmed, and the old name stays with it', async () => {
  const { context, page } = await openApp(app.browser, { locale: 'en-US', livePreview: true });
  try {
    await importFiles(page, [copyAs(coffeeAt(600, 400), 'coffee.png'), copyAs(portraitPhoto(), 'portrait.png')]);
    await page.waitForFunction(() => livePreview.shown && livePreview.shown.im === images[0] && !document.getElementById('livePreview').classList.contains('busy'));
    assert.deepEqual(await signOver(page, '#livePreviewFrame'), { on: false, note: '', dimmed: false });
    await holdPhotoJobs(page);
    // Only the portrait checked: the preview must draw it, and its decode is held.
    await page.locator('#thumbs .thumb').nth(0).locator('input.pick').uncheck();
    await page.waitForFunction(() => window.__held.length > 0);
    assert.deepEqual(await signOver(page, '#livePreviewFrame'), { on: true, note: 'Updating…', dimmed: true });
    assert.equal(await page.textContent('#livePreviewName'), 'coffee.png', 'the old picture keeps its own name');
    await page.locator('#livePreview').screenshot({ path: path.join(shots, 'live-preview-updating.png') });
    await page.evaluate(() => window.__release());
    await page.waitForFunction(() => livePreview.shown && livePreview.shown.im === images[1] && !document.getElementById('livePreview').classList.contains('busy'));
    assert.deepEqual(await signOver(page, '#livePreviewFrame'), { on: false, note: '', dimmed: false });
    assert.equal(await page.textContent('#livePreviewName'), 'portrait.png');
  } finally {
    await context.close();
  }
});

test('the cut-out preview and the template preview wear the same sign while their render is held', async () => {
  await clearLibrary(page);
  // The second photo large enough that the template preview takes a reduced copy of it from a
  // photo worker.
  await importFiles(page, [copyAs(coffeeAt(600, 400), 'first.png'), copyAs(coffeeAt(1800, 1200), 'second.png')]);
  await setControls(page, { bgRemove: false });
  await page.waitForFunction(() => mattePreviewTimer === null);
  await page.evaluate(() => renderMattePreview());
  await page.evaluate(() => renderTemplatePreview());
  assert.deepEqual(await signOver(page, '#mattePreviewCanvas'), { on: false, note: '', dimmed: false });

  // The cut-out preview's render held: another photo chosen, the old one stays under the sign.
  await page.evaluate(() => (lorvantaHooks.mattePreviewRender = () => (window.__heldRender = true)));
  await page.selectOption('#mattePreviewPick', String(await page.evaluate(() => images[1].id)));
  await page.waitForFunction(() => window.__heldRender === true);
  assert.deepEqual(await signOver(page, '#mattePreviewCanvas'), { on: true, note: 'Updating…', dimmed: true });
  await page.locator('#mattePreviewCanvas').screenshot({ path: path.join(shots, 'cutout-preview-updating.png') });
  await page.evaluate(() => (lorvantaHooks.mattePreviewRender = null));
  await page.evaluate(() => renderMattePreview());
  assert.deepEqual(await signOver(page, '#mattePreviewCanvas'), { on: false, note: '', dimmed: false });

  // The template preview follows the first checked photo: unchecking it asks for the second's
  // reduced copy, held in its worker.
  await holdPhotoJobs(page);
  await page.locator('#thumbs .thumb').nth(0).locator('input.pick').uncheck();
  await page.waitForFunction(() => window.__held.length > 0);
  assert.deepEqual(await signOver(page, '#tplPreviewCanvas'), { on: true, note: 'Updating…', dimmed: true });
  await page.evaluate(() => window.__release());
  await page.waitForFunction(() => !document.getElementById('tplPreviewCanvas').parentElement.classList.contains('updating'));
  assert.deepEqual(await signOver(page, '#tplPreviewCanvas'), { on: false, note: '', dimmed: false });
  await page.locator('#thumbs .thumb').nth(0).locator('input.pick').check();
});
