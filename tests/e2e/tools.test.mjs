// The batch tools through the real page: detail stitching and slicing, the nine-grid, the
// duplicate check and SKU spec images, with the outputs decoded and compared pixel by pixel.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, openApp, captureDownload, waitToast, tmpDir, importFiles, setControls, pagePixels, runAndWait, BATCH_MS } from './harness.mjs';
import { writeImages } from './lib/tools-fixtures.mjs';
import { pixelsOf } from './lib/reliability-files.mjs';

let browser;
const shots = process.env.LORVANTA_SHOTS || tmpDir('lorvanta-shots-');

const app = suiteApp();

before(async () => {
  ({ browser } = await app.ready);
});

async function freshPage(opts) {
  const { context, page } = await openApp(browser, { locale: 'en-US', ...opts });
  await page.waitForFunction(() => document.getElementById('thumbs') !== null && typeof addFiles === 'function');
  return { context, page };
}

async function setField(page, id, value) {
  await page.fill('#' + id, String(value));
}

async function selectOption(page, id, value) {
  await page.selectOption('#' + id, value);
}

// Clicks a tool button and waits for its batch to finish with `count` results.
async function runTool(page, btn, count) {
  await runAndWait(page, '#' + btn);
  assert.equal(await page.evaluate(() => results.length), count);
  return page.evaluate(() =>
    results.map((r) => ({ name: r.name, beforeWH: r.beforeWH, afterWH: r.afterWH, beforeSize: r.beforeSize, error: r.error || null, type: r.blob?.type })),
  );
}

// Pixels of result i decoded in the page: { w, h, at(x, y) }.
async function resultPixels(page, i) {
  const img = await pagePixels(page, (i) => results[i].blob, i);
  return { w: img.w, h: img.h, at: img.px };
}

const near = (a, b, tol = 6) => a.every((v, k) => Math.abs(v - b[k]) <= tol);

test('detail stitch: three pictures stacked and sliced at 1000 / 1200 / 0', async () => {
  const { context, page } = await freshPage();
  const dir = tmpDir();
  const files = await writeImages(page, dir, [
    { name: 'p1.png', w: 750, h: 1000, color: '#cc2222' },
    { name: 'p2.png', w: 750, h: 1000, color: '#22aa22' },
    { name: 'p3.png', w: 750, h: 1000, color: '#2222cc' },
  ]);
  await importFiles(page, files);
  await setField(page, 'detailWidth', 750);
  await setField(page, 'pattern', '{name}');
  const sizes = fs.readFileSync(files[0]).length + fs.readFileSync(files[1]).length + fs.readFileSync(files[2]).length;

  await setField(page, 'detailSlice', 1000);
  let rows = await runTool(page, 'detailBtn', 3);
  assert.deepEqual(rows.map((r) => [r.name, r.afterWH]), [['detail.jpg', '750×1000'], ['detail-2.jpg', '750×1000'], ['detail-3.jpg', '750×1000']]);
  assert.ok(rows.every((r) => r.beforeWH === '750×3000' && r.beforeSize === sizes), 'every slice shows the long image and the summed sizes as before');

  await setField(page, 'detailSlice', 1200);
  await selectOption(page, 'format', 'png');
  rows = await runTool(page, 'detailBtn', 3);
  assert.deepEqual(rows.map((r) => r.afterWH), ['750×1200', '750×1200', '750×600']);
  // The second slice starts 200 rows into the second picture and ends 400 rows into the third.
  const px = await resultPixels(page, 1);
  assert.ok(near(px.at(300, 500), [0x22, 0xaa, 0x22, 255]), `green band, got ${px.at(300, 500)}`);
  assert.ok(near(px.at(300, 850), [0xff, 0xff, 0xff, 255]), 'the third picture starts at row 800 with its white top stripe');
  assert.ok(near(px.at(300, 1000), [0x22, 0x22, 0xcc, 255]), 'then its blue body');

  await setField(page, 'detailSlice', 0);
  await selectOption(page, 'format', 'jpg');
  await setField(page, 'pattern', '{sku}_{n}');
  await setField(page, 'sku', 'A1');
  rows = await runTool(page, 'detailBtn', 1);
  assert.deepEqual(rows.map((r) => [r.name, r.afterWH]), [['A1_01.jpg', '750×3000']]);

  // The slices of a run leave as one ZIP that a real extractor opens.
  await setField(page, 'detailSlice', 1000);
  await runTool(page, 'detailBtn', 3);
  const dl = await captureDownload(page, () => page.click('#zipBtn'));
  assert.match(dl.name, /^images-\d{4}-\d{2}-\d{2}_\d{6}\.zip$/);
  const listing = execFileSync('unzip', ['-Z1', dl.file], { encoding: 'utf8' }).trim().split('\n');
  assert.deepEqual(listing, ['A1_01.jpg', 'A1_02.jpg', 'A1_03.jpg']);
  execFileSync('unzip', ['-tq', dl.file]);
  await page.screenshot({ path: path.join(shots, 'detail-results.png'), fullPage: false });
  await context.close();
});

test('detail stitch: 30,000 pixels are accepted, 30,001 refused before anything runs', async () => {
  const { context, page } = await freshPage();
  const dir = tmpDir();
  const [tall, taller] = await writeImages(page, dir, [
    { name: 'tall.png', w: 100, h: 30000, color: '#888888' },
    { name: 'taller.png', w: 100, h: 30001, color: '#888888' },
  ]);
  await setField(page, 'detailWidth', 100);
  await setField(page, 'detailSlice', 10000);
  await importFiles(page, [tall]);
  const rows = await runTool(page, 'detailBtn', 3);
  assert.deepEqual(rows.map((r) => r.afterWH), ['100×10000', '100×10000', '100×10000']);

  await page.evaluate(() => images.forEach((im) => (im.checked = false)));
  await importFiles(page, [taller]);
  await page.click('#detailBtn');
  assert.equal(await waitToast(page, /tall/), 'Long image too tall, use fewer images');
  assert.equal(await page.evaluate(() => results.length), 3, 'earlier results stay');

  // 30,000 rows in slices of 149 would be 202 slices: refused too.
  await page.evaluate(() => {
    images[0].checked = true;
    images[1].checked = false;
  });
  await setField(page, 'detailSlice', 149);
  await page.evaluate(() => toast(''));
  await page.click('#detailBtn');
  assert.equal(await waitToast(page, /tall/), 'Long image too tall, use fewer images');
  await context.close();
});

test('nine-grid: nine equal 333 x 333 tiles of the middle 999 square that equal the source regions, names de-duplicated', async () => {
  const { context, page } = await freshPage();
  const dir = tmpDir();
  const [noise] = await writeImages(page, dir, [{ name: 'shoe.png', w: 1000, h: 1000, paint: 'noise', seed: 7 }]);
  await importFiles(page, [noise]);
  await selectOption(page, 'format', 'png');
  const rows = await runTool(page, 'nineBtn', 9);
  assert.deepEqual(rows.map((r) => r.name), Array.from({ length: 9 }, (_, i) => `shoe-${i + 1}.png`));
  assert.deepEqual(rows.map((r) => r.afterWH), Array(9).fill('333×333'));
  assert.ok(rows.every((r) => r.beforeWH === '1000×1000'));

  // Each tile holds exactly its region of the source.
  const same = await page.evaluate(async () => {
    const src = document.createElement('canvas');
    src.width = 1000;
    src.height = 1000;
    src.getContext('2d').drawImage(await libraryPicture(images[0]), 0, 0);
    const plan = nineGridPlan(1000, 1000);
    const out = [];
    for (let i = 0; i < 9; i++) {
      const bmp = await createImageBitmap(results[i].blob);
      const c = new OffscreenCanvas(bmp.width, bmp.height);
      c.getContext('2d').drawImage(bmp, 0, 0);
      const a = c.getContext('2d').getImageData(0, 0, bmp.width, bmp.height).data;
      const b = src.getContext('2d').getImageData(plan[i].x, plan[i].y, plan[i].w, plan[i].h).data;
      out.push(a.length === b.length && a.every((v, k) => v === b[k]));
    }
    return out;
  });
  assert.deepEqual(same, Array(9).fill(true));

  // A second picture whose base name differs only in case is numbered after the first.
  const [other] = await writeImages(page, dir, [{ name: 'SHOE.jpg', w: 90, h: 120, type: 'image/jpeg', color: '#aa6600' }]);
  await importFiles(page, [other]);
  await selectOption(page, 'format', 'jpg');
  await selectOption(page, 'rotate', '90');
  const rows2 = await runTool(page, 'nineBtn', 18);
  assert.deepEqual(rows2.slice(9, 12).map((r) => r.name), ['SHOE-1-2.jpg', 'SHOE-2-2.jpg', 'SHOE-3-2.jpg']);
  assert.equal(rows2[9].afterWH, '30×30', 'rotated by 90 degrees, the 90 x 120 picture is cut as 120 x 90, its middle 90 square in tiles of 30');
  assert.equal(rows2[9].beforeWH, '90×120');
  await page.screenshot({ path: path.join(shots, 'ninegrid-results.png') });
  await context.close();
});

test('nine-grid: each photo is one job of the nine-grid workers, its card one of the photo workers at import', async () => {
  const { context, page } = await freshPage();
  await page.evaluate(() => {
    window.__jobs = [];
    lorvantaHooks.workerJobStarted = ({ pool, op }) => {
      window.__jobs.push(`${pool}:${op}`);
    };
  });
  const dir = tmpDir();
  const files = await writeImages(page, dir, [
    { name: 'a.png', w: 300, h: 300, paint: 'noise', seed: 1 },
    { name: 'b.jpg', w: 240, h: 180, type: 'image/jpeg', paint: 'photo', seed: 2 },
  ]);
  await importFiles(page, files);
  await runTool(page, 'nineBtn', 18);
  const jobs = await page.evaluate(() => window.__jobs);
  assert.deepEqual(jobs.filter((j) => j.endsWith(':card')), ['photo:card', 'photo:card'], JSON.stringify(jobs));
  assert.deepEqual(jobs.filter((j) => j.endsWith(':nine')), ['nine-grid:nine', 'nine-grid:nine'], JSON.stringify(jobs));
  await context.close();
});

test('nine-grid: transparency kept in PNG, white in JPG', async () => {
  const { context, page } = await freshPage();
  const [holes] = await writeImages(page, tmpDir(), [{ name: 'cut.png', w: 300, h: 300, paint: 'holes' }]);
  await importFiles(page, [holes]);
  await selectOption(page, 'format', 'png');
  await runTool(page, 'nineBtn', 9);
  let corner = await resultPixels(page, 0);
  let middle = await resultPixels(page, 4);
  assert.equal(corner.at(5, 5)[3], 0, 'the transparent corner stays transparent');
  assert.deepEqual(middle.at(50, 50), [0xd0, 0x10, 0x10, 255]);

  // Under a size ceiling a PNG is encoded on the page through a palette: the cells come back
  // from the workers as pictures, transparency and all.
  await setField(page, 'targetKB', 1);
  const rows = await runTool(page, 'nineBtn', 9);
  assert.deepEqual(rows.map((r) => [r.afterWH, r.type, r.error]), Array(9).fill(['100×100', 'image/png', null]));
  corner = await resultPixels(page, 0);
  middle = await resultPixels(page, 4);
  assert.equal(corner.at(5, 5)[3], 0, 'the palette PNG keeps the transparent corner');
  assert.deepEqual(middle.at(50, 50), [0xd0, 0x10, 0x10, 255]);
  assert.ok(await page.evaluate(() => results.every((r) => r.afterSize <= 1024)), 'every cell under the 1 KB ceiling');

  await setField(page, 'targetKB', 0);
  await selectOption(page, 'format', 'jpg');
  await runTool(page, 'nineBtn', 9);
  corner = await resultPixels(page, 0);
  assert.ok(near(corner.at(5, 5), [255, 255, 255, 255], 3), `white behind transparency, got ${corner.at(5, 5)}`);
  await context.close();
});

// What CSS's brightness, contrast and saturate do to one sRGB pixel, one after another, or null
// where a step leaves 0..1 (there a browser may clamp between steps or not).
function adjustedByFormula([r, g, b], { brightness, contrast, saturation }) {
  let v = [r, g, b].map((x) => x / 255);
  const inside = () => v.every((x) => x >= 0.01 && x <= 0.99);
  v = v.map((x) => x * (1 + brightness / 100));
  if (!inside()) return null;
  const c = 1 + contrast / 100;
  v = v.map((x) => (x - 0.5) * c + 0.5);
  if (!inside()) return null;
  const s = 1 + saturation / 100;
  const [R, G, B] = v;
  v = [
    (0.213 + 0.787 * s) * R + (0.715 - 0.715 * s) * G + (0.072 - 0.072 * s) * B,
    (0.213 - 0.213 * s) * R + (0.715 + 0.285 * s) * G + (0.072 - 0.072 * s) * B,
    (0.213 - 0.213 * s) * R + (0.715 - 0.715 * s) * G + (0.072 + 0.928 * s) * B,
  ];
  if (!inside()) return null;
  return v.map((x) => x * 255);
}

test('nine-grid with adjustments: every cell in the ZIP equals its region drawn through the filter on the page', async () => {
  const { context, page } = await freshPage();
  const dir = tmpDir();
  const [photo] = await writeImages(page, dir, [{ name: 'lamp.png', w: 600, h: 450, paint: 'photo', seed: 11 }]);
  await importFiles(page, [photo]);
  const cases = [
    { label: 'sliders, turned and mirrored', sliders: { brightness: 25, contrast: -20, saturation: 40 }, rotate: '90', flip: true, size: '150×150' },
    { label: 'the warm preset (sepia on top)', preset: 'warm', rotate: '0', flip: false, size: '150×150' },
  ];
  for (const c of cases) {
    if (c.preset) await page.click(`#colorPresetBtns button[data-preset="${c.preset}"]`);
    await setControls(page, { ...c.sliders, rotate: c.rotate, flip: c.flip, format: 'png', targetKB: '0' });
    // The page thread only lists what the workers made: it turns and cuts nothing itself.
    await page.evaluate(() => {
      window.__pageCuts = 0;
      lorvantaHooks.pageSource = () => window.__pageCuts++;
    });
    const rows = await runTool(page, 'nineBtn', 9);
    assert.equal(await page.evaluate(() => ((lorvantaHooks.pageSource = null), window.__pageCuts)), 0, `${c.label}: cut in the workers`);
    assert.deepEqual(rows.map((r) => [r.name, r.afterWH, r.error]), Array.from({ length: 9 }, (_, i) => [`lamp-${i + 1}.png`, c.size, null]), c.label);

    const dl = await captureDownload(page, () => page.click('#zipBtn'));
    const out = tmpDir('lorvanta-nine-zip-');
    execFileSync('unzip', ['-q', dl.file, '-d', out]);
    assert.deepEqual(fs.readdirSync(out).sort(), Array.from({ length: 9 }, (_, i) => `lamp-${i + 1}.png`).sort());

    // The reference: the page's own turned source, each region drawn through the filter on a
    // document canvas, and the same region unadjusted.
    const ref = await page.evaluate(async () => {
      const s = getSettings();
      const src = rotatedSource(await libraryPicture(images[0]), s.rotate, s.flip);
      const plan = nineGridPlan(src.width, src.height);
      const b64 = (d) => {
        let t = '';
        for (let k = 0; k < d.length; k += 32768) t += String.fromCharCode(...d.subarray(k, k + 32768));
        return btoa(t);
      };
      return plan.map((cell) => {
        const read = (filter) => {
          const cv = document.createElement('canvas');
          cv.width = cell.w;
          cv.height = cell.h;
          const ctx = cv.getContext('2d');
          ctx.filter = filter;
          ctx.drawImage(src, cell.x, cell.y, cell.w, cell.h, 0, 0, cell.w, cell.h);
          return b64(ctx.getImageData(0, 0, cell.w, cell.h).data);
        };
        return { w: cell.w, h: cell.h, adjusted: read(adjustmentFilter(s)), plain: read('none') };
      });
    });
    const settings = await page.evaluate(() => getSettings());
    assert.equal(/sepia/.test(settings.colorExtraFilter || ''), !!c.preset, `${c.label}: the extra filter is in the settings`);
    let checkedByFormula = 0;
    for (let i = 0; i < 9; i++) {
      const pic = pixelsOf(path.join(out, `lamp-${i + 1}.png`));
      const want = Buffer.from(ref[i].adjusted, 'base64');
      const plain = Buffer.from(ref[i].plain, 'base64');
      assert.deepEqual([pic.w, pic.h], [ref[i].w, ref[i].h], `${c.label}: cell ${i + 1} size`);
      let worst = 0;
      let moved = 0;
      for (let k = 0; k < want.length; k++) {
        worst = Math.max(worst, Math.abs(pic.data[k] - want[k]));
        moved += Math.abs(pic.data[k] - plain[k]);
      }
      assert.equal(worst, 0, `${c.label}: cell ${i + 1} differs from the page's filtered draw by up to ${worst}`);
      assert.ok(moved / want.length > 5, `${c.label}: cell ${i + 1} is visibly adjusted (mean change ${(moved / want.length).toFixed(1)})`);
      // Without the preset's sepia the three slider steps can be computed directly.
      if (!c.preset) {
        for (let k = 0; k < want.length; k += 4 * 97) {
          const f = adjustedByFormula([plain[k], plain[k + 1], plain[k + 2]], settings);
          if (!f) continue;
          checkedByFormula++;
          assert.ok(f.every((v, j) => Math.abs(v - pic.data[k + j]) <= 2.5), `${c.label}: cell ${i + 1} pixel ${[...pic.data.subarray(k, k + 3)]} against ${f.map(Math.round)}`);
        }
      }
    }
    if (!c.preset) assert.ok(checkedByFormula > 200, `only ${checkedByFormula} pixels checked by the formula`);
  }
  await page.locator('#results').screenshot({ path: path.join(shots, 'ninegrid-adjusted.png') });
  await context.close();
});

test('duplicate check: twins and a re-encoded copy grouped, uncheck keeps the largest, the earlier of equal twins', async () => {
  const { context, page } = await freshPage();
  const dir = tmpDir();
  const [a, b, c] = await writeImages(page, dir, [
    { name: 'a.png', w: 400, h: 300, paint: 'photo', seed: 3 },
    { name: 'b.png', w: 400, h: 300, paint: 'photo', seed: 99, c0: '#402010', c1: '#f0d0a0' },
    { name: 'a-small.jpg', w: 200, h: 150, paint: 'photo', seed: 3, type: 'image/jpeg', quality: 0.6 },
  ]);
  const twin = path.join(dir, 'a-copy.png');
  fs.copyFileSync(a, twin);
  await importFiles(page, [a, b, twin, c]);
  // The pictures are read off the page's thread: the check ends a moment after the click.
  const checkDups = async () => {
    await page.click('#dupBtn');
    await page.waitForFunction(() => !dupChecking, null, { timeout: BATCH_MS });
  };
  await checkDups();
  const info = await page.textContent('#dupInfo');
  assert.match(info, /^Found 1 duplicate\/similar group, 3 images/);
  assert.match(info, /a\.png ≈ a-copy\.png ≈ a-small\.jpg/);
  assert.equal(await page.isVisible('#dupUncheckBtn'), true);

  await page.click('#dupUncheckBtn');
  assert.equal(await waitToast(page, /Unchecked/), 'Unchecked 2 duplicates (kept the largest of each group)');
  assert.deepEqual(await page.evaluate(() => images.map((im) => im.checked)), [true, true, false, false]);
  assert.equal(await page.isVisible('#dupUncheckBtn'), false);

  // Groups are forgotten by the next import: the button (shown again by a check) then unchecks nothing.
  await page.evaluate(() => images.forEach((im) => (im.checked = true)));
  await checkDups();
  await importFiles(page, [b]);
  assert.equal(await page.isVisible('#dupUncheckBtn'), true, 'the button stays as it was');
  await page.click('#dupUncheckBtn');
  assert.equal(await waitToast(page, /Unchecked/), 'Unchecked 0 duplicates (kept the largest of each group)');
  assert.ok(await page.evaluate(() => images.every((im) => im.checked)));
  await context.close();
});

test('duplicate check: empty library asks for images, a single one finds none; names are escaped', async () => {
  const { context, page } = await freshPage();
  await page.click('#dupBtn');
  assert.equal(await waitToast(page, /import/i), 'Please import and check images first');
  const dir = tmpDir();
  const [x] = await writeImages(page, dir, [{ name: 'x.png', w: 64, h: 64, paint: 'photo', seed: 5 }]);
  await importFiles(page, [x]);
  // The pictures are read off the page's thread: the check ends a moment after the click.
  await page.click('#dupBtn');
  await page.waitForFunction(() => !dupChecking, null, { timeout: BATCH_MS });
  assert.equal(await page.textContent('#dupInfo'), 'No duplicate or highly similar images found');
  const tricky = path.join(dir, '<b>x&amp;.png');
  fs.copyFileSync(x, tricky);
  await importFiles(page, [tricky]);
  await page.click('#dupBtn');
  await page.waitForFunction(() => !dupChecking, null, { timeout: BATCH_MS });
  assert.match(await page.textContent('#dupInfo'), /x\.png ≈ <b>x&amp;\.png/);
  assert.equal(await page.locator('#dupInfo b').count(), 0, 'a file name is never markup');
  await context.close();
});

test('SKU spec images: one labelled 800 x 800 picture per image and variant', async () => {
  const { context, page } = await freshPage();
  const dir = tmpDir();
  const files = await writeImages(page, dir, [
    { name: 'a.jpg', w: 600, h: 1200, type: 'image/jpeg', color: '#c03030' },
    { name: 'b.jpg', w: 1200, h: 800, type: 'image/jpeg', paint: 'photo', seed: 11 },
  ]);
  await importFiles(page, files);
  await page.fill('#skuSpecs', '  Red \n\nBlue\nRed\n');
  const rows = await runTool(page, 'skuBtn', 6);
  assert.deepEqual(rows.map((r) => r.name), ['a-Red.jpg', 'a-Blue.jpg', 'a-Red-2.jpg', 'b-Red.jpg', 'b-Blue.jpg', 'b-Red-2.jpg']);
  assert.ok(rows.every((r) => r.afterWH === '800×800'));

  // The portrait photo is drawn 350 x 700 at x 225: white at both sides above the bar.
  const px = await resultPixels(page, 0);
  assert.ok(near(px.at(100, 350), [255, 255, 255, 255], 4), 'white left of the photo');
  assert.ok(near(px.at(400, 350), [0xc0, 0x30, 0x30, 255], 12), 'the photo in the middle');
  assert.ok(near(px.at(400, 702), [0xff, 0xd1, 0x66, 255], 12), 'the yellow accent strip over the bar');
  // The bar's gradient runs from #17275c at its top left to #2456d6 at its bottom right.
  assert.ok(near(px.at(20, 790), [24, 41, 97, 255], 5), `dark end of the bar, got ${px.at(20, 790)}`);
  assert.ok(near(px.at(780, 790), [36, 85, 211, 255], 5), `light end of the bar, got ${px.at(780, 790)}`);
  // The label is white text centred at (400, 752).
  let white = 0;
  for (let x = 330; x < 470; x++) if (px.at(x, 752)[0] > 230 && px.at(x, 752)[2] > 230) white++;
  assert.ok(white > 10, 'the variant text is drawn in white on the bar');

  await page.fill('#skuSpecs', 'Red\n'.repeat(101));
  await page.click('#skuBtn');
  assert.equal(await waitToast(page, /200/), 'Too many (max 200). Reduce images or specs');
  await page.fill('#skuSpecs', ' \n \n');
  await page.click('#skuBtn');
  assert.equal(await waitToast(page, /spec/), 'Enter a spec list first (one per line)');

  await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 800;
    c.height = 800;
    c.id = 'skuShot';
    document.body.prepend(c);
    const ctx = c.getContext('2d');
    const s = getSettings();
    drawSkuImage(ctx, await libraryPicture(images[1]), '红色 M 码 / Red M', { ...s, badgeStyle: 'new' });
  });
  await page.locator('#skuShot').screenshot({ path: path.join(shots, 'sku-image.png') });
  await context.close();
});
