// What a shop owner meets around the main job, on the real launcher and page with real photographs:
// very large phone photos, photos cut short, a size ceiling's cost, a refused custom size, the
// ZIP's name, Clear with Undo, and toasts that never cover each other or the viewer's pictures.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, openApp, captureDownload, tmpDir, livePreviewIdle, waitImported } from './harness.mjs';
import { madeFile } from '../lib/fixtures.mjs';
import { importFiles, setControls, processAndWait, downloadResult } from './lib/mainjob-app.mjs';
import { realPhotos, readPixels, ssim, vips, vipsReference } from './lib/mainjob-photos.mjs';
import { recordToasts, toastsSeen, unzipCheck } from './lib/reliability-files.mjs';

const app = suiteApp();
const SHOTS = process.env.LORVANTA_SHOTS || tmpDir('lorvanta-seller-shots-');
let photos;

const DEFAULTS = {
  preset: 'taobao', fit: 'cover', bg: 'white', format: 'jpg', quality: 88, targetKB: '0', rotate: '0', flip: false,
  wmText: '', badgeStyle: 'none', bgRemove: false, smartCrop: false, pattern: '{name}',
};

before(async () => {
  photos = realPhotos();
});

// A fresh page of the app in English (1280 x 800 unless told), recording its toasts; with a time
// zone, the browser's clock reads in it. The page's own delays run on a clock that stands still
// (openApp's `clock`), so its toasts and the Undo of a Clear stay up however slow the machine.
async function freshPage(opts = {}) {
  await app.ready;
  const { context, page } = await openApp(app.browser, { locale: 'en-US', viewport: { width: 1280, height: 800 }, clock: true, ...opts });
  await recordToasts(page);
  await setControls(page, DEFAULTS);
  return { context, page };
}

// A real photograph scaled to w x h by libvips, made once per checkout.
function bigPhoto(w, h) {
  return madeFile(`phone-${w}x${h}.jpg`, (file) => vips('thumbnail', photos[0], file + '[Q=90,strip]', String(w), '--height', String(h), '--size', 'force'));
}

const rowTexts = (page) => page.$$eval('#results .result', (rows) => rows.map((r) => r.querySelector('.info').textContent));

test('a 108 MP phone photo comes in reduced to at most 100 MP and processes; past 250 MP, or undecodable, it is refused by name and size', async () => {
  const { context, page } = await freshPage();
  try {
    const p108 = bigPhoto(11904, 9000);
    const p252 = bigPhoto(16384, 15360);
    // A 12000 x 12000 PNG whose pixel data is not deflate data: its header passes, its decode fails.
    const broken = madeFile('broken-12000x12000.png', (file) => fs.writeFileSync(file, brokenPng(12000, 12000)));
    await page.setInputFiles('#fileInput', [p108, p252, broken]);
    await page.waitForFunction(() => window.__toasts.length >= 4);
    assert.deepEqual(await toastsSeen(page), [
      'Imported 1 image',
      '1 very large image reduced to 100 MP on import: phone-11904x9000.jpg (11904×9000)',
      '1 image over 250 MP skipped: phone-16384x15360.jpg (16384×15360)',
      '1 very large image could not be read reduced and was skipped: broken-12000x12000.png (12000×12000)',
    ]);
    const [rec] = await page.evaluate(() => images.map((im) => ({ name: im.name, w: im.w, h: im.h, file: im.file && im.file.size })));
    assert.equal(rec.name, 'phone-11904x9000.jpg');
    assert.ok(rec.w * rec.h <= 100000000 && rec.w * rec.h > 99900000, `reduced to ${rec.w}x${rec.h}`);
    assert.ok(Math.abs(rec.w / rec.h - 11904 / 9000) < 0.001, 'the same shape');
    // The card says the photo's own size.
    assert.match(await page.textContent('#thumbs .thumb .meta'), /11904×9000/);

    await setControls(page, { preset: 'taobao', fit: 'contain' });
    await processAndWait(page);
    const [row] = await rowTexts(page);
    assert.match(row, /Before 11904×9000 · 8\.\d+ MB → After 800×800/);
    const dl = await downloadResult(page, 0);
    const outFile = path.join(tmpDir('lorvanta-seller-108-'), dl.name);
    fs.writeFileSync(outFile, dl.buffer);
    const got = readPixels(outFile);
    assert.deepEqual([got.w, got.h], [800, 800]);
    // The photo itself, drawn whole: the contained band matches libvips' reduction of the original.
    const band = path.join(path.dirname(outFile), 'band.png');
    vips('crop', outFile, band, '0', '98', '800', '605');
    const ref = vipsReference(p108, 800, 605, path.join(path.dirname(outFile), 'ref.png'));
    const s = ssim(readPixels(band), readPixels(ref));
    assert.ok(s > 0.9, `SSIM against libvips ${s.toFixed(4)}`);
  } finally {
    await context.close();
  }
});

// A PNG of w x h whose IDAT holds bytes that are no deflate stream (CRCs right, so only the
// decoder can tell).
function brokenPng(w, h) {
  const table = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let x = 0xffffffff;
    for (const b of buf) x = table[(x ^ b) & 255] ^ (x >>> 8);
    return (x ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const sig = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  return Buffer.concat([sig, chunk('IHDR', ihdr), chunk('IDAT', Buffer.from('not a deflate stream '.repeat(64))), chunk('IEND', Buffer.alloc(0))]);
}

test('the ZIP is named by the local date and time to the second', async () => {
  // A time zone far from UTC, so a name made from UTC or from a millisecond count shows.
  const { context, page } = await freshPage({ timezoneId: 'Asia/Shanghai' });
  try {
    await importFiles(page, photos.slice(0, 2));
    await processAndWait(page);
    const local = () => {
      const p = Object.fromEntries(
        new Intl.DateTimeFormat('en-GB', { timeZone: 'Asia/Shanghai', hourCycle: 'h23', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit' })
          .formatToParts(new Date())
          .map((x) => [x.type, x.value]),
      );
      return `images-${p.year}-${p.month}-${p.day}_${p.hour}${p.minute}${p.second}.zip`;
    };
    const from = local();
    const zip = await captureDownload(page, () => page.click('#zipBtn'));
    const to = local();
    assert.match(zip.name, /^images-\d{4}-\d{2}-\d{2}_\d{6}\.zip$/);
    assert.ok(zip.name >= from && zip.name <= to, `${zip.name} lies between ${from} and ${to}`);
    assert.deepEqual(unzipCheck(zip.file), { count: 2, stored: 2 });
  } finally {
    await context.close();
  }
});

test('a result whose quality fell below 60 to meet the size ceiling says so in its row', async () => {
  const { context, page } = await freshPage();
  try {
    await importFiles(page, photos.slice(0, 1));
    await setControls(page, { targetKB: '25' });
    await processAndWait(page);
    const [row] = await rowTexts(page);
    const m = /quality (\d+) to fit 25 KB/.exec(row);
    assert.ok(m, `the row names the cost: ${row}`);
    const q = Number(m[1]);
    assert.ok(q < 60, `quality ${q}`);
    const dl = await downloadResult(page, 0);
    assert.ok(dl.buffer.length <= 25 * 1024, `${dl.buffer.length} bytes`);
    // The quality the file was really written at (ImageMagick reads it from the quantisation tables).
    const written = Number(execFileSync('identify', ['-format', '%Q', '-'], { input: dl.buffer, encoding: 'utf8' }));
    assert.ok(Math.abs(written - q) <= 2, `the file says quality ${written}, the row ${q}`);
    // A ceiling the photo meets at a good quality costs nothing worth a word.
    await setControls(page, { targetKB: '400' });
    await processAndWait(page);
    assert.doesNotMatch((await rowTexts(page))[0], /quality \d+ to fit/);
  } finally {
    await context.close();
  }
});

test('a photo cut short that the seller ticks and processes gets a warning row, marked for a check and counted apart', async () => {
  const { context, page } = await freshPage();
  try {
    const whole = fs.readFileSync(photos[1]);
    const cut = path.join(tmpDir('lorvanta-seller-cut-'), 'cut-short.jpg');
    fs.writeFileSync(cut, whole.subarray(0, Math.floor(whole.length * 0.55)));
    await importFiles(page, [photos[0], cut]);
    assert.deepEqual(await page.evaluate(() => images.map((im) => im.checked)), [true, false], 'it comes in unchecked');
    await page.locator('#thumbs .thumb').nth(1).locator('input.pick').check();
    await processAndWait(page);
    const rows = await rowTexts(page);
    assert.doesNotMatch(rows[0], /incomplete/);
    assert.match(rows[1], /^cut-short\.jpg incomplete source: the lower part is missing/);
    assert.deepEqual(await page.$$eval('#results .result', (rs) => rs.map((r) => r.classList.contains('warned'))), [false, true]);
    // One flag, with its reason: not a plain success, and not a cut-out to check (nothing was cut).
    assert.deepEqual(await page.evaluate(() => results.map((r) => ({ check: r.check, doubts: r.doubts }))), [
      { check: false, doubts: [] },
      { check: true, doubts: ['incomplete'] },
    ]);
    assert.doesNotMatch(rows[1], /Check the cut-out/);
    assert.equal(await page.textContent('#resultInfo'), 'Done: 1 succeeded, 0 failed · 1 to check');
    assert.equal((await toastsSeen(page)).at(-1), 'Done: 1 succeeded, 0 failed · 1 to check');
    // In Chinese too, row and summary.
    await page.selectOption('#langSel', 'zh');
    assert.match((await rowTexts(page))[1], /源文件不完整：下半部分缺失/);
    assert.equal(await page.textContent('#resultInfo'), '处理完成：成功 1 张，失败 0 张 · 1 张请检查');
  } finally {
    await context.close();
  }
});

// How many photo copies the page keeps in its private file store (every page folder of the origin).
// The photo copies in the page's private file store; with `want`, whether there are that many (so
// page.waitForFunction can wait for the file system's own asynchronous removals).
async function countStoredCopies(want) {
  const root = await navigator.storage.getDirectory();
  let n = 0;
  for await (const [, folder] of root.entries()) {
    if (folder.kind !== 'directory') continue;
    // Beside the copies each page folder holds its written-down library, which is no copy.
    for await (const [, page] of folder.entries()) if (page.kind === 'directory') for await (const file of page.values()) n += file.kind === 'file' && file.name !== 'library.json' ? 1 : 0;
  }
  return want === undefined ? n : n === want;
}
const storedCopies = (page) => page.evaluate(countStoredCopies);

test('Clear resets the bar and offers Undo: undone, the photos come back and process; expired, their copies are gone', async () => {
  const { context, page } = await freshPage();
  try {
    await importFiles(page, photos.slice(0, 3));
    await processAndWait(page);
    assert.match(await page.textContent('#barProgressText'), /^Done: 3 succeeded/);
    // Each photo is kept twice: the photo, and its card picture.
    assert.equal(await storedCopies(page), 6);

    await page.click('#clearBtn');
    await waitImported(page, 0);
    assert.equal(await page.isVisible('#barProgress'), false, 'the bar forgets the last batch');
    assert.equal(await page.isVisible('#progressWrap'), false);
    assert.equal(await page.textContent('#toast'), 'Cleared Undo');
    assert.equal(await storedCopies(page), 6, 'the copies wait for the undo window');
    await page.click('#toast button.toastAction');
    await waitImported(page, 3);
    assert.deepEqual(await page.$$eval('#thumbs .thumb .meta b', (bs) => bs.map((b) => b.textContent)), photos.slice(0, 3).map((f) => path.basename(f)));
    assert.equal(await page.textContent('#toast'), 'Clear undone: the images are back');
    await processAndWait(page);
    const dl = await downloadResult(page, 2);
    const out = path.join(tmpDir('lorvanta-seller-undo-'), dl.name);
    fs.writeFileSync(out, dl.buffer);
    const px = readPixels(out);
    assert.deepEqual([px.w, px.h], [800, 800]);

    // A new import after Clear starts from a bar that says nothing of the photos that went.
    await page.click('#clearBtn');
    await waitImported(page, 0);
    // The undo window ends (the seam the 8-second timer calls): the toast and the copies go.
    await page.evaluate(() => expireClearUndo());
    assert.equal(await page.locator('#toasts button.toastAction:visible').count(), 0, 'no Undo is offered any more');
    await page.waitForFunction(countStoredCopies, 0, { polling: 100 }); // the stored copies are removed
    assert.equal(await storedCopies(page), 0);
    await importFiles(page, photos.slice(3, 4));
    assert.equal(await page.isVisible('#barProgress'), false);
    assert.equal(await page.textContent('#barCount'), '1 of 1 checked');
  } finally {
    await context.close();
  }
});

// What the page shows of the custom size: the fields' marks, the reason under them, the preview
// and whether Start can be pressed.
const sizeState = (page) =>
  page.evaluate(() => {
    const field = (id) => {
      const el = document.getElementById(id);
      const cs = getComputedStyle(el);
      return { invalid: el.getAttribute('aria-invalid') === 'true', red: cs.outlineStyle !== 'none' && cs.outlineColor === 'rgb(224, 82, 82)' };
    };
    const shown = (id) => {
      const el = document.getElementById(id);
      return !!el && !el.hidden && getComputedStyle(el).display !== 'none' && el.getBoundingClientRect().height > 0;
    };
    return {
      w: field('customW'),
      h: field('customH'),
      reason: shown('customSizeError') ? document.getElementById('customSizeError').textContent : '',
      preview: shown('livePreviewRefusal') ? document.getElementById('livePreviewRefusal').textContent : '',
      picture: shown('livePreviewCanvas'),
      info: document.getElementById('livePreviewInfo').textContent,
      start: !document.getElementById('processBtn').disabled,
      barStart: !document.getElementById('barProcessBtn').disabled,
      nav: ['livePreviewPrevBtn', 'livePreviewNextBtn', 'livePreviewBeforeBtn'].map((id) => !document.getElementById(id).disabled),
    };
  });

test('a custom size Start refuses is refused where it is typed: marked field, the reason, no preview picture, Start disabled', async () => {
  // The live preview is part of what is checked: it draws, on the browser's own clock.
  const { context, page } = await freshPage({ livePreview: true, clock: false });
  try {
    await importFiles(page, photos.slice(0, 2));
    await setControls(page, { preset: 'custom', customW: '800', customH: '800' });
    const REASON = 'Custom width and height must be numbers from 1 to 10000';
    const ok = { invalid: false, red: false };
    const bad = { invalid: true, red: true };
    const refused = (w, h) => ({ w, h, reason: REASON, preview: REASON, picture: false, info: '', start: false, barStart: false, nav: [false, false, false] });
    const cases = [
      ['0', '413', refused(bad, ok)],
      ['-5', '800', refused(bad, ok)],
      ['800', '', refused(ok, bad)],
      ['0', '0', refused(bad, bad)],
    ];
    for (const [w, h, want] of cases) {
      await setControls(page, { customW: w, customH: h });
      // The field loses focus, as when the seller moves on.
      await page.keyboard.press('Tab');
      await livePreviewIdle(page);
      assert.deepEqual(await sizeState(page), want, `${w} x ${h}`);
      if (w === '0' && h === '413') await page.screenshot({ path: path.join(SHOTS, 'refused-size-1280.png') });
    }
    // Start's own guard still holds for a click that reaches it some other way.
    await page.evaluate(() => processAll());
    assert.equal((await toastsSeen(page)).at(-1), REASON);
    assert.equal(await page.evaluate(() => results.length), 0);

    // Fixed: the marks go, the preview draws the size, Start makes it.
    await setControls(page, { customW: '640', customH: '800' });
    await livePreviewIdle(page);
    const fixed = await sizeState(page);
    assert.deepEqual({ ...fixed, info: fixed.info.split(' · ')[0] }, { w: ok, h: ok, reason: '', preview: '', picture: true, info: 'Output 640×800', start: true, barStart: true, nav: [true, true, true] });
    await processAndWait(page);
    assert.match((await rowTexts(page))[0], /After 640×800/);

    // With several platforms, only a ticked custom size is checked.
    await setControls(page, { customW: '0', multiPlatform: true, platCustom: true });
    await livePreviewIdle(page);
    assert.deepEqual(await sizeState(page), refused(bad, ok));
    await setControls(page, { platCustom: false });
    await livePreviewIdle(page);
    const other = await sizeState(page);
    assert.deepEqual([other.w, other.preview, other.picture, other.start, other.barStart, other.nav], [ok, '', true, true, true, [true, true, true]]);
  } finally {
    await context.close();
  }
});

// The boxes of every toast on screen (the stacked older ones and the newest), oldest first.
const toastBoxes = (page) =>
  page.$$eval('#toastStack .toastLine, #toast:not([hidden])', (els) =>
    els.map((el) => {
      const r = el.getBoundingClientRect();
      return { text: el.textContent, x: r.left, y: r.top, w: r.width, h: r.height };
    }),
  );
const boxOf = (page, sel) =>
  page.$eval(sel, (el) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };
  }).then((b) => ({ text: sel, ...b }));
const meets = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

function assertApart(boxes, what) {
  for (let i = 0; i < boxes.length; i++) {
    for (let k = i + 1; k < boxes.length; k++) assert.ok(!meets(boxes[i], boxes[k]), `${what}: "${boxes[i].text}" and "${boxes[k].text}" overlap`);
  }
}

test('toasts never cover each other or the action bar at 1280 and 800 wide, and in the viewer never its pictures', async () => {
  const dir = tmpDir('lorvanta-seller-toasts-');
  const whole = fs.readFileSync(photos[2]);
  fs.writeFileSync(path.join(dir, 'notes-renamed.jpg'), Buffer.from('not a picture at all '.repeat(40)));
  fs.writeFileSync(path.join(dir, 'cut-short.jpg'), whole.subarray(0, Math.floor(whole.length / 2)));
  fs.writeFileSync(path.join(dir, 'readme.txt'), 'notes\n');
  fs.copyFileSync(photos[3], path.join(dir, 'shoe.jpg'));
  // A folder as a camera card leaves it: two hidden files beside the photos and one that is not a picture.
  const folder = path.join(dir, '连衣裙');
  fs.mkdirSync(folder);
  fs.copyFileSync(photos[4], path.join(folder, 'red.jpg'));
  fs.copyFileSync(photos[5], path.join(folder, 'blue.jpg'));
  fs.writeFileSync(path.join(folder, '.DS_Store'), 'x');
  fs.writeFileSync(path.join(folder, '._red.jpg'), 'x');
  fs.writeFileSync(path.join(folder, 'sizes.txt'), 'S M L');
  for (const [w, h] of [[1280, 800], [800, 1000]]) {
    const { context, page } = await freshPage({ viewport: { width: w, height: h }, locale: 'zh-CN' });
    try {
      await page.selectOption('#langSel', 'zh');
      await page.setInputFiles('#fileInput', ['notes-renamed.jpg', 'cut-short.jpg', 'readme.txt', 'shoe.jpg'].map((n) => path.join(dir, n)));
      await page.waitForFunction(() => document.querySelectorAll('#toastStack .toastLine').length >= 3);
      const boxes = await toastBoxes(page);
      assert.deepEqual(
        boxes.map((b) => b.text),
        ['1 个文件不是支持的图片，已跳过：readme.txt', '已导入 2 张图片', '1 个文件不完整，已导入但未勾选：cut-short.jpg', '1 张图片读取失败：notes-renamed.jpg'],
      );
      const bar = await boxOf(page, '#actionBar');
      assertApart([...boxes, bar], `${w} wide`);
      for (const b of boxes) assert.ok(b.x >= 0 && b.x + b.w <= w && b.y >= 0 && b.y + b.h <= h, `${b.text} lies in the window`);
      await page.screenshot({ path: path.join(SHOTS, `toasts-${w}.png`) });

      await page.setInputFiles('#folderInput', folder);
      await waitImported(page, 4);
      await page.waitForFunction(() => document.getElementById('toast').textContent === '已导入 2 张图片');
      const withFolder = await toastBoxes(page);
      assert.ok(withFolder.some((b) => b.text === '已跳过 2 个隐藏文件和 1 个非图片文件'), withFolder.map((b) => b.text).join(' | '));
      assertApart([...withFolder, await boxOf(page, '#actionBar')], `${w} wide, after the folder`);

      // In the viewer: toasts raised while it is open sit above its toolbar, clear of both pictures.
      await processAndWait(page);
      await page.click('#results .result img[data-result]');
      await page.waitForFunction(() => !document.getElementById('viewer').hidden);
      await page.evaluate(
        ([b64]) => {
          const dt = new DataTransfer();
          dt.items.add(new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'pasted.jpg', { type: 'image/jpeg' }));
          dt.items.add(new File(['a note'], 'note.txt', { type: 'text/plain' }));
          document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true }));
        },
        [fs.readFileSync(photos[6]).toString('base64')],
      );
      await waitImported(page, 5);
      await page.waitForFunction(() => document.getElementById('toast').textContent === '已导入 1 张图片');
      const inViewer = await toastBoxes(page);
      const pictures = [await boxOf(page, '#viewerBoxBefore'), await boxOf(page, '#viewerBoxAfter')];
      const toolbar = await boxOf(page, '.viewerBar');
      assertApart([...inViewer, ...pictures, toolbar], `${w} wide, in the viewer`);
      for (const t of inViewer) assert.ok(t.y + t.h <= toolbar.y, `"${t.text}" sits above the toolbar`);
      // The fitted pictures are whole in their panes: nothing of them hidden under the toasts' room.
      for (const [box, pane] of [['#viewerBoxBefore', '#viewerPaneBefore'], ['#viewerBoxAfter', '#viewerPaneAfter']]) {
        const b = await boxOf(page, box);
        const p = await boxOf(page, pane);
        assert.ok(b.y >= p.y && b.y + b.h <= p.y + p.h + 0.5, `${box} fits in ${pane} at ${w} wide`);
      }
      await page.screenshot({ path: path.join(SHOTS, `toasts-viewer-${w}.png`) });
    } finally {
      await context.close();
    }
  }
});
