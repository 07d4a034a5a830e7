import test from 'node:test';
import assert from 'node:assert/strict';
import { makeRecord } from '../../web/js/core/settings-schema.js';
import { PRESETS, fitCalc, fitCalcFocal, overlaysShareCorner, posXY, smartFocal, targetSize } from '../../web/js/core/geometry.js';


const rect = (r) => [r.canvasW, r.canvasH, r.dx, r.dy, r.dw, r.dh];

test('fitCalc: cover, contain and stretch, with halves toward +infinity', () => {
  const cases = [
    [[1200, 1000, 800, 800, 'cover'], [800, 800, -80, 0, 960, 800]],
    [[1200, 1000, 800, 800, 'contain'], [800, 800, 0, 67, 800, 667]],
    [[1200, 1000, 800, 800, 'stretch'], [800, 800, 0, 0, 800, 800]],
    [[1200, 1000, 800, 800, 'bogus'], [800, 800, 0, 67, 800, 667]],
    [[1004, 1000, 800, 800, 'cover'], [800, 800, -1, 0, 803, 800]],
    [[1001, 1000, 800, 800, 'cover'], [800, 800, 0, 0, 801, 800]],
    [[1200, 1000, 1080, 1440, 'contain'], [1080, 1440, 0, 270, 1080, 900]],
    [[1200, 1000, 1080, 1440, 'cover'], [1080, 1440, -324, 0, 1728, 1440]],
    // fractional sizes are rounded first: 706.88 acts as 707
    [[1000, 1000, 706.88, 706.88, 'contain'], [707, 707, 0, 0, 707, 707]],
    [[999.5, 500.4, 800, 800, 'cover'], [800, 800, -400, 0, 1600, 800]],
    // zero and negative sizes act as 1
    [[0, 0, 800, 800, 'cover'], [800, 800, 0, 0, 800, 800]],
    [[100, -5, 800, 800, 'contain'], [800, 800, 0, 396, 800, 8]],
    [[100, 100, 0, -3, 'stretch'], [1, 1, 0, 0, 1, 1]],
    // a very thin source never draws thinner than one pixel
    [[100000, 1, 800, 800, 'contain'], [800, 800, 0, 400, 800, 1]],
  ];
  for (const [args, want] of cases) assert.deepEqual(rect(fitCalc(...args)), want, args.join(' '));
});

test('targetSize for every preset, the computed ones and their caps', () => {
  for (const [key, w, h] of [['taobao', 800, 800], ['pdd', 750, 750], ['jd', 800, 800], ['douyin', 800, 800], ['xhs', 1080, 1440], ['xianyu', 1080, 1080]]) {
    assert.deepEqual({ ...PRESETS[key] }, { w, h }, key);
    assert.deepEqual({ ...targetSize(key, 1234, 567, '', '') }, { w, h }, key);
  }
  const cases = [
    [['unknown', 1200, 1000], [800, 800]],
    [['toString', 1200, 1000], [800, 800]],
    [['original', 1200.5, 999.4], [1201, 999]],
    [['original', 0, -4], [1, 1]],
    [['detail', 1200, 1000], [750, 625]],
    [['detail', 750, 30000], [750, 20000]],
    [['detail', 100, 3000], [750, 20000]],
    [['detail', 1000, 1], [750, 1]],
    [['detail', 0, 10], [750, 7500]],
    // The custom size as the settings record holds it: whole pixels, or null where the page
    // refuses the text (a preview then draws the first-start size; a batch does not start).
    [['custom', 1, 1, '', ''], [800, 800]],
    [['custom', 1, 1, '0', '0'], [800, 800]],
    [['custom', 1, 1, '20000', '20000'], [800, 800]],
    [['custom', 1, 1, '5.5', '640'], [6, 640]],
    [['custom', 1, 1, 'abc', '10000.4'], [800, 10000]],
  ];
  const sized = ([preset, sw, sh, customW, customH]) => {
    const s = makeRecord({ customW, customH });
    return targetSize(preset, sw, sh, s.customW, s.customH);
  };
  for (const [args, [w, h]] of cases) assert.deepEqual({ ...sized(args) }, { w, h }, args.join(' '));
  // the returned record is a copy: changing it does not change the preset table
  targetSize('pdd', 1, 1).w = 1;
  assert.equal(PRESETS.pdd.w, 750);
});

test('fitCalcFocal puts the focal point at the centre, clamped to keep the canvas covered', () => {
  const cases = [
    [[1200, 1000, 800, 800, 0.5, 0.5], -80, 0],
    [[1200, 1000, 800, 800, 0.3, 0.5], 0, 0],
    [[1200, 1000, 800, 800, 0.85, 0.5], -160, 0],
    [[1200, 1000, 800, 800, undefined, ''], -80, 0],
    [[1000, 1200, 800, 800, 0.5, 0.9], 0, -160],
    [[1000, 1200, 800, 800, 0.5, 0.45], 0, -32],
  ];
  for (const [args, dx, dy] of cases) {
    const r = fitCalcFocal(...args);
    assert.deepEqual([r.dx, r.dy], [dx, dy], args.join(' '));
    const base = fitCalc(args[0], args[1], args[2], args[3], 'cover');
    assert.deepEqual([r.canvasW, r.canvasH, r.dw, r.dh], [base.canvasW, base.canvasH, base.dw, base.dh]);
  }
});

// A 64 x 64 RGBA sample painted by fn(x, y) -> grey.
function sample(fn) {
  const px = new Uint8ClampedArray(64 * 64 * 4);
  for (let y = 0; y < 64; y++) {
    for (let x = 0; x < 64; x++) {
      const g = fn(x, y);
      const p = (y * 64 + x) * 4;
      px[p] = px[p + 1] = px[p + 2] = g;
      px[p + 3] = (x * 7) & 255; // alpha is ignored
    }
  }
  return px;
}

test('smartFocal: the centroid of edge strength over the 64 x 64 sample', () => {
  assert.deepEqual({ ...smartFocal(sample(() => 128)) }, { fx: 0.5, fy: 0.5 });
  // a uniform ramp: every interior pixel weighs the same, centroid 31.5 / 64
  const even = smartFocal(sample((x, y) => 2 * x + 2 * y));
  assert.ok(Math.abs(even.fx - 31.5 / 64) < 1e-9 && Math.abs(even.fy - 31.5 / 64) < 1e-9, JSON.stringify(even));
  // a bright block at x 40..47, y 8..15: its edges pull the point up and right
  const off = smartFocal(sample((x, y) => (x >= 40 && x < 48 && y >= 8 && y < 16 ? 255 : 0)));
  assert.ok(Math.abs(off.fx - 43.5 / 64) < 0.01 && Math.abs(off.fy - 0.18) < 0.02, JSON.stringify(off));
  // a subject in the very corner is held to 0.15..0.85
  const corner = smartFocal(sample((x, y) => (x < 3 && y < 3 ? 255 : 0)));
  assert.deepEqual({ ...corner }, { fx: 0.15, fy: 0.15 });
  const far = smartFocal(sample((x, y) => (x > 60 && y > 60 ? 255 : 0)));
  assert.deepEqual({ ...far }, { fx: 0.85, fy: 0.85 });
});

test('smartFocal never fails: anything that is not a sample gives the centre', () => {
  for (const bad of [undefined, null, new Uint8ClampedArray(10), { width: 64, height: 64 }]) {
    assert.deepEqual({ ...smartFocal(bad) }, { fx: 0.5, fy: 0.5 });
  }
});

test('posXY: the nine cells, the centre ignoring the margin, no rounding', () => {
  const cases = [
    [0, 10, 10], [1, 395.5, 10], [2, 781, 10],
    [3, 10, 290], [4, 395.5, 290], [5, 781, 290],
    [6, 10, 570], [7, 395.5, 570], [8, 781, 570],
  ];
  for (const [pos, x, y] of cases) assert.deepEqual({ ...posXY(pos, 900, 700, 109, 120, 10) }, { x, y }, `pos ${pos}`);
});

test('overlaysShareCorner: two overlays present in one corner', async () => {
  const cases = [
    [[8, 8, 'br'], true], [[8, null, 'br'], true], [[null, 8, 'br'], true], [[8, 8, null], true],
    [[8, 2, 'tl'], false], [[8, null, null], false], [[4, 4, null], false], [[7, 8, 'bl'], false],
    [[0, null, 'tl'], true], [[null, null, 'br'], false],
  ];
  for (const [args, want] of cases) assert.equal(overlaysShareCorner(...args), want, JSON.stringify(args));
});
