// The repair brush's strokes: where they land after a turn, and how far a stroke's change spreads.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { applyStrokes, extendStroke, soundStroke, startStroke, strokesFor } from '../../web/js/core/brush.js';
import { unturnMark } from '../../web/js/core/subject.js';

// A w × h RGBA picture painted by fn(x, y) -> [r, g, b, a].
function picture(w, h, fn) {
  const d = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) d.set(fn(x, y), (y * w + x) * 4);
  return d;
}
const alphaAt = (d, w, x, y) => d[(y * w + x) * 4 + 3];

// A 60 × 40 shelf scene: a brown pot on the left (x < 30) and a grey shelf on the right, both
// dropped by the network (alpha 0), with a little sensor noise.
const W = 60;
const H = 40;
const POT = [150, 90, 50];
const SHELF = [170, 170, 175];
const noise = (x, y) => ((x * 7 + y * 13) % 9) - 4;
const shelfScene = (alpha = () => 0) =>
  picture(W, H, (x, y) => {
    const c = x < 30 ? POT : SHELF;
    return [c[0] + noise(x, y), c[1] + noise(x, y), c[2] + noise(x, y), alpha(x, y)];
  });

// A stroke along y = 20 from x = 18 to 26, radius 12: its disc reaches well into the shelf.
const stroke = (erase) => ({ erase, r: 12 / W, pts: [18 / W, 20 / H, 26 / W, 20 / H] });

test('restoring the pot brings back the pot under the stroke, not the shelf beside it', () => {
  const d = shelfScene();
  const n = applyStrokes(d, W, H, [stroke(false)]);
  assert.ok(n > 0);
  assert.equal(alphaAt(d, W, 22, 20), 255, 'under the centre line');
  assert.equal(alphaAt(d, W, 29, 12), 255, 'pot at the edge of the disc');
  assert.equal(alphaAt(d, W, 31, 20), 0, 'the shelf inside the disc stays out');
  assert.equal(alphaAt(d, W, 22, 5), 0, 'the pot beyond the radius stays out');
});

test('erasing stops at another colour: the boxes go, the handlebar stays', () => {
  const d = shelfScene(() => 255);
  applyStrokes(d, W, H, [stroke(true)]);
  assert.equal(alphaAt(d, W, 22, 20), 0);
  assert.equal(alphaAt(d, W, 28, 14), 0);
  assert.equal(alphaAt(d, W, 32, 20), 255, 'the other surface inside the disc is kept');
});

test("the network's map holds the change back where the colour is only close", () => {
  // An erase stroke inside the right half, which the network keeps (255); its disc reaches into
  // the left half up to x = 22.
  const from = { erase: true, r: 12 / W, pts: [38 / W, 20 / H, 34 / W, 20 / H] };
  const scene = (left) => picture(W, H, (x) => (x < 30 ? left : [120, 120, 120, 255]));
  const same = scene([120, 120, 120, 255]);
  applyStrokes(same, W, H, [from]);
  assert.equal(alphaAt(same, W, 36, 20), 0, 'erased under the stroke');
  assert.equal(alphaAt(same, W, 27, 20), 0, 'the same colour and map: the change spreads over the disc');
  // A shade 15 away that the network judged differently (alpha 40): held back at the map's edge.
  const near = scene([105, 105, 105, 40]);
  applyStrokes(near, W, H, [from]);
  assert.equal(alphaAt(near, W, 36, 20), 0);
  assert.equal(alphaAt(near, W, 27, 20), 40, 'a near colour across the map edge is held back');
  // The same shade with the same judgement (255) joins.
  const sameSide = scene([105, 105, 105, 255]);
  applyStrokes(sameSide, W, H, [from]);
  assert.equal(alphaAt(sameSide, W, 27, 20), 0, 'a near colour on the same side of the map joins');
});

test('strokes apply in order: the last one over a pixel wins', () => {
  const d = shelfScene(() => 128);
  applyStrokes(d, W, H, [stroke(true), stroke(false)]);
  assert.equal(alphaAt(d, W, 22, 20), 255);
  applyStrokes(d, W, H, [stroke(false), stroke(true)]);
  assert.equal(alphaAt(d, W, 22, 20), 0);
  assert.equal(applyStrokes(d, W, H, []), 0);
});

test('a stroke drawn on the turned photo lands on the same part after the turn is undone', () => {
  // A 200 × 100 photo; the point (10, 20) of the photo as imported.
  const cases = [
    [0, false, [10 / 200, 20 / 100]],
    [90, false, [(100 - 20) / 100, 10 / 200]],
    [180, false, [(200 - 10) / 200, (100 - 20) / 100]],
    [270, false, [20 / 100, (200 - 10) / 200]],
    [0, true, [(200 - 10) / 200, 20 / 100]],
    [90, true, [(100 - 20) / 100, (200 - 10) / 200]],
  ];
  for (const [turn, flip, want] of cases) {
    const [s] = strokesFor([{ erase: true, r: 50, pts: [10, 20] }], 200, 100, turn, flip);
    assert.deepEqual(s.pts.map((v) => +v.toFixed(6)), want.map((v) => +v.toFixed(6)), `${turn} ${flip}`);
    assert.equal(s.r, 50 / 200, 'the radius as a share of the longer side');
    // The point as shown, back in the photo as imported.
    const quarter = turn === 90 || turn === 270;
    const [sw, sh] = quarter ? [100, 200] : [200, 100];
    const back = unturnMark({ x: want[0] * sw, y: want[1] * sh }, 200, 100, turn, flip);
    assert.deepEqual([back.x, back.y].map((v) => +v.toFixed(6)), [10, 20], `back ${turn} ${flip}`);
  }
});

test('stored strokes are made sound: junk is dropped, points too close together are not added', () => {
  assert.equal(soundStroke(null), null);
  assert.equal(soundStroke({ r: 0, pts: [1, 2] }), null);
  assert.equal(soundStroke({ r: 5, pts: ['x', 2] }), null);
  assert.deepEqual(soundStroke({ erase: 'yes', r: '5', pts: [1, 2, NaN, 3, 4, 5, 6] }), { erase: false, r: 5, pts: [1, 2, 4, 5] });
  const s = startStroke(true, 0, 0, 10);
  assert.equal(extendStroke(s, 1, 1), false);
  assert.equal(extendStroke(s, 3, 0), true);
  assert.deepEqual(s.pts, [0, 0, 3, 0]);
  assert.deepEqual(strokesFor([null, { r: 2, pts: [] }], 10, 10), []);
});
