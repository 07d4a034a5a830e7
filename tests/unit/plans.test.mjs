import test from 'node:test';
import assert from 'node:assert/strict';
import { dHashFromGray, groupSimilar, hammingDistance, keptCopy, nineGridPlan, nineGridSquare, parseSkuSpecs, skuPairs, slicePlan } from '../../web/js/core/plans.js';


const heights = (plan) => plan.map((p) => p.h);

test('slicePlan cuts at every slice height and keeps a short last slice', () => {
  const cases = [
    [2001, 1000, [1000, 1000, 1]],
    [3000, 1000, [1000, 1000, 1000]],
    [3000, 1200, [1200, 1200, 600]],
    [3000, 0, [3000]],
    [3000, -4, [3000]],
    [3000, undefined, [3000]],
    [3000, 3000, [3000]],
    [500, 1000, [500]],
    [0, 50, [1]],
    [99.5, 50, [50, 50]],
  ];
  for (const [total, slice, want] of cases) {
    const plan = slicePlan(total, slice);
    assert.deepEqual(heights(plan), want, `slicePlan(${total}, ${slice})`);
    let y = 0;
    for (const p of plan) {
      assert.equal(p.y, y, 'slices follow each other without gap or overlap');
      y += p.h;
    }
  }
});

test('slicePlan at the 30,000-pixel limit: 149 needs 202 slices, 150 exactly 200', () => {
  assert.equal(slicePlan(30000, 149).length, 202);
  assert.equal(slicePlan(30000, 150).length, 200);
});

test('nineGridSquare: the largest square of whole tiles, centred or around the focal point', () => {
  const cases = [
    // [w, h, fx, fy] -> [x, y, side, cropped]
    [[900, 900], [0, 0, 900, false]],
    [[1000, 1000], [1, 1, 999, true]], // 999 from 1000: the odd pixel is split, halves up
    [[600, 400], [101, 1, 399, true]], // one row and one column each side of the odd pixel
    [[600, 400, 0.5, 0.5], [101, 1, 399, true]],
    [[900, 600], [150, 0, 600, true]],
    [[900, 600, 0.25, 0.5], [0, 0, 600, true]], // the focal point pulls the square to the edge, no further
    [[900, 600, 0.6, 0.5], [240, 0, 600, true]],
    [[900, 600, 1, 0.5], [300, 0, 600, true]],
    [[600, 900, 0.5, 0.2], [0, 0, 600, true]],
    [[600, 900, 0.5, 0.7], [0, 300, 600, true]], // 330 would leave the picture
    [[600, 400, 'x', null], [101, 1, 399, true]], // a focal point that is no number is the centre
    [[2, 1], [1, 1, 0, true]], // no tile fits: an empty square
  ];
  for (const [args, [x, y, side, cropped]] of cases) assert.deepEqual(nineGridSquare(...args), { x, y, side, cropped }, `nineGridSquare(${args})`);
});

test('nineGridPlan: nine equal squares of that square, row by row', () => {
  const g = nineGridPlan(600, 400);
  assert.deepEqual(g.map((c) => [c.w, c.h]), Array(9).fill([133, 133]));
  assert.deepEqual(g.map((c) => [c.x, c.y]), [[101, 1], [234, 1], [367, 1], [101, 134], [234, 134], [367, 134], [101, 267], [234, 267], [367, 267]]);
  assert.deepEqual(nineGridPlan(900, 600, 0.6, 0.5)[5], { x: 640, y: 200, w: 200, h: 200 }, 'cell 6 is the middle row, right column');
  assert.deepEqual(nineGridPlan(2, 1).map((c) => [c.w, c.h]), Array(9).fill([0, 0]), 'under 3 pixels the tiles are empty');
});

test('dHashFromGray compares each value with its right neighbour, row by row', () => {
  const gray = new Array(72).fill(10);
  gray[0] = 11; // row 0: x0 > x1 -> bit 0 is 1
  gray[9 + 8] = 0; // row 1: x7 > x8 -> bit 15 is 1
  gray[18 + 3] = 10.5; // row 2: x3 > x4 -> bit 19 ... and x2 < x3 stays 0
  const h = dHashFromGray(gray);
  assert.equal(h.length, 64);
  const ones = [...h].flatMap((c, i) => (c === '1' ? [i] : []));
  assert.deepEqual(ones, [0, 15, 19]);
});

test('hammingDistance counts differing positions plus the length difference', () => {
  assert.equal(hammingDistance('0101', '0101'), 0);
  assert.equal(hammingDistance('0101', '1100'), 2);
  assert.equal(hammingDistance('01', '0111'), 2);
  assert.equal(hammingDistance('', '111'), 3);
});

function hashWithBits(bits) {
  const a = new Array(64).fill('0');
  for (const b of bits) a[b] = '1';
  return a.join('');
}

test('groupSimilar links chains and orders groups by their root', () => {
  // 4 bits apart from one to the next, 8 from the first to the third: still one group.
  const chain = [hashWithBits([]), hashWithBits([0, 1, 2, 3]), hashWithBits([0, 1, 2, 3, 4, 5, 6, 7])];
  assert.deepEqual(groupSimilar(chain, 5), [[0, 1, 2]]);

  // A, B, C, D, E, F with A ~ F and B ~ C: [B, C] comes before [A, F].
  const far = (k) => hashWithBits(Array.from({ length: 12 }, (_, i) => (k * 12 + i) % 64));
  const A = far(0);
  const B = far(1);
  const hashes = [A, B, hashWithBits([12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22]), far(2), far(3), hashWithBits([0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10])];
  assert.deepEqual(groupSimilar(hashes, 5), [[1, 2], [0, 5]]);

  // The threshold is inclusive; singletons are left out.
  assert.deepEqual(groupSimilar([hashWithBits([]), hashWithBits([1, 2, 3, 4, 5])], 5), [[0, 1]]);
  assert.deepEqual(groupSimilar([hashWithBits([]), hashWithBits([1, 2, 3, 4, 5, 6])], 5), []);
  assert.deepEqual(groupSimilar([], 5), []);
});

test('keptCopy: most pixels, then the larger file, then the earlier import', () => {
  const cases = [
    // a quality-70 re-encode, a 30 % copy, a half-size copy and the full-size original, worst first
    [[{ w: 1280, h: 800, size: 90000 }, { w: 384, h: 240, size: 12000 }, { w: 640, h: 400, size: 30000 }, { w: 1280, h: 800, size: 250000 }], 3],
    [[{ w: 1280, h: 800, size: 250000 }, { w: 640, h: 400, size: 400000 }], 0], // pixels before bytes
    [[{ w: 800, h: 600, size: 1000 }, { w: 600, h: 800, size: 1000 }], 0], // a tie keeps the earlier import
    [[{ w: 800, h: 600, size: 1000 }, { w: 600, h: 800, size: 1001 }], 1], // same pixels turned: the larger file
    [[{ w: 10, h: 10, size: 5 }], 0],
  ];
  for (const [copies, want] of cases) assert.equal(keptCopy(copies), want, JSON.stringify(copies));
});

test('skuPairs: one photo per variant when the counts agree, every photo with every variant otherwise', () => {
  const cases = [
    [[2, 2, 'pair'], [[0, 0], [1, 1]], false],
    [[2, 2, 'cross'], [[0, 0], [0, 1], [1, 0], [1, 1]], false],
    [[2, 3, 'pair'], [[0, 0], [0, 1], [0, 2], [1, 0], [1, 1], [1, 2]], true],
    [[3, 1, 'pair'], [[0, 0], [1, 0], [2, 0]], true],
    [[1, 3, 'pair'], [[0, 0], [0, 1], [0, 2]], false], // one photo serves every variant: nothing to pair
    [[2, 3, 'cross'], [[0, 0], [0, 1], [0, 2], [1, 0], [1, 1], [1, 2]], false],
    [[2, 2, 'unknown'], [[0, 0], [1, 1]], false], // anything but "cross" pairs
  ];
  for (const [args, pairs, crossed] of cases) assert.deepEqual(skuPairs(...args), { pairs, crossed }, `skuPairs(${args})`);
});

test('parseSkuSpecs trims lines, drops blank ones, keeps order and repeats', () => {
  assert.deepEqual(parseSkuSpecs('Red\n\n  Blue  \r\nRed\n   \n'), ['Red', 'Blue', 'Red']);
  assert.deepEqual(parseSkuSpecs('\n  \n'), []);
  assert.deepEqual(parseSkuSpecs(''), []);
  assert.deepEqual(parseSkuSpecs('红色 M 码'), ['红色 M 码']);
});
