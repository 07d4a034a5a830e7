// Framing a cut-out subject: the box of its matte, the product in its frame, the person in an ID
// photo.
import test from 'node:test';
import assert from 'node:assert/strict';
import { SUBJECT_ALPHA_MIN, alphaBox, framedRect, headCentreX, idPersonBox, idPersonRect } from '../../web/js/core/framing.js';


// w × h RGBA, transparent, with rectangles of the given alpha: [x, y, w, h, alpha].
function matte(w, h, rects) {
  const d = new Uint8ClampedArray(w * h * 4);
  for (const [rx, ry, rw, rh, a] of rects) {
    for (let y = ry; y < ry + rh; y++) for (let x = rx; x < rx + rw; x++) d[(y * w + x) * 4 + 3] = a;
  }
  return d;
}

test('alpha box: pixels of at least 8 % alpha, faint specks and empty mattes', () => {
  assert.equal(SUBJECT_ALPHA_MIN, Math.ceil(0.08 * 255));
  const cases = [
    ['one block', [[3, 2, 4, 5, 255]], { x: 3, y: 2, w: 4, h: 5 }],
    ['two blocks span both', [[1, 1, 2, 2, 255], [7, 6, 2, 3, 200]], { x: 1, y: 1, w: 8, h: 8 }],
    ['a speck just under 8 % is left out', [[2, 2, 3, 3, 255], [9, 9, 1, 1, 20]], { x: 2, y: 2, w: 3, h: 3 }],
    ['a speck at 8 % counts', [[2, 2, 3, 3, 255], [9, 9, 1, 1, 21]], { x: 2, y: 2, w: 8, h: 8 }],
    ['the whole picture', [[0, 0, 10, 10, 255]], { x: 0, y: 0, w: 10, h: 10 }],
    ['a single pixel in the last corner', [[9, 9, 1, 1, 255]], { x: 9, y: 9, w: 1, h: 1 }],
    ['nothing opaque enough', [[0, 0, 10, 10, 20]], null],
  ];
  for (const [label, rects, want] of cases) assert.deepEqual(alphaBox(matte(10, 10, rects), 10, 10), want, label);
  // A row wider further down widens the box on both sides.
  assert.deepEqual(alphaBox(matte(10, 4, [[4, 0, 2, 1, 255], [1, 3, 8, 1, 255]]), 10, 4), { x: 1, y: 0, w: 8, h: 4 });
});

test('framed product: contained at the subject size, centred, raised for the reflection', () => {
  const close = (got, want, label) => {
    for (const k of ['x', 'y', 'w', 'h']) assert.ok(Math.abs(got[k] - want[k]) < 1e-9, `${label}: ${k} ${got[k]} vs ${want[k]}`);
  };
  const cases = [
    // A mug box of 300 × 400 at 92 % on 800 × 800: its longer side spans 736 = 92 % of 800.
    ['tall box on a square', [300, 400, 800, 800, 0.92, false], { x: 124, y: 32, w: 552, h: 736 }],
    ['wide box on a square', [500, 250, 800, 800, 0.92, false], { x: 32, y: 216, w: 736, h: 368 }],
    ['at 100 % it touches the sides', [500, 250, 800, 800, 1, false], { x: 0, y: 200, w: 800, h: 400 }],
    ['reflection lifts by 12 % of the height', [500, 250, 800, 800, 0.92, true], { x: 32, y: 216 - 368 * 0.12, w: 736, h: 368 }],
    // A tall product at 92 %: the full lift would push its top 56 px out of the frame.
    ['the lift stops at the top edge', [300, 400, 800, 800, 0.92, true], { x: 124, y: 0, w: 552, h: 736 }],
    ['partly lifted', [300, 400, 800, 800, 0.8, true], { x: 160, y: Math.max(0, 400 - 640 * 0.62), w: 480, h: 640 }],
    // On a tall frame a square box is limited by the width.
    ['square box on a portrait frame', [100, 100, 1080, 1440, 0.5, false], { x: 270, y: 450, w: 540, h: 540 }],
    ['tiny box scales up', [2, 1, 800, 800, 0.92, false], { x: 32, y: 216, w: 736, h: 368 }],
  ];
  for (const [label, args, want] of cases) close(framedRect(...args), want, label);
});

test('ID photo: matte bottom on the frame bottom, top of head 10 % down, head on the centre line', () => {
  const cases = [
    // A 200 × 300 head-and-shoulders box in a 295 × 413 frame: scale (413 − 41.3) / 300.
    ['centred head', [200, 300, 295, 413, 0.5], { x: 147.5 - 100 * (371.7 / 300), y: 41.3, w: 200 * (371.7 / 300), h: 371.7 }],
    ['head left of the box centre moves the box right', [200, 300, 295, 413, 0.25], { x: 147.5 - 50 * (371.7 / 300), y: 41.3, w: 200 * (371.7 / 300), h: 371.7 }],
    ['default head centre', [100, 100, 413, 579], { x: 206.5 - 0.5 * 521.1, y: 57.9, w: 521.1, h: 521.1 }],
  ];
  for (const [label, args, want] of cases) {
    const got = idPersonRect(...args);
    for (const k of ['x', 'y', 'w', 'h']) assert.ok(Math.abs(got[k] - want[k]) < 1e-9, `${label}: ${k} ${got[k]} vs ${want[k]}`);
    const H = args[3];
    assert.ok(Math.abs(got.y + got.h - H) < 1e-9, `${label}: rests on the bottom edge`);
    assert.ok(Math.abs(got.y - 0.1 * H) < 1e-9, `${label}: head top at 10 %`);
  }
});

test('head centre: from the top fifth of the matte, not the shoulders', () => {
  // A head 4 wide at x 12..15 over shoulders that run off the left edge (x 0..19).
  const w = 30;
  const h = 20;
  const d = matte(w, h, [[12, 0, 4, 6, 255], [0, 6, 20, 14, 255]]);
  const box = alphaBox(d, w, h);
  assert.deepEqual(box, { x: 0, y: 0, w: 20, h: 20 });
  assert.ok(Math.abs(headCentreX(d, w, box) - 14 / 20) < 1e-9);
  // Partial alpha weighs less: a faint wisp on the left pulls the centre only a little.
  const d2 = matte(w, h, [[12, 0, 4, 6, 255], [0, 0, 1, 4, 64], [0, 6, 20, 14, 255]]);
  const c2 = headCentreX(d2, w, alphaBox(d2, w, h));
  assert.ok(c2 < 14 / 20 && c2 > 12 / 20, String(c2));
});

test('ID person box: stray specks above the head do not count as its top', () => {
  const w = 200;
  const h = 40;
  const cases = [
    // [label, rects, wanted top row]
    ['clean matte', [[60, 10, 80, 30, 255]], 10],
    ['single pixels above the hair', [[5, 1, 1, 1, 255], [150, 4, 1, 1, 255], [60, 10, 80, 30, 255]], 10],
    ['a real tuft of hair counts', [[95, 6, 3, 1, 255], [60, 10, 80, 30, 255]], 6],
    ['faint pixels are no subject', [[60, 3, 80, 1, 20], [60, 10, 80, 30, 255]], 10],
  ];
  for (const [label, rects, top] of cases) {
    const d = matte(w, h, rects);
    const box = alphaBox(d, w, h);
    const got = idPersonBox(d, w, box);
    assert.equal(got.y, top, label);
    assert.equal(got.y + got.h, box.y + box.h, `${label}: the bottom stays`);
    assert.deepEqual([got.x, got.w], [box.x, box.w], label);
  }
});
