// Settings that used to change things out of sight, against the real launcher and Chromium: the
// colour preset's extra filter, "Apply ID size" with its Undo, the footer reset, custom sizes that
// show what is used and refuse what cannot be, enlarged results, the cut-out hint, the text
// watermark's outline, and the language switch redrawing every status line.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { suiteApp, openApp, tmpDir, recordToastsAndUrls, importFiles, setControls, captureDownload, advanceClock, runAndWait, BATCH_MS } from './harness.mjs';
import { writePicture } from './lib/library-files.mjs';
import { processAndWait } from './lib/mainjob-app.mjs';

const app = suiteApp();
let dir;
const SHOTS = process.env.LORVANTA_SHOTS || tmpDir('lorvanta-visible-shots-');

before(async () => {
  dir = tmpDir('lorvanta-visible-');
});

async function openEn(opts = {}) {
  const { context, page } = await openApp(app.browser, { locale: 'en-US', ...opts });
  await recordToastsAndUrls(page);
  return { context, page };
}

const flat = (name, w, h, rgb) => writePicture(dir, name, w, h, () => rgb);

// Pixels of a downloaded file, decoded by the page: [[r, g, b, a], ...] at the points.
async function filePixels(page, buffer, points) {
  return page.evaluate(
    async ({ b64, points }) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const bmp = await createImageBitmap(new Blob([bytes]));
      const c = new OffscreenCanvas(bmp.width, bmp.height);
      const ctx = c.getContext('2d');
      ctx.drawImage(bmp, 0, 0);
      const all = ctx.getImageData(0, 0, bmp.width, bmp.height).data;
      const at = ([x, y]) => Array.from(all.slice((y * bmp.width + x) * 4, (y * bmp.width + x) * 4 + 4));
      let darkest = 765;
      for (let i = 0; i < all.length; i += 4) darkest = Math.min(darkest, all[i] + all[i + 1] + all[i + 2]);
      return { w: bmp.width, h: bmp.height, points: points.map(at), darkest };
    },
    { b64: buffer.toString('base64'), points },
  );
}

test('colour preset: shown on its button, its extra filter as a chip whose × clears it', async () => {
  const { context, page } = await openEn();
  await importFiles(page, [flat('grey.png', 200, 200, [128, 128, 128])]);
  await page.click('#colorPresetBtns button[data-preset="warm"]');
  assert.deepEqual(await page.$$eval('#colorPresetBtns button.active', (b) => b.map((x) => x.dataset.preset)), ['warm']);
  // Sliders back to 0: the sepia cast stays, and now it shows.
  await setControls(page, { brightness: 0, contrast: 0, saturation: 0 });
  assert.equal(await page.isVisible('#cpChip'), true, 'the extra filter is shown while it acts');
  await page.screenshot({ path: path.join(SHOTS, 'colour-chip.png'), clip: await page.$eval('#colorPresetBtns', (e) => { const r = e.parentElement.getBoundingClientRect(); return { x: r.x, y: r.y, width: r.width, height: r.height + 30 }; }) });
  await page.click('#cpChipClear');
  assert.equal(await page.isVisible('#cpChip'), false);
  assert.deepEqual(await page.$$eval('#colorPresetBtns button.active', (b) => b.length), 0);
  await setControls(page, { format: 'png', preset: 'original' });
  await processAndWait(page);
  const dl = await captureDownload(page, () => page.locator('#results .result').nth(0).locator('button.download').click());
  const px = await filePixels(page, dl.buffer, [[100, 100]]);
  assert.deepEqual(px.points[0].slice(0, 3), [128, 128, 128], 'a neutral grey stays grey, not cream');
  await page.reload();
  assert.equal(await page.isVisible('#cpChip'), false, 'cleared stays cleared after a reload');
  await context.close();
});

test('"Apply ID size" says what it changed and Undo restores the earlier values, also after a reload', async () => {
  // The toast with Undo stays until its button is clicked, however slow the machine (clock).
  const { context, page } = await openEn({ clock: true });
  await setControls(page, { preset: 'jd', fit: 'cover', bgRemove: false, matteType: 'white' });
  await page.click('#idApplyBtn');
  const line = page.locator('#toast');
  assert.equal(await line.textContent(), 'ID size set: 295×413, fit “Fit whole image”, cutout on Undo');
  await page.screenshot({ path: path.join(SHOTS, 'id-undo-toast.png') });
  assert.deepEqual(await page.evaluate(() => [$('preset').value, $('customW').value, $('customH').value, $('bgRemove').checked]), ['custom', '295', '413', true]);
  await line.locator('button.toastAction').click();
  const back = () =>
    page.evaluate(() => [$('preset').value, document.querySelector('input[name="fit"]:checked').value, $('bgRemove').checked, $('matteType').value]);
  assert.deepEqual(await back(), ['jd', 'cover', false, 'white']);
  await page.reload();
  assert.deepEqual(await back(), ['jd', 'cover', false, 'white'], 'the undone values are the stored ones');
  await context.close();
});

test('"Reset all settings": a second click within 3 s puts every setting back; one click alone does nothing', async () => {
  const { context, page } = await openEn({ clock: true });
  const defaults = await page.evaluate(() => JSON.stringify(getSettings()));
  await setControls(page, { quality: 40, pattern: '{name}', sku: 'X1', preset: 'custom', customW: 300, wmText: 'mine', fit: 'stretch' });
  await page.click('#colorPresetBtns button[data-preset="warm"]');
  const changed = await page.evaluate(() => JSON.stringify(getSettings()));
  assert.notEqual(changed, defaults);
  await page.click('#resetAllBtn');
  await advanceClock(page, 3300);
  await page.click('#resetAllBtn');
  assert.equal(await page.evaluate(() => JSON.stringify(getSettings())), changed, 'two clicks 3.3 s apart only arm it twice');
  await page.click('#resetAllBtn');
  assert.equal(await page.evaluate(() => JSON.stringify(getSettings())), defaults);
  await page.reload();
  assert.equal(await page.evaluate(() => JSON.stringify(getSettings())), defaults, 'and the defaults are what is stored');
  await context.close();
});

test('custom sizes show the value used on blur, and too large, 0, empty and negative hold Start back', async () => {
  const { context, page } = await openEn();
  await importFiles(page, [flat('a.png', 100, 80, [200, 30, 30])]);
  await setControls(page, { preset: 'custom', customW: '20000', customH: '300' });
  await page.locator('#customW').blur();
  assert.equal(await page.inputValue('#customW'), '20000', 'a size beyond the maximum stays as typed, refused');
  for (const [w, h] of [['20000', '300'], ['0', '300'], ['', '300'], ['300', '-50']]) {
    await setControls(page, { customW: w, customH: h });
    assert.equal(await page.isDisabled('#processBtn'), true, `${w} × ${h}: Start waits for a size it can use`);
    assert.equal(await page.textContent('#customSizeError'), 'Custom width and height must be numbers from 1 to 10000');
    assert.equal(await page.evaluate(() => results.length), 0, 'the batch does not run');
  }
  await context.close();
});

// Typed as a seller types: 99999 is refused where it is typed (not made 10000 in silence), and
// a decimal is rounded to whole pixels with a note saying so; the file has the rounded size.
test('a custom size typed too large is refused with its reason; a decimal is rounded and the note says so', async () => {
  const { context, page } = await openEn();
  await importFiles(page, [flat('a.png', 100, 80, [200, 30, 30])]);
  await page.selectOption('#preset', 'custom');
  const typeInto = async (id, text) => {
    await page.fill('#' + id, '');
    await page.locator('#' + id).pressSequentially(text);
    await page.keyboard.press('Tab');
  };
  const state = () =>
    page.evaluate(() => ({
      w: document.getElementById('customW').value,
      h: document.getElementById('customH').value,
      invalid: ['customW', 'customH'].filter((id) => document.getElementById(id).getAttribute('aria-invalid') === 'true'),
      reason: document.getElementById('customSizeError').hidden ? '' : document.getElementById('customSizeError').textContent,
      note: document.getElementById('customSizeNote').hidden ? '' : document.getElementById('customSizeNote').textContent,
      start: !document.getElementById('processBtn').disabled,
      barStart: !document.getElementById('barProcessBtn').disabled,
    }));
  const REASON = 'Custom width and height must be numbers from 1 to 10000';

  await typeInto('customW', '99999');
  await typeInto('customH', '600');
  assert.deepEqual(await state(), { w: '99999', h: '600', invalid: ['customW'], reason: REASON, note: '', start: false, barStart: false });
  assert.equal(await page.isVisible('#customSizeError'), true);
  await page.click('#barProcessBtn', { force: true });
  assert.equal(await page.evaluate(() => results.length), 0, 'the batch does not run');

  await typeInto('customW', '640.6');
  assert.deepEqual(await state(), { w: '641', h: '600', invalid: [], reason: '', note: '640.6 was rounded to 641', start: true, barStart: true });
  assert.equal(await page.isVisible('#customSizeNote'), true);
  await page.screenshot({ path: path.join(SHOTS, 'custom-size-rounded.png'), clip: await page.locator('#customSizeRow').boundingBox() });
  await runAndWait(page);
  const dl = await captureDownload(page, () => page.locator('#results .result').first().locator('button.download').click());
  const size = await page.evaluate(async (b64) => {
    const bmp = await createImageBitmap(new Blob([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))]));
    return [bmp.width, bmp.height];
  }, dl.buffer.toString('base64'));
  assert.deepEqual(size, [641, 600], 'the file has the size the field shows');

  // The note follows the language, and goes once the field is typed again.
  await page.selectOption('#langSel', 'zh');
  assert.equal(await page.textContent('#customSizeNote'), '已把 640.6 取整为 641');
  await typeInto('customW', '700');
  assert.equal((await state()).note, '');
  await context.close();
});

test('an enlarged result says so in its row, and the summary counts it', async () => {
  const { context, page } = await openEn();
  await importFiles(page, [flat('small.png', 500, 400, [30, 120, 200]), flat('big.png', 1000, 1000, [30, 120, 200])]);
  await setControls(page, { preset: 'taobao' });
  await processAndWait(page);
  const rows = await page.$$eval('#results .result', (els) => els.map((e) => e.textContent));
  assert.match(rows[0], /enlarged ×2\.0/);
  assert.doesNotMatch(rows[1], /enlarged/);
  assert.equal(await page.textContent('#resultInfo'), 'Done: 2 succeeded, 0 failed');
  assert.equal(await page.textContent('#enlargedInfo'), '1 enlarged', 'the summary counts it');
  await context.close();
});

// One hint under the card: the mode's own, or for an AI mode whose model is the build's basic
// stand-in, what that model can do instead of what the published network would.
test('the cut-out hint describes the selected mode and the model it runs', async () => {
  const { context, page } = await openEn();
  await page.waitForFunction(() => aiStandIn.size === 2, null, { timeout: BATCH_MS });
  const hint = () => page.textContent('#bgRemoveHint');
  const wantOf = (code) =>
    page.evaluate((c) => {
      const own = { ai: I18N[c].bgRemoveHintAI, aihq: I18N[c].bgRemoveHintAIHQ, classic: I18N[c].bgRemoveHint };
      return Object.fromEntries(Object.entries(own).map(([m, text]) => [m, m !== 'classic' && aiModeIsStandIn(m) ? I18N[c].aiStandInHint : text]));
    }, code);
  const want = await wantOf('en');
  for (const mode of ['ai', 'aihq', 'classic', 'ai']) {
    await setControls(page, { matteMode: mode });
    assert.equal(await hint(), want[mode], mode);
    assert.doesNotMatch(await page.textContent('.card:has(#bgRemove)'), /README/);
  }
  await page.selectOption('#langSel', 'ja');
  assert.equal(await hint(), (await wantOf('ja')).ai);
  await context.close();
});

test('the text watermark has an outline, so white text shows on a white product', async () => {
  const { context, page } = await openEn();
  await importFiles(page, [flat('white.png', 800, 800, [255, 255, 255])]);
  await setControls(page, { preset: 'original', format: 'png', wmText: 'SALE', wmOpacity: 100 });
  await processAndWait(page);
  const dl = await captureDownload(page, () => page.locator('#results .result').nth(0).locator('button.download').click());
  const px = await filePixels(page, dl.buffer, []);
  assert.ok(px.darkest < 600, `some outline pixel is clearly darker than white (darkest sum ${px.darkest})`);
  await context.close();
});

test('switching the language redraws the progress line, summary, rows, duplicate groups, rename preview and AI status', async () => {
  const { context, page } = await openApp(app.browser, { locale: 'ja-JP' });
  await importFiles(page, [flat('a.png', 120, 120, [10, 200, 10]), flat('a2.png', 120, 120, [10, 200, 10])]);
  assert.equal((await runAndWait(page)).length, 2);
  await page.click('#dupBtn');
  await page.waitForFunction(() => document.getElementById('dupInfo').textContent !== '');
  await page.selectOption('#langSel', 'ru');
  const ru = await page.evaluate(() => ({
    progress: document.getElementById('progressText').textContent,
    info: document.getElementById('resultInfo').textContent,
    rows: document.getElementById('results').textContent,
    dup: document.getElementById('dupInfo').textContent,
    preview: document.getElementById('renamePreview').textContent,
  }));
  const jaChars = /[\u3040-\u30ff\u4e00-\u9fff]/;
  for (const [k, v] of Object.entries(ru)) assert.doesNotMatch(v, jaChars, `${k}: ${v}`);
  assert.match(ru.progress, /Готово/);
  assert.match(ru.dup, /Найдена 1 группа/);
  await page.screenshot({ path: path.join(SHOTS, 'lang-switch-ru.png'), fullPage: true });
  await context.close();
});

test('the ID-photo rows line up in Russian and French at 1280 and 800 px', async () => {
  for (const locale of ['ru-RU', 'fr-FR']) {
    for (const width of [1280, 800]) {
      const { context, page } = await openApp(app.browser, { locale, viewport: { width, height: 900 } });
      const box = await page.evaluate(() => {
        const r = (el) => el.getBoundingClientRect();
        const lbl = r(document.getElementById('idSize').closest('.row').querySelector('.lbl'));
        const card = r(document.getElementById('idSize').closest('.card'));
        const ctl = ['idSize', 'idBg', 'idApplyBtn', 'idSheetBtn'].map((id) => [id, r(document.getElementById(id))]);
        return { lblRight: lbl.right, cardRight: card.right, ctl: ctl.map(([id, b]) => ({ id, left: b.left, right: b.right })) };
      });
      const [size, , apply] = box.ctl;
      assert.equal(apply.left, size.left, `${locale} ${width}: the buttons start where the selects start`);
      for (const c of box.ctl) {
        assert.ok(c.left >= box.lblRight, `${locale} ${width}: ${c.id} stays right of the label (${c.left} < ${box.lblRight})`);
        assert.ok(c.right <= box.cardRight, `${locale} ${width}: ${c.id} stays inside the card`);
      }
      const clip = await page.evaluate(() => {
        const b = document.getElementById('idSize').closest('.row').getBoundingClientRect();
        return { x: b.left - 10, y: b.top + scrollY - 10, width: b.width + 20, height: 110 };
      });
      await page.screenshot({ path: path.join(SHOTS, `id-row-${locale}-${width}.png`), clip, fullPage: true });
      await context.close();
    }
  }
});

test('a card cut short shows the whole file name on hover', async () => {
  const { context, page } = await openEn();
  const name = 'a-very-long-product-photo-name-from-the-supplier-catalogue-2024.png';
  await importFiles(page, [flat(name, 60, 40, [90, 90, 200])]);
  const b = await page.$eval('#thumbs .thumb .meta b', (el) => ({ title: el.title, cut: el.scrollWidth > el.clientWidth }));
  assert.deepEqual(b, { title: name, cut: true });
  await context.close();
});

test('a hint under the badge card while the text watermark, the logo or the badge share a corner', async () => {
  const { context, page } = await openEn();
  const hint = () => page.isVisible('#cornerHint');
  await setControls(page, { wmText: 'SALE', badgeStyle: 'freeship', badgePos: 'br' });
  assert.equal(await hint(), true, 'text at the bottom right (its default) and the badge there too');
  assert.equal(await page.textContent('#cornerHint'), 'The text watermark, the logo and the badge share a corner and will overlap');
  await setControls(page, { badgePos: 'tl' });
  assert.equal(await hint(), false);
  await page.click('#wmPosGrid button:nth-child(1)');
  assert.equal(await hint(), true, 'the text moved to the badge corner');
  await setControls(page, { badgeStyle: 'none' });
  assert.equal(await hint(), false);
  await context.close();
});

test('the ID background selector drives the cut-out preview', async () => {
  const { context, page } = await openEn();
  const photo = writePicture(dir, 'person.png', 300, 300, (x, y) => ((x - 150) ** 2 + (y - 150) ** 2 < 60 ** 2 ? [200, 40, 40] : [255, 255, 255]));
  await importFiles(page, [photo]);
  await setControls(page, { matteMode: 'classic' });
  await page.click('#idApplyBtn');
  // (180, 8): backdrop above the head, inside the ID frame the preview draws with its effects.
  const corner = () =>
    page.evaluate(() => Array.from(document.getElementById('mattePreviewCanvas').getContext('2d').getImageData(180, 8, 1, 1).data));
  await page.waitForFunction(() => {
    const d = document.getElementById('mattePreviewCanvas').getContext('2d').getImageData(180, 8, 1, 1).data;
    return d[3] === 255 && d[0] > 200 && d[2] > 200;
  });
  await setControls(page, { idBg: 'blue' });
  assert.equal(await page.inputValue('#matteType'), 'blue');
  await page.waitForFunction(() => {
    const d = document.getElementById('mattePreviewCanvas').getContext('2d').getImageData(180, 8, 1, 1).data;
    return d[2] > d[0] + 60;
  });
  const px = await corner();
  assert.ok(px[2] > px[0] + 60, `the preview backdrop is blue: ${px}`);
  // A product batch cut out onto white at a platform size is not an ID photo: the selector
  // leaves its backdrop alone.
  await setControls(page, { preset: 'taobao', matteType: 'white', idBg: 'red' });
  assert.equal(await page.inputValue('#matteType'), 'white');
  await context.close();
});
