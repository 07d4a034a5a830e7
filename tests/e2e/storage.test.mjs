// Local storage that fails, and stored settings that no longer fit: the page starts, works and
// repairs member by member. Storage faults are put in place before the page's own script runs.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { suiteApp, openApp, captureDownload, tmpDir, waitImported, runAndWait, SETTINGS_KEY } from './harness.mjs';
import { quadFile, unzipCheck } from './lib/reliability-files.mjs';
import { READ, SETTINGS, SETTING_IDS, defaultStored } from '../../web/js/core/settings-schema.js';

let browser;
let picture;

const KEY = SETTINGS_KEY;
const LANG = 'tessiro_lang';

const app = suiteApp();

before(async () => {
  ({ browser } = await app.ready);
  picture = path.join(tmpDir('lorvanta-storage-'), 'pic.png');
  quadFile(path.dirname(picture), 'pic.png', 90, 60);
});

async function open(initScript, arg) {
  const { context, page } = await openApp(browser, { locale: 'en-US', url: 'about:blank' });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  if (initScript) await context.addInitScript(initScript, arg);
  await page.goto('http://127.0.0.1:17655/');
  return { context, page, errors };
}

// Start-up ran to its end: the language list is filled and the exit button (wired last) shows.
async function assertStarted(page, errors) {
  await page.waitForFunction(() => document.getElementById('langSel').options.length === 10);
  assert.equal(await page.isVisible('#exitBtn'), true, 'start-up did not finish');
  assert.deepEqual(errors, []);
}

// Import one picture, run the main job, download the ZIP and open it.
async function assertWorks(page, errors) {
  await page.setInputFiles('#fileInput', picture);
  await waitImported(page, 1);
  const rows = await runAndWait(page);
  assert.deepEqual(rows.map((r) => r.error), [null], 'the photo is made');
  // With stored settings this odd the cut-out may be one to check: counted apart, not failed.
  const summary = await page.evaluate(() => t('doneAll', { ok: results.filter((r) => !r.check).length, fail: 0 }));
  assert.ok((await page.textContent('#resultInfo')).startsWith(summary), await page.textContent('#resultInfo'));
  const dl = await captureDownload(page, () => page.click('#zipBtn'));
  assert.equal(unzipCheck(dl.file).count, 1);
  assert.deepEqual(errors, []);
}

// Moves a control as a user would: value set, then its input and change events.
async function move(page, id, value) {
  await page.evaluate(
    ([i, v]) => {
      const el = document.getElementById(i);
      if (el.type === 'checkbox') el.checked = v;
      else el.value = v;
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
    },
    [id, value],
  );
}

const storedText = (page) => page.evaluate((k) => window.__realGet ? window.__realGet(k) : localStorage.getItem(k), KEY);

test('local storage that throws on every read: defaults and the browser language, saving still works', async () => {
  const { context, page, errors } = await open(() => {
    const real = Storage.prototype.getItem;
    window.__realGet = (k) => real.call(localStorage, k);
    Storage.prototype.getItem = function () {
      throw new DOMException('refused', 'SecurityError');
    };
  });
  try {
    await page.evaluate((k) => localStorage.setItem(k, JSON.stringify({ preset: 'jd', quality: '40' })), KEY);
    await page.reload();
    await assertStarted(page, errors);
    assert.equal(await page.evaluate(() => lang), 'en');
    assert.deepEqual(await page.evaluate(() => [$('preset').value, $('quality').value]), ['taobao', '88']);
    await move(page, 'quality', '61');
    assert.equal(JSON.parse(await storedText(page)).quality, '61');
    await assertWorks(page, errors);
  } finally {
    await context.close();
  }
});

test('local storage that refuses every write: the page works, the language switches, the stored settings stay as they were', async () => {
  const seed = JSON.stringify({ preset: 'pdd', quality: '70', fit: 'contain', wmPos: 2 });
  const { context, page, errors } = await open(([k, text]) => {
    Storage.prototype.setItem.call(localStorage, k, text);
    Storage.prototype.setItem = function () {
      throw new DOMException('refused', 'QuotaExceededError');
    };
  }, [KEY, seed]);
  try {
    await assertStarted(page, errors);
    assert.deepEqual(await page.evaluate(() => [$('preset').value, $('quality').value, checkedRadio('fit', ''), wmPos]), ['pdd', '70', 'contain', 2]);
    await move(page, 'quality', '33');
    await move(page, 'preset', 'jd');
    await page.selectOption('#langSel', 'fr');
    assert.equal(await page.evaluate(() => lang), 'fr');
    assert.notEqual(await page.textContent('#processBtn'), 'Start processing');
    assert.equal(await storedText(page), seed);
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), LANG), null);
    await assertWorks(page, errors);
    assert.equal(await storedText(page), seed);
  } finally {
    await context.close();
  }
});

test('no local storage at all (its getter throws): the page starts on defaults and works', async () => {
  const { context, page, errors } = await open(() => {
    Object.defineProperty(window, 'localStorage', {
      configurable: true,
      get() {
        throw new DOMException('storage is disabled', 'SecurityError');
      },
    });
  });
  try {
    await assertStarted(page, errors);
    assert.equal(await page.evaluate(() => $('preset').value), 'taobao');
    await move(page, 'quality', '50');
    await page.selectOption('#langSel', 'ja');
    assert.equal(await page.evaluate(() => lang), 'ja');
    await assertWorks(page, errors);
  } finally {
    await context.close();
  }
});

test('full local storage: a failed save is silent and a reload brings back the last settings that fitted', async () => {
  const { context, page, errors } = await open(null);
  try {
    await assertStarted(page, errors);
    await move(page, 'quality', '57');
    await move(page, 'sku', 'KEEP-ME');
    const saved = await storedText(page);
    assert.equal(JSON.parse(saved).sku, 'KEEP-ME');
    // Fill the origin's quota for real: ever smaller chunks until not even 64 characters fit.
    const filled = await page.evaluate(() => {
      let size = 1 << 20;
      let refusals = 0;
      for (let i = 0; size >= 64 && i < 10000; i++) {
        try {
          localStorage.setItem('filler-' + i, 'x'.repeat(size));
        } catch (e) {
          if (e.name !== 'QuotaExceededError') return e.name;
          refusals++;
          size >>= 1;
        }
      }
      return refusals > 0 ? 'full' : 'never full';
    });
    assert.equal(filled, 'full');
    await move(page, 'sku', 'LOST-' + 'z'.repeat(5000));
    await move(page, 'quality', '23');
    assert.equal(await storedText(page), saved);
    await assertWorks(page, errors);
    await page.reload();
    await assertStarted(page, errors);
    assert.deepEqual(await page.evaluate(() => [$('sku').value, $('quality').value]), ['KEEP-ME', '57']);
  } finally {
    await context.close();
  }
});

// ---- stored settings of the wrong types --------------------------------------------------------

const CHECKBOXES = SETTINGS.filter((e) => e.kind === 'checkbox' && SETTING_IDS.includes(e.id)).map((e) => e.id);
const EXTRA = ['wmPos', 'logoPos', 'fit', 'bg', 'matteBatch', 'colorExtraFilter', 'noSuchControl'];

// [label, value of every member] - every member of the stored object, the page's and a stranger.
const WRONG = [
  ['numbers', 12345],
  ['negative fractions', -3.75],
  ['objects', { a: 1 }],
  ['objects without a usable toString', { toString: 0, valueOf: 0 }],
  ['arrays', ['jd', 'png']],
  ['empty arrays', []],
  ['null', null],
  ['booleans', true],
  ['huge strings', 'Ж'.repeat(30000)],
];

// Every number of the record is finite and inside its range, whatever the controls hold: the
// table's bounds, in the record's own units (a per cent control gives a fraction).
const NUMBER_READERS = [READ.clamped, READ.whole, READ.percent, READ.slice];
const RECORD_RANGES = Object.fromEntries(
  SETTINGS.filter((e) => e.field && NUMBER_READERS.includes(e.read)).map((e) => [e.field, e.read === READ.percent ? [e.min / 100, e.max / 100] : [e.min, e.max]]),
);

// The selects of a first start, from a page without stored settings.
let firstSelects = null;
async function firstStartSelects() {
  if (!firstSelects) {
    const { context, page } = await open();
    firstSelects = (await stateOf(page)).selects;
    await context.close();
  }
  return firstSelects;
}

async function stateOf(page) {
  return page.evaluate((CHECKBOX_IDS) => {
    const s = getSettings();
    const selects = Array.from(document.querySelectorAll('select')).filter((el) => SETTING_IDS.includes(el.id));
    return {
      record: s,
      selectsValid: selects.every((el) => el.selectedIndex >= 0 && Array.from(el.options).some((o) => o.value === el.value)),
      selects: Object.fromEntries(selects.map((el) => [el.id, el.value])),
      colours: Array.from(document.querySelectorAll('input[type="color"]')).map((el) => el.value),
      radios: ['fit', 'bg', 'matteBatch'].map((g) => checkedRadio(g, null)),
      wmPos,
      logoPos,
      colorExtraFilter,
      checks: Object.fromEntries(CHECKBOX_IDS.map((id) => [id, $(id).checked])),
      texts: Object.fromEntries(['wmText', 'sku', 'pattern', 'tplPoints', 'skuSpecs'].map((id) => [id, $(id).value])),
    };
  }, CHECKBOXES);
}

for (const [label, value] of WRONG) {
  test(`stored settings with ${label} in every member: the page starts, repairs, works and saves clean types`, async () => {
    const rec = {};
    for (const k of [...EXTRA.slice(0, 2), ...SETTING_IDS, ...EXTRA.slice(2)]) rec[k] = value;
    const { context, page, errors } = await open(([k, text]) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem(k, text);
        sessionStorage.setItem('seeded', '1');
      }
    }, [KEY, JSON.stringify(rec)]);
    try {
      await assertStarted(page, errors);
      const st = await stateOf(page);
      for (const [field, [lo, hi]] of Object.entries(RECORD_RANGES)) {
        const v = st.record[field];
        assert.ok(Number.isFinite(v) && v >= lo && v <= hi, `${field} = ${v}`);
      }
      assert.ok(st.selectsValid, 'every select shows one of its options');
      assert.ok(st.colours.every((c) => /^#[0-9a-f]{6}$/.test(c)), `colours ${st.colours}`);
      assert.ok(st.radios.every((r) => r !== null), 'each radio group keeps a checked button');
      assert.deepEqual(st.radios, ['cover', 'white', 'single'], 'no stored radio value matched, so the groups stay');
      assert.equal(st.colorExtraFilter, '');
      // Positions: only a stored number counts, limited to 0..8 and rounded halves up; anything
      // else leaves the defaults (text bottom right, logo top left).
      const pos = typeof value === 'number' ? Math.min(8, Math.max(0, Math.floor(value + 0.5))) : null;
      assert.deepEqual([st.wmPos, st.logoPos], pos === null ? [8, 0] : [pos, pos]);
      // Checkboxes: unchecked only for false, 0, empty text and null.
      const on = !(value === false || value === 0 || value === '' || value === null);
      assert.deepEqual(Object.values(st.checks), CHECKBOXES.map(() => on));
      // Selects that were given a value matching none of their options show their defaults, as on
      // a first start (the first option, but the badge's top right).
      assert.deepEqual(st.selects, await firstStartSelects());
      if (value === null) assert.deepEqual(Object.values(st.texts), ['', '', '', '', '']);
      if (typeof value === 'number') assert.equal(st.texts.sku, String(value));
      if (typeof value === 'string') assert.equal(st.texts.sku, value);
      assert.ok(st.record.pattern.length > 0);

      await assertWorks(page, errors);

      // The next save mirrors the controls with the page's own types.
      await move(page, 'quality', '77');
      const stored = JSON.parse(await storedText(page));
      assert.equal(stored.quality, '77');
      assert.deepEqual(Object.keys(stored).sort(), Object.keys(defaultStored()).sort(), 'the members of a stored record');
      for (const id of SETTING_IDS) assert.equal(typeof stored[id], CHECKBOXES.includes(id) ? 'boolean' : 'string', id);
      assert.ok(typeof stored.wmPos === 'number' && typeof stored.logoPos === 'number');
      assert.deepEqual([stored.fit, stored.bg, stored.matteBatch, stored.colorExtraFilter], ['cover', 'white', 'single', '']);

      // And a reload restores exactly that.
      await page.reload();
      await assertStarted(page, errors);
      assert.equal(await page.evaluate(() => $('quality').value), '77');
    } finally {
      await context.close();
    }
  });
}

test('stored text that is no settings object: every control keeps its default, the next change overwrites it', async () => {
  for (const text of ['{not json', '[]', '123', 'null', '"text"', '[{"preset":"jd"}]', '']) {
    const { context, page, errors } = await open(([k, v]) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem(k, v);
        sessionStorage.setItem('seeded', '1');
      }
    }, [KEY, text]);
    try {
      await assertStarted(page, errors);
      assert.deepEqual(await page.evaluate(() => [$('preset').value, $('quality').value, $('pattern').value, wmPos]), ['taobao', '88', '{sku}_{n}', 8], text);
      await move(page, 'preset', 'xhs');
      assert.equal(JSON.parse(await storedText(page)).preset, 'xhs');
    } finally {
      await context.close();
    }
  }
});

test('a stored language that names no language of the page is ignored for the browser language', async () => {
  for (const code of ['xx', '__proto__', 'constructor', '{"code":"fr"}', 'EN', ' fr', '']) {
    const { context, page, errors } = await open(([k, v]) => {
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem(k, v);
        sessionStorage.setItem('seeded', '1');
      }
    }, [LANG, code]);
    try {
      await assertStarted(page, errors);
      assert.equal(await page.evaluate(() => lang), 'en', JSON.stringify(code));
      assert.equal(await page.textContent('#processBtn'), 'Start processing');
    } finally {
      await context.close();
    }
  }
});
