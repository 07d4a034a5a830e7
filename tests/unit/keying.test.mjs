// Colour key, edge shrink/grow, AI softness, backdrop kinds, brush grid and the ID sheet plan.
import { round } from '../../web/js/core/base.js';
import { MATTE_ROTATE, adjustMaskAlpha, aiSoftAlpha, applyAiSoftness, idSheetPlan, matteTypeForIndex, removeBgData } from '../../web/js/core/keying.js';
import { adjustReference } from './lib/references.mjs';
import test from 'node:test';
import assert from 'node:assert/strict';



// w×h RGBA image of one colour; `at` overrides pixels: { 'x,y': [r, g, b, a] }.
function img(w, h, rgba, at = {}) {
  const d = new Uint8ClampedArray(w * h * 4);
  for (let p = 0; p < w * h; p++) d.set(rgba, p * 4);
  for (const [k, v] of Object.entries(at)) {
    const [x, y] = k.split(',').map(Number);
    d.set(v, (y * w + x) * 4);
  }
  return d;
}
const alphaAt = (d, w, x, y) => d[(y * w + x) * 4 + 3];
const alphas = (d) => Array.from(d.filter((_, i) => i % 4 === 3));

test('one colour: everything keyed, count w·h', () => {
  const d = img(5, 3, [200, 100, 50, 255]);
  assert.equal(removeBgData(d, 5, 3, 40, 30, null), 15);
  assert.deepEqual(alphas(d), new Array(15).fill(0));
});

test('1×1 picture is its own base colour', () => {
  const d = img(1, 1, [9, 9, 9, 255]);
  assert.equal(removeBgData(d, 1, 1), 1);
  assert.equal(d[3], 0);
});

test('only alpha is written', () => {
  const d = img(4, 4, [250, 250, 250, 255], { '1,1': [10, 20, 30, 255], '2,2': [240, 245, 250, 255] });
  const before = Array.from(d);
  removeBgData(d, 4, 4, 40, 30);
  for (let i = 0; i < d.length; i++) if (i % 4 !== 3) assert.equal(d[i], before[i]);
});

test('a fully transparent border is a wall: nothing changes', () => {
  const at = {};
  for (let x = 0; x < 6; x++) for (let y = 0; y < 6; y++) if (x === 0 || y === 0 || x === 5 || y === 5) at[`${x},${y}`] = [255, 255, 255, 0];
  const d = img(6, 6, [255, 255, 255, 255], at);
  const before = Array.from(d);
  assert.equal(removeBgData(d, 6, 6, 40, 30), 0);
  assert.deepEqual(Array.from(d), before);
});

test('background ring enclosed by the subject stays opaque', () => {
  // 9×9 white; a black square outline from (2,2) to (6,6) with white inside it.
  const at = {};
  for (let i = 2; i <= 6; i++) {
    at[`${i},2`] = at[`${i},6`] = at[`2,${i}`] = at[`6,${i}`] = [0, 0, 0, 255];
  }
  const d = img(9, 9, [255, 255, 255, 255], at);
  const n = removeBgData(d, 9, 9, 40, 30);
  assert.equal(n, 81 - 25); // the outer band only
  for (let y = 3; y <= 5; y++) for (let x = 3; x <= 5; x++) assert.equal(alphaAt(d, 9, x, y), 255);
  assert.equal(alphaAt(d, 9, 2, 2), 255);
  assert.equal(alphaAt(d, 9, 0, 0), 0);
  assert.equal(alphaAt(d, 9, 8, 4), 0);
});

// Base colour (0,0,0) given; the pixel under test sits at (1,0) of a 3×1 strip whose ends are
// the base colour, so it is reached whatever its own distance.
const bandCases = [
  // [red value (= distance), tol, feather, alpha in, expected alpha, counted]
  { d: 40, tol: 40, feather: 30, a: 255, want: 0, counted: true, what: 'exactly at the tolerance' },
  { d: 70, tol: 40, feather: 30, a: 255, want: 255, counted: true, what: 'exactly at tol + feather' },
  { d: 71, tol: 40, feather: 30, a: 255, want: 255, counted: false, what: 'just beyond the band' },
  { d: 55, tol: 40, feather: 30, a: 255, want: 128, counted: true, what: 'band rounding 127.5 up' },
  { d: 50, tol: 40, feather: 30, a: 100, want: 33, counted: true, what: 'band keeps a fraction of its own alpha' },
  { d: 41, tol: 40, feather: 0, a: 255, want: 255, counted: true, what: 'feather 0 acts as 1' },
  { d: 42, tol: 40, feather: 0, a: 255, want: 255, counted: false, what: 'feather 0 band ends at tol + 1' },
  { d: 40, tol: 'abc', feather: 30, a: 255, want: 0, counted: true, what: 'tol "abc" acts as 40' },
  { d: 41, tol: 'abc', feather: 30, a: 255, want: 9, counted: true, what: 'tol "abc" band' },
  { d: 255, tol: 300, feather: 30, a: 255, want: 0, counted: true, what: 'tol 300 acts as 255' },
  { d: 41, tol: 40.5, feather: 1, a: 255, want: 128, counted: true, what: 'fractional tol stays' },
];

test('tolerance and feather boundaries', async (t) => {
  for (const c of bandCases) {
    await t.test(c.what, () => {
      const d = img(3, 1, [0, 0, 0, 255], { '1,0': [c.d, 0, 0, c.a] });
      const n = removeBgData(d, 3, 1, c.tol, c.feather, [0, 0, 0]);
      assert.equal(d[7], c.want);
      assert.equal(n, c.counted ? 3 : 2);
    });
  }
});

test('a pixel at tol + feather passes the flood on; one beyond it stops the flood', () => {
  // 5×3: the whole border lies beyond the band except (0,1); the interior row is base-coloured
  // and reachable only through (0,1).
  const make = (gate) => {
    const at = { '0,1': [gate, 0, 0, 255] };
    for (let x = 1; x <= 3; x++) at[`${x},1`] = [0, 0, 0, 255];
    return img(5, 3, [90, 0, 0, 255], at);
  };
  const open = make(70);
  assert.equal(removeBgData(open, 5, 3, 40, 30, [0, 0, 0]), 4);
  assert.deepEqual([0, 1, 2, 3, 4].map((x) => alphaAt(open, 5, x, 1)), [255, 0, 0, 0, 255]);
  const shut = make(71);
  assert.equal(removeBgData(shut, 5, 3, 40, 30, [0, 0, 0]), 0);
  assert.deepEqual([1, 2, 3].map((x) => alphaAt(shut, 5, x, 1)), [255, 255, 255]);
});

test('baseRGB other than three numbers falls back to the corner mean', async (t) => {
  for (const base of [[], [0, 0, 0, 0], [0, 0], null, undefined, 'abc', ['a', 'b', 'c']]) {
    await t.test(JSON.stringify(base) ?? 'undefined', () => {
      const d = img(3, 3, [250, 250, 250, 255], { '1,1': [0, 0, 0, 255] });
      assert.equal(removeBgData(d, 3, 3, 10, 5, base), 8);
      assert.equal(d[(1 * 3 + 1) * 4 + 3], 255);
    });
  }
  // A base of three numbers is used as given: a black base leaves the white border alone.
  const d = img(3, 3, [250, 250, 250, 255]);
  assert.equal(removeBgData(d, 3, 3, 10, 5, [0, 0, 0]), 0);
});

test('corner mean is fractional and ignores corner alpha', () => {
  // Corners 0,0,0,1 in red give a base red of 0.25; a transparent corner still counts.
  const d = img(3, 3, [0, 0, 0, 255], { '2,2': [1, 0, 0, 0], '1,1': [40, 0, 0, 255] });
  removeBgData(d, 3, 3, 39.75, 30);
  assert.equal(d[(1 * 3 + 1) * 4 + 3], 0); // 40 - 0.25 = 39.75 is at the tolerance
  assert.equal(d[(2 * 3 + 2) * 4 + 3], 0); // transparent corner untouched
});

test('the result does not depend on pixels changed earlier in the same call', () => {
  // A stripe of band pixels: each is judged on its own original alpha, never on a neighbour's
  // already reduced one, and reduced pixels still pass the flood on.
  const w = 7;
  const at = {};
  for (let x = 1; x < 6; x++) at[`${x},1`] = [55, 0, 0, 255];
  const d = img(w, 3, [0, 0, 0, 255], at);
  removeBgData(d, w, 3, 40, 30, [0, 0, 0]);
  for (let x = 1; x < 6; x++) assert.equal(alphaAt(d, w, x, 1), 128);
});

test('a pixel array at an unaligned offset keys the same', () => {
  const at = {};
  for (let i = 2; i <= 6; i++) at[`${i},2`] = at[`${i},6`] = at[`2,${i}`] = at[`6,${i}`] = [0, 0, 0, 255];
  at['4,0'] = [230, 230, 230, 255]; // in the band
  const plain = img(9, 9, [255, 255, 255, 255], at);
  const shifted = new Uint8ClampedArray(plain.length + 1).subarray(1);
  shifted.set(plain);
  assert.equal(removeBgData(shifted, 9, 9, 20, 30), removeBgData(plain, 9, 9, 20, 30));
  assert.deepEqual(Array.from(shifted), Array.from(plain));
  assert.equal(alphaAt(plain, 9, 4, 0), round((255 * (Math.sqrt(3 * 25 * 25) - 20)) / 30));
});

test('zero-sized picture returns 0', () => {
  assert.equal(removeBgData(new Uint8ClampedArray(0), 0, 0), 0);
  assert.equal(adjustMaskAlpha(new Uint8ClampedArray(0), 0, 5, 2), 0);
});

// The plain definition: for each pixel, the max (grow) or min (shrink) of the original alpha in
// the clipped square window.
// The reference adjustment applied to `data` in place; yields how many alphas changed.
function bruteAdjust(data, w, h, amount) {
  const { out, count } = adjustReference(data, w, h, amount);
  data.set(out);
  return count;
}

function rng(seed) {
  let s = seed >>> 0;
  return () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
}

function randomMatte(w, h, rand, style) {
  const d = new Uint8ClampedArray(w * h * 4);
  for (let p = 0; p < w * h; p++) {
    d[p * 4] = (rand() * 256) | 0;
    const v = rand();
    // 'noise': any byte; 'blobs': mostly 0 or 255 with soft edges, like a real matte.
    d[p * 4 + 3] = style === 'noise' ? (v * 256) | 0 : v < 0.45 ? 0 : v < 0.9 ? 255 : (v * 256) | 0;
  }
  return d;
}

test('adjustMaskAlpha equals the plain square max/min for every amount, borders included', () => {
  const rand = rng(7);
  // Sizes smaller than, equal to and larger than the window, odd and even, single rows/columns.
  const sizes = [[1, 1], [1, 9], [9, 1], [3, 3], [11, 11], [12, 7], [23, 17], [40, 31]];
  for (const [w, h] of sizes) {
    for (const style of ['noise', 'blobs']) {
      const base = randomMatte(w, h, rand, style);
      for (let amount = -5; amount <= 5; amount++) {
        const got = new Uint8ClampedArray(base);
        const want = new Uint8ClampedArray(base);
        const n = adjustMaskAlpha(got, w, h, amount);
        const m = amount === 0 ? 0 : bruteAdjust(want, w, h, amount);
        assert.deepEqual(Array.from(got), Array.from(want), `${w}×${h} ${style} amount ${amount}`);
        assert.equal(n, m, `count ${w}×${h} ${style} amount ${amount}`);
      }
    }
  }
});

test('adjustMaskAlpha normalises its amount', async (t) => {
  const rand = rng(3);
  const base = randomMatte(15, 13, rand, 'blobs');
  const cases = [
    [0.4, 0],
    [7, 5],
    [-2.5, -2],
    [-2.6, -3],
    [1.5, 2],
    ['abc', 0],
    [null, 0],
    [-99, -5],
  ];
  for (const [amount, acts] of cases) {
    await t.test(String(amount), () => {
      const got = new Uint8ClampedArray(base);
      const want = new Uint8ClampedArray(base);
      const n = adjustMaskAlpha(got, 15, 13, amount);
      if (acts === 0) {
        assert.equal(n, 0);
      } else {
        assert.equal(n, bruteAdjust(want, 15, 13, acts));
      }
      assert.deepEqual(Array.from(got), Array.from(want));
    });
  }
});

test('adjustMaskAlpha shapes: clipped shrink, empty grow, single pixel grows to a square', () => {
  const full = img(6, 6, [0, 0, 0, 255]);
  assert.equal(adjustMaskAlpha(full, 6, 6, -3), 0);
  assert.ok(alphas(full).every((a) => a === 255));
  const empty = img(6, 6, [0, 0, 0, 0]);
  assert.equal(adjustMaskAlpha(empty, 6, 6, 4), 0);
  const dot = img(9, 9, [0, 0, 0, 0], { '4,4': [0, 0, 0, 255] });
  assert.equal(adjustMaskAlpha(dot, 9, 9, 2), 24);
  for (let y = 0; y < 9; y++)
    for (let x = 0; x < 9; x++) assert.equal(alphaAt(dot, 9, x, y), Math.abs(x - 4) <= 2 && Math.abs(y - 4) <= 2 ? 255 : 0);
});

test('AI softness curve on alpha-map steps of 1/255', () => {
  const cases = [
    [1, 126, 0],
    [1, 127, 83],
    [1, 128, 172],
    [1, 129, 255],
    [30, 85, 2],
    [30, 128, 129],
    [30, 171, 255],
    [80, 84, 79],
    [80, 128, 128],
    [80, 170, 175],
    ['', 128, 129], // empty feather is the default 30
    [0, 128, 172], // below the range acts as 1
    [200, 170, 175], // above acts as 80
  ];
  for (const [feather, k, want] of cases) assert.equal(aiSoftAlpha(k / 255, feather), want, `feather ${feather} k ${k}`);
  assert.equal(aiSoftAlpha(0, 30), 0);
  assert.equal(aiSoftAlpha(1, 30), 255);

  const data = new Uint8ClampedArray(4 * 4).fill(77);
  applyAiSoftness(data, Float32Array.from([0, 128 / 255, 1, 85 / 255]), 30);
  assert.deepEqual(alphas(data), [0, 129, 255, 2]);
  assert.deepEqual(Array.from(data.filter((_, i) => i % 4 !== 3)), new Array(12).fill(77));
});

test('matteTypeForIndex', () => {
  const eight = [0, 1, 2, 3, 4, 5, 6, 7].map((i) => matteTypeForIndex('rotate', 'scene', i));
  assert.deepEqual(eight, ['white', 'red', 'blue', 'gray', 'custom', 'gradient', 'white', 'red']);
  assert.equal(matteTypeForIndex('rotate', 'white', -1), 'red');
  assert.equal(matteTypeForIndex('rotate', 'white', -7), 'red');
  assert.equal(matteTypeForIndex('single', 'scene', 5), 'scene');
  assert.equal(matteTypeForIndex('single', '', 3), 'white');
  assert.equal(matteTypeForIndex(undefined, undefined, 0), 'white');
  assert.equal(MATTE_ROTATE.length, 6);
});

test('idSheetPlan on the 6-inch sheet', async (t) => {
  const cases = [
    { size: [295, 413], cols: 5, rows: 2, xs: [115, 434, 753, 1072, 1391], ys: [175, 612] },
    { size: [413, 579], cols: 4, rows: 2, xs: [38, 475, 912, 1349], ys: [9, 612] },
    { size: [390, 567], cols: 4, rows: 2, xs: [84, 498, 912, 1326], ys: [21, 612] },
  ];
  for (const c of cases) {
    await t.test(c.size.join('×'), () => {
      const p = idSheetPlan(1800, 1200, c.size[0], c.size[1], 24);
      assert.equal(p.cols, c.cols);
      assert.equal(p.rows, c.rows);
      assert.equal(p.count, c.cols * c.rows);
      const want = c.ys.flatMap((y) => c.xs.map((x) => ({ x, y })));
      assert.deepEqual(p.positions, want);
    });
  }
});

test('idSheetPlan overflow and gap rules', () => {
  assert.deepEqual(idSheetPlan(100, 100, 300, 400, 24), { cols: 1, rows: 1, count: 1, positions: [{ x: 0, y: 0 }] });
  // No gap, negative gap: photos touch. 100 / 30 → 3 across, origin (100 - 90) / 2 = 5.
  for (const gap of [undefined, null, 0, -8, 'x']) {
    const p = idSheetPlan(100, 30, 30, 30, gap);
    assert.deepEqual(p.positions, [{ x: 5, y: 0 }, { x: 35, y: 0 }, { x: 65, y: 0 }], String(gap));
  }
  // 2.6 counts as 3: (100 + 3) / 33 → 3 across, block 96, origin 2.
  assert.deepEqual(idSheetPlan(100, 30, 30, 30, 2.6).positions.map((q) => q.x), [2, 35, 68]);
  // Halves round up: block 97 on 100 leaves 1.5 → 2.
  assert.equal(idSheetPlan(100, 10, 97, 10, 0).positions[0].x, 2);
});

