// The page shell against the real launcher and Chromium: start language, relabelling, settings
// that survive a reload and their repairs, toasts, the document-wide drop target, the file
// pickers, the WebP probe and quitting.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { suiteApp, openApp, waitToast, tmpDir, advanceClock, GEN, URL_BASE, SETTINGS_KEY } from './harness.mjs';
import { storedSettings, setStoredAndReload, spyOn, spyCalls, PNG_1X1 } from './lib/shell.mjs';

let launcher;
let browser;

const app = suiteApp();

before(async () => {
  ({ launcher, browser } = await app.ready);
});

// Every marked text and placeholder of the page against the message table of `code`.
async function mislabelled(page, code) {
  return page.evaluate((c) => {
    const want = (k) => (I18N[c] && I18N[c][k]) || I18N.zh[k] || k;
    // A text with values (a platform's size) fills its placeholders from data-i18n-vars.
    const filled = (text, vars) => text.replace(/\{(\w+)\}/g, (m, name) => (vars && name in vars ? vars[name] : m));
    const bad = [];
    for (const el of document.querySelectorAll('[data-i18n]')) {
      const vars = el.dataset.i18nVars ? JSON.parse(el.dataset.i18nVars) : null;
      if (el.textContent !== filled(want(el.dataset.i18n), vars)) bad.push(el.dataset.i18n + ': ' + el.textContent);
    }
    for (const el of document.querySelectorAll('[data-i18n-ph]')) {
      if (el.placeholder !== want(el.dataset.i18nPh)) bad.push(el.dataset.i18nPh + ' (placeholder): ' + el.placeholder);
    }
    return bad;
  }, code);
}

test('first start follows the browser language', async () => {
  const cases = [
    ['zh-CN', 'zh', 'zh-CN', '1️⃣ 导入图片', '把图片拖到这里，或点击选择'],
    ['en-US', 'en', 'en', '1️⃣ Import images', 'Drop images here, or click to choose'],
    ['zh-HK', 'zhTW', 'zh-TW', null, null],
    ['ja-JP', 'ja', 'ja', null, null],
    ['de-DE', 'zh', 'zh-CN', '1️⃣ 导入图片', null],
  ];
  for (const [locale, code, htmlLang, step1, dropBig] of cases) {
    const { context, page } = await openApp(browser, { locale });
    const got = await page.evaluate(() => ({
      lang,
      htmlLang: document.documentElement.lang,
      sel: document.getElementById('langSel').value,
      title: document.title,
      icon: document.querySelector('link[rel="icon"]').href.slice(0, 19),
      h1: document.querySelector('h1').textContent,
      step1: document.querySelector('[data-i18n="step1"]').textContent,
      dropBig: document.querySelector('[data-i18n="dropBig"]').textContent,
    }));
    assert.equal(got.lang, code, locale);
    assert.equal(got.htmlLang, htmlLang, locale);
    assert.equal(got.sel, code, locale);
    assert.equal(got.title, 'Lorvanta');
    assert.equal(got.icon, 'data:image/svg+xml,');
    assert.equal(got.h1, '🖼️ Lorvanta');
    if (step1) assert.equal(got.step1, step1, locale);
    if (dropBig) assert.equal(got.dropBig, dropBig, locale);
    assert.deepEqual(await mislabelled(page, code), [], locale);
    await context.close();
  }
});

test('every language can be chosen; it relabels the page, is remembered, and leaves an earlier toast alone', async () => {
  // The toast's time stands still (clock), so only a switch could take it away.
  const { context, page } = await openApp(browser, { locale: 'zh-CN', clock: true });
  const options = await page.$$eval('#langSel option', (os) => os.map((o) => [o.value, o.textContent]));
  assert.deepEqual(options, [
    ['zh', '简体中文'],
    ['zhTW', '繁體中文'],
    ['en', 'English'],
    ['vi', 'Tiếng Việt'],
    ['ms', 'Bahasa Melayu'],
    ['id', 'Bahasa Indonesia'],
    ['fr', 'Français'],
    ['ja', '日本語'],
    ['ru', 'Русский'],
    ['es', 'Español'],
  ]);
  await page.evaluate(() => toast(t('cleared')));
  assert.equal(await waitToast(page), '已清空');
  // Every text the toast holds while the language changes: the switches may take longer than the
  // toast stays up on a loaded machine, so what is checked is that none of them rewrote it.
  await page.evaluate(() => {
    window.__toastTexts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.__toastTexts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
  const htmlLangs = { zh: 'zh-CN', zhTW: 'zh-TW' };
  for (const [code] of [...options.slice(1), options[0]]) {
    await page.selectOption('#langSel', code);
    assert.deepEqual(await mislabelled(page, code), [], code);
    assert.equal(await page.evaluate(() => document.documentElement.lang), htmlLangs[code] || code);
    assert.equal(await page.evaluate(() => localStorage.getItem('tessiro_lang')), code);
  }
  assert.ok((await page.evaluate(() => window.__toastTexts)).every((text) => text === '已清空' || text === ''), 'the earlier toast kept its text');

  // Thumbnails are drawn again in the new language; a running batch keeps its busy label.
  const dir = tmpDir('shell-lang-');
  fs.writeFileSync(path.join(dir, 'a.png'), Buffer.from(PNG_1X1, 'base64'));
  await page.setInputFiles('#fileInput', path.join(dir, 'a.png'));
  await page.waitForSelector('.thumb .del');
  await page.selectOption('#langSel', 'en');
  assert.equal(await page.getAttribute('.thumb .del', 'title'), 'Remove this image');
  await page.evaluate(() => {
    window.__release = holdBatch();
    document.getElementById('processBtn').textContent = t('processingBtn');
  });
  await page.selectOption('#langSel', 'zh');
  assert.equal(await page.textContent('#processBtn'), 'Processing…');
  assert.equal(await page.textContent('[data-i18n="step1"]'), '1️⃣ 导入图片');
  await page.evaluate(() => window.__release());
  await page.selectOption('#langSel', 'ja');
  assert.equal(await page.textContent('#processBtn'), await page.evaluate(() => I18N.ja.process));

  // The choice wins over the browser language at the next start.
  await page.selectOption('#langSel', 'ru');
  await page.reload();
  assert.equal(await page.evaluate(() => lang), 'ru');
  assert.deepEqual(await mislabelled(page, 'ru'), []);
  assert.equal(await page.evaluate(() => document.title), 'Lorvanta');
  await context.close();
});

test('settings made with the controls survive a reload, stored in the documented shape', async () => {
  const { context, page } = await openApp(browser);
  // Like a user: keys on sliders, clicks on checkboxes and radio labels, typing, choosing options.
  await page.focus('#quality');
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowLeft');
  await page.focus('#brightness');
  await page.keyboard.press('End');
  await page.click('label:has(#flip)');
  await page.click('label:has(input[name="fit"][value="contain"])');
  await page.click('label:has(input[name="bg"][value="gradient"])');
  await page.click('label:has(input[name="matteBatch"][value="rotate"])');
  await page.selectOption('#preset', 'custom');
  await page.fill('#customW', '1200');
  await page.selectOption('#format', 'png');
  await page.selectOption('#tplStyle', 'dark');
  await page.fill('#wmText', '  Lorvanta Shop  ');
  await page.fill('#tplPoints', 'one\ntwo');
  await page.fill('#pattern', '');
  await page.click('label:has(#bgRemove)');

  const stored = await storedSettings(page);
  const ids = await page.evaluate(() => SETTING_IDS);
  assert.deepEqual(Object.keys(stored).sort(), ['wmPos', 'logoPos', ...ids, 'fit', 'bg', 'matteBatch', 'colorExtraFilter'].sort());
  assert.equal(stored.quality, '85');
  assert.equal(stored.brightness, '100');
  assert.equal(stored.flip, true);
  assert.equal(stored.wmTile, false);
  assert.equal(stored.fit, 'contain');
  assert.equal(stored.matteBatch, 'rotate');

  await page.reload();
  const got = await page.evaluate(() => ({
    s: getSettings(),
    qualityVal: document.getElementById('qualityVal').textContent,
    brightnessVal: document.getElementById('brightnessVal').textContent,
    customRow: getComputedStyle(document.getElementById('customSizeRow')).display,
  }));
  assert.equal(got.s.quality, 0.85);
  assert.equal(got.qualityVal, '85');
  assert.equal(got.s.brightness, 100);
  assert.equal(got.brightnessVal, '100');
  assert.equal(got.s.flip, true);
  assert.equal(got.s.fit, 'contain');
  assert.equal(got.s.bg, 'gradient');
  assert.equal(got.s.matteBatch, 'rotate');
  assert.equal(got.s.preset, 'custom');
  assert.equal(got.customRow, 'flex');
  assert.equal(got.s.customW, 1200);
  assert.equal(got.s.format, 'png');
  assert.equal(got.s.tplStyle, 'dark');
  assert.equal(got.s.wmText, 'Lorvanta Shop');
  assert.equal(got.s.tplPoints, 'one\ntwo');
  assert.equal(got.s.pattern, '{name}');
  assert.equal(got.s.bgRemove, true);
  assert.equal(await page.inputValue('#wmText'), '  Lorvanta Shop  ');

  // Positions come back from the stored record as well.
  await setStoredAndReload(page, JSON.stringify({ ...stored, wmPos: 2, logoPos: 6 }));
  assert.deepEqual(await page.evaluate(() => [wmPos, logoPos]), [2, 6]);
  await context.close();
});

// The state of every persisted control, the three radio groups, the two positions and the extra
// filter, as the page shows them.
function persistedState(page) {
  return page.evaluate(() => {
    const state = {};
    for (const id of SETTING_IDS) {
      const el = document.getElementById(id);
      state[id] = el.type === 'checkbox' ? el.checked : el.value;
    }
    for (const g of ['fit', 'bg', 'matteBatch']) state[g] = document.querySelector(`input[name="${g}"]:checked`)?.value ?? null;
    return { ...state, wmPos, logoPos, colorExtraFilter };
  });
}

test('every persisted control, radio group and position set away from its default comes back after a reload', async () => {
  const { context, page } = await openApp(browser);
  const defaults = await persistedState(page);
  // A colour preset first, for its extra filter; the sliders it sets are moved again below.
  await page.click('[data-preset="warm"]');
  const chosen = await page.evaluate(() => {
    const out = {};
    const fire = (el) => {
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
    };
    for (const id of SETTING_IDS) {
      const el = document.getElementById(id);
      if (el.type === 'checkbox') el.checked = !el.checked;
      else if (el.tagName === 'SELECT') el.value = [...el.options].filter((o) => !o.disabled && o.value !== el.value).at(-1).value;
      else if (el.type === 'range' || el.type === 'number') {
        const step = Number(el.step) || 1;
        const up = Number(el.value) + step;
        el.value = String(el.max === '' || up <= Number(el.max) ? up : Number(el.value) - step);
      } else if (el.type === 'color') el.value = el.value === '#123456' ? '#654321' : '#123456';
      else el.value = el.tagName === 'TEXTAREA' ? `${id} one\n${id} two` : `${id} kept`;
      fire(el);
      out[id] = el.type === 'checkbox' ? el.checked : el.value;
    }
    for (const g of ['fit', 'bg', 'matteBatch']) {
      const el = [...document.querySelectorAll(`input[name="${g}"]`)].filter((r) => !r.checked).at(-1);
      el.checked = true;
      fire(el);
      out[g] = el.value;
    }
    return out;
  });
  // The position grids are clicked, as a user sets them.
  await page.click('#wmPosGrid > :first-child');
  await page.click('#logoPosGrid > :nth-child(5)');
  const set = await persistedState(page);
  assert.deepEqual(set, { ...chosen, wmPos: 0, logoPos: 4, colorExtraFilter: 'sepia(35%)' }, 'the page took every value');
  for (const [k, v] of Object.entries(set)) assert.notDeepEqual(v, defaults[k], `${k} was moved away from its default`);

  await page.reload();
  assert.deepEqual(await persistedState(page), set);
  await context.close();
});

const RECORD_FIELDS = [
  'preset', 'platforms', 'customW', 'customH', 'fit', 'bg', 'bgColor', 'format', 'quality', 'targetKB', 'brightness',
  'contrast', 'saturation', 'rotate', 'flip', 'wmText', 'wmTile', 'wmSize', 'wmOpacity', 'wmColor',
  'logoScale', 'logoOpacity', 'pattern', 'sku', 'prefix', 'suffix', 'start', 'digits', 'bgColor2',
  'colorExtraFilter', 'tplStyle', 'tplTag', 'tplTitle', 'tplPoints', 'tplPrice', 'tplOrigPrice',
  'bgRemove', 'bgBlur', 'matteMode', 'matteType', 'matteColor', 'matteBatch', 'bgTol', 'feather',
  'edgeAdjust', 'subjectScale', 'frameProduct', 'cleanEdges', 'fxShadow', 'fxReflect', 'fxOutline', 'shadowAngle', 'shadowBlur',
  'shadowOpacity', 'smartCrop', 'badgeStyle', 'badgeText', 'badgePos', 'detailWidth', 'detailSlice', 'tplLang', 'tplBottom', 'continueNum',
];

test('the settings record limits and scales what the fields hold', async () => {
  const { context, page } = await openApp(browser);
  const rec = (vals) =>
    page.evaluate((v) => {
      for (const [id, val] of Object.entries(v)) document.getElementById(id).value = val;
      return getSettings();
    }, vals);
  const cases = [
    [{ detailSlice: '30' }, 'detailSlice', 50],
    [{ detailSlice: '0' }, 'detailSlice', 0],
    [{ detailSlice: '20000' }, 'detailSlice', 10000],
    [{ detailSlice: '' }, 'detailSlice', 1000],
    [{ targetKB: '150.5' }, 'targetKB', 150.5],
    [{ targetKB: 'abc' }, 'targetKB', 0],
    [{ detailWidth: '5' }, 'detailWidth', 100],
    [{ pattern: '   ' }, 'pattern', '   '],
    [{ sku: ' A1 ' }, 'sku', ' A1 '],
    [{ badgeText: ' 包邮 ' }, 'badgeText', '包邮'],
    [{ rotate: '270' }, 'rotate', 270],
    [{ startNum: '-4' }, 'start', 0],
  ];
  for (const [vals, field, want] of cases) {
    assert.equal((await rec(vals))[field], want, JSON.stringify(vals));
  }
  const s = await rec({});
  assert.deepEqual(Object.keys(s), RECORD_FIELDS);
  // One preset unless "Several platforms" is ticked; then the ticked presets, in list order.
  assert.equal(s.platforms, null);
  const several = await page.evaluate(() => {
    for (const id of ['multiPlatform', 'platXianyu', 'platJd']) document.getElementById(id).checked = true;
    document.getElementById('platPdd').checked = false;
    return getSettings().platforms;
  });
  assert.deepEqual(several, ['taobao', 'jd', 'xianyu']);
  assert.deepEqual(
    [s.quality, s.wmOpacity, s.logoScale, s.logoOpacity, s.subjectScale, s.shadowOpacity, s.shadowAngle, s.bgTol],
    [0.88, 0.45, 0.22, 0.85, 0.92, 0.35, 45, 40],
  );
  await context.close();
});

test('stored settings that no longer fit are repaired member by member', async () => {
  const { context, page } = await openApp(browser);
  const state = () =>
    page.evaluate(() => ({
      preset: document.getElementById('preset').value,
      quality: document.getElementById('quality').value,
      flip: document.getElementById('flip').checked,
      wmTile: document.getElementById('wmTile').checked,
      fit: document.querySelector('input[name="fit"]:checked').value,
      bg: document.querySelector('input[name="bg"]:checked').value,
      colorExtraFilter,
      wmPos,
      logoPos,
    }));
  const defaults = await state();
  assert.deepEqual(defaults, {
    preset: 'taobao',
    quality: '88',
    flip: false,
    wmTile: false,
    fit: 'cover',
    bg: 'white',
    colorExtraFilter: '',
    wmPos: 8,
    logoPos: 0,
  });

  // Not JSON: markup defaults, and the next change writes a proper record over it.
  await setStoredAndReload(page, '{not json');
  assert.deepEqual(await state(), defaults);
  await page.focus('#quality');
  await page.keyboard.press('ArrowRight');
  assert.equal((await storedSettings(page)).quality, '89');

  const cases = [
    [{ preset: 'amazon', quality: '70' }, { preset: 'taobao', quality: '70' }],
    [{ fit: 'zoom', bg: 'transparent' }, { fit: 'cover', bg: 'transparent' }],
    [{ colorExtraFilter: 'blur(4px)' }, { colorExtraFilter: '' }],
    [{ colorExtraFilter: 'sepia(15%)' }, { colorExtraFilter: 'sepia(15%)' }],
    [{ flip: 'false', wmTile: 0 }, { flip: true, wmTile: false }],
    [{ wmPos: 3.6, logoPos: 0.5 }, { wmPos: 4, logoPos: 1 }],
    [{ wmPos: -2 }, { wmPos: 0 }],
    [{ wmPos: 12 }, { wmPos: 8 }],
    [{ wmPos: '5', logoPos: null }, { wmPos: 8, logoPos: 0 }],
    [{ noSuchControl: 'x', preset: 'jd' }, { preset: 'jd' }],
  ];
  for (const [stored, want] of cases) {
    await setStoredAndReload(page, JSON.stringify(stored));
    assert.deepEqual(await state(), { ...defaults, ...want }, JSON.stringify(stored));
  }

  // A saved scene backdrop comes back as the chosen type, without its picture.
  await setStoredAndReload(page, JSON.stringify({ matteType: 'scene' }));
  assert.deepEqual(await page.evaluate(() => [getSettings().matteType, sceneImg, sceneName]), ['scene', null, '']);
  await context.close();
});

test('the custom-size row follows the preset', async () => {
  const { context, page } = await openApp(browser);
  assert.equal(await page.isVisible('#customSizeRow'), false);
  await page.selectOption('#preset', 'custom');
  assert.equal(await page.isVisible('#customSizeRow'), true);
  assert.equal(await page.$eval('#customSizeRow', (el) => getComputedStyle(el).display), 'flex');
  await page.selectOption('#preset', 'original');
  assert.equal(await page.isVisible('#customSizeRow'), false);
  await context.close();
});

test('three toasts in one step leave the last, for 3200 ms; a new one restarts the period', async () => {
  const { context, page } = await openApp(browser, { clock: true });
  const shown = () => page.evaluate(() => (document.getElementById('toast').hidden ? null : document.getElementById('toast').textContent));
  await page.evaluate(() => ['one', 'two', 'three'].forEach((m) => toast(m)));
  assert.equal(await shown(), 'three');
  await advanceClock(page, 3190);
  assert.equal(await shown(), 'three', 'still up just before 3200 ms');
  await advanceClock(page, 20);
  assert.equal(await shown(), null, 'gone just after 3200 ms');

  await page.evaluate(() => ['one', 'two', 'three'].forEach((m) => toast(m)));
  await advanceClock(page, 1000);
  await page.evaluate(() => toast('four'));
  assert.equal(await shown(), 'four');
  await advanceClock(page, 3190);
  assert.equal(await shown(), 'four', 'the new one has its own 3200 ms');
  await advanceClock(page, 20);
  assert.equal(await shown(), null);
  await context.close();
});

test('a drop or paste anywhere imports files; pickers fire again for the same file', async () => {
  const { context, page } = await openApp(browser);
  await spyOn(page, ['addFiles', 'loadLogo', 'loadScene']);
  const dropOn = (selector, withFile) =>
    page.evaluate(
      ([sel, file, png]) => {
        const dt = new DataTransfer();
        if (file) dt.items.add(new File([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], 'p.png', { type: 'image/png' }));
        const target = document.querySelector(sel);
        const fire = (type) => {
          const ev = new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt });
          target.dispatchEvent(ev);
          return ev.defaultPrevented;
        };
        const enter = fire('dragenter');
        const over = document.getElementById('drop').classList.contains('over');
        const dropped = fire('drop');
        return { enter, over, dropped, after: document.getElementById('drop').classList.contains('over') };
      },
      [selector, withFile, PNG_1X1],
    );
  for (const sel of ['h1', '#results', '#drop']) {
    assert.deepEqual(await dropOn(sel, true), { enter: true, over: true, dropped: true, after: false }, sel);
  }
  await dropOn('.foot', false); // a drop with no file imports nothing
  let calls = await spyCalls(page, 'addFiles');
  assert.equal(calls.length, 3);
  assert.deepEqual(calls[0], [{ name: 'p.png', size: Buffer.from(PNG_1X1, 'base64').length, type: 'image/png' }]);

  // Paste: files only; text still reaches the focused field.
  await page.focus('#wmText');
  const pasted = await page.evaluate((png) => {
    const withText = new DataTransfer();
    withText.setData('text/plain', 'hello');
    const textEv = new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: withText });
    document.getElementById('wmText').dispatchEvent(textEv);
    const withFile = new DataTransfer();
    withFile.items.add(new File([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))], 'clip.png', { type: 'image/png' }));
    const fileEv = new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: withFile });
    document.body.dispatchEvent(fileEv);
    return { textPrevented: textEv.defaultPrevented, filePrevented: fileEv.defaultPrevented };
  }, PNG_1X1);
  assert.deepEqual(pasted, { textPrevented: false, filePrevented: false });
  calls = await spyCalls(page, 'addFiles');
  assert.equal(calls.length, 4);
  assert.equal(calls[3][0].name, 'clip.png');

  // The same file chosen twice in a row arrives twice, and each picker is emptied after taking it.
  const dir = tmpDir('shell-pick-');
  const file = path.join(dir, 'same.png');
  fs.writeFileSync(file, Buffer.from(PNG_1X1, 'base64'));
  for (const [input, spy] of [
    ['#fileInput', 'addFiles'],
    ['#logoInput', 'loadLogo'],
    ['#sceneInput', 'loadScene'],
  ]) {
    const before = (await spyCalls(page, spy)).length;
    await page.setInputFiles(input, file);
    await page.setInputFiles(input, file);
    const got = await spyCalls(page, spy);
    assert.equal(got.length, before + 2, input);
    const arg = got.at(-1);
    assert.equal(Array.isArray(arg) ? arg[0].name : arg.name, 'same.png', input);
    assert.equal(await page.$eval(input, (el) => el.files.length), 0, input);
  }
  await context.close();
});

test('a browser that cannot encode WebP is not offered WebP; a saved webp becomes jpg and is saved', async () => {
  const context = await browser.newContext({ locale: 'en-US' });
  await context.addInitScript((key) => {
    const real = HTMLCanvasElement.prototype.toDataURL;
    HTMLCanvasElement.prototype.toDataURL = function (type, q) {
      return real.call(this, type === 'image/webp' ? 'image/png' : type, q);
    };
    if (location.search === '?webp') localStorage.setItem(key, JSON.stringify({ format: 'webp' }));
  }, SETTINGS_KEY);
  const page = await context.newPage();
  await page.goto(URL_BASE + '?webp');
  assert.equal(await page.inputValue('#format'), 'jpg');
  assert.equal(await page.$eval('#format option[value="webp"]', (o) => o.disabled), true);
  assert.equal((await storedSettings(page)).format, 'jpg');
  await context.close();

  // A browser that can: WebP stays on offer and a saved webp stays.
  const ok = await openApp(browser);
  await setStoredAndReload(ok.page, JSON.stringify({ format: 'webp' }));
  assert.equal(await ok.page.inputValue('#format'), 'webp');
  assert.equal(await ok.page.$eval('#format option[value="webp"]', (o) => o.disabled), false);
  await ok.context.close();
});

test('a copy of the page opened from a file has no exit button', async () => {
  const context = await browser.newContext({ locale: 'en-US' });
  const page = await context.newPage();
  await page.goto(pathToFileURL(path.join(GEN, 'index.html')).href);
  await page.waitForFunction(() => document.getElementById('langSel').options.length > 0);
  assert.equal(await page.isVisible('#exitBtn'), false);
  assert.equal(await page.textContent('[data-i18n="step1"]'), '1️⃣ Import images');
  await context.close();
});

// Last: it ends the launcher.
test('the exit button posts to the service, shows the farewell in the current language, and the launcher ends with 0', async () => {
  const { context, page } = await openApp(browser, { locale: 'zh-CN' });
  assert.equal(await page.isVisible('#exitBtn'), true);
  await page.selectOption('#langSel', 'en');
  await page.evaluate(() => toast('still here'));
  const [req] = await Promise.all([page.waitForRequest((r) => r.url().endsWith('/api/exit')), page.click('#exitBtn')]);
  assert.equal(req.method(), 'POST');
  assert.equal(req.postData(), null);
  assert.equal(await page.textContent('#bye'), 'The app has exited. You can close this window.');
  const cover = await page.$eval('#bye', (el) => {
    const r = el.getBoundingClientRect();
    const s = getComputedStyle(el);
    return { w: r.width, h: r.height, z: s.zIndex, toastZ: getComputedStyle(document.getElementById('toast')).zIndex };
  });
  assert.deepEqual(cover, { w: 1280, h: 900, z: '100', toastZ: '99' });
  const { code } = await launcher.exited;
  assert.equal(code, 0);
  await context.close();
});
