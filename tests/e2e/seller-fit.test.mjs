// The page fits the window and the languages, on the real launcher and Chromium: at 900, 1024 and
// 1280 wide no control of the library or the results lies under the corner preview or the action
// bar, even scrolled to the lowest place a seller sees it; the cut-out card takes the width it
// has; and in all ten languages at 900 and 1280 no label, button or option of a card is clipped.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { suiteApp, openApp, tmpDir, importFiles, setControls } from './harness.mjs';
import { processAndWait } from './lib/mainjob-app.mjs';
import { magick } from './lib/reliability-files.mjs';

const app = suiteApp();
const SHOTS = process.env.LORVANTA_SHOTS || tmpDir('lorvanta-seller-fit-shots-');
const CODES = ['zh', 'zhTW', 'en', 'vi', 'ms', 'id', 'fr', 'ja', 'ru', 'es'];
let browser;
let photos;

before(async () => {
  ({ browser } = await app.ready);
  const dir = tmpDir('lorvanta-seller-fit-');
  photos = ['#c81e1e', '#1e6ec8', '#2e9b4a'].map((c, k) => {
    const f = path.join(dir, `product-${k + 1}.png`);
    magick('-size', '640x480', 'xc:white', '-fill', c, '-draw', 'circle 320,240 320,90', f);
    return f;
  });
});

async function pageAt(width, height, lang) {
  const { context, page } = await openApp(browser, { viewport: { width, height } });
  await page.waitForFunction(() => typeof addFiles === 'function');
  if (lang) await page.selectOption('#langSel', lang);
  return { context, page };
}

// Every visible button, input and select of the library card and the results, each scrolled to
// the lowest place in the window it can be seen at (just above the action bar when the bar shows)
// and then hit at its centre: what is hit must be the control or something inside it. Returns the
// controls hit by something else, with what covered them.
function coveredControls(page) {
  return page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const library = document.getElementById('thumbs').closest('section');
    const results = document.getElementById('results').closest('section');
    const controls = [library, results].flatMap((root) => [...root.querySelectorAll('button, input, select, textarea, [role="button"]')]);
    const seen = controls.filter((el) => el.getClientRects().length && getComputedStyle(el).visibility !== 'hidden' && el.type !== 'file');
    const bar = document.getElementById('actionBar');
    const bottomBand = () => (bar && !bar.hidden ? bar.getBoundingClientRect().top : innerHeight);
    const out = [];
    for (const el of seen) {
      for (const where of ['low', 'high']) {
        el.scrollIntoView({ block: 'start' });
        await frame();
        let r = el.getBoundingClientRect();
        // The lowest place: its bottom edge 2 px above the bar (or the window's bottom).
        if (where === 'low') window.scrollBy(0, r.bottom - bottomBand() + 2);
        await frame();
        r = el.getBoundingClientRect();
        const x = r.left + r.width / 2;
        const y = r.top + r.height / 2;
        if (y < 0 || y > bottomBand()) continue; // the page cannot scroll it there
        const hit = document.elementFromPoint(x, y);
        if (!hit || !(hit === el || el.contains(hit) || (el.tagName === 'INPUT' && hit.tagName === 'LABEL' && hit.contains(el)))) {
          const name = (e) => (e ? e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') + (e.className && typeof e.className === 'string' ? '.' + e.className.split(' ')[0] : '') : 'nothing');
          out.push(`${name(el)} "${(el.textContent || el.value || el.getAttribute('aria-label') || '').trim().slice(0, 20)}" ${where}: under ${name(hit.closest('[id]') || hit)}`);
        }
      }
    }
    return out;
  });
}

for (const [w, h] of [[800, 900], [900, 1000], [1024, 768], [1280, 800], [1920, 1080]]) {
  test(`${w} × ${h}: no control of the library or the results is under the corner preview or the bar`, async () => {
    const { context, page } = await pageAt(w, h);
    await importFiles(page, photos);
    await setControls(page, { preset: 'taobao', format: 'jpg' });
    await processAndWait(page);
    await page.selectOption('#langSel', 'ru');
    const covered = await coveredControls(page);
    await page.locator('#results').scrollIntoViewIfNeeded();
    await page.screenshot({ path: path.join(SHOTS, `fit-${w}-results-ru.png`) });
    assert.deepEqual(covered, []);
    await context.close();
  });
}

test('900 and 1280: the cut-out card takes the width it has', async () => {
  for (const w of [900, 1280]) {
    const { context, page } = await pageAt(w, 900, 'ru');
    await setControls(page, { bgRemove: true });
    const card = page.locator('#bgRemove').locator('xpath=ancestor::section[1]');
    await card.scrollIntoViewIfNeeded();
    await card.screenshot({ path: path.join(SHOTS, `fit-${w}-cutout-card-ru.png`) });
    // The card takes its whole row of cards (no empty half beside it under the short badge card),
    // and its fields fill both halves of it.
    const spread = await card.evaluate((sec) => {
      const box = sec.getBoundingClientRect();
      const row = sec.parentElement.getBoundingClientRect();
      const fields = [...sec.querySelectorAll('select, input, button')].filter((el) => el.getClientRects().length).map((el) => el.getBoundingClientRect());
      return { cardW: box.width, rowW: row.width, rightHalf: fields.filter((f) => f.left > box.left + box.width / 2).length, fields: fields.length };
    });
    assert.ok(spread.cardW >= spread.rowW - 2, `${w}: the card is ${Math.round(spread.cardW)} of its row's ${Math.round(spread.rowW)} px`);
    assert.ok(spread.rightHalf >= spread.fields / 4, `${w}: ${spread.rightHalf} of ${spread.fields} fields in the card's right half`);
    await context.close();
  }
});

// Every label, button, option and select of the cards whose text does not fit: an element whose
// content is wider than its box, or a select narrower than its longest option's text (with room
// for the arrow and the padding).
function clippedTexts(page) {
  return page.evaluate(() => {
    const measure = document.createElement('canvas').getContext('2d');
    const out = [];
    const cards = [...document.querySelectorAll('section.card, aside.card')];
    for (const card of cards) {
      for (const el of card.querySelectorAll('label, button, .lbl, .lbl2, .chk span, .opt span, h2, h3')) {
        if (!el.getClientRects().length) continue;
        if (el.scrollWidth > el.clientWidth + 1) out.push(`${el.tagName.toLowerCase()}${el.id ? '#' + el.id : ''} "${el.textContent.trim().slice(0, 30)}" ${el.scrollWidth} > ${el.clientWidth}`);
      }
      for (const sel of card.querySelectorAll('select')) {
        if (!sel.getClientRects().length) continue;
        const cs = getComputedStyle(sel);
        measure.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
        const longest = Math.max(...[...sel.options].map((o) => measure.measureText(o.textContent).width));
        // The arrow and the padding take what the box has beyond the text.
        const room = sel.clientWidth - parseFloat(cs.paddingLeft) - parseFloat(cs.paddingRight) - 20;
        if (longest > room + 1) out.push(`select#${sel.id} "${[...sel.options].find((o) => measure.measureText(o.textContent).width === longest).textContent}" ${Math.round(longest)} > ${Math.round(room)}`);
      }
    }
    return out;
  });
}

for (const w of [900, 1280]) {
  test(`${w} wide: no label, button or option of a card is clipped, in any of the ten languages`, async () => {
    const { context, page } = await pageAt(w, 900);
    await setControls(page, { bgRemove: true, multiPlatform: true });
    const clipped = [];
    for (const code of CODES) {
      await page.selectOption('#langSel', code);
      for (const c of await clippedTexts(page)) clipped.push(`${code}: ${c}`);
      if (code === 'ru') await page.screenshot({ path: path.join(SHOTS, `fit-${w}-page-ru.png`), fullPage: true });
    }
    assert.deepEqual(clipped, []);
    await context.close();
  });
}
