// The batch tools as a seller uses them: real photos made with ImageMagick, imported through the
// file dialog, the tools' own buttons, and the downloaded ZIP opened and its pictures read back.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, openApp, waitToast, tmpDir, importFiles, setControls, runAndWait, BATCH_MS, SETTINGS_KEY } from './harness.mjs';
import { magick, pixelsOf, pixelAt, near, recordToasts, toastsSeen, zipOfResults } from './lib/reliability-files.mjs';
import { recordDrawnTexts, drawnTexts } from './lib/drawn-texts.mjs';

let browser;
const shots = process.env.LORVANTA_SHOTS || tmpDir('lorvanta-shots-');
const dir = tmpDir('lorvanta-seller-');

const app = suiteApp();

before(async () => {
  ({ browser } = await app.ready);
});

async function freshPage(locale = 'en-US', opts = {}) {
  const { context, page } = await openApp(browser, { locale, ...opts });
  await page.waitForFunction(() => document.getElementById('thumbs') !== null && typeof addFiles === 'function');
  return { context, page };
}

// Clicks a tool button and waits for this click's batch to end with `count` results.
async function runTool(page, btn, count) {
  await runAndWait(page, '#' + btn);
  assert.equal(await page.evaluate(() => results.length), count);
  return page.evaluate(() => results.map((r) => ({ name: r.name, afterWH: r.afterWH, error: r.error || null })));
}

const rowTexts = (page) => page.$$eval('#results .result .info', (rows) => rows.map((r) => r.textContent));

// ---- duplicates ----------------------------------------------------------------------------------

test('uncheck duplicates keeps the full-size original of a group imported worst first', async () => {
  const orig = path.join(dir, 'original.jpg');
  magick('-size', '1280x800', '-seed', '11', 'plasma:', '-blur', '0x3', '-quality', '95', orig);
  magick(orig, '-quality', '70', path.join(dir, 'q70.jpg'));
  magick(orig, '-resize', '30%', '-quality', '90', path.join(dir, 'copy30.jpg'));
  magick(orig, '-resize', '50%', '-quality', '90', path.join(dir, 'half.jpg'));
  magick('-size', '1280x800', '-seed', '4242', 'plasma:', '-blur', '0x3', '-quality', '90', path.join(dir, 'other.jpg'));
  const order = ['copy30.jpg', 'half.jpg', 'q70.jpg', 'original.jpg', 'other.jpg'];
  const sizes = order.map((n) => fs.statSync(path.join(dir, n)).size);
  assert.ok(sizes[2] < sizes[3], 'the re-encode is the smaller file of the two full-size copies');

  const { context, page } = await freshPage();
  await importFiles(page, order.map((n) => path.join(dir, n)));
  await page.click('#dupBtn');
  await page.waitForFunction(() => !dupChecking, null, { timeout: BATCH_MS });
  const info = await page.textContent('#dupInfo');
  assert.equal(info, 'Found 1 duplicate/similar group, 4 imagescopy30.jpg ≈ half.jpg ≈ q70.jpg ≈ original.jpg');

  await page.click('#dupUncheckBtn');
  assert.equal(await waitToast(page, /Unchecked/), 'Unchecked 3 duplicates (kept the largest of each group)');
  assert.deepEqual(await page.evaluate(() => images.map((im) => [im.name, im.checked])), [
    ['copy30.jpg', false], ['half.jpg', false], ['q70.jpg', false], ['original.jpg', true], ['other.jpg', true],
  ]);
  assert.equal(await page.textContent('#dupInfo'), info, 'the groups listed stay as they were');

  // The next batch leaves the copies out: the ZIP holds the original at full size and the other photo.
  await setControls(page, { preset: 'original', format: 'jpg', pattern: '{name}' });
  assert.equal((await runAndWait(page)).length, 2);
  const entries = await zipOfResults(page);
  assert.deepEqual(entries.map((e) => [e.name, e.pic.w, e.pic.h]), [['original.jpg', 1280, 800], ['other.jpg', 1280, 800]]);

  // In Chinese the toast says the same.
  await page.evaluate(() => images.forEach((im) => (im.checked = true)));
  await page.selectOption('#langSel', 'zh');
  await page.click('#dupBtn');
  await page.waitForFunction(() => !dupChecking, null, { timeout: BATCH_MS });
  await page.click('#dupUncheckBtn');
  assert.equal(await waitToast(page, /取消勾选/), '已取消勾选 3 张重复图（每组保留最大的一张）');
  await context.close();
});

// ---- nine-grid -----------------------------------------------------------------------------------

// A 600 x 400 product shot: a red cup seen from above, left of centre on a soft grey gradient.
function cupPhoto(name) {
  const file = path.join(dir, name);
  magick('-size', '600x400', 'gradient:#f4f4f4-#d8dce4', '-fill', '#b01020', '-draw', 'circle 150,200 150,120', '-depth', '8', '-strip', 'PNG24:' + file);
  return file;
}

// The square of `src` whose nine tiles the entries hold: its left and top edges, found by matching
// the first tile against the source, then every tile checked pixel for pixel.
function squareOf(entries, src) {
  const tile = entries[0].pic.w;
  const same = (pic, x0, y0) => {
    for (let y = 0; y < tile; y++) {
      const a = pic.data.subarray(y * tile * 4, (y + 1) * tile * 4);
      const start = ((y0 + y) * src.w + x0) * 4;
      if (Buffer.compare(a, src.data.subarray(start, start + tile * 4)) !== 0) return false;
    }
    return true;
  };
  for (let y0 = 0; y0 + 3 * tile <= src.h; y0++) {
    for (let x0 = 0; x0 + 3 * tile <= src.w; x0++) {
      if (!same(entries[0].pic, x0, y0)) continue;
      const all = entries.every((e, i) => same(e.pic, x0 + (i % 3) * tile, y0 + Math.floor(i / 3) * tile));
      assert.ok(all, `tiles 2 to 9 follow tile 1 at ${x0}, ${y0}`);
      return { x0, y0, side: 3 * tile };
    }
  }
  assert.fail('the first tile is no part of the photo');
}

test('nine-grid of a 600 x 400 photo: nine equal squares from a square cropped in the middle, or around the product', async () => {
  const file = cupPhoto('cup.png');
  const src = pixelsOf(file);
  const names = Array.from({ length: 9 }, (_, i) => `cup-${i + 1}.png`);
  const cases = [
    // smart centring off: the middle square (399 of the 400 rows and 600 columns, tiles of 133)
    { smartCrop: false, note: 'Not square: cropped to the centre 399×399 square', square: { x0: 101, y0: 1, side: 399 } },
    // on: the square moves toward the cup, which it then holds whole (x 70..230)
    { smartCrop: true, note: 'Not square: cropped to a 399×399 square around the product' },
  ];
  const { context, page } = await freshPage();
  await importFiles(page, [file]);
  const zips = [];
  for (const c of cases) {
    await setControls(page, { smartCrop: c.smartCrop, format: 'png' });
    const rows = await runTool(page, 'nineBtn', 9);
    assert.deepEqual(rows.map((r) => [r.name, r.afterWH, r.error]), names.map((n) => [n, '133×133', null]));
    const texts = await rowTexts(page);
    assert.ok(texts.every((t) => t.includes(c.note)), `every row says it was cropped: ${texts[0]}`);
    const entries = await zipOfResults(page);
    assert.deepEqual(entries.map((e) => [e.name, e.pic.w, e.pic.h]), names.map((n) => [n, 133, 133]));
    const sq = squareOf(entries, src);
    if (c.square) assert.deepEqual(sq, c.square);
    else assert.ok(sq.x0 <= 70 && sq.x0 + sq.side >= 230, `the whole cup inside the square at ${sq.x0}`);
    zips.push(entries.map((e) => e.data.toString('base64')));
  }
  await page.locator('#results').screenshot({ path: path.join(shots, 'ninegrid-cropped-rows.png') });
  await page.selectOption('#langSel', 'zh');
  assert.ok((await rowTexts(page))[0].includes('非正方形照片：已按主体位置裁成 399×399 的正方形'), 'the row follows the language');
  await context.close();

  // Without photo workers the page cuts the very same files, around the same point.
  const broken = await openApp(browser, { locale: 'en-US', url: 'about:blank' });
  await broken.context.addInitScript(() => {
    const Real = window.Worker;
    window.Worker = function (url, opts) {
      const src = 'onmessage = () => { throw new Error("worker broke"); };';
      return new Real(URL.createObjectURL(new Blob([src], { type: 'text/javascript' })), opts);
    };
  });
  await broken.page.goto('http://127.0.0.1:17655/');
  await importFiles(broken.page, [file]);
  for (const [k, c] of cases.entries()) {
    await setControls(broken.page, { smartCrop: c.smartCrop, format: 'png' });
    await runTool(broken.page, 'nineBtn', 9);
    const entries = await zipOfResults(broken.page);
    assert.deepEqual(entries.map((e) => e.data.toString('base64')), zips[k], `smart centring ${c.smartCrop}: the same bytes on the page`);
  }
  await broken.context.close();
});

// ---- detail slices -------------------------------------------------------------------------------

test('detail slices: each row names its slice and size, with no size change against the whole page', async () => {
  const files = ['top.png', 'bottom.png'].map((n, i) => {
    const f = path.join(dir, n);
    magick('-size', '750x766', `gradient:${i ? '#204080-#80a0e0' : '#e0a040-#803010'}`, f);
    return f;
  });
  const { context, page } = await freshPage();
  await importFiles(page, files);
  await setControls(page, { detailWidth: 750, detailSlice: 1000, pattern: '{name}', format: 'jpg' });
  const rows = await runTool(page, 'detailBtn', 2);
  assert.deepEqual(rows.map((r) => r.afterWH), ['750×1000', '750×532']);
  const texts = await rowTexts(page);
  const sizes = await page.evaluate(() => results.map((r) => formatBytes(r.afterSize)));
  assert.deepEqual(texts, [`detail.jpg slice 1 of 2, 750×1000 · ${sizes[0]}`, `detail-2.jpg slice 2 of 2, 750×532 · ${sizes[1]}`]);
  await page.selectOption('#langSel', 'zh');
  const zh = await rowTexts(page);
  assert.equal(zh[1], `detail-2.jpg 第 2/2 段，750×532 · ${sizes[1]}`);
  assert.ok(!zh.some((t) => /原图|减小|变大|750×1532/.test(t)), 'no comparison with the whole page');
  const entries = await zipOfResults(page);
  assert.deepEqual(entries.map((e) => [e.name, e.pic.w, e.pic.h]), [['detail.jpg', 750, 1000], ['detail-2.jpg', 750, 532]]);

  // Unsliced, the one file is the whole page made of the photos: its row compares it with them.
  await setControls(page, { detailSlice: 0 });
  await runTool(page, 'detailBtn', 1);
  assert.match((await rowTexts(page))[0], /^detail\.jpg.*原图 750×1532 · .* → 处理后 750×1532 · /);
  await context.close();
});

// ---- templates -----------------------------------------------------------------------------------

// A tall cup on white: a red lid across its top tenth, a brown body below.
function tallCup() {
  const file = path.join(dir, 'tall-cup.png');
  magick('-size', '600x900', 'xc:white', '-fill', '#c81e1e', '-draw', 'rectangle 150,0 450,90', '-fill', '#6b4a2e', '-draw', 'rectangle 150,91 450,899', file);
  return file;
}

// Counts the pixels of a picture region that pass `test`.
function countPx(pic, x0, y0, x1, y1, test) {
  let n = 0;
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (test(pixelAt(pic, x, y))) n++;
  return n;
}
const isBadgeBlue = ([r, g, b]) => b > 170 && r < 110 && g < 160;


test('templates: the product whole in the frame, the badge clear of the tag, the discount in 折 for Chinese', async () => {
  const { context, page } = await freshPage('zh-CN');
  await importFiles(page, [tallCup()]);
  await recordDrawnTexts(page);
  await setControls(page, { tplPrice: '48.5', tplOrigPrice: '99', badgeStyle: 'new', badgePos: 'tl', format: 'png', pattern: '{name}' });
  await page.locator('#tplPreviewCanvas').screenshot({ path: path.join(shots, 'template-preview-zh.png') });
  await runTool(page, 'tplBtn', 1);
  const [out] = await zipOfResults(page);
  fs.writeFileSync(path.join(shots, 'template-cup-zh.png'), out.data);
  const pic = out.pic;
  assert.deepEqual([pic.w, pic.h], [800, 800]);

  // Default zh texts put the frame's inside at x 52..748, y 302..612: the 600 x 900 cup is
  // contained there, 207 x 310 in the middle, its red lid across the top and white beside it.
  assert.ok(near(pixelAt(pic, 400, 315), [0xc8, 0x1e, 0x1e], 8), `the lid at the top of the frame: ${pixelAt(pic, 400, 315)}`);
  assert.ok(near(pixelAt(pic, 400, 600), [0x6b, 0x4a, 0x2e], 8), `the body at the bottom: ${pixelAt(pic, 400, 600)}`);
  for (const [x, y] of [[120, 450], [680, 450]]) assert.ok(near(pixelAt(pic, x, y), [255, 255, 255], 3), `white frame beside the cup at ${x}, ${y}`);

  // The badge asked for top left goes top right on the template; the tag keeps its colours.
  assert.equal(countPx(pic, 46, 40, 200, 86, isBadgeBlue), 0, 'nothing blue over the tag');
  assert.ok(countPx(pic, 560, 20, 790, 85, isBadgeBlue) > 1500, 'the blue ribbon top right');
  assert.equal(await page.textContent('#tplBadgeNote'), '模板上的角标放在右上角，避开顶部标签');

  // 48.5 against 99: 4.9折 in the star, in both Chinese scripts; -51% in English.
  const zhDrawn = await drawnTexts(page);
  assert.ok(zhDrawn.includes('4.9折') && !zhDrawn.some((t) => /%$/.test(t)), `zh star: ${zhDrawn.filter((t) => /折|%/.test(t))}`);
  await page.selectOption('#langSel', 'zhTW');
  assert.ok((await drawnTexts(page)).includes('4.9折'), 'zh-TW star');
  await page.selectOption('#langSel', 'en');
  const enDrawn = await drawnTexts(page);
  assert.ok(enDrawn.includes('-51%') && !enDrawn.some((t) => t.includes('折')), 'en star');
  await page.selectOption('#langSel', 'zh');

  // A tag long enough to reach under the top-right corner: the badge is left off, and both the
  // preview and the result row say why.
  await setControls(page, { tplTag: '全场限时特惠满两件再打八折包邮到家欢迎选购' });
  assert.equal(await page.textContent('#tplBadgeNote'), '顶部标签太长，角标会盖住它：模板图不加角标');
  await runTool(page, 'tplBtn', 1);
  assert.ok((await rowTexts(page))[0].includes('顶部标签太长，角标会盖住它：模板图不加角标'));
  const [long] = await zipOfResults(page);
  fs.writeFileSync(path.join(shots, 'template-long-tag-zh.png'), long.data);
  assert.equal(countPx(long.pic, 0, 0, 800, 100, isBadgeBlue), 0, 'no badge at all');
  await context.close();
});

// ---- SKU -----------------------------------------------------------------------------------------

test('SKU images: one photo per variant by default, every photo with every spec on request', async () => {
  const photos = [['red.png', '#c03030'], ['blue.png', '#3040c0']].map(([n, c]) => {
    const f = path.join(dir, n);
    magick('-size', '600x600', `xc:${c}`, f);
    return f;
  });
  const { context, page } = await freshPage('zh-CN');
  await recordToasts(page);
  await importFiles(page, photos);
  assert.equal(await page.inputValue('#skuMode'), 'pair', 'one photo per variant is the default');
  await setControls(page, { skuSpecs: '红色\n蓝色', format: 'png' });
  const colourOf = (pic) => pixelAt(pic, 400, 350);
  const check = async (want) => {
    await runTool(page, 'skuBtn', want.length);
    const entries = await zipOfResults(page);
    assert.deepEqual(entries.map((e) => e.name), want.map(([n]) => n));
    for (const [k, [, c]] of want.entries()) {
      assert.deepEqual([entries[k].pic.w, entries[k].pic.h], [800, 800]);
      assert.ok(near(colourOf(entries[k].pic), c, 4), `${want[k][0]} shows its photo: ${colourOf(entries[k].pic)}`);
    }
  };
  const RED = [0xc0, 0x30, 0x30];
  const BLUE = [0x30, 0x40, 0xc0];
  await check([['red-红色.png', RED], ['blue-蓝色.png', BLUE]]);
  assert.equal(await page.textContent('#skuInfo'), '');

  await setControls(page, { skuMode: 'cross' });
  await check([['red-红色.png', RED], ['red-蓝色.png', RED], ['blue-红色.png', BLUE], ['blue-蓝色.png', BLUE]]);

  // Two photos for three specs cannot be paired: every photo with every spec, and a note says so.
  await setControls(page, { skuMode: 'pair', skuSpecs: '红色\n蓝色\n象牙白' });
  const note = '2 张图和 3 个规格数量不同，无法一一对应，已改为每张图 × 每个规格（共 6 张）';
  await check([['red-红色.png', RED], ['red-蓝色.png', RED], ['red-象牙白.png', RED], ['blue-红色.png', BLUE], ['blue-蓝色.png', BLUE], ['blue-象牙白.png', BLUE]]);
  assert.equal(await page.textContent('#skuInfo'), note);
  assert.ok((await toastsSeen(page)).includes(note));

  // The choice is kept with the settings; a record stored before it existed, or with a value it
  // does not know, loads with the default.
  await setControls(page, { skuMode: 'cross' });
  await page.reload();
  assert.equal(await page.inputValue('#skuMode'), 'cross');
  for (const [rec, want] of [[{ skuSpecs: 'A\nB', format: 'png' }, 'pair'], [{ skuSpecs: 'A\nB', skuMode: 'bogus' }, 'pair']]) {
    await page.evaluate(([key, r]) => localStorage.setItem(key, JSON.stringify(r)), [SETTINGS_KEY, rec]);
    await page.reload();
    assert.equal(await page.inputValue('#skuMode'), want, JSON.stringify(rec));
    assert.equal(await page.inputValue('#skuSpecs'), 'A\nB', 'the rest of the old record loads');
  }
  await context.close();
});
