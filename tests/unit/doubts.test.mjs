// A cut-out's doubts read off its own matte: a clean product says nothing; a ghost, two things,
// the backdrop taken along, a speck or nothing, and a refinement that left the network's map each
// give their reason. The set is tiny mattes drawn here, each showing one fault.
import test from 'node:test';
import assert from 'node:assert/strict';
import { DOUBT_REASONS, cutoutDoubts, cutoutMeasures, mergeDoubts } from '../../web/js/core/doubts.js';

const plane = (w, h, f) => Float32Array.from({ length: w * h }, (_, i) => f(i % w, Math.floor(i / w)));

// A disc of radius r (fraction of the width) at (cx, cy) (fractions), with a one-pixel soft rim:
// alpha 1 inside, 0 outside, as a refined product matte looks.
const disc = (w, h, cx, cy, r) => (x, y) => {
  const d = Math.hypot(x + 0.5 - cx * w, y + 0.5 - cy * h) - r * w;
  return Math.min(1, Math.max(0, 0.5 - d));
};
const union = (...fs) => (x, y) => Math.max(...fs.map((f) => f(x, y)));

const W = 200;
const H = 160;

test('each kind of bad matte gives its own reason, a clean product none', () => {
  const CASES = [
    ['a product in the middle', disc(W, H, 0.5, 0.5, 0.22), null, []],
    ['a product a little off centre, with a small part apart', union(disc(W, H, 0.45, 0.5, 0.2), disc(W, H, 0.8, 0.2, 0.03)), null, []],
    ['nothing', () => 0, null, ['empty']],
    ['a faint haze everywhere', () => 0.3, null, ['empty']],
    ['a speck', disc(W, H, 0.5, 0.5, 0.04), null, ['tiny']],
    ['a ghost: half-transparent inside', (x, y) => 0.62 * disc(W, H, 0.5, 0.5, 0.25)(x, y) + 0.2, null, ['uncertain']],
    ['two things of like size', union(disc(W, H, 0.28, 0.5, 0.15), disc(W, H, 0.72, 0.5, 0.14)), null, ['pieces']],
    ['the backdrop taken along: the whole lower half', (x, y) => (y >= H / 2 ? 1 : 0), null, ['edge']],
    ['a product cut by the right side', (x, y) => (y > H * 0.3 && y < H * 0.8 && x > W * 0.6 ? 1 : 0), null, ['edge']],
    ['a bust standing on the bottom edge, as it should', (x, y) => (y > H * 0.3 && x > W * 0.25 && x < W * 0.75 ? 1 : 0), null, []],
    ['a thin product with a clean outline is no ghost', (x, y) => (Math.abs(y - H / 2) < 3 && x > W * 0.2 && x < W * 0.8 ? 1 : 0), null, []],
    ['refined far from the network map', disc(W, H, 0.3, 0.5, 0.18), plane(W, H, disc(W, H, 0.7, 0.5, 0.18)), ['disagree']],
    ['refined close to the network map', disc(W, H, 0.5, 0.5, 0.2), plane(W, H, disc(W, H, 0.51, 0.5, 0.2)), []],
  ];
  for (const [what, f, coarse, want] of CASES) assert.deepEqual(cutoutDoubts(plane(W, H, f), W, H, coarse), want, what);
});

test('a large matte is judged like its small copy, from a sampled grid', () => {
  // The same two scenes at 200 × 160 and at 2000 × 1600 (sampled, not read pixel by pixel).
  for (const scene of [(w, h) => disc(w, h, 0.5, 0.5, 0.22), (w, h) => union(disc(w, h, 0.28, 0.5, 0.15), disc(w, h, 0.72, 0.5, 0.14))]) {
    const small = cutoutMeasures(plane(W, H, scene(W, H)), W, H);
    const big = cutoutMeasures(plane(W * 10, H * 10, scene(W * 10, H * 10)), W * 10, H * 10);
    assert.ok(big.grid > 1, 'the large matte is sampled');
    assert.ok(Math.abs(small.share - big.share) < 0.01, `share ${small.share} vs ${big.share}`);
    assert.ok(Math.abs(small.second - big.second) < 0.05, `second piece ${small.second} vs ${big.second}`);
    assert.deepEqual(cutoutDoubts(plane(W * 10, H * 10, scene(W * 10, H * 10)), W * 10, H * 10), cutoutDoubts(plane(W, H, scene(W, H)), W, H));
  }
});

test('a matte that does not match its size is no verdict of a clean cut-out', () => {
  assert.deepEqual(cutoutDoubts(new Float32Array(10), W, H), ['empty']);
  assert.deepEqual(cutoutDoubts(null, W, H), ['empty']);
  // A network map of another size is left out rather than misread.
  assert.deepEqual(cutoutDoubts(plane(W, H, disc(W, H, 0.5, 0.5, 0.22)), W, H, new Float32Array(7)), []);
});

test('one list of reasons per result: each reason once, in the order rows list them', () => {
  assert.deepEqual(mergeDoubts(['edge', 'uncertain'], ['incomplete'], ['aiFallback', 'edge']), ['uncertain', 'edge', 'aiFallback', 'incomplete']);
  assert.deepEqual(mergeDoubts(undefined, [], null), []);
  assert.deepEqual(mergeDoubts(['somethingNew', 'tiny']), ['tiny', 'somethingNew']);
  assert.equal(new Set(DOUBT_REASONS).size, DOUBT_REASONS.length);
});
