// The seller's mark on the product: marks kept through turns and mirrors, and what a click keeps of
// a matte (the piece under it, cut at its necks), the second pass's crop, a box's clearing.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  deepestPoint,
  keepInBox,
  keepPieceAt,
  lowUnder,
  markFractions,
  markPixels,
  placeCropMatte,
  secondPassCrop,
  subjectMark,
  turnMark,
  unturnMark,
} from '../../web/js/core/subject.js';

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

test('low under the point: the window round the click, not the pixel', () => {
  const w = 200;
  const h = 100;
  const a = matte(w, h, [[100, 0, 200, 100]]);
  assert.equal(lowUnder(a, w, h, { x: 150, y: 50 }), false);
  assert.equal(lowUnder(a, w, h, { x: 20, y: 50 }), true);
  // One stray bright pixel under the click does not make the network's map high there.
  const b = new Float32Array(w * h);
  b[50 * w + 20] = 1;
  assert.equal(lowUnder(b, w, h, { x: 20, y: 50 }), true);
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
