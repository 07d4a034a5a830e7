// Main-image templates in the real page: layout, texts inside their shapes, the price block, the
// live preview, and the batch through the real button.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { captureDownload, waitToast, tmpDir, pagePixels, waitImported } from './harness.mjs';
import { suiteFixture, makeImageFile, decodeInPage } from './lib/overlays.mjs';

const fx = suiteFixture();

const STYLES = ['orange', 'blue', 'dark', 'pink'];

// Draws a template of the test photo (1200 x 1000, blue gradient with a dark centre block) and
// returns the texts drawn plus the requested pixels.
async function template(page, over, { W = 800, H = 800, points = [], photo = true } = {}) {
  return page.evaluate(
    ({ W, H, over, points, photo }) => {
      const { ctx } = window.ov.canvas(W, H);
      const calls = window.ov.spyText(ctx);
      drawTemplate(ctx, W, H, window.ov.settings({ badgeStyle: 'none', ...over }), photo ? window.ov.photo(1200, 1000) : null, {});
      return { calls, px: points.map(([x, y]) => window.ov.px(ctx, x, y)) };
    },
    { W, H, over, points, photo },
  );
}

const isPhotoBlue = ([r, g, b]) => b > r + 50 && b > 90;
const isPhotoBlock = ([r, g, b]) => Math.abs(r - 0x33) < 6 && Math.abs(g - 0x33) < 6 && Math.abs(b - 0x33) < 6;

test('worked layout: default zh texts put the frame at y 296..618, plate and strip below', async () => {
  const { context, page } = await fx.open('zh-CN');
  for (const style of STYLES) {
    const r = await template(page, { tplStyle: style, tplTag: '', tplTitle: '', tplPoints: '', tplPrice: '¥99', tplOrigPrice: '' }, {
      points: [[400, 304], [400, 289], [400, 610], [400, 628], [400, 457], [220, 314], [208, 314], [64, 314]],
    });
    const [inTop, aboveTop, inBottom, belowBottom, centre, leftEdge, besideLeft, corner] = r.px;
    assert.ok(isPhotoBlue(inTop) && isPhotoBlue(inBottom) && isPhotoBlue(leftEdge), `${style}: photo inside the frame`);
    assert.ok(!isPhotoBlue(aboveTop) && !isPhotoBlue(belowBottom), `${style}: nothing of the photo outside the frame`);
    assert.ok(isPhotoBlock(centre), `${style}: photo centred`);
    // Contained whole: 1200 x 1000 in 696 x 310 is 372 x 310 at x 214, with the frame's white beside it.
    for (const px of [besideLeft, corner]) assert.deepEqual(px.slice(0, 3), [255, 255, 255], `${style}: white beside the photo`);
    const byText = Object.fromEntries(r.calls.map((c) => [c.text, c]));
    assert.deepEqual([byText['限时特惠'].x, byText['限时特惠'].y], [46 + byText['限时特惠'].width / 2 + 26, 40 + 23 + 1]);
    assert.deepEqual([byText['精选好物'].x, byText['精选好物'].y, byText['精选好物'].font], [46, 104, `800 66px ${style === 'dark' ? 'serif' : 'sans-serif'}`]);
    assert.ok(Math.abs(byText['✓ 品质保证'].y - (194.56 + 22 + 1)) < 1e-9);
    assert.equal(byText['✓ 现货速发'].y, byText['✓ 品质保证'].y, 'both default points in one row');
    assert.deepEqual([byText['到手价'].x, byText['到手价'].y], [72, 654]);
    assert.deepEqual([byText['¥99'].x, byText['¥99'].y], [70, 682]);
    assert.deepEqual([byText['品质保证 · 现货速发 · 七天退换'].x, byText['品质保证 · 现货速发 · 七天退换'].y], [400, 776]);
  }
  await context.close();
});

test('two headline lines and two rows of points move the stage to y 391.12; a third row is dropped', async () => {
  const { context, page } = await fx.open('zh-CN');
  const base = { tplStyle: 'orange', tplTitle: '夏季冰丝凉席清凉透气可水洗', tplPrice: '' };
  const eight = ['可水洗机洗不变形', '冰丝面料清凉透气', '双面可用四季通用', '折叠收纳节省空间', '第五条卖点不显示', '第六条卖点不显示'];
  const twelve = ['冰丝面料清凉透气一夜好眠', '双面可用四季通用不怕脏', '折叠收纳节省空间好携带', '可水洗机洗不变形不起球'];
  const probe = { points: [[400, 399], [400, 384]] };
  const four = await template(page, { ...base, tplPoints: eight.slice(0, 4).join('\n') }, probe);
  const six = await template(page, { ...base, tplPoints: eight.join('\n') }, probe);
  // Points wider than half the row: one per row, and the third row is not drawn nor counted.
  const wide = await template(page, { ...base, tplPoints: twelve.join('\n') }, probe);
  const pillRows = (r) => [...new Set(r.calls.filter((c) => c.text.startsWith('✓ ')).map((c) => c.y))];
  assert.equal(wide.calls.filter((c) => c.text.startsWith('✓ ')).length, 2);
  assert.equal(pillRows(wide).length, 2);
  assert.ok(isPhotoBlue(wide.px[0]) && !isPhotoBlue(wide.px[1]), 'dropped row leaves no gap above the frame');
  for (const r of [four, six]) {
    const title = r.calls.filter((c) => c.font.includes('66px'));
    assert.equal(title.length, 2);
    assert.deepEqual(title.map((c) => c.y), [104, 104 + 66 * 1.16]);
    assert.equal(title[0].text + title[1].text, '夏季冰丝凉席清凉透气可水洗');
    const pills = r.calls.filter((c) => c.text.startsWith('✓ '));
    assert.equal(pills.length, 4, 'only the first four points, in two rows');
    const rows = pillRows(r);
    assert.equal(rows.length, 2);
    assert.ok(Math.abs(rows[0] - (271.12 + 22 + 1)) < 1e-9 && Math.abs(rows[1] - (271.12 + 56 + 22 + 1)) < 1e-9, String(rows));
    assert.ok(isPhotoBlue(r.px[0]) && !isPhotoBlue(r.px[1]), 'frame starts at 391.12');
  }
  await context.close();
});

// Every drawn text stays on the canvas, inside the side margins and inside its capsule or plate.
function assertTextsInside(calls, label) {
  const W = 800, pad = 46;
  for (const c of calls) {
    const left = c.align === 'center' ? c.x - c.width / 2 : c.x;
    const right = left + c.width;
    if (c.e !== 0 || c.f !== 0) continue; // the star's text, drawn in its own frame
    assert.ok(left >= pad - 1 && right <= W - pad + 1, `${label}: "${c.text}" spans ${left.toFixed(1)}..${right.toFixed(1)} in ${c.font}`);
  }
}

test('long and short texts stay inside their shapes in every style, zh and en', async () => {
  const LONG = {
    'zh-CN': { tplTag: '双十一狂欢价', tplTitle: '夏季冰丝凉席三件套可折叠可水洗清凉透气不起球超大尺寸', tplPoints: '冰丝面料亲肤凉爽不闷热透气舒适一整夜都清凉干爽不粘身还能机洗\n可水洗\n双面可用\n折叠收纳', tplPrice: '¥1,299.50', tplOrigPrice: '¥2,599' },
    'en-US': { tplTag: 'Summer deal', tplTitle: 'Ultra Soft Breathable Summer Cooling Mat for Double Beds and Sofas', tplPoints: 'Machine washable and foldable for easy storage anywhere\nWashable\nTwo-sided\nFoldable', tplPrice: '$1,299.50', tplOrigPrice: '$2,599' },
  };
  for (const locale of ['zh-CN', 'en-US']) {
    const { context, page } = await fx.open(locale);
    for (const style of STYLES) {
      for (const [kind, texts] of [['short', { tplTag: '', tplTitle: '', tplPoints: '', tplPrice: '¥99', tplOrigPrice: '¥199' }], ['long', LONG[locale]]]) {
        const r = await template(page, { tplStyle: style, ...texts });
        assertTextsInside(r.calls, `${locale} ${style} ${kind}`);
        const title = r.calls.filter((c) => c.y === 104 || c.y === 104 + Number(/(\d+)px/.exec(c.font)[1]) * 1.16);
        assert.ok(title.length >= 1 && title.length <= 2);
        if (kind === 'long') {
          assert.equal(title.length, 2, `${locale} ${style}: long headline on two lines`);
          assert.ok(title[1].text.endsWith('…'), `${locale}: "${title[1].text}" ends in an ellipsis`);
          // The long first point fills a capsule of the whole usable width, its text shrunk but >= 16 px.
          const first = r.calls.find((c) => c.text.startsWith('✓ ') && c.text.length > 12);
          const px = Number(/(\d+)px/.exec(first.font)[1]);
          assert.ok(px >= 16 && px < 26, `point font ${px}`);
        }
        // ¥99 against ¥199: 4.97 of 10 still paid reads 5折 in Chinese, 50 % off elsewhere.
        const star = r.calls.find((c) => /^-\d+%$|折$/.test(c.text));
        assert.equal(star.text, locale === 'zh-CN' ? '5折' : '-50%');
      }
    }
    await context.close();
  }
});

test('a single very long word keeps its line and shrinks the headline, never below 30 px', async () => {
  const { context, page } = await fx.open('en-US');
  const r = await template(page, { tplTitle: 'Pneumonoultramicroscopicsilicovolcanoconiosis', tplPrice: '' });
  const title = r.calls.filter((c) => c.y === 104);
  assert.equal(title.length, 1);
  assert.equal(title[0].text, 'Pneumonoultramicroscopicsilicovolcanoconiosis');
  assert.equal(title[0].font, '800 30px sans-serif');
  const mid = await template(page, { tplTitle: 'Breathable Superbreathablecoolingmattress', tplPrice: '' });
  const lines = mid.calls.filter((c) => c.font.startsWith('800 ') && c.x === 46 && c.y >= 104 && c.y < 260);
  assert.equal(lines.length, 2);
  assert.equal(lines[0].font, lines[1].font, 'both lines share the smallest size');
  assert.ok(lines.every((c) => c.width <= 618 + 3));
  await context.close();
});

test('price block: original price only with room, the discount star always inside its span', async () => {
  const { context, page } = await fx.open('en-US');
  const cases = [
    // price, original, star text
    ['¥99', '¥199', '-50%'],
    ['0', '¥59', '-100%'],
    ['¥99', '¥99', null],
    ['¥99', 'abc', null],
    ['free', '¥199', null],
    ['¥99', '', null],
    ['¥99', '¥1,999,999,999,999,999.99', '-100%'],
    ['¥1,234,567,890.00', '¥9,999,999,999.00', '-88%'],
  ];
  // Whether the original price has room, from the widths this browser measures: the plate is the
  // price (58 px) or its label (24 px) plus 56, at most 588; the original (34 px) must end before 754.
  const roomFor = (price, orig) =>
    page.evaluate(
      ([price, orig]) => {
        const ctx = document.createElement('canvas').getContext('2d');
        const w = (font, text) => ((ctx.font = font), ctx.measureText(text).width);
        const plateW = Math.min(800 - 2 * 46 - 120, Math.max(w('800 58px sans-serif', price), w('700 24px sans-serif', t('tplPriceLabel'))) + 56);
        return orig !== '' && 46 + plateW + 22 + w('700 34px sans-serif', orig) < 754;
      },
      [price, orig],
    );
  let drawnCount = 0;
  for (const [price, orig, starText] of cases) {
    const drawn = await roomFor(price, orig);
    drawnCount += drawn ? 1 : 0;
    const r = await template(page, { tplStyle: 'pink', tplPrice: price, tplOrigPrice: orig });
    const texts = r.calls.map((c) => c.text);
    assert.ok(texts.includes('Final price') && texts.includes(price), `${price}: plate`);
    assert.equal(orig !== '' && texts.includes(orig), drawn, `${price} / ${orig}: original drawn`);
    const star = r.calls.find((c) => /^-\d+%$/.test(c.text));
    assert.equal(star ? star.text : null, starText, `${price} / ${orig}`);
    if (star) {
      const o = r.calls.find((c) => c.text === orig);
      const plate = r.calls.find((c) => c.text === 'Final price');
      const afterX = o ? o.x + o.width + 20 : null;
      if (afterX !== null) assert.ok(Math.abs(star.e - Math.min(754 - 0.7 * 52, Math.max(afterX + 39, 702))) < 1e-3, `${orig}: star at ${star.e}`);
      assert.ok(plate);
      assert.ok(star.e >= 754 - 52 - 1e-3 && star.e <= 754 - 0.7 * 52 + 1e-3, `star centre ${star.e}`);
      assert.equal(star.f, 644 + 47);
    }
    if (drawn) {
      const o = r.calls.find((c) => c.text === orig);
      assert.ok(o.x + o.width < 754);
    }
  }
  assert.ok(drawnCount >= 5 && drawnCount < cases.length - 1, `both kinds of case: ${drawnCount} drawn`);
  // The star's two ends: right after a short plate it sits at W - pad - br; pushed by a long
  // original price it stops at W - pad - 0.7 br.
  const near = await template(page, { tplPrice: '¥99', tplOrigPrice: '¥199' });
  assert.equal(near.calls.find((c) => c.text === '-50%').e, 702);
  const far = await template(page, { tplPrice: '¥99', tplOrigPrice: '¥1,999,999,999,999,999.99' });
  assert.ok(Math.abs(far.calls.find((c) => c.text === '-100%').e - (754 - 36.4)) < 1e-3);
  // No price: no plate, no original price, no star.
  const none = await template(page, { tplPrice: '', tplOrigPrice: '¥199' });
  assert.ok(!none.calls.some((c) => ['Final price', '¥199'].includes(c.text) || /%$/.test(c.text)));
  await context.close();
});

test('the badge settings apply on top of the template', async () => {
  const { context, page } = await fx.open('en-US');
  const r = await template(page, { tplStyle: 'blue', badgeStyle: 'freeship', badgeText: '', badgePos: 'tr', tplPrice: '' }, { points: [[800 - 24 - 3, 24 + 3]] });
  assert.equal(r.calls.at(-1).text, 'Free shipping');
  const [red, green, blue] = r.px[0];
  assert.ok(green > red + 60 && green > blue, 'ribbon over the decoration');
  await context.close();
});

// The preview canvas compared with a fresh 400 x 400 drawing of the current settings.
async function previewMatches(page, imgExpr) {
  return page.evaluate(async (imgExpr) => {
    const cv = $('tplPreviewCanvas');
    const { c, ctx } = window.ov.canvas(400, 400);
    // Drawn in the document beside the preview: Chromium picks the face of a fallback glyph in a
    // mixed run ("5折") differently for a canvas outside the document.
    c.hidden = true;
    document.body.appendChild(c);
    const s = getSettings();
    drawTemplate(ctx, 400, 400, s, await new Function('return ' + imgExpr)(), { cutout: s.bgRemove });
    c.remove();
    const a = cv.getContext('2d').getImageData(0, 0, 400, 400).data;
    const b = ctx.getImageData(0, 0, 400, 400).data;
    let diff = 0;
    for (let i = 0; i < a.length; i++) diff += Math.abs(a[i] - b[i]);
    let hash = 7;
    for (let i = 0; i < a.length; i++) hash = (hash * 31 + a[i]) | 0;
    return { same: diff === 0, hash };
  }, imgExpr);
}

test('the preview follows typing, style, badge and language, with the sample shoe when nothing is checked', async () => {
  const { context, page } = await fx.open('en-US');
  const start = await previewMatches(page, 'null');
  assert.ok(start.same, 'start-up preview: framed sample shoe');
  // The sample shoe fills the frame: its red upper shows in the middle of the stage.
  const shoeRed = await page.evaluate(() => {
    const d = $('tplPreviewCanvas').getContext('2d').getImageData(40, 160, 320, 140).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (d[i] > 180 && d[i + 1] < 110 && d[i + 2] < 110) n++;
    return n;
  });
  assert.ok(shoeRed > 2000, `red sneaker inside the frame (${shoeRed} px)`);

  const seen = new Set([start.hash]);
  const steps = [
    () => page.fill('#tplTitle', 'Cooling Mat'),
    () => page.fill('#tplTag', 'Hot'),
    () => page.fill('#tplPoints', 'Washable\nFoldable'),
    () => page.fill('#tplPrice', '¥99'),
    () => page.fill('#tplOrigPrice', '¥199'),
    () => page.selectOption('#tplStyle', 'dark'),
    () => page.selectOption('#badgeStyle', 'limited'),
    () => page.fill('#badgeText', 'Today'),
    () => page.selectOption('#langSel', 'zh'),
  ];
  for (const step of steps) {
    await step();
    const r = await previewMatches(page, 'null');
    assert.ok(r.same, 'preview equals a drawing of the current settings');
    assert.ok(!seen.has(r.hash), 'the preview changed');
    seen.add(r.hash);
  }
  // On templates the badge keeps the free top-right corner whichever corner the main images use;
  // the note under the preview says when it moved.
  const moved = '模板上的角标放在右上角，避开顶部标签';
  assert.equal(await page.textContent('#tplBadgeNote'), '', 'the default top-right badge stays');
  await page.selectOption('#badgePos', 'tl');
  assert.equal(await page.textContent('#tplBadgeNote'), moved, 'a top-left badge moved');
  const before = await previewMatches(page, 'null');
  await page.selectOption('#badgePos', 'br');
  const after = await previewMatches(page, 'null');
  assert.ok(after.same && after.hash === before.hash, 'still top right');
  assert.equal(await page.textContent('#tplBadgeNote'), moved);
  await page.selectOption('#badgePos', 'tr');
  assert.ok((await previewMatches(page, 'null')).hash === before.hash);
  assert.equal(await page.textContent('#tplBadgeNote'), '', 'no note where it was asked for');

  // bgRemove with nothing checked still shows the framed sample.
  await page.check('#bgRemove');
  assert.ok((await previewMatches(page, 'null')).same);
  await page.uncheck('#bgRemove');

  // A checked picture replaces the sample; unchecking it brings the sample back.
  const file = await makeImageFile(page, 'blue.png', 600, 500, "ctx.fillStyle = '#1e40af'; ctx.fillRect(0, 0, W, H);");
  await page.setInputFiles('#fileInput', file);
  await waitImported(page, 1);
  assert.ok((await previewMatches(page, 'libraryPicture(images[0])')).same, 'first checked picture in the frame');
  const blue = await page.evaluate(() => window.ov.px($('tplPreviewCanvas').getContext('2d'), 200, 230));
  assert.deepEqual(blue.slice(0, 3), [0x1e, 0x40, 0xaf]);
  await page.evaluate(() => {
    images[0].checked = false;
    renderThumbs();
  });
  assert.ok((await previewMatches(page, 'null')).same, 'sample again when nothing is checked');
  await context.close();
});

// A photo larger than the preview's copy: four coloured quarters, so a copy that is cut, turned or
// stretched wrongly shows.
test('a large photo is previewed from its reduced copy, as the photo itself draws', async () => {
  const { context, page } = await fx.open('en-US');
  const paint = "const q = [['#c81e1e', '#1e40af'], ['#047857', '#f59e0b']]; for (let i = 0; i < 2; i++) for (let j = 0; j < 2; j++) { ctx.fillStyle = q[j][i]; ctx.fillRect((i * W) / 2, (j * H) / 2, W / 2, H / 2); }";
  const big = await makeImageFile(page, 'big.jpg', 3000, 2000, paint);
  await page.setInputFiles('#fileInput', big);
  await waitImported(page, 1);
  await page.selectOption('#format', 'png');
  // The copy is made off the page's thread: the preview takes it when it arrives.
  await page.waitForFunction(() => heldReducedPicture(images[0], TPL_PREVIEW_SIDE) !== null);
  const r = await page.evaluate(async () => {
    await renderTemplatePreview();
    const copy = heldReducedPicture(images[0], TPL_PREVIEW_SIDE);
    const { ctx } = window.ov.canvas(400, 400);
    drawTemplate(ctx, 400, 400, getSettings(), await libraryPicture(images[0]), { cutout: false });
    const a = $('tplPreviewCanvas').getContext('2d').getImageData(0, 0, 400, 400).data;
    const b = ctx.getImageData(0, 0, 400, 400).data;
    let sum = 0;
    let worst = 0;
    for (let i = 0; i < a.length; i++) {
      const d = Math.abs(a[i] - b[i]);
      sum += d;
      worst = Math.max(worst, d);
    }
    // The cutout preview's own copy, 480 on the longer side, against the photo drawn at that size.
    const src = await previewSource(images[0]);
    const ref = document.createElement('canvas');
    ref.width = src.width;
    ref.height = src.height;
    const rctx = ref.getContext('2d');
    rctx.imageSmoothingQuality = 'high';
    rctx.drawImage(await libraryPicture(images[0]), 0, 0, ref.width, ref.height);
    const p = src.getContext('2d').getImageData(0, 0, src.width, src.height).data;
    const q = rctx.getImageData(0, 0, src.width, src.height).data;
    let far = 0;
    for (let i = 0; i < p.length; i += 4) if (Math.abs(p[i] - q[i]) + Math.abs(p[i + 1] - q[i + 1]) + Math.abs(p[i + 2] - q[i + 2]) > 24) far++;
    return { copy: [copy.width, copy.height], isBitmap: copy instanceof ImageBitmap, mean: sum / a.length, worst, src: [src.width, src.height], far, px: p.length / 4 };
  });
  assert.deepEqual(r.copy, [800, 533]);
  assert.ok(r.isBitmap, 'drawn from the worker copy, not the photo');
  assert.ok(r.mean < 0.5, `template preview like the photo's own draw: mean difference ${r.mean}, worst ${r.worst}`);
  assert.deepEqual(r.src, [480, 320]);
  // Only the seams between the quarters may differ.
  assert.ok(r.far < r.px * 0.02, `cutout preview copy like the photo: ${r.far} of ${r.px} pixels differ`);
  await context.close();
});

test('applying the template makes one 800 x 800 image per checked photo, like the preview', async () => {
  const { context, page } = await fx.open('en-US');
  const colors = ['#1e40af', '#047857', '#7c2d12', '#6b21a8'];
  const files = [];
  for (let i = 0; i < colors.length; i++) {
    files.push(await makeImageFile(page, `photo-${i + 1}.jpg`, 900 + i * 100, 700, `ctx.fillStyle = '${colors[i]}'; ctx.fillRect(0, 0, W, H);`));
  }
  await page.setInputFiles('#fileInput', files);
  await waitImported(page, 4);
  await page.selectOption('#tplStyle', 'blue');
  await page.fill('#tplTitle', 'Cooling Mat');
  await page.fill('#tplPrice', '¥99');
  await page.fill('#tplOrigPrice', '¥199');
  await page.selectOption('#format', 'png');
  const preview = (await pagePixels(page, () => $('tplPreviewCanvas'))).data;

  await page.click('#tplBtn');
  assert.match(await waitToast(page, /Done: 4 succeeded, 0 failed/), /Done/);
  const zip = await captureDownload(page, () => page.click('#zipBtn'));
  const dir = tmpDir('lorvanta-tpl-');
  execFileSync('unzip', ['-q', zip.file, '-d', dir]);
  const names = execFileSync('unzip', ['-Z1', zip.file], { encoding: 'utf8' }).trim().split('\n');
  assert.equal(names.length, 4);
  for (let i = 0; i < 4; i++) {
    const buf = fs.readFileSync(path.join(dir, names[i]));
    const d = await decodeInPage(page, buf, [[400, 457], [10, 775]]);
    assert.deepEqual([d.w, d.h], [800, 800]);
    const want = colors[i].match(/[0-9a-f]{2}/g).map((h) => parseInt(h, 16));
    assert.ok(d.px[0].slice(0, 3).every((v, k) => Math.abs(v - want[k]) <= 4), `${names[i]}: its own photo in the frame (${d.px[0]})`);
    assert.deepEqual(d.px[1].slice(0, 3), [0x14, 0x53, 0x2d], `${names[i]}: the green strip`);
  }
  // The first output, scaled to the preview's size, is the preview.
  const first = fs.readFileSync(path.join(dir, names[0]));
  const scaled = await pagePixels(
    page,
    async (b64) => {
      const bmp = await createImageBitmap(new Blob([Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0))]));
      const { ctx } = window.ov.canvas(400, 400);
      ctx.drawImage(bmp, 0, 0, 400, 400);
      return ctx.getImageData(0, 0, 400, 400);
    },
    first.toString('base64'),
  );
  let sum = 0;
  for (let i = 0; i < scaled.data.length; i++) sum += Math.abs(scaled.data[i] - preview[i]);
  const diff = sum / scaled.data.length;
  assert.ok(diff < 6, `mean difference from the preview ${diff.toFixed(2)}`);
  await context.close();
});

// Box of the blue (#1e40af-like) pixels of a downloaded image.
async function blueBox(page, buffer) {
  return page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
    const bmp = await createImageBitmap(new Blob([bytes]));
    const { ctx } = window.ov.canvas(bmp.width, bmp.height);
    ctx.drawImage(bmp, 0, 0);
    return {
      w: bmp.width,
      h: bmp.height,
      box: window.ov.bbox(ctx, bmp.width, bmp.height, (r, g, b) => b > 140 && r < 80 && b > g + 60),
      frameEdge: window.ov.px(ctx, 47, 457),
    };
  }, buffer.toString('base64'));
}

test('cut-out layout stands the rotated subject on the pedestal; the framed layout ignores rotation', async () => {
  const { context, page } = await fx.open('en-US');
  // A 400 x 100 blue bar centred on white, 600 x 500.
  const bar = await makeImageFile(page, 'bar.png', 600, 500, "ctx.fillStyle = '#fff'; ctx.fillRect(0, 0, W, H); ctx.fillStyle = '#1e40af'; ctx.fillRect(100, 200, 400, 100);");
  await page.setInputFiles('#fileInput', bar);
  await waitImported(page, 1);
  await page.selectOption('#format', 'png');
  await page.selectOption('#rotate', '90');
  await page.selectOption('#matteMode', 'classic');
  await page.check('#bgRemove');

  // Preview: the uncut picture on the pedestal, as drawTemplate draws it with cutout set.
  const same = await page.evaluate(async () => {
    const { ctx } = window.ov.canvas(400, 400);
    drawTemplate(ctx, 400, 400, getSettings(), await libraryPicture(images[0]), { cutout: true });
    const a = $('tplPreviewCanvas').getContext('2d').getImageData(0, 0, 400, 400).data;
    const b = ctx.getImageData(0, 0, 400, 400).data;
    return a.every((v, i) => v === b[i]);
  });
  assert.ok(same, 'preview shows the uncut picture on the pedestal');

  // Placed by the whole photo first.
  await page.uncheck('#frameProduct');
  await page.click('#tplBtn');
  await waitToast(page, /Done: 1 succeeded/);
  const cut = await blueBox(page, (await captureDownload(page, () => page.click('#results button'))).buffer);
  assert.deepEqual([cut.w, cut.h], [800, 800]);
  // Turned 90 degrees, the 500 x 600 cutout is contained in 666 x 292 (243 x 292), its foot 34 px
  // above the stage bottom (618): the bar becomes about 49 x 195, centred at x 400.
  const { x0, x1, y0, y1 } = cut.box;
  assert.ok(Math.abs(x1 - x0 + 1 - 48.6) < 5 && Math.abs(y1 - y0 + 1 - 194.7) < 5, `upright bar ${x1 - x0 + 1} x ${y1 - y0 + 1}`);
  assert.ok(Math.abs((x0 + x1 + 1) / 2 - 400) < 3, 'centred');
  assert.ok(Math.abs((y0 + y1 + 1) / 2 - (584 - 146)) < 4, `standing on the pedestal: ${y0}..${y1}`);
  assert.ok(cut.frameEdge[0] > 200 && cut.frameEdge[2] < 120, 'no photo frame around a cut-out subject');

  // Framed by the product: the bar's own box (100 x 400 upright) is contained in 666 x 292, so it
  // is 73 x 292, its foot on the same line 34 px above the stage bottom.
  await page.check('#frameProduct');
  await page.click('#tplBtn');
  await waitToast(page, /Done: 1 succeeded/);
  const prod = (await blueBox(page, (await captureDownload(page, () => page.click('#results button'))).buffer)).box;
  assert.ok(Math.abs(prod.x1 - prod.x0 + 1 - 73) < 4 && Math.abs(prod.y1 - prod.y0 + 1 - 292) < 4, `product ${prod.x1 - prod.x0 + 1} x ${prod.y1 - prod.y0 + 1}`);
  assert.ok(Math.abs((prod.x0 + prod.x1 + 1) / 2 - 400) < 3, 'centred');
  assert.ok(Math.abs(prod.y1 + 1 - 584) < 3, `foot on the pedestal line: ${prod.y1}`);

  await page.uncheck('#bgRemove');
  await page.click('#tplBtn');
  await waitToast(page, /Done: 1 succeeded/);
  const framed = await blueBox(page, (await captureDownload(page, () => page.click('#results button'))).buffer);
  // Contained in 696 x 310 at scale 0.62: the bar stays horizontal, 248 x 62.
  const f = framed.box;
  assert.ok(Math.abs(f.x1 - f.x0 + 1 - 248) < 4 && Math.abs(f.y1 - f.y0 + 1 - 62) < 4, `framed bar ${f.x1 - f.x0 + 1} x ${f.y1 - f.y0 + 1}`);
  assert.ok(Math.abs((f.y0 + f.y1 + 1) / 2 - 457) < 3);
  await context.close();
});
