import test from 'node:test';
import { fitTextIn, fitTextPx, fontOf, logoRect, outlineColorFor, rrPath, starburstPath, watermarkFontPx } from '../../web/js/core/draw.js';
import { clipUnits, discountPercent, discountZhe, parsePriceNumber, splitInTwo, wrapTextLines } from '../../web/js/core/text.js';
import assert from 'node:assert/strict';



// Every character is 10 units wide, so widths are easy to reason about.
const measure10 = (s) => s.length * 10;

// A context that records path calls and measures text as (characters x font size x 0.5).
function fakeCtx() {
  const calls = [];
  const ctx = {
    font: '',
    fonts: [],
    calls,
    measureText(text) {
      const px = Number(/(\d+)px/.exec(ctx.font)[1]);
      return { width: text.length * px * 0.5 };
    },
  };
  for (const m of ['beginPath', 'moveTo', 'lineTo', 'arcTo', 'closePath']) ctx[m] = (...a) => calls.push([m, ...a]);
  return new Proxy(ctx, {
    set(target, key, value) {
      if (key === 'font') target.fonts.push(value);
      target[key] = value;
      return true;
    },
  });
}

test('wrapTextLines: Chinese breaks between any two characters', () => {
  // 13 characters at 10 each; 50 fits five per line.
  assert.deepEqual(wrapTextLines('夏季冰丝凉席清凉透气可水洗', 50, measure10, 3), ['夏季冰丝凉', '席清凉透气', '可水洗']);
});

test('wrapTextLines: Latin breaks only at spaces and strips the break', () => {
  assert.deepEqual(wrapTextLines('Summer Cooling Mat', 100, measure10, 3), ['Summer', 'Cooling', 'Mat']);
  assert.deepEqual(wrapTextLines('Summer Cooling Mat', 140, measure10, 2), ['Summer Cooling', 'Mat']);
  assert.deepEqual(wrapTextLines('  Summer   Cooling Mat ', 140, measure10, 3), ['Summer', 'Cooling Mat']);
});

test('wrapTextLines: fitting, empty and single-token texts', () => {
  assert.deepEqual(wrapTextLines('  精选好物 ', 618, measure10), ['精选好物']);
  assert.deepEqual(wrapTextLines('', 100, measure10), ['']);
  assert.deepEqual(wrapTextLines(null, 100, measure10), ['']);
  // One word wider than the line stays whole; nothing was dropped, so no ellipsis.
  assert.deepEqual(wrapTextLines('Supercalifragilistic', 50, measure10, 2), ['Supercalifragilistic']);
  assert.deepEqual(wrapTextLines('Supercalifragilistic ok', 50, measure10, 2), ['Supercalifragilistic', 'ok']);
});

test('wrapTextLines: dropped lines end the last kept line in an ellipsis that fits', () => {
  const lines = wrapTextLines('夏季冰丝凉席清凉透气可水洗', 50, measure10, 2);
  assert.deepEqual(lines, ['夏季冰丝凉', '席清凉透…']);
  assert.ok(measure10(lines[1]) <= 50);
  const latin = wrapTextLines('Breathable summer cooling mat for beds', 120, measure10, 2);
  assert.equal(latin.length, 2);
  assert.equal(latin[0], 'Breathable');
  assert.ok(latin[1].endsWith('…') && measure10(latin[1]) <= 120, latin[1]);
  // maxLines below 1 still yields one line.
  assert.deepEqual(wrapTextLines('aa bb cc', 20, measure10, 0), ['a…']);
});

test('a label of several words splits in two at the space nearest its middle', () => {
  const cases = [
    ['Tiempo limitado', ['Tiempo', 'limitado']],
    ['Durée limitée', ['Durée', 'limitée']],
    ['a bb ccc dddd', ['a bb ccc', 'dddd']],
    ['one two three', ['one two', 'three']],
    ['  padded   words  ', ['padded', 'words']],
    ['单词', null],
    ['Sale', null],
    ['   ', null],
  ];
  for (const [text, want] of cases) assert.deepEqual(splitInTwo(text), want, text);
});

test('cuts never split an emoji into half a surrogate pair', () => {
  assert.equal(clipUnits('Free shipping', 12), 'Free shippin');
  assert.equal(clipUnits('限时特惠限时特惠限时特惠限时', 12), '限时特惠限时特惠限时特惠');
  assert.equal(clipUnits('包邮包邮包邮包邮包邮🔥🔥', 12), '包邮包邮包邮包邮包邮🔥');
  assert.equal(clipUnits('包邮包邮包邮包邮包邮包🔥', 12), '包邮包邮包邮包邮包邮包');
  // 85 leaves room for seven units and the ellipsis: a plain cut would end on half an emoji.
  assert.deepEqual(wrapTextLines('🔥🔥🔥🔥 🔥🔥🔥🔥 🔥🔥🔥🔥', 85, measure10, 1), ['🔥🔥🔥…']);
});

test('parsePriceNumber: first number, commas ignored', () => {
  const cases = [['¥1,299.50', 1299.5], ['99元', 99], ['$1,299', 1299], ['¥99', 99], ['0', 0], ['约 12.5 起', 12.5], ['3.', 3], ['', NaN], ['abc', NaN], [undefined, NaN]];
  for (const [text, want] of cases) assert.ok(Object.is(parsePriceNumber(text), want), `${text} -> ${parsePriceNumber(text)}`);
});

test('discountPercent', () => {
  const cases = [
    ['¥99', '¥199', 50], ['0', '¥59', 100], ['¥99', '¥99', 0], ['¥120', '¥99', 0], ['¥99', 'abc', 0],
    ['abc', '¥199', 0], ['¥5', '¥0', 0], ['¥5', '¥200', 98], ['1', '8', 88], ['¥1,000', '¥1,250', 20],
  ];
  for (const [p, o, want] of cases) assert.equal(discountPercent(p, o), want, `${p} vs ${o}`);
});

test('discountZhe: tenths of the original still paid, rounded up, ".0" dropped', () => {
  const cases = [
    ['48.5', '99', '4.9'], // 4.899: rounded up, never promising more off than the price gives
    ['¥99', '¥199', '5'], // 4.97
    ['¥50', '¥100', '5'],
    ['1.1', '2', '5.5'], // 55.00000000000001 tenths in floating point
    ['8.2', '10', '8.2'], // 81.99999999999999 tenths
    ['¥1,000', '¥1,250', '8'],
    ['99', '100', '9.9'],
    ['99.5', '100', ''], // within a tenth of the original: rounds up to 10, nothing to show
    ['0.01', '199', '0.1'],
    ['0', '¥59', '0'],
    ['¥99', '¥99', ''], ['¥120', '¥99', ''], ['¥99', 'abc', ''], ['abc', '¥199', ''], ['¥5', '¥0', ''],
  ];
  for (const [p, o, want] of cases) assert.equal(discountZhe(p, o), want, `${p} vs ${o}`);
});

test('fontOf rounds the size in the string only, halves up', () => {
  assert.equal(fontOf('800', 36), '800 36px sans-serif');
  assert.equal(fontOf('800', 33 * 0.5), '800 17px sans-serif');
  assert.equal(fontOf('bold', 4.49, 'serif'), 'bold 4px serif');
});

test('fitTextPx: one proportional step, floored, never below the minimum', () => {
  const ctx = fakeCtx();
  // 10 characters at 40 px measure 200; fits 300.
  assert.equal(fitTextPx(ctx, 'abcdefghij', 300, 40, 10, '800'), 40);
  assert.equal(ctx.font, '800 40px sans-serif');
  // Wide: 200 against 130 -> floor(40 * 130 / 200) = 26, no second measure.
  const c2 = fakeCtx();
  assert.equal(fitTextPx(c2, 'abcdefghij', 130, 40, 10, '700', 'serif'), 26);
  assert.deepEqual(c2.fonts, ['700 40px serif', '700 26px serif']);
  // The minimum may be fractional and is returned as is.
  assert.equal(fitTextPx(fakeCtx(), 'abcdefghij', 20, 40, 7.5, '800'), 7.5);
  assert.equal(fitTextPx(fakeCtx(), '', 0, 40, 10, '800'), 40);
});

test('fitTextIn: as fitTextPx when the shape holds it, else smaller down to 80 % of the floor, then cut with …', () => {
  // [text, maxW, limitW, basePx, minPx] -> [text drawn, px]; widths are characters x px x 0.5.
  const cases = [
    ['abcdefghij', 300, 300, 40, 10, 'abcdefghij', 40],
    // One step lands at 26 px = 130 wide; a shape of 140 takes that as it is.
    ['abcdefghij', 130, 140, 40, 10, 'abcdefghij', 26],
    // At the 20 px floor the text is 100 wide against 90: 18 px fits.
    ['abcdefghij', 60, 90, 40, 20, 'abcdefghij', 18],
    // Even 16 px (80 % of 20) is 80 wide against 50: cut to 5 characters and "…" (6 x 8 = 48).
    ['abcdefghij', 40, 50, 40, 20, 'abcde…', 16],
    ['', 10, 10, 40, 10, '', 40],
  ];
  for (const [text, maxW, limitW, basePx, minPx, wantText, wantPx] of cases) {
    const ctx = fakeCtx();
    const got = fitTextIn(ctx, text, maxW, limitW, basePx, minPx, '800');
    assert.deepEqual(got, { text: wantText, px: wantPx }, `${text} in ${limitW}`);
    assert.equal(ctx.font, fontOf('800', wantPx));
    assert.ok(ctx.measureText(got.text).width <= limitW);
  }
  // A cut never leaves half of a surrogate pair: "ab😀😀" is 24 wide at the 8 px floor, 22 allowed.
  const emoji = fitTextIn(fakeCtx(), 'ab\u{1F600}\u{1F600}', 22, 22, 10, 10, '800');
  assert.equal(emoji.text, 'ab\u{1F600}…');
});

test('starburstPath: 2 x spikes vertices, the first a spike on the x axis', () => {
  const ctx = fakeCtx();
  starburstPath(ctx, 100, 50, 64, 51.2, 12, 0);
  const verts = ctx.calls.filter(([m]) => m === 'moveTo' || m === 'lineTo');
  assert.equal(ctx.calls[0][0], 'beginPath');
  assert.equal(ctx.calls.at(-1)[0], 'closePath');
  assert.equal(verts.length, 24);
  assert.deepEqual(verts[0], ['moveTo', 164, 50]);
  assert.equal(verts.filter(([m]) => m === 'moveTo').length, 1);
  // The second vertex is an inner one half a spike further round.
  const [, x1, y1] = verts[1];
  assert.ok(Math.abs(Math.hypot(x1 - 100, y1 - 50) - 51.2) < 1e-9);
  assert.ok(Math.abs(Math.atan2(y1 - 50, x1 - 100) - Math.PI / 12) < 1e-9);
});

test('rrPath cuts an oversized radius to half the shorter side', () => {
  const ctx = fakeCtx();
  rrPath(ctx, 10, 20, 100, 40, 99);
  assert.deepEqual(ctx.calls[1], ['moveTo', 30, 20]);
  const arcs = ctx.calls.filter(([m]) => m === 'arcTo');
  assert.equal(arcs.length, 4);
  assert.ok(arcs.every((a) => a[5] === 20));
  assert.deepEqual(arcs[0], ['arcTo', 110, 20, 110, 60, 20]);
});

test('logoRect: width from the canvas width, height capped at half the canvas', () => {
  // 100 x 1000 logo at 22 % on 800 x 800: 176 x 1760 is too tall -> 40 x 400, 18 px from the corner.
  assert.deepEqual(logoRect(800, 800, 100, 1000, 0.22, 8), { x: 800 - 40 - 18, y: 800 - 400 - 18, w: 40, h: 400 });
  // 800 x 400 logo at 80 % on 400 x 200: 320 x 160 > 100 -> 200 x 100. Margin round(18 * 0.5) = 9.
  assert.deepEqual(logoRect(400, 200, 800, 400, 0.8, 0), { x: 9, y: 9, w: 200, h: 100 });
  // Centre cell ignores the margin; fractions are kept.
  assert.deepEqual(logoRect(801, 800, 200, 100, 0.22, 4), { x: (801 - 176) / 2, y: (800 - 88) / 2, w: 176, h: 88 });
  // Never narrower than 8.
  assert.equal(logoRect(20, 20, 100, 100, 0.05, 0).w, 8);
});

test('watermarkFontPx: floor on small canvases, shrink only when placed', () => {
  const wide = (px) => px * 30; // a long text: 30 px of width per px of size
  assert.equal(watermarkFontPx(12, 300, 300, false, () => 0), 10);
  assert.equal(watermarkFontPx(36, 800, 800, false, (px) => px * 5), 36);
  assert.equal(watermarkFontPx(36, 800, 800, false, wide), Math.floor((36 * 736) / 1080));
  assert.equal(watermarkFontPx(36, 800, 800, true, wide), 36);
  assert.equal(watermarkFontPx(36, 800, 800, false, (px) => px * 1000), 9);
  // Detail canvas: the longer side sets the start size.
  assert.equal(watermarkFontPx(36, 750, 20000, true, wide), 900);
  assert.equal(watermarkFontPx(36, 750, 20000, false, wide), Math.floor((900 * 0.92 * 750) / 27000));
});

test('outlineColorFor: a dark outline around light text, a light one around dark text', () => {
  const cases = [['#ffffff', '#000000'], ['#FFEE00', '#000000'], ['#000000', '#ffffff'], ['#1a3cff', '#ffffff'], ['#ff0000', '#ffffff'], ['bad', '#000000']];
  for (const [c, want] of cases) assert.equal(outlineColorFor(c), want, c);
});
