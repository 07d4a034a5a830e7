// ID photos a print shop takes and templates in the listing's language, on the real launcher: the
// files downloaded from the result rows read back by ImageMagick and libvips (300 dpi in JPEG,
// PNG and WebP, under a size ceiling too), "Leave ID size" over reloads, and the template's drawn
// texts in the language chosen for the image, its bottom strip and the notes on cut texts.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { suiteApp, openApp, captureDownload, tmpDir, importFiles, setControls, waitToast, livePreviewIdle } from './harness.mjs';
import { runAndWait, hex, outputControls } from './lib/cutout.mjs';
import { portraitCrop, portraitPhoto, assertIdFraming } from './lib/portrait.mjs';
import { magick, pixelsOf, pixelAt, zipOfResults } from './lib/reliability-files.mjs';
import { recordDrawnTexts, drawnTexts } from './lib/drawn-texts.mjs';

let browser;
const shots = process.env.LORVANTA_SHOTS || tmpDir('lorvanta-print-shots-');
const dir = tmpDir('lorvanta-print-');

const app = suiteApp();

before(async () => {
  ({ browser } = await app.ready);
});

async function freshPage(locale = 'en-US') {
  const { context, page } = await openApp(browser, { locale });
  await page.waitForFunction(() => typeof addFiles === 'function' && document.getElementById('idApplyBtn') !== null);
  return { context, page };
}

// The file of result row i, downloaded with the row's own button (its last: a doubtful cut-out
// has "check" before it).
async function downloadRow(page, i) {
  return captureDownload(page, () => page.locator('#results .result').nth(i).locator('button.download').click());
}

// The resolution a file says, as ImageMagick reads it, in dots per inch; for WebP the EXIF
// resolution as libvips reads it.
function dpiOf(file) {
  if (file.endsWith('.webp')) {
    const header = execFileSync('vipsheader', ['-a', file], { encoding: 'utf8' });
    const x = /exif-ifd0-XResolution: (\d+)\/(\d+)/.exec(header);
    const y = /exif-ifd0-YResolution: (\d+)\/(\d+)/.exec(header);
    const inch = /exif-ifd0-ResolutionUnit: 2 /.test(header);
    return x && y && inch ? [x[1] / x[2], y[1] / y[2]] : [0, 0];
  }
  const out = execFileSync('identify', ['-units', 'PixelsPerInch', '-format', '%x %y', file], { encoding: 'utf8' });
  return out.trim().split(' ').map((v) => Math.round(Number(v)));
}

const ID_COMMON = { bgRemove: true, matteMode: 'classic', bgBlur: false, fxShadow: false, fxReflect: false, fxOutline: 0, matteBatch: 'single', idSize: 'one', idBg: 'white', pattern: '{name}' };

test('ID photos and the 6-inch sheet say 300 dpi in JPEG, PNG and WebP, a size ceiling counting those bytes; other outputs keep none', async () => {
  const { context, page } = await freshPage();
  await importFiles(page, [portraitCrop()]);
  await setControls(page, { ...ID_COMMON, targetKB: 0 });
  await page.click('#idApplyBtn');
  // [format, ceiling in KB for the photo and for the sheet]: the ceilings make the quality search
  // run (the first encode is larger) and can be met.
  for (const [format, ceilings] of [['jpg', [0, 0]], ['png', [0, 0]], ['webp', [0, 0]], ['jpg', [12, 120]], ['webp', [8, 60]], ['png', [60, 500]]]) {
    for (const [button, wh, targetKB] of [['#processBtn', '295×413', ceilings[0]], ['#idSheetBtn', '1800×1200', ceilings[1]]]) {
      await setControls(page, { format, targetKB });
      const label = `${format} ${wh}${targetKB ? ' under ' + targetKB + ' KB' : ''}`;
      const rows = await runAndWait(page, button);
      assert.deepEqual(rows.map((r) => [r.error, r.wh]), [[null, wh]], label);
      const dl = await downloadRow(page, 0);
      assert.ok(dl.name.endsWith('.' + format), `${label}: ${dl.name}`);
      assert.deepEqual(dpiOf(dl.file), [300, 300], `${label}: ${dl.name}`);
      const pic = pixelsOf(dl.file);
      assert.equal(`${pic.w}×${pic.h}`, wh, label);
      if (targetKB) assert.ok(dl.buffer.length <= targetKB * 1024, `${label}: ${dl.buffer.length} bytes`);
      if (button === '#idSheetBtn' && format === 'jpg' && !targetKB) fs.copyFileSync(dl.file, path.join(shots, 'id-sheet-300dpi.jpg'));
    }
  }
  // A product photo of the main job is no print: it keeps the encoder's plain header.
  await page.click('#idLeaveBtn');
  await setControls(page, { format: 'jpg', targetKB: 0, bgRemove: false });
  await runAndWait(page);
  const plain = await downloadRow(page, 0);
  assert.notDeepEqual(dpiOf(plain.file), [300, 300], 'a product photo carries no print resolution');
  await context.close();
});

test('the size ceiling judges a file with its resolution in it: a ceiling the plain file meets but the marked one would not lowers the quality', async () => {
  const { context, page } = await freshPage();
  const got = await page.evaluate(async () => {
    const c = document.createElement('canvas');
    c.width = 600;
    c.height = 400;
    const g = c.getContext('2d');
    for (let y = 0; y < 400; y += 8) for (let x = 0; x < 600; x += 8) {
      g.fillStyle = `rgb(${(x * 7 + y * 3) % 256},${(x * y) % 256},${(x + y * 5) % 256})`;
      g.fillRect(x, y, 8, 8);
    }
    const plain = await encodeCanvas(c, { format: 'webp', quality: 0.88, targetKB: 0 });
    // 40 bytes of room: the plain file fits, the same file with its 92 bytes of resolution not.
    const ceiling = plain.blob.size + 40;
    const marked = await encodeCanvas(c, { format: 'webp', quality: 0.88, targetKB: ceiling / 1024, printDpi: 300 });
    const bytes = new Uint8Array(await marked.blob.arrayBuffer());
    return { ceiling, size: bytes.length, over: marked.over, quality: marked.quality, bytes: [...bytes] };
  });
  assert.ok(got.size <= got.ceiling && !got.over, `${got.size} bytes under a ceiling of ${got.ceiling}`);
  assert.ok(got.quality < 0.88, `the search went below the start quality: ${got.quality}`);
  const f = path.join(dir, 'marked.webp');
  fs.writeFileSync(f, Buffer.from(got.bytes));
  assert.deepEqual(dpiOf(f), [300, 300]);
  await context.close();
});

test('the whole studio portrait through the AI cut-out, with a flag and a helmet beside her: framed by her head, alone and on the sheet', async () => {
  const { context, page } = await freshPage();
  await importFiles(page, [portraitPhoto()]);
  await setControls(page, { ...ID_COMMON, matteMode: 'ai', idBg: 'blue', frameProduct: true, format: 'png', targetKB: 0 });
  await page.click('#idApplyBtn');
  const BLUE = hex('#2b6fd9');
  const rows = await runAndWait(page);
  assert.deepEqual(rows.map((r) => [r.error, r.wh]), [[null, '295×413']]);
  const one = await downloadRow(page, 0);
  fs.copyFileSync(one.file, path.join(shots, 'id-astronaut-ai.png'));
  const pic = pixelsOf(one.file);
  assertIdFraming({ w: pic.w, h: pic.h, at: (x, y) => pixelAt(pic, x, y) }, BLUE, 'single photo', 0);
  await runAndWait(page, '#idSheetBtn');
  const sheet = pixelsOf((await downloadRow(page, 0)).file);
  // The last of the ten copies, at (1391, 612).
  assertIdFraming({ w: 295, h: 413, at: (x, y) => pixelAt(sheet, 1391 + x, 612 + y) }, BLUE, 'last sheet copy', 1);
  await context.close();
});

const leaveShown = (page) => page.isVisible('#idLeaveBtn');

test('"Leave ID size" puts the output back as it was before "Apply ID size", also after reloads and a change of ID size', async () => {
  const { context, page } = await freshPage();
  assert.equal(await leaveShown(page), false, 'no way back to show before any ID size');
  await setControls(page, { preset: 'jd', fit: 'contain', bgRemove: false, matteType: 'gradient', idSize: 'one', idBg: 'red' });
  await page.check('input[name="fit"][value="stretch"]');
  const before = await outputControls(page);
  await page.click('#idApplyBtn');
  assert.deepEqual(await outputControls(page), { preset: 'custom', customW: '295', customH: '413', fit: 'contain', bgRemove: true, matteType: 'red' });
  assert.equal(await leaveShown(page), true);
  await page.screenshot({ path: path.join(shots, 'id-row-leave.png'), clip: await page.locator('.idRow').last().boundingBox() });
  // After a reload the output is still the ID size, and the way back is still there.
  await page.reload();
  await page.waitForFunction(() => typeof addFiles === 'function');
  assert.equal((await outputControls(page)).customW, '295');
  assert.equal(await leaveShown(page), true, 'shown after a reload');
  // Another ID size on top: the way back still leads to the output from before the first.
  await setControls(page, { idSize: 'two' });
  await page.click('#idApplyBtn');
  assert.equal((await outputControls(page)).customW, '413');
  await page.click('#idLeaveBtn');
  assert.match(await waitToast(page, /./), /restored/);
  assert.deepEqual(await outputControls(page), before);
  assert.equal(await leaveShown(page), false);
  await page.reload();
  await page.waitForFunction(() => typeof addFiles === 'function');
  assert.deepEqual(await outputControls(page), before, 'kept after a reload');
  assert.equal(await leaveShown(page), false);
  // A size typed by hand away from the ID size hides the button; the toast's Undo does too.
  await page.click('#idApplyBtn');
  await setControls(page, { customW: '800' });
  assert.equal(await leaveShown(page), false);
  await setControls(page, { customW: '413' });
  assert.equal(await leaveShown(page), true);
  await page.click('#idLeaveBtn');
  await page.click('#idApplyBtn');
  await page.click('#toast button');
  assert.deepEqual(await outputControls(page), before, 'Undo');
  assert.equal(await leaveShown(page), false);
  await context.close();
});

// ---- templates -----------------------------------------------------------------------------------

function cupPhoto() {
  const file = path.join(dir, 'cup.png');
  magick('-size', '600x600', 'xc:white', '-fill', '#6b4a2e', '-draw', 'rectangle 200,150 400,500', file);
  return file;
}

// Clicks the template button and waits for its batch; the ZIP's one picture.
async function templateImage(page) {
  await page.evaluate(() => (window.__before = results));
  await page.click('#tplBtn');
  await page.waitForFunction(() => !processing && results !== window.__before && results.length === 1);
  const [out] = await zipOfResults(page);
  return out;
}

test('templates in the language chosen for the image: defaults, price label, discount and badge; the page language otherwise', async () => {
  const { context, page } = await freshPage('en-US');
  await importFiles(page, [cupPhoto()]);
  await recordDrawnTexts(page);
  await setControls(page, { tplPrice: '48.5', tplOrigPrice: '99', badgeStyle: 'new', format: 'png', tplTag: '', tplTitle: '', tplPoints: '', tplBottom: '' });
  const cases = [
    // [text language, texts that must be drawn, texts that must not]
    ['zh', ['限时特惠', '精选好物', '✓ 品质保证', '到手价', '4.9折', '品质保证 · 现货速发 · 七天退换', '新品'], ['Final price', '-51%', 'New arrival']],
    ['zhTW', ['優惠價', '4.9折', '品質保證 · 現貨速出 · 七天鑑賞期'], ['-51%', '到手价']],
    ['ru', ['Гарантия качества · Быстрая доставка · Возврат 7 дней', '-51%'], ['4.9折', 'Final price']],
    ['page', ['Final price', '-51%', 'Quality assured · Fast shipping · 7-day returns', 'New arrival'], ['到手价', '4.9折']],
  ];
  for (const [code, want, not] of cases) {
    await setControls(page, { tplLang: code });
    await drawnTexts(page);
    const out = await templateImage(page);
    fs.writeFileSync(path.join(shots, `template-text-${code}.png`), out.data);
    const drawn = await drawnTexts(page);
    for (const w of want) assert.ok(drawn.includes(w), `${code}: "${w}" drawn (${drawn.join(' | ')})`);
    for (const n of not) assert.ok(!drawn.includes(n), `${code}: no "${n}"`);
  }
  // The page's language switches, the chosen text language stays: the preview still draws Chinese.
  await setControls(page, { tplLang: 'zh' });
  await page.selectOption('#langSel', 'fr');
  await drawnTexts(page);
  await setControls(page, { tplTitle: 'x' });
  assert.ok((await drawnTexts(page)).includes('到手价'), 'the preview follows the chosen language, not the page');
  await page.locator('#tplPreviewCanvas').screenshot({ path: path.join(shots, 'template-preview-zh-on-fr-page.png') });
  // Kept with the settings over a reload.
  await page.reload();
  await page.waitForFunction(() => typeof addFiles === 'function');
  assert.equal(await page.inputValue('#tplLang'), 'zh');
  await context.close();
});

test('the bottom strip: the seller’s own line, the default when empty, none for a dash', async () => {
  const { context, page } = await freshPage('zh-CN');
  await importFiles(page, [cupPhoto()]);
  await recordDrawnTexts(page);
  await setControls(page, { format: 'png', badgeStyle: 'none', tplLang: 'page', tplStyle: 'blue' });
  // The blue style's strip is a dark green band over its pale background.
  const stripDark = (pic) => {
    let n = 0;
    for (let x = 0; x < 800; x += 4) if (pixelAt(pic, x, 760)[1] < 120) n++;
    return n;
  };
  const cases = [
    ['', '品质保证 · 现货速发 · 七天退换', true],
    ['包邮 · 48小时发货', '包邮 · 48小时发货', true],
    ['—', null, false],
    ['-', null, false],
  ];
  for (const [typed, drawnLine, strip] of cases) {
    await setControls(page, { tplBottom: typed });
    await drawnTexts(page);
    const out = await templateImage(page);
    const drawn = await drawnTexts(page);
    if (drawnLine) assert.ok(drawn.includes(drawnLine), `"${typed}": the line drawn`);
    assert.ok(!drawn.some((d) => d === '—' || d === '-'), `"${typed}": no dash drawn`);
    if (!drawnLine) assert.ok(!drawn.includes('品质保证 · 现货速发 · 七天退换'), `"${typed}": no default line`);
    const dark = stripDark(out.pic);
    assert.ok(strip ? dark > 150 : dark === 0, `"${typed}": ${dark} of 200 strip samples dark`);
    if (typed === '—') fs.writeFileSync(path.join(shots, 'template-no-strip.png'), out.data);
  }
  await context.close();
});

test('a headline or a point that had to be cut says so under its field; one that fits says nothing', async () => {
  const { context, page } = await freshPage('en-US');
  await setControls(page, { tplLang: 'page', tplTitle: 'Summer cooling mat', tplPoints: 'Washable\nFoldable' });
  const notes = () => page.evaluate(() => [!document.getElementById('tplTitleNote').hidden, !document.getElementById('tplPointsNote').hidden]);
  assert.deepEqual(await notes(), [false, false]);
  const cases = [
    // [headline, points, [headline note, points note]]
    ['Summer cooling mat, breathable ice silk, machine washable, folds small for travel and storage', 'Washable\nFoldable', [true, false]],
    ['Summer cooling mat', 'Washable\nFoldable\nBreathable\nSoft\nCool', [false, true]],
    ['Summer cooling mat', 'Machine washable at forty degrees\nFolds small for travel\nBreathable ice silk weave', [false, true]],
    ['Summer cooling mat', 'A single selling point so very long that even at the smallest size its capsule cannot hold it all, '.repeat(2), [false, true]],
    ['Cooling mat', 'Washable', [false, false]],
  ];
  for (const [title, points, want] of cases) {
    await setControls(page, { tplTitle: title, tplPoints: points });
    assert.deepEqual(await notes(), want, `${title} / ${points.replace(/\n/g, ' | ')}`);
  }
  await setControls(page, { tplTitle: cases[0][0], tplPoints: cases[1][1] });
  assert.match(await page.textContent('#tplTitleNote'), /two lines/);
  await page.locator('#tplTitle').scrollIntoViewIfNeeded();
  const card = await page.locator('#tplTitle').locator('xpath=ancestor::div[contains(@class,"grid2")]').boundingBox();
  await page.screenshot({ path: path.join(shots, 'template-cut-notes.png'), clip: card });
  await page.selectOption('#langSel', 'zh');
  assert.match(await page.textContent('#tplTitleNote'), /两行/);
  await context.close();
});

test('the main images’ promo badge says its default text in the language chosen for the image, in the preview too', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US', livePreview: true });
  await page.waitForFunction(() => typeof addFiles === 'function');
  await importFiles(page, [cupPhoto()]);
  await recordDrawnTexts(page);
  await setControls(page, { badgeStyle: 'freeship', badgeText: '', badgePos: 'tl', format: 'png', pattern: '{name}' });
  const pics = {};
  // [text language, the badge text drawn, the one that must not be]
  for (const [code, want, not] of [['zh', '包邮', 'Free shipping'], ['page', 'Free shipping', '包邮']]) {
    await livePreviewIdle(page);
    await drawnTexts(page);
    await setControls(page, { tplLang: code });
    await livePreviewIdle(page);
    await page.locator('#livePreviewCanvas').screenshot({ path: path.join(shots, `badge-live-${code}.png`) });
    for (const [what, drawn] of [['preview', await drawnTexts(page)], ['main job', await mainJobTexts(page)]]) {
      assert.ok(drawn.includes(want), `${code}, ${what}: "${want}" drawn (${drawn.join(' | ')})`);
      assert.ok(!drawn.includes(not), `${code}, ${what}: no "${not}" (${drawn.join(' | ')})`);
    }
    const row = await downloadRow(page, 0);
    fs.copyFileSync(row.file, path.join(shots, `badge-main-${code}.png`));
    pics[code] = pixelsOf(row.file);
  }
  // The files differ in the badge's corner only: the same photo, another text.
  const { zh, page: en } = pics;
  assert.deepEqual([zh.w, zh.h], [en.w, en.h]);
  const differs = (x0, y0, x1, y1) => {
    for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (String(pixelAt(zh, x, y)) !== String(pixelAt(en, x, y))) return true;
    return false;
  };
  assert.ok(differs(0, 0, zh.w / 2, zh.h / 4), 'the badge texts differ in the top left corner');
  assert.ok(!differs(0, zh.h / 2, zh.w, zh.h), 'the rest of the picture is the same');
  await context.close();
});

// Runs the main job and gives the texts drawn while it ran.
async function mainJobTexts(page) {
  await runAndWait(page);
  return drawnTexts(page);
}
