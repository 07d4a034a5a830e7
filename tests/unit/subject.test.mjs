// The seller's mark on the product: marks kept through turns and mirrors, and what a click keeps of
// a matte (the piece under it, cut at its necks), the second pass's crop, a box's clearing.
import test from 'node:test';
import assert from 'node:assert/strict';
import { AI_MODE_KEYS, CUTOUT_MODES } from '../../web/js/core/cutout-modes.js';
import {
  boxKey,
  cropPiece,
  deepestPoint,
  growFromPoint,
  keepInBox,
  keepPieceAt,
  markFractions,
  markPixels,
  placeCropMatte,
  secondPassCrop,
  subjectMark,
  subjectMatte,
  turnMark,
  unturnMark,
} from '../../web/js/core/subject.js';
import { photo } from './lib/photos.mjs';

// A w × h matte drawn from a list of filled rectangles [x0, y0, x1, y1] (ends excluded), value v.
function matte(w, h, rects, v = 1) {
  const a = new Float32Array(w * h);
  for (const [x0, y0, x1, y1] of rects) for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) a[y * w + x] = v;
  return a;
}
const kept = (a, w, x, y) => a[y * w + x] > 0;

test('marks are made plain: points, boxes put in order, anything else cleared', () => {
  const cases = [
    [{ x: 3, y: 4 }, { x: 3, y: 4 }],
    [{ x0: 10, y0: 8, x1: 2, y1: 1 }, { x0: 2, y0: 1, x1: 10, y1: 8 }],
    [{ x0: 5, y0: 5, x1: 5, y1: 9 }, { x: 5, y: 7 }], // no width: the point it is
    [{ x: '3', y: 4 }, null],
    [{ x: NaN, y: 1 }, null],
    [{ x0: 1, y0: 2, x1: 3 }, null],
    [null, null],
    ['a', null],
  ];
  for (const [given, want] of cases) assert.deepEqual(subjectMark(given), want, JSON.stringify(given));
});

// The photo turned as the output draws it, by a plain grid rotation written independently of the
// mark's arithmetic: mirror first (flip), then clockwise quarter turns.
function turnGrid(grid, turn, flip) {
  let g = flip ? grid.map((row) => [...row].reverse()) : grid.map((row) => [...row]);
  for (let k = 0; k < turn / 90; k++) g = g[0].map((_, c) => g.map((row) => row[c]).reverse());
  return g;
}

test('a mark follows the product through every turn and mirror', () => {
  // A 4 × 3 photo whose pixels are numbered; a mark at a pixel's centre must land on the same
  // number in the turned photo, in its pixels and in fractions of it.
  const w = 4;
  const h = 3;
  const grid = Array.from({ length: h }, (_, y) => Array.from({ length: w }, (_, x) => y * w + x));
  for (const turn of [0, 90, 180, 270]) {
    for (const flip of [false, true]) {
      const turned = turnGrid(grid, turn, flip);
      const tw = turned[0].length;
      const th = turned.length;
      for (let y = 0; y < h; y++) {
        for (let x = 0; x < w; x++) {
          const stored = { x: x + 0.5, y: y + 0.5 };
          const shown = turnMark(stored, w, h, turn, flip);
          assert.equal(turned[Math.floor(shown.y)][Math.floor(shown.x)], grid[y][x], `turn ${turn} flip ${flip} at ${x},${y}`);
          const f = markFractions(stored, w, h, turn, flip);
          const px = markPixels(f, tw, th);
          assert.equal(turned[px.y][px.x], grid[y][x], `fractions, turn ${turn} flip ${flip} at ${x},${y}`);
          // And back: a click on the shown photo is stored where the product is.
          assert.deepEqual(unturnMark(shown, w, h, turn, flip), stored);
        }
      }
    }
  }
});

test('a box stays a box round the same pixels when turned', () => {
  const box = { x0: 1, y0: 0, x1: 3, y1: 2 }; // in a 4 × 3 photo
  const shown = turnMark(box, 4, 3, 90, false);
  assert.deepEqual(shown, { x0: 1, y0: 1, x1: 3, y1: 3 });
  assert.deepEqual(unturnMark(shown, 4, 3, 90, false), box);
  assert.deepEqual(markFractions(box, 4, 3, 90, false), { x0: 1 / 3, y0: 0.25, x1: 1, y1: 0.75 });
});

test('the deepest point is the middle of the thickest part', () => {
  // A thin bar and, apart from it, a 9 × 9 square: the square's centre, whatever comes first.
  const w = 30;
  const h = 14;
  const a = matte(w, h, [[1, 1, 14, 3], [18, 2, 27, 11]]);
  assert.deepEqual(deepestPoint(a, w, h), { x: 22, y: 6 });
  assert.equal(deepestPoint(new Float32Array(w * h), w, h), null);
});

test('a click keeps the piece under it, cut from what the network joined through a neck', () => {
  // A small product (8 × 8) touching a large thing (20 × 16) through a 2-pixel neck, and a second
  // far-away thing.
  const w = 48;
  const h = 24;
  const a = matte(w, h, [[2, 8, 10, 16], [10, 11, 12, 13], [12, 4, 32, 20], [38, 2, 46, 8]]);
  const product = { x: 6, y: 12 };
  const cut = keepPieceAt(a, w, h, product, { work: 1000 });
  assert.ok(cut.found);
  assert.ok(kept(cut.alpha, w, 3, 9) && kept(cut.alpha, w, 9, 15), 'the product is kept whole');
  assert.ok(!kept(cut.alpha, w, 20, 12) && !kept(cut.alpha, w, 31, 19), 'the large thing goes');
  assert.ok(!kept(cut.alpha, w, 40, 4), 'the far-away thing goes');
  // Without the neck cut, the whole joined piece.
  const whole = keepPieceAt(a, w, h, product, { work: 1000, neck: 0 });
  assert.ok(kept(whole.alpha, w, 20, 12) && !kept(whole.alpha, w, 40, 4));
  // Clicked on the large thing, the product goes instead.
  const other = keepPieceAt(a, w, h, { x: 22, y: 12 }, { work: 1000 });
  assert.ok(kept(other.alpha, w, 20, 12) && !kept(other.alpha, w, 5, 12));
});

test('a thin part of the product that leads nowhere stays with it', () => {
  // A 12 × 12 body with a 2-pixel handle sticking out, and nothing at the handle's end.
  const w = 32;
  const h = 20;
  const a = matte(w, h, [[2, 4, 14, 16], [14, 9, 26, 11]]);
  const cut = keepPieceAt(a, w, h, { x: 8, y: 10 }, { work: 1000 });
  assert.ok(kept(cut.alpha, w, 25, 10), 'the handle is kept to its end');
  assert.ok(kept(cut.alpha, w, 2, 4));
});

test('a click beside the matte takes the piece just next to it, a click far from it finds nothing', () => {
  const w = 100;
  const h = 100;
  const a = matte(w, h, [[40, 40, 60, 60]]);
  const near = keepPieceAt(a, w, h, { x: 38, y: 50 }, { work: 1000 });
  assert.ok(near.found && kept(near.alpha, w, 50, 50));
  const far = keepPieceAt(a, w, h, { x: 5, y: 5 }, { work: 1000 });
  assert.equal(far.found, false);
  assert.equal(far.alpha, a, 'nothing found: the matte is left as it was');
});

test('the decision on a reduced copy keeps the full-size matte under the click', () => {
  // 2000 × 1000, decided at about 500: the kept piece's own soft values come through unchanged.
  const w = 2000;
  const h = 1000;
  const a = matte(w, h, [[100, 100, 600, 600]], 0.8);
  a.set(matte(w, h, [[1200, 100, 1800, 900]]).subarray(0), 0);
  for (let y = 100; y < 600; y++) for (let x = 100; x < 600; x++) a[y * w + x] = 0.8;
  const cut = keepPieceAt(a, w, h, { x: 300, y: 300 }, { work: 500 });
  assert.equal(cut.alpha[300 * w + 300], a[300 * w + 300]);
  assert.equal(cut.alpha[500 * w + 1500], 0);
});

test('the second pass crops round the mark at the photo\'s shape, never too small, inside the photo', () => {
  const cases = [
    // [w, h, mark, opts, crop]
    [1000, 800, { x: 500, y: 400 }, { share: 0.6 }, { x: 200, y: 160, w: 600, h: 480 }],
    [1000, 800, { x: 30, y: 790 }, { share: 0.6 }, { x: 0, y: 320, w: 600, h: 480 }],
    [1000, 800, { x: 500, y: 400 }, { share: 0.2, least: 0.5 }, { x: 250, y: 200, w: 500, h: 400 }],
    // A box wider than the share is covered with its margin.
    [1000, 800, { x0: 100, y0: 300, x1: 900, y1: 500 }, { share: 0.5, margin: 0.05 }, { x: 60, y: 48, w: 880, h: 704 }],
    [1000, 800, { x0: 0, y0: 0, x1: 1000, y1: 800 }, {}, { x: 0, y: 0, w: 1000, h: 800 }],
  ];
  for (const [w, h, mark, opts, want] of cases) assert.deepEqual(secondPassCrop(w, h, mark, opts), want, JSON.stringify(mark));
});

test('the crop\'s matte lands where the crop was taken, nothing outside it', () => {
  const crop = { x: 2, y: 1, w: 3, h: 2 };
  const got = placeCropMatte(Float32Array.from([1, 2, 3, 4, 5, 6]), crop, 6, 4);
  assert.deepEqual(Array.from(got), [0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0]);
});

test('a box keeps what lies inside it and a little margin', () => {
  const w = 100;
  const h = 50;
  const a = matte(w, h, [[0, 0, 100, 50]]);
  const got = keepInBox(a, w, h, { x0: 20, y0: 10, x1: 70, y1: 40 }, { margin: 0.02 });
  assert.ok(kept(got, w, 20, 10) && kept(got, w, 70, 40) && kept(got, w, 19, 9), 'inside and within the margin');
  assert.ok(!kept(got, w, 10, 25) && !kept(got, w, 80, 25) && !kept(got, w, 45, 45));
});

test('a crop\'s piece says whether it runs into the crop\'s inner edges, not the photo\'s', () => {
  const w = 100;
  const h = 100;
  // A crop of the right half: a piece touching its left edge runs on beyond it; one touching the
  // photo's right edge does not.
  const crop = { x: 50, y: 0, w: 50, h: 100 };
  const atLeft = matte(50, 100, [[0, 40, 20, 60]]);
  const atRight = matte(50, 100, [[30, 40, 50, 60]]);
  assert.equal(cropPiece(atLeft, crop, w, h, { x: 55, y: 50 }, { work: 1000 }).touches, true);
  const r = cropPiece(atRight, crop, w, h, { x: 90, y: 50 }, { work: 1000 });
  assert.equal(r.touches, false);
  assert.deepEqual(r.box, { x0: 80, y0: 40, x1: 100, y1: 60 });
  assert.equal(cropPiece(atRight, crop, w, h, { x: 10, y: 50 }), null, 'a click outside the crop');
});

// The decision with a stand-in network: `answers(crop)` gives its map of a crop; every crop asked
// is recorded. The refinement is left out (identity), so the figures are the network's own.
async function decide(coarse, w, h, mark, answers, { grow = null, key = null, plan = CUTOUT_MODES.ai.subjectPlan } = {}) {
  const asked = [];
  const pass = async (crop) => {
    asked.push(crop);
    return answers(crop);
  };
  const r = await subjectMatte(coarse, w, h, mark, { pass, refine: (m) => m, grow, key, plan });
  return { ...r, asked };
}

// A scene of 200 × 100: a small product (20 × 20 at 120..140, 60..80) in front of a large thing
// that it touches (40..180, 10..70). The whole-photo map joins them; on a crop that leaves most of
// the large thing out, the network takes the product alone.
const W = 200;
const H = 100;
const PRODUCT = [120, 60, 140, 80];
const JOINED = matte(W, H, [[40, 10, 180, 70], PRODUCT]);
function cropOf(map, crop) {
  const out = new Float32Array(crop.w * crop.h);
  for (let y = 0; y < crop.h; y++) for (let x = 0; x < crop.w; x++) out[y * crop.w + x] = map[(crop.y + y) * W + crop.x + x];
  return out;
}
const productOnly = (crop) => cropOf(crop.w >= W * 0.7 ? JOINED : matte(W, H, [PRODUCT]), crop);

test('a click on a product before a larger thing keeps the product, from a crop that holds it whole', async () => {
  const r = await decide(JOINED, W, H, { x: 130, y: 75 }, productOnly);
  assert.equal(r.found, true);
  assert.equal(r.by, 'pass');
  assert.ok(kept(r.alpha, W, 125, 75) && kept(r.alpha, W, 139, 79), 'the product');
  assert.ok(!kept(r.alpha, W, 60, 30) && !kept(r.alpha, W, 175, 15), 'not the thing behind');
  // The smallest crop of the plan came first, at the photo's shape.
  assert.equal(r.asked[0].w / r.asked[0].h, W / H);
  assert.equal(r.asked[0].w, Math.round(W * CUTOUT_MODES.ai.subjectPlan.shares[0]));
});

test('the first pass\'s piece stands unless a crop shows it had joined a second thing', async () => {
  const alone = matte(W, H, [[110, 50, 150, 90]]);
  // The crops see the same product as the first pass, a little smaller (a rim they misjudge).
  const lessOnCrops = (crop) => cropOf(matte(W, H, [[114, 54, 146, 86]]), crop);
  for (const mode of AI_MODE_KEYS) {
    const plan = CUTOUT_MODES[mode].subjectPlan;
    // Joined: the crop's product is far smaller than the first pass's piece, so the crop wins.
    const joined = await decide(JOINED, W, H, { x: 130, y: 75 }, productOnly, { plan });
    assert.ok(kept(joined.alpha, W, 125, 75) && !kept(joined.alpha, W, 60, 30), mode);
    // Not joined: the first pass's own, fuller piece is kept.
    const r = await decide(alone, W, H, { x: 130, y: 70 }, lessOnCrops, { plan });
    assert.ok(kept(r.alpha, W, 111, 51), `${mode}: the first pass's rim`);
  }
  // A plan that always trusts the crop takes the crop's smaller piece.
  const always = await decide(alone, W, H, { x: 130, y: 70 }, lessOnCrops, { plan: { ...CUTOUT_MODES.ai.subjectPlan, merged: Infinity } });
  assert.ok(!kept(always.alpha, W, 111, 51) && kept(always.alpha, W, 130, 70));
});

test('a fleck under the click on a crop gives way to the first pass\'s product', async () => {
  // The first pass has the product alone; asked about a crop, the network sees only a 2 × 2 fleck
  // under the click. Small beside the first pass's piece as it is, it is no product.
  const alone = matte(W, H, [[100, 40, 160, 95]]);
  const fleck = (crop) => cropOf(matte(W, H, [[129, 69, 131, 71]]), crop);
  for (const mode of AI_MODE_KEYS) {
    const r = await decide(alone, W, H, { x: 130, y: 70 }, fleck, { plan: CUTOUT_MODES[mode].subjectPlan });
    assert.ok(kept(r.alpha, W, 101, 41) && kept(r.alpha, W, 159, 94), `${mode}: the product whole`);
  }
  // Without the least share, the fleck wins.
  const r = await decide(alone, W, H, { x: 130, y: 70 }, fleck, { plan: { ...CUTOUT_MODES.ai.subjectPlan, speck: 0 } });
  assert.ok(!kept(r.alpha, W, 101, 41));
});

test('when every crop cuts the thing under the click, the whole photo\'s piece is kept', async () => {
  // One large product filling most of the photo: each crop's piece runs into its edges.
  const big = matte(W, H, [[10, 5, 190, 95]]);
  const r = await decide(big, W, H, { x: 100, y: 50 }, (crop) => cropOf(big, crop));
  assert.equal(r.found, true);
  assert.ok(kept(r.alpha, W, 12, 7) && kept(r.alpha, W, 188, 93), 'kept whole, to its corners');
});

test('a network that fails on the crops, or sees nothing there, falls back to the colour grow', async () => {
  const empty = new Float32Array(W * H);
  const blob = matte(W, H, [[20, 20, 50, 50]]);
  const failing = () => Promise.reject(new Error('no network'));
  const r = await decide(empty, W, H, { x: 30, y: 30 }, failing, { grow: () => blob });
  assert.equal(r.found, true);
  assert.equal(r.by, 'grow');
  assert.ok(kept(r.alpha, W, 21, 21) && !kept(r.alpha, W, 60, 60));
  // Nothing anywhere and no grow: nothing found, the first pass as it was.
  const none = await decide(empty, W, H, { x: 30, y: 30 }, () => new Float32Array(0));
  assert.equal(none.found, false);
  assert.ok(none.alpha.every((v) => v === 0));
});

test('a box keeps what lies inside it, asking the network about the box', async () => {
  const r = await decide(JOINED, W, H, { x0: 110, y0: 50, x1: 150, y1: 90 }, productOnly);
  assert.equal(r.by, 'box');
  assert.equal(r.asked.length, 1);
  assert.ok(kept(r.alpha, W, 130, 70) && !kept(r.alpha, W, 60, 30));
  // Where the network has nothing in the box, the box's own key.
  const empty = new Float32Array(W * H);
  const box = { x0: 10, y0: 10, x1: 50, y1: 40 };
  let keyed = null;
  const byKey = await decide(empty, W, H, box, () => empty.subarray(0, 0), {
    key: (b) => {
      keyed = b;
      return matte(W, H, [[20, 15, 40, 35]]);
    },
  });
  assert.deepEqual(keyed, box);
  assert.equal(byKey.by, 'key');
  assert.ok(kept(byKey.alpha, W, 30, 25));
  // A speck inside the box (a flower's heart the network saw) gives way to the key.
  const speck = matte(W, H, [[29, 24, 31, 26]]);
  const fuller = await decide(speck, W, H, box, () => empty.subarray(0, 0), { key: () => matte(W, H, [[20, 15, 40, 35]]) });
  assert.equal(fuller.by, 'key');
  assert.ok(kept(fuller.alpha, W, 21, 16));
});

test('the colour grow takes the clicked thing with its holes, and gives up on the backdrop', () => {
  // A blue flower with a yellow heart on green grass, and a red thing apart.
  const w = 120;
  const h = 80;
  const inDisc = (x, y, cx, cy, r) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
  const rgba = photo(w, h, (x, y) => {
    if (inDisc(x, y, 30, 40, 6)) return [240, 220, 40];
    if (inDisc(x, y, 30, 40, 20)) return [110, 150, 230];
    if (inDisc(x, y, 90, 40, 12)) return [220, 40, 30];
    return [60, 140, 50 + ((x * 7 + y * 3) % 9)];
  });
  const got = growFromPoint(rgba, w, h, { x: 18, y: 40 }, { work: 1000 });
  assert.ok(got[40 * w + 45] === 1 && got[40 * w + 30] === 1, 'the petals and the heart');
  assert.equal(got[40 * w + 90], 0, 'not the red thing');
  assert.equal(got[5 * w + 5], 0, 'not the grass');
  assert.equal(growFromPoint(rgba, w, h, { x: 5, y: 5 }, { work: 1000 }), null, 'the grass runs out over the photo');
});

test('a box\'s own key takes what differs from the box\'s rim, holes and all', () => {
  const w = 100;
  const h = 80;
  const inDisc = (x, y, cx, cy, r) => (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
  // A blue disc with a yellow heart on green, and, outside the box, a red thing.
  const rgba = photo(w, h, (x, y) => {
    if (inDisc(x, y, 40, 40, 5)) return [240, 220, 40];
    if (inDisc(x, y, 40, 40, 15)) return [110, 150, 230];
    if (inDisc(x, y, 85, 40, 8)) return [220, 40, 30];
    return [60, 140, 50 + ((x * 7 + y * 3) % 9)];
  });
  const got = boxKey(rgba, w, h, { x0: 15, y0: 15, x1: 65, y1: 65 });
  assert.ok(got[40 * w + 28] === 1 && got[40 * w + 40] === 1, 'the disc and its heart');
  assert.ok(got[20 * w + 20] === 0 && got[40 * w + 85] === 0, 'not the green, nor the red thing outside the box');
  const plain = photo(w, h, () => [60, 140, 50]);
  assert.equal(boxKey(plain, w, h, { x0: 15, y0: 15, x1: 65, y1: 65 }), null);
});
