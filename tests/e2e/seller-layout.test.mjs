// The page as a shop owner meets it, on the real launcher and Chromium: the live preview beside the
// settings at 1280 × 800 and 1024 × 768 and in the corner at 800 × 1000 while settings further
// down change; the preview stepping through several platforms; numbering per folder and {folder}
// in a ZIP opened with a real extractor; overlay defaults that keep apart in the downloaded file;
// one cut-out hint without the README; step numbers in page order; the rename rows, placeholders
// and the QQ number at 1280 and 800 in all ten languages.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, openApp, tmpDir, importFiles, setControls, captureDownload, livePreviewIdle, waitToast, waitImported, BATCH_MS, SETTINGS_KEY } from './harness.mjs';
import { processAndWait } from './lib/mainjob-app.mjs';
import { realPhotos, vips, readPixels, pixelAt } from './lib/mainjob-photos.mjs';
import { writePicture } from './lib/library-files.mjs';

const app = suiteApp();
const SHOTS = process.env.LORVANTA_SHOTS || tmpDir('lorvanta-seller-layout-shots-');
const CODES = ['zh', 'zhTW', 'en', 'vi', 'ms', 'id', 'fr', 'ja', 'ru', 'es'];
let work;
let photos;

before(async () => {
  await app.ready;
  work = tmpDir('lorvanta-seller-layout-');
  // Two shop photos of a sensible size (the wallpapers are 2560 × 1600).
  photos = realPhotos()
    .slice(0, 2)
    .map((src, k) => {
      const f = path.join(work, `product-${k + 1}.jpg`);
      vips('thumbnail', src, f, '1600');
      return f;
    });
});

// ---- the preview beside the settings --------------------------------------------------------

// Main-job settings from the top card to the last, each changed as a user would.
const range = (id, keyName) => async (page) => {
  await page.focus('#' + id);
  await page.keyboard.press(keyName);
};
const MAIN_JOB_CHANGES = [
  ['preset', (page) => page.selectOption('#preset', 'xhs')],
  ['format', (page) => page.selectOption('#format', 'png')],
  ['quality', range('quality', 'ArrowLeft')],
  ['brightness', range('brightness', 'ArrowRight')],
  ['rotate', (page) => page.selectOption('#rotate', '180')],
  ['wmText', (page) => page.fill('#wmText', 'Lorvanta')],
  ['wmSize', range('wmSize', 'ArrowRight')],
  ['logoOpacity', range('logoOpacity', 'ArrowLeft')],
  ['pattern', (page) => page.fill('#pattern', '{name}_{n}')],
  ['digits', (page) => page.fill('#digits', '3')],
  ['matteType', (page) => page.selectOption('#matteType', 'gray')],
  ['subjectScale', range('subjectScale', 'ArrowLeft')],
  ['shadowOpacity', range('shadowOpacity', 'ArrowRight')],
  ['smartCrop', (page) => page.check('#smartCrop')],
  ['badgeStyle', (page) => page.selectOption('#badgeStyle', 'freeship')],
  ['badgePos', (page) => page.selectOption('#badgePos', 'bl')],
];

// Where the preview's picture, a control and the action bar are on screen now.
function geometry(page, id) {
  return page.evaluate((id) => {
    const r = (el) => el.getBoundingClientRect().toJSON();
    const bar = document.getElementById('actionBar');
    return {
      canvas: r(document.getElementById('livePreviewCanvas')),
      control: id ? r(document.getElementById(id)) : null,
      barTop: bar.hidden ? innerHeight : r(bar).top,
      vw: innerWidth,
      vh: innerHeight,
      scrollY,
    };
  }, id);
}

const inside = (b, g) => b.width > 0 && b.height > 0 && b.left >= 0 && b.top >= 0 && b.right <= g.vw && b.bottom <= g.barTop;
const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
const fmt = (b) => `${Math.round(b.left)},${Math.round(b.top)} ${Math.round(b.width)}×${Math.round(b.height)}`;

for (const [w, h, corner] of [
  [1280, 800, false],
  [1024, 768, false],
  [800, 1000, true],
]) {
  test(`${w} × ${h}: the preview is on screen as soon as a photo is in, and stays while every main-job setting changes`, async () => {
    const { context, page } = await openApp(app.browser, { locale: 'zh-CN', viewport: { width: w, height: h }, livePreview: true });
    try {
      await importFiles(page, photos);
      let g = await geometry(page);
      assert.equal(g.scrollY, 0);
      // In the corner the picture is docked beside the bar, in its band; beside the cards it
      // stands above the bar.
      const seen = (b, at) => inside(b, corner ? { ...at, barTop: at.vh } : at);
      assert.ok(seen(g.canvas, g), `preview picture ${fmt(g.canvas)} in the window (bar at ${g.barTop}) without scrolling`);
      if (corner) assert.ok(g.canvas.width <= 140 && g.canvas.height <= 140, `a small picture in the corner: ${fmt(g.canvas)}`);
      else assert.ok(g.canvas.width >= 250, `beside the cards at a useful size: ${fmt(g.canvas)}`);
      await page.screenshot({ path: path.join(SHOTS, `preview-${w}x${h}.png`) });

      for (const [id, change] of MAIN_JOB_CHANGES) {
        const runs = await page.evaluate(() => livePreview.runs);
        // Brought to the middle of the window, as a user scrolls to the setting they change.
        await page.$eval('#' + id, (el) => el.scrollIntoView({ block: 'center' }));
        await change(page);
        await page.waitForFunction((n) => livePreview.runs > n, runs);
        await livePreviewIdle(page);
        g = await geometry(page, id);
        assert.ok(inside(g.control, g), `${id} ${fmt(g.control)} is in the window`);
        assert.ok(seen(g.canvas, g), `${id}: preview picture ${fmt(g.canvas)} still on screen (scrolled to ${g.scrollY})`);
        assert.ok(!overlap(g.canvas, g.control), `${id}: the preview ${fmt(g.canvas)} does not cover the control ${fmt(g.control)}`);
      }
      assert.ok(g.scrollY > h, 'the last settings are further down than one window');
      await page.screenshot({ path: path.join(SHOTS, `preview-${w}x${h}-scrolled.png`) });
      // The preview follows the settings: the Xiaohongshu size, turned, in PNG.
      assert.match(await page.textContent('#livePreviewInfo'), /1080×1440 · .* · PNG/);
    } finally {
      await context.close();
    }
  });
}

test('800 × 1000: the corner picture opens the whole preview, Close and Escape put it back', async () => {
  const { context, page } = await openApp(app.browser, { locale: 'en-US', viewport: { width: 800, height: 1000 }, livePreview: true });
  try {
    await importFiles(page, photos);
    const small = (await geometry(page)).canvas;
    await page.click('#livePreviewCanvas');
    await page.waitForFunction(() => document.getElementById('livePreview').classList.contains('open'));
    const g = await geometry(page);
    assert.ok(g.canvas.width >= 400 && inside(g.canvas, { ...g, barTop: 1000 }), `the whole preview ${fmt(g.canvas)}`);
    for (const id of ['livePreviewPrevBtn', 'livePreviewNextBtn', 'livePreviewBeforeBtn', 'livePreviewInfo', 'livePreviewCloseBtn']) {
      assert.ok(await page.isVisible('#' + id), id);
    }
    assert.match(await page.textContent('#livePreviewPos'), /^1 \/ 2$/);
    await page.click('#livePreviewNextBtn');
    await page.waitForFunction(() => document.getElementById('livePreviewPos').textContent === '2 / 2');
    await page.screenshot({ path: path.join(SHOTS, 'preview-800x1000-open.png') });
    await page.click('#livePreviewCloseBtn');
    assert.deepEqual((await geometry(page)).canvas, small, 'back in the corner');
    await page.keyboard.press('Enter'); // the focused corner picture opens it again
    await page.waitForFunction(() => document.getElementById('livePreview').classList.contains('open'));
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('livePreview').classList.contains('open'));
    assert.equal(await page.isVisible('#livePreviewNextBtn'), false);
  } finally {
    await context.close();
  }
});

test('toasts stand 10 px above the action bar, however high it grows, and low in the window without it', async () => {
  for (const width of [1280, 340]) {
    const { context, page } = await openApp(app.browser, { locale: 'en-US', viewport: { width, height: 800 } });
    try {
      const place = (grow = 0) =>
        page.evaluate(async (grow) => {
          // A taller bar, as when its line wraps.
          if (grow) document.getElementById('actionBar').style.paddingBottom = grow + 'px';
          toast('A message for the seller');
          // The bar's height reaches the style sheet after a frame (a ResizeObserver tells it).
          await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
          const bar = document.getElementById('actionBar');
          const shown = !bar.hidden && getComputedStyle(bar).display !== 'none';
          const b = bar.getBoundingClientRect();
          return { bar: shown ? { top: b.top, height: b.height } : null, toastBottom: document.getElementById('toasts').getBoundingClientRect().bottom };
        }, grow);
      const before = await place();
      assert.equal(before.bar, null, 'no bar without photos');
      assert.equal(Math.round(800 - before.toastBottom), 34, `${width}: the toasts' place without the bar`);
      await importFiles(page, photos);
      const g = await place();
      assert.ok(g.bar, 'the bar shows with photos');
      assert.ok(Math.abs(g.bar.top - g.toastBottom - 10) <= 1, `${width}: toasts end at ${g.toastBottom}, the bar (${g.bar.height} px high) starts at ${g.bar.top}`);
      const tall = await place(60);
      assert.ok(tall.bar.height >= g.bar.height + 40, `the bar grew: ${JSON.stringify([g, tall])}`);
      assert.ok(Math.abs(tall.bar.top - tall.toastBottom - 10) <= 1, `${width}: toasts end at ${tall.toastBottom} above a bar ${tall.bar.height} px high from ${tall.bar.top}`);
    } finally {
      await context.close();
    }
  }
});

// ---- several platforms ----------------------------------------------------------------------

test('several platforms: the preview steps through the ticked ones, the Xiaohongshu 3:4 crop included', async () => {
  const { context, page } = await openApp(app.browser, { locale: 'en-US', livePreview: true });
  try {
    await importFiles(page, [photos[0]]);
    const shown = async () => {
      await livePreviewIdle(page);
      return page.evaluate(() => [document.getElementById('livePreviewCanvas').width, document.getElementById('livePreviewCanvas').height]);
    };
    assert.equal(await page.isVisible('#livePreviewPlatform'), false, 'one preset: nothing to choose');
    await setControls(page, { multiPlatform: true, platTaobao: false, platPdd: true, platXhs: true, platCustom: true });
    await setControls(page, { customW: '600', customH: '400' });
    assert.deepEqual(await page.$$eval('#livePreviewPlatform option', (os) => os.map((o) => o.textContent)), [
      'Pinduoduo main 750×750',
      'Xiaohongshu 1080×1440',
      'Custom width × height',
    ]);
    assert.deepEqual(await shown(), [750, 750]);
    await page.selectOption('#livePreviewPlatform', 'xhs');
    assert.deepEqual(await shown(), [1080, 1440]);
    assert.match(await page.textContent('#livePreviewInfo'), /1080×1440/);
    await page.selectOption('#livePreviewPlatform', 'custom');
    assert.deepEqual(await shown(), [600, 400]);
    // The menu follows the page's language.
    await page.selectOption('#langSel', 'zh');
    assert.equal(await page.$eval('#livePreviewPlatform', (s) => s.selectedOptions[0].textContent), '自定义宽高');
    // Unticking the one shown falls back to the first ticked; one left, no menu.
    await setControls(page, { platCustom: false });
    assert.deepEqual(await shown(), [750, 750]);
    await setControls(page, { platXhs: false });
    assert.equal(await page.isVisible('#livePreviewPlatform'), false);
    await setControls(page, { multiPlatform: false, preset: 'jd' });
    assert.deepEqual(await shown(), [800, 800]);
  } finally {
    await context.close();
  }
});

function zipListing(file) {
  const dest = fs.mkdtempSync(path.join(work, 'x-'));
  execFileSync('bsdtar', ['-xf', file, '-C', dest]);
  const names = execFileSync('bsdtar', ['-tf', file]).toString().trim().split('\n');
  return names.map((n) => [n, Number(execFileSync('vipsheader', ['-f', 'width', path.join(dest, n)]).toString().trim())]);
}

test('a folder tree: numbering starts again in each folder, {folder} names it, and the ZIP opens as the seller expects', async () => {
  const root = path.join(work, '连衣裙');
  for (const [rel, k] of [
    ['红色/front.jpg', 0],
    ['红色/side.jpg', 1],
    ['蓝色/front.jpg', 0],
  ]) {
    fs.mkdirSync(path.dirname(path.join(root, rel)), { recursive: true });
    fs.copyFileSync(photos[k], path.join(root, rel));
  }
  const { context, page } = await openApp(app.browser, { locale: 'en-US' });
  try {
    await page.setInputFiles('#folderInput', root);
    await waitImported(page, 3);
    await setControls(page, { preset: 'taobao', format: 'jpg', pattern: '{sku}_{n}', sku: 'ABC123' });
    assert.equal(await page.innerText('#renamePreview'), '连衣裙/红色/ABC123_01.jpg\n连衣裙/红色/ABC123_02.jpg\n连衣裙/蓝色/ABC123_01.jpg');
    await processAndWait(page);
    const zip = async () => zipListing((await captureDownload(page, () => page.click('#zipBtn'))).file);
    assert.deepEqual(await zip(), [
      ['连衣裙/红色/ABC123_01.jpg', 800],
      ['连衣裙/红色/ABC123_02.jpg', 800],
      ['连衣裙/蓝色/ABC123_01.jpg', 800],
    ]);
    // Without the folders the two ABC123_01 meet in one directory: the second is made unique.
    await page.uncheck('#zipFolders');
    assert.deepEqual((await zip()).map(([n]) => n), ['ABC123_01.jpg', 'ABC123_02.jpg', 'ABC123_01-2.jpg']);

    await setControls(page, { pattern: '{sku}_{folder}_{n}' });
    await processAndWait(page);
    await page.uncheck('#zipFolders');
    assert.deepEqual((await zip()).map(([n]) => n), ['ABC123_红色_01.jpg', 'ABC123_红色_02.jpg', 'ABC123_蓝色_01.jpg']);
    // A photo imported on its own has no folder: its separator goes with it.
    await importFiles(page, [photos[1]]);
    assert.match(await page.innerText('#renamePreview'), /\nABC123_01\.jpg$/);
  } finally {
    await context.close();
  }
});

// ---- overlay defaults -----------------------------------------------------------------------

test('defaults keep the logo, the text watermark and a badge apart; old stored positions keep loading', async () => {
  const { context, page } = await openApp(app.browser, { locale: 'en-US' });
  try {
    const dark = writePicture(work, 'dark.png', 1000, 1000, () => [32, 48, 64]);
    const logo = writePicture(work, 'logo.png', 200, 100, () => [255, 0, 0]);
    await importFiles(page, [dark]);
    await page.setInputFiles('#logoInput', logo);
    await waitToast(page, /Logo loaded/);
    await setControls(page, { preset: 'taobao', format: 'png', wmText: 'LORVANTA', wmOpacity: 100, wmColor: '#ffffff', badgeStyle: 'freeship' });
    assert.equal(await page.isVisible('#cornerHint'), false, 'the page does not warn about its own defaults');
    await processAndWait(page);
    const dl = await captureDownload(page, () => page.click('#results .result button.download'));
    const file = path.join(work, dl.name);
    fs.writeFileSync(file, dl.buffer);
    const img = readPixels(file);
    assert.deepEqual([img.w, img.h], [800, 800]);
    // Where each overlay's pixels are: red logo, green ribbon, white text, each in its own corner.
    const count = (x0, y0, x1, y1, is) => {
      let n = 0;
      for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (is(pixelAt(img, x, y))) n++;
      return n;
    };
    const red = ([r, g, b]) => r > 200 && g < 60 && b < 60;
    const green = ([r, g, b]) => g > r + 60 && g > b + 20;
    const white = ([r, g, b]) => r > 200 && g > 200 && b > 200;
    const corners = { tl: [0, 0, 400, 400], tr: [400, 0, 800, 400], bl: [0, 400, 400, 800], br: [400, 400, 800, 800] };
    const where = (is) => Object.entries(corners).filter(([, c]) => count(...c, is) > 200).map(([k]) => k);
    assert.deepEqual(where(red), ['tl'], 'logo top left');
    assert.deepEqual(where(green), ['tr'], 'badge top right');
    assert.deepEqual(where(white).filter((k) => k !== 'tr'), ['br'], 'text bottom right (the ribbon has a white check and text too)');
  } finally {
    await context.close();
  }

  // Stored settings of an earlier version: everything in the bottom right and the badge top left.
  for (const [stored, want] of [
    [{ wmPos: 8, logoPos: 8, badgePos: 'tl', wmText: 'Old shop' }, [8, 8, 'tl']],
    [{ wmText: 'No positions stored' }, [8, 0, 'tr']],
  ]) {
    const ctx = await app.browser.newContext({ locale: 'en-US' });
    try {
      await ctx.addInitScript(([key, text]) => {
        if (!sessionStorage.getItem('seeded')) {
          localStorage.setItem(key, text);
          sessionStorage.setItem('seeded', '1');
        }
      }, [SETTINGS_KEY, JSON.stringify(stored)]);
      const p = await ctx.newPage();
      await p.goto('http://127.0.0.1:17655/');
      await p.waitForFunction(() => document.getElementById('wmPosGrid').children.length === 9);
      const got = await p.evaluate(() => [
        Array.from(document.querySelectorAll('#wmPosGrid button')).findIndex((b) => b.classList.contains('on')),
        Array.from(document.querySelectorAll('#logoPosGrid button')).findIndex((b) => b.classList.contains('on')),
        document.getElementById('badgePos').value,
        document.getElementById('wmText').value,
      ]);
      assert.deepEqual(got, [...want, stored.wmText], JSON.stringify(stored));
    } finally {
      await ctx.close();
    }
  }
});

// ---- hints, step numbers, layout --------------------------------------------------------------

test('the cut-out card says one thing about each mode, true of the models carried, to the user of the program', async () => {
  const { context, page } = await openApp(app.browser, { locale: 'en-US' });
  try {
    await page.waitForFunction(() => aiStandIn.size === 2, null, { timeout: BATCH_MS });
    for (const code of CODES) {
      await page.selectOption('#langSel', code);
      for (const mode of ['ai', 'aihq', 'classic']) {
        await setControls(page, { matteMode: mode });
        const card = await page.evaluate(() => {
          const el = document.querySelector('.card:has(#bgRemove)');
          const hints = Array.from(el.querySelectorAll('p.hint')).filter((p) => p.offsetParent && p.textContent.trim());
          return { text: el.innerText, hints: hints.map((p) => p.textContent), standIn: aiModeIsStandIn(document.getElementById('matteMode').value) };
        });
        const m = await page.evaluate(({ code }) => I18N[code], { code });
        assert.equal(card.hints.length, 1, `${code} ${mode}: one hint, not ${JSON.stringify(card.hints)}`);
        const want = mode === 'classic' ? m.bgRemoveHint : card.standIn ? m.aiStandInHint : mode === 'ai' ? m.bgRemoveHintAI : m.bgRemoveHintAIHQ;
        assert.equal(card.hints[0], want, `${code} ${mode}`);
        assert.doesNotMatch(card.text, /README/i, `${code} ${mode}`);
      }
    }
  } finally {
    await context.close();
  }
});

test('step numbers follow the page order in every language', async () => {
  const { context, page } = await openApp(app.browser, { locale: 'en-US' });
  try {
    for (const code of CODES) {
      await page.selectOption('#langSel', code);
      const steps = await page.$$eval('.wrap h2', (hs) =>
        hs.map((h) => (h.textContent.match(/^\s*(\d)\uFE0F\u20E3/) || [])[1]).filter(Boolean).map(Number),
      );
      assert.deepEqual(steps, steps.map((_, k) => k + 1), `${code}: ${steps}`);
      assert.ok(steps.length >= 8, `${code}: every main-job card numbered: ${steps}`);
    }
  } finally {
    await context.close();
  }
});

// Every text field's placeholder against the room its field gives it: the text measured in the
// field's own font against the content box; a text area's against its height, by showing the
// placeholder as its value for the measurement.
function cutPlaceholders(page) {
  return page.evaluate(() => {
    const ctx = document.createElement('canvas').getContext('2d');
    const cut = [];
    for (const el of document.querySelectorAll('input[placeholder], textarea[placeholder]')) {
      if (!el.placeholder || !el.offsetParent) continue;
      const cs = getComputedStyle(el);
      if (el.tagName === 'TEXTAREA') {
        const v = el.value;
        el.value = el.placeholder;
        if (el.scrollHeight > el.clientHeight || el.scrollWidth > el.clientWidth) cut.push(`${el.id}: "${el.placeholder}" needs more lines`);
        el.value = v;
        continue;
      }
      const room = el.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight);
      ctx.font = cs.font;
      const need = ctx.measureText(el.placeholder).width;
      if (need > room) cut.push(`${el.id}: "${el.placeholder}" ${Math.ceil(need)} > ${Math.floor(room)} px`);
    }
    return cut;
  });
}

// The rename card's two-field rows: every label and field on one line, the fields wide enough to use.
function renameRows(page) {
  return page.$$eval('#prefix, #startNum', (firsts) =>
    firsts.map((f) => {
      const kids = Array.from(f.parentElement.children).map((el) => el.getBoundingClientRect());
      const top = Math.max(...kids.map((b) => b.top));
      const bottom = Math.min(...kids.map((b) => b.bottom));
      const inputs = Array.from(f.parentElement.querySelectorAll('input')).map((el) => Math.round(el.getBoundingClientRect().width));
      return { id: f.id, oneLine: top < bottom, inputs };
    }),
  );
}

test('at 1280 and 800: the rename rows fit on one line, no placeholder is cut, in all ten languages', async () => {
  for (const [w, h] of [
    [1280, 800],
    [800, 1000],
  ]) {
    const { context, page } = await openApp(app.browser, { locale: 'en-US', viewport: { width: w, height: h } });
    try {
      const faults = [];
      for (const code of CODES) {
        await page.selectOption('#langSel', code);
        for (const c of await cutPlaceholders(page)) faults.push(`${w} ${code} ${c}`);
        for (const r of await renameRows(page)) {
          if (!r.oneLine || r.inputs.some((x) => x < 60)) faults.push(`${w} ${code} ${r.id} row: ${JSON.stringify(r)}`);
        }
        if (w === 1280 && (code === 'zh' || code === 'ru')) {
          await page.locator('#pattern').scrollIntoViewIfNeeded();
          await page.screenshot({ path: path.join(SHOTS, `rename-badge-${w}-${code}.png`) });
        }
      }
      assert.deepEqual(faults, []);
    } finally {
      await context.close();
    }
  }
});

test('the QQ contact is a number to copy, not a mail link', async () => {
  const { context, page } = await openApp(app.browser, { locale: 'zh-CN' });
  try {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: 'http://127.0.0.1:17655' });
    const qq = await page.evaluate(() => {
      const li = Array.from(document.querySelectorAll('.devList li')).find((el) => el.querySelector('.devKey').textContent === 'QQ');
      return { links: li.querySelectorAll('a').length, number: li.querySelector('.devVal').textContent };
    });
    assert.deepEqual(qq, { links: 0, number: '2851765500' });
    assert.equal(await page.$$eval('a[href^="mailto:"]', (as) => as.filter((a) => /2851765500|qq/i.test(a.href + a.textContent)).length), 0);
    await page.locator('#qqCopyBtn').scrollIntoViewIfNeeded();
    await page.click('#qqCopyBtn');
    assert.equal(await waitToast(page, /QQ/), 'QQ 号已复制');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '2851765500');
    await page.screenshot({ path: path.join(SHOTS, 'contact.png') });
  } finally {
    await context.close();
  }
});
