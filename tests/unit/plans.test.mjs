import test from 'node:test';
import assert from 'node:assert/strict';
import { dHashFromGray, groupSimilar, hammingDistance, nineGridPlan, parseSkuSpecs, slicePlan } from '../../web/js/core/plans.js';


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

test('nineGridPlan widths for 3k, 3k+1, 3k+2 and tiny pictures', () => {
  const cols = (w) => nineGridPlan(w, 9).slice(0, 3).map((c) => c.w);
  assert.deepEqual(cols(900), [300, 300, 300]);
  assert.deepEqual(cols(1000), [333, 333, 334]);
  assert.deepEqual(cols(1001), [333, 334, 334]);
  assert.deepEqual(cols(2), [0, 1, 1]);
  assert.deepEqual(cols(1), [0, 0, 1]);
  assert.deepEqual(cols(0), [0, 0, 1], 'sizes below 1 count as 1');
  const g = nineGridPlan(1000, 1000);
  assert.deepEqual(g[0], { x: 0, y: 0, w: 333, h: 333 });
  assert.deepEqual(g[8], { x: 666, y: 666, w: 334, h: 334 });
  assert.deepEqual(g[5], { x: 666, y: 333, w: 334, h: 333 }, 'row-major: cell 6 is the middle row, right column');
});

test('nineGridPlan tiles its area exactly', () => {
  for (const [w, h] of [[1200, 900], [7, 5], [1001, 3], [3, 1]]) {
    const seen = new Uint8Array(w * h);
    for (const c of nineGridPlan(w, h)) {
      for (let y = c.y; y < c.y + c.h; y++) for (let x = c.x; x < c.x + c.w; x++) seen[y * w + x]++;
    }
    assert.ok(seen.every((v) => v === 1), `${w}x${h} covered once everywhere`);
  }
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

test('parseSkuSpecs trims lines, drops blank ones, keeps order and repeats', () => {
  assert.deepEqual(parseSkuSpecs('Red\n\n  Blue  \r\nRed\n   \n'), ['Red', 'Blue', 'Red']);
  assert.deepEqual(parseSkuSpecs('\n  \n'), []);
  assert.deepEqual(parseSkuSpecs(''), []);
  assert.deepEqual(parseSkuSpecs('红色 M 码'), ['红色 M 码']);
});
