// The live preview of the main job, the action bar with Stop, and the before/after viewer of the
// results, on the real page with real photographs, real buttons and the real downloads.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, captureDownload, tmpDir, runAndWait } from './harness.mjs';
import { importFiles, clearLibrary, setControls, downloadResult } from './lib/mainjob-app.mjs';
import { realPhotos, largePhotos } from './lib/mainjob-photos.mjs';

let page;
let photos;

const app = suiteApp({ locale: 'en-US', viewport: { width: 1280, height: 800 }, livePreview: true });

before(async () => {
  photos = realPhotos();
  ({ page } = await app.ready);
});

const DEFAULTS = {
  preset: 'taobao', fit: 'cover', bg: 'white', format: 'jpg', quality: 88, targetKB: '0', brightness: 0, contrast: 0,
  saturation: 0, rotate: '0', flip: false, wmText: '', badgeStyle: 'none', bgRemove: false, smartCrop: false,
};

// Waits until the preview has drawn a picture after everything asked of it so far.
async function previewSettled(since) {
  await page.waitForFunction((n) => livePreview.runs > n && !livePreview.scheduler.pending(), since);
}

async function previewRuns() {
  return page.evaluate(() => livePreview.runs);
}

// Sets controls as a user would and waits for the preview to follow them.
async function setAndSettle(values) {
  const n = await previewRuns();
  await setControls(page, values);
  await previewSettled(n);
}

// Size and a digest of the preview canvas: mean of R, G, B and a coarse 8 x 8 sample of it.
function previewDigest() {
  return page.evaluate(() => {
    const c = $('livePreviewCanvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let sum = 0;
    for (let k = 0; k < d.length; k += 4) sum += d[k] + d[k + 1] + d[k + 2];
    const grid = [];
    for (let y = 0; y < 8; y++) {
      for (let x = 0; x < 8; x++) {
        const o = ((Math.floor(((y + 0.5) * c.height) / 8) * c.width + Math.floor(((x + 0.5) * c.width) / 8)) * 4);
        grid.push(d[o], d[o + 1], d[o + 2], d[o + 3]);
      }
    }
    return { w: c.width, h: c.height, mean: sum / (d.length * 0.75), grid };
  });
}

// The largest channel difference between the preview canvas and an encoded file decoded by the
// same browser, over every pixel; -1 when the sizes differ.
function diffPreviewAndFile(buffer) {
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
    const bm = await createImageBitmap(new Blob([bytes]));
    const pc = $('livePreviewCanvas');
    if (bm.width !== pc.width || bm.height !== pc.height) return { max: -1, size: [bm.width, bm.height] };
    const c = document.createElement('canvas');
    c.width = bm.width;
    c.height = bm.height;
    const ctx = c.getContext('2d');
    ctx.drawImage(bm, 0, 0);
    const a = ctx.getImageData(0, 0, c.width, c.height).data;
    const b = pc.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let max = 0;
    for (let k = 0; k < a.length; k++) max = Math.max(max, Math.abs(a[k] - b[k]));
    return { max, size: [bm.width, bm.height] };
  }, buffer.toString('base64'));
}

// "800×800 · 96.1 KB · JPG" -> bytes, as the size line shows them.
function shownBytes(text) {
  const m = /([\d.]+)\s*(B|KB|MB)/.exec(text);
  assert.ok(m, `no size in ${JSON.stringify(text)}`);
  return Number(m[1]) * { B: 1, KB: 1024, MB: 1024 * 1024 }[m[2]];
}

async function runMainBatch(button = '#barProcessBtn') {
  await runAndWait(page, button);
}

test('the preview of a photo is the batch output for it, pixel for pixel, with its real size', async () => {
  await clearLibrary(page);
  await importFiles(page, [photos[0], photos[3]]);
  // Only the second photo checked: the preview follows the first checked photo.
  await page.locator('#thumbs .thumb .pick').first().uncheck();
  const cases = [
    {},
    { fit: 'contain', bg: 'gradient', brightness: 20, saturation: -30, format: 'png' },
    { rotate: '90', flip: true, wmText: 'Lorvanta Shop', badgeStyle: 'freeship', badgePos: 'tl', format: 'webp', quality: 70 },
    { preset: 'xhs', smartCrop: true, contrast: 25, targetKB: '60' },
    { bgRemove: true, matteMode: 'classic', matteType: 'gradient', subjectScale: 80 },
  ];
  for (const c of cases) {
    await setAndSettle({ ...DEFAULTS, ...c });
    const label = JSON.stringify(c);
    assert.equal(await page.textContent('#livePreviewName'), path.basename(photos[3]), label);
    const shown = await previewDigest();
    const info = await page.textContent('#livePreviewInfo');
    assert.ok(info.includes(`${shown.w}×${shown.h}`), `${label}: ${info}`);
    await runMainBatch();
    const file = await downloadResult(page, 0);
    const diff = await diffPreviewAndFile(file.buffer);
    assert.deepEqual(diff.size, [shown.w, shown.h], label);
    assert.equal(diff.max, 0, `${label}: preview and batch output differ`);
    const bytes = shownBytes(info.slice(info.indexOf('·')));
    assert.ok(Math.abs(bytes - file.buffer.length) <= 0.02 * file.buffer.length, `${label}: shown ${bytes} B, file ${file.buffer.length} B`);
  }
});

test('the preview follows a change, steps through the checked photos and never touches the library', async () => {
  await clearLibrary(page);
  await importFiles(page, photos.slice(0, 3));
  await setAndSettle(DEFAULTS);
  const before = await previewDigest();
  const lib = await page.evaluate(() => images.map((im) => [im.id, im.checked, im.name]));
  await setAndSettle({ brightness: 40 });
  const brighter = await previewDigest();
  assert.ok(brighter.mean > before.mean + 10, `brightness 40 brightened the preview: ${before.mean} -> ${brighter.mean}`);

  let n = await previewRuns();
  await page.click('#livePreviewNextBtn');
  await previewSettled(n);
  assert.equal(await page.textContent('#livePreviewName'), path.basename(photos[1]));
  assert.equal(await page.textContent('#livePreviewPos'), '2 / 3');
  n = await previewRuns();
  await page.click('#livePreviewPrevBtn');
  await page.click('#livePreviewPrevBtn');
  await previewSettled(n);
  assert.equal(await page.textContent('#livePreviewName'), path.basename(photos[2]));

  // The before/after switch shows the original in the same frame, and the output again, without
  // another run.
  n = await previewRuns();
  const out = await previewDigest();
  await page.click('#livePreviewBeforeBtn');
  assert.equal(await page.getAttribute('#livePreviewBeforeBtn', 'aria-pressed'), 'true');
  const orig = await previewDigest();
  assert.deepEqual([orig.w, orig.h], [out.w, out.h]);
  assert.notDeepEqual(orig.grid, out.grid);
  await page.click('#livePreviewBeforeBtn');
  assert.deepEqual((await previewDigest()).grid, out.grid);
  assert.equal(await previewRuns(), n);

  // Nothing checked: the sample is shown; the library and results stay as they were.
  await page.click('#selNoneBtn');
  await previewSettled(n);
  assert.equal(await page.textContent('#livePreviewPos'), '');
  await page.click('#selAllBtn');
  assert.deepEqual(await page.evaluate(() => images.map((im) => [im.id, im.checked, im.name])), lib);
});

test('changes during a redraw cancel it: only the latest settings reach the screen', async () => {
  await clearLibrary(page);
  await importFiles(page, largePhotos(1));
  // A PNG under a size ceiling: each redraw's palette search outlasts a step of the slider, which
  // a redraw from the kept picture alone no longer does.
  await setAndSettle({ ...DEFAULTS, format: 'png', targetKB: '300' });
  // The brightness slider dragged through twelve values in one burst, as input events only, far
  // quicker than the photo is drawn: one redraw, of the last value.
  const n = await previewRuns();
  await page.$eval('#brightness', (el) => {
    for (let v = 5; v <= 60; v += 5) {
      el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }
  });
  await previewSettled(n);
  assert.equal((await previewRuns()) - n, 1, 'drawn once for 12 changes');
  assert.equal(await page.evaluate(() => livePreview.shown.snap.brightness), 60);
});

// How many times the preview has run its source stage (the decode and reduction of its photo).
function sourceRuns() {
  return page.evaluate(() => livePreview.sourceRuns);
}

// Runs the batch on the checked photos and compares its first file with the preview, pixel for pixel.
async function assertPreviewIsBatch(label) {
  const shown = await previewDigest();
  await runMainBatch();
  const file = await downloadResult(page, 0);
  const diff = await diffPreviewAndFile(file.buffer);
  assert.deepEqual(diff.size, [shown.w, shown.h], label);
  assert.equal(diff.max, 0, `${label}: preview and batch output differ`);
}

test('a change that leaves the picture in place redraws from the kept window and still equals the batch output', async () => {
  await clearLibrary(page);
  await importFiles(page, [photos[1]]);
  // Contained, so the background shows beside the photo.
  await setAndSettle({ ...DEFAULTS, fit: 'contain' });
  const runs = await sourceRuns();
  let last = await previewDigest();
  const cases = [
    { wmText: 'Lorvanta Shop', wmOpacity: 80 },
    { bg: 'custom', bgColor: '#d04040', contrast: 30, saturation: -40 },
    { badgeStyle: 'freeship', badgePos: 'tr', format: 'webp', quality: 70 },
  ];
  for (const c of cases) {
    const label = JSON.stringify(c);
    await setAndSettle(c);
    const now = await previewDigest();
    assert.notDeepEqual(now.grid, last.grid, `${label}: the preview did not change`);
    last = now;
    assert.equal(await sourceRuns(), runs, `${label}: the photo was decoded again`);
    await assertPreviewIsBatch(label);
  }
});

test('a change of size, fit, turn, centering or photo is not served from the kept window', async () => {
  await clearLibrary(page);
  await importFiles(page, [photos[4], photos[5]]);
  await setAndSettle({ ...DEFAULTS, fit: 'contain', bg: 'custom', bgColor: '#20a060' });
  // The preview keeps its place among the checked photos: back to the first, which the batch's
  // first file is made from.
  if ((await page.textContent('#livePreviewPos')) !== '1 / 2') {
    const n = await previewRuns();
    await page.click('#livePreviewPrevBtn');
    await previewSettled(n);
  }
  assert.equal(await page.textContent('#livePreviewPos'), '1 / 2');
  const cases = [
    ['fit', () => setAndSettle({ fit: 'cover' })],
    ['size', () => setAndSettle({ preset: 'xhs' })],
    ['turn', () => setAndSettle({ rotate: '90' })],
    ['mirror', () => setAndSettle({ flip: true })],
    ['centering', () => setAndSettle({ smartCrop: true })],
    // Small enough that the photo is halved before its Lanczos step, then large again.
    ['small size', () => setAndSettle({ preset: 'custom', customW: 300, customH: 240 })],
    ['large size', () => setAndSettle({ preset: 'xianyu' })],
    [
      'photo',
      async () => {
        const n = await previewRuns();
        await page.locator('#thumbs .thumb .pick').first().uncheck();
        await previewSettled(n);
      },
    ],
  ];
  for (const [label, change] of cases) {
    const runs = await sourceRuns();
    await change();
    assert.ok((await sourceRuns()) > runs, `${label}: served from the kept window`);
    await assertPreviewIsBatch(label);
  }
  assert.equal(await page.textContent('#livePreviewPos'), '1 / 1');
});

test('the new picture shows while a size ceiling is searched, and the size line follows', async () => {
  await clearLibrary(page);
  await importFiles(page, [photos[6]]);
  await setAndSettle({ ...DEFAULTS, format: 'png', targetKB: '120' });
  const dark = await previewDigest();
  // What the preview shows the moment the size line waits for its encode.
  await page.evaluate(() => {
    window.__draft = null;
    const obs = new MutationObserver(() => {
      if (!$('livePreviewInfo').textContent.includes('…') || window.__draft) return;
      const c = $('livePreviewCanvas');
      const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let sum = 0;
      for (let k = 0; k < d.length; k += 4) sum += d[k] + d[k + 1] + d[k + 2];
      window.__draft = { runs: livePreview.runs, mean: sum / (d.length * 0.75), size: [c.width, c.height], text: $('livePreviewInfo').textContent };
      obs.disconnect();
    });
    obs.observe($('livePreviewInfo'), { childList: true, characterData: true, subtree: true });
  });
  const n = await previewRuns();
  await setAndSettle({ brightness: 50 });
  const draft = await page.evaluate(() => window.__draft);
  assert.ok(draft, 'no picture was shown before its encode finished');
  assert.equal(draft.runs, n, 'the picture came with the finished result, not before it');
  assert.ok(draft.mean > dark.mean + 10, `the early picture is the new one: ${dark.mean} -> ${draft.mean}`);
  assert.deepEqual(draft.size, [dark.w, dark.h]);
  assert.equal(draft.text, 'Output 800×800 · … · PNG');
  const info = await page.textContent('#livePreviewInfo');
  assert.ok(!info.includes('…') && /KB/.test(info), info);
  await assertPreviewIsBatch('after the size ceiling search');
});

test('the preview takes the photo\'s own brush edits, as the batch does', async () => {
  await clearLibrary(page);
  await importFiles(page, [photos[2]]);
  await setAndSettle({ ...DEFAULTS, bgRemove: true, matteMode: 'classic', matteType: 'gradient' });
  const unedited = await previewDigest();
  // One erase stroke through the middle, wide enough to reach the whole photo.
  const n = await previewRuns();
  await page.evaluate(() => {
    const im = images[0];
    addStroke(im, { erase: true, r: Math.max(im.w, im.h), pts: [im.w / 2, im.h / 2] });
    scheduleLivePreview();
  });
  await previewSettled(n);
  assert.notDeepEqual((await previewDigest()).grid, unedited.grid, 'the edit did not reach the preview');
  await assertPreviewIsBatch('brush edit');
  await page.evaluate(() => clearMaskEditOf(images[0]));
});

test('the bar counts the checked photos; Stop ends after the running item and the ZIP holds exactly the finished ones', async () => {
  await clearLibrary(page);
  assert.equal(await page.isVisible('#actionBar'), false, 'no photos, no bar');
  const files = largePhotos(6);
  await importFiles(page, files);
  await setControls(page, { ...DEFAULTS, format: 'webp', targetKB: '40' });
  assert.equal(await page.isVisible('#actionBar'), true);
  assert.equal(await page.textContent('#barCount'), '6 of 6 checked');
  await page.locator('#thumbs .thumb .pick').nth(5).uncheck();
  assert.equal(await page.textContent('#barCount'), '5 of 6 checked');

  // The item running when Stop is pressed is the last one that ends. Photos in flight finish
  // within tens of milliseconds of each other, quicker than a driven click arrives, so Stop is
  // pressed from the page the moment the progress line reaches the third photo.
  await page.evaluate(() => {
    $('stopBtn').addEventListener('click', () => (window.runningAtStop = $('progressText').textContent), { capture: true });
    window.stopVisible = null;
    const obs = new MutationObserver(() => {
      if (!/Processing 3\/5/.test($('progressText').textContent)) return;
      obs.disconnect();
      window.stopVisible = !$('stopBtn').hidden && $('stopBtn').offsetParent !== null;
      $('stopBtn').click();
    });
    obs.observe($('progressText'), { childList: true, characterData: true, subtree: true });
  });
  await runAndWait(page, '#barProcessBtn');
  assert.equal(await page.evaluate(() => window.stopVisible), true, 'Stop was shown while the batch ran');
  const running = Number(/Processing (\d+)\/5/.exec(await page.evaluate(() => window.runningAtStop))[1]);
  const names = await page.evaluate(() => results.map((r) => r.name));
  assert.equal(names.length, running);
  assert.equal(await page.isVisible('#stopBtn'), false);
  assert.match(await page.textContent('#barProgressText'), new RegExp(`Stopped: ${running} of 5 done`));
  assert.match(await page.textContent('#resultInfo'), new RegExp(`Stopped: ${running} of 5 done`));

  const zip = await captureDownload(page, () => page.click('#zipBtn'));
  const listing = execFileSync('unzip', ['-Z1', zip.file]).toString().trim().split('\n');
  assert.deepEqual(listing, names);
  // Each entry is a whole picture of the output size.
  const dir = tmpDir('lorvanta-stop-');
  execFileSync('unzip', ['-q', zip.file, '-d', dir]);
  for (const name of listing) {
    const head = execFileSync('vipsheader', [path.join(dir, name)]).toString();
    assert.match(head, /800x800/);
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

test('the viewer opens from a result by keyboard, zooms both sides together, steps and closes back to the row', async () => {
  await clearLibrary(page);
  await importFiles(page, photos.slice(0, 3));
  await setControls(page, DEFAULTS);
  await runMainBatch();
  const thumb = page.locator('#results [data-result="0"]');
  await thumb.focus();
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => !$('viewer').hidden);
  assert.equal(await page.getAttribute('#viewer', 'aria-labelledby'), 'viewerHeading');
  assert.equal(await page.textContent('#viewerHeading'), 'Before / after');
  assert.ok(await page.evaluate(() => $('viewer').contains(document.activeElement)), 'focus moved into the viewer');
  const name0 = await page.evaluate(() => results[0].name);
  assert.equal(await page.textContent('#viewerName'), name0);

  const boxes = () => page.evaluate(() => ['viewerBoxBefore', 'viewerBoxAfter'].map((id) => $(id).getBoundingClientRect().width));
  await page.keyboard.press('1');
  assert.deepEqual(await boxes(), [800, 800]);
  await page.keyboard.press('2');
  assert.deepEqual(await boxes(), [1600, 1600]);
  // Scrolling one side scrolls the other.
  await page.evaluate(() => ($('viewerPaneBefore').scrollLeft = 300));
  await page.waitForFunction(() => $('viewerPaneAfter').scrollLeft === 300);
  await page.keyboard.press('0');
  const fit = await boxes();
  assert.ok(fit[0] < 800 && fit[0] === fit[1], `fit ${fit}`);

  // The output is the result's own file; the original is the library picture drawn, not decoded.
  const src = await page.evaluate(() => [$('viewerAfter').getAttribute('src'), results[0].url]);
  assert.equal(src[0], src[1]);
  // The picture is drawn once it is decoded, which may be after the viewer has opened.
  const inked = await page.waitForFunction(() => {
    const c = $('viewerBefore');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let n = 0;
    for (let k = 3; k < d.length; k += 4) if (d[k] > 0) n++;
    return n / (c.width * c.height) > 0.5 && n / (c.width * c.height);
  });
  assert.ok((await inked.jsonValue()) > 0.5, 'the original is drawn over its box');

  await page.keyboard.press('ArrowRight');
  assert.equal(await page.textContent('#viewerName'), await page.evaluate(() => results[1].name));
  assert.equal(await page.textContent('#viewerPos'), '2 / 3');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.textContent('#viewerPos'), '3 / 3');

  // Slider mode: one pane, the output clipped at the divider.
  await page.click('#viewerSliderBtn');
  assert.equal(await page.isVisible('#viewerColAfter'), false);
  await page.focus('#viewerSplit');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.textContent('#viewerPos'), '3 / 3', 'arrows on the divider move the divider, not the result');
  assert.equal(await page.evaluate(() => $('viewerAfter').style.clipPath), 'inset(0px 0px 0px 49%)');

  // Tab stays inside the dialog.
  for (let k = 0; k < 15; k++) {
    await page.keyboard.press('Tab');
    assert.ok(await page.evaluate(() => $('viewer').contains(document.activeElement)), `tab ${k} left the viewer`);
  }
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#viewer'), false);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.result), '2');
});
