// Framing a cut-out subject: the box of its matte, the product in its frame, the person in an ID
// photo.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  ID_CROWN_SPACE, ID_HEAD_WIDTH, SUBJECT_ALPHA_MIN, alphaBox, findHead, framedRect, headCentreX, idHeadRect, idPersonBox, idPersonRect,
} from '../../web/js/core/framing.js';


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

// A person's matte, w × h: a head (an ellipse of half-axes rx × ry about (cx, cy)), a neck of
// neckW from the head down to `shoulder`, then shoulders widening by `slope` px per row on each
// side from shoulderW to the bottom edge. Optional hair: extra alpha rectangles [x, y, w, h].
function person(w, h, { cx, cy, rx, ry, neckW, shoulder, shoulderW, slope = 2, hair = [] }) {
  const d = new Uint8ClampedArray(w * h * 4);
  const on = (x, y) => {
    if (x >= 0 && x < w && y >= 0 && y < h) d[(y * w + x) * 4 + 3] = 255;
  };
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const ex = (x + 0.5 - cx) / rx;
      const ey = (y + 0.5 - cy) / ry;
      if (ex * ex + ey * ey <= 1) on(x, y);
      if (y >= cy && y < shoulder && Math.abs(x + 0.5 - cx) <= neckW / 2) on(x, y);
      if (y >= shoulder && Math.abs(x + 0.5 - cx) <= shoulderW / 2 + (y - shoulder) * slope) on(x, y);
    }
  }
  for (const [rx0, ry0, rw, rh] of hair) for (let y = ry0; y < ry0 + rh; y++) for (let x = rx0; x < rx0 + rw; x++) on(x, y);
  return d;
}

test('head of a portrait matte: its width, crown and centre, whatever the shoulders do', () => {
  const cases = [
    // [label, w, h, person, want { top, width, cx } (width ± 2, cx ± 1.5), neck bottom range]
    ['bust, head centred', 300, 400, { cx: 150, cy: 90, rx: 50, ry: 65, neckW: 44, shoulder: 190, shoulderW: 120 }, { top: 25, width: 100, cx: 150 }, [145, 190]],
    // The shoulders run off the left edge: the box's centre is far from the head's.
    ['head right of the box centre', 300, 400, { cx: 200, cy: 90, rx: 40, ry: 52, neckW: 30, shoulder: 170, shoulderW: 100, slope: 3 }, { top: 38, width: 80, cx: 200 }, [130, 170]],
    // Long hair falls onto the shoulders: no neck, the head ends at its usual height.
    ['long hair hides the neck', 300, 400, { cx: 150, cy: 90, rx: 50, ry: 65, neckW: 100, shoulder: 150, shoulderW: 100, slope: 1 }, { top: 25, width: 100, cx: 150 }, [150, 175]],
    // A hair bun over the crown: the bun's narrowing is no neck (too near the top).
    ['bun on top', 300, 400, { cx: 150, cy: 100, rx: 50, ry: 65, neckW: 44, shoulder: 200, shoulderW: 120, hair: [[138, 20, 24, 16]] }, { top: 20, width: 100, cx: 150 }, [150, 200]],
    // A flag on a pole beside the person reaches higher than the head: the head is still the crown.
    ['a flag higher than the head', 300, 400, { cx: 170, cy: 110, rx: 45, ry: 58, neckW: 40, shoulder: 200, shoulderW: 110, hair: [[2, 10, 50, 30], [2, 40, 6, 200]] }, { top: 52, width: 90, cx: 170 }, [150, 200]],
  ];
  for (const [label, w, h, p, want, [lo, hi]] of cases) {
    const d = person(w, h, p);
    const box = idPersonBox(d, w, alphaBox(d, w, h));
    const head = findHead(d, w, box);
    assert.ok(head, `${label}: a head`);
    assert.equal(head.top, want.top, `${label}: crown`);
    assert.ok(Math.abs(head.width - want.width) <= 2, `${label}: width ${head.width} vs ${want.width}`);
    assert.ok(Math.abs(head.cx + 0.5 - want.cx) <= 1.5, `${label}: centre ${head.cx} vs ${want.cx}`);
    assert.ok(head.bottom >= lo && head.bottom <= hi, `${label}: neck at ${head.bottom}, want ${lo}..${hi}`);
  }
  // A shape that never narrows into a neck nor grows tall enough for a head is no head.
  const flat = matte(100, 30, [[0, 0, 100, 30, 255]]);
  assert.equal(findHead(flat, 100, alphaBox(flat, 100, 30)), null);
});

test('ID photo framed by the head: head 55–75 % of the width, crown 5–12 % down, shoulders to the bottom', () => {
  const sizes = [[295, 413], [413, 579], [390, 567]];
  const cases = [
    // [label, matte w, h, person, shoulders must reach the bottom]
    ['bust with a small head', 600, 800, { cx: 300, cy: 160, rx: 70, ry: 90, neckW: 60, shoulder: 300, shoulderW: 240 }, true],
    ['close-up: the head fills the photo', 300, 330, { cx: 150, cy: 110, rx: 90, ry: 110, neckW: 90, shoulder: 235, shoulderW: 200 }, true],
    ['head far off centre', 600, 800, { cx: 420, cy: 160, rx: 60, ry: 80, neckW: 50, shoulder: 280, shoulderW: 200, slope: 3 }, true],
    // Only the head and a stub of neck: the shoulders cannot reach without a head too wide.
    ['a head alone', 300, 230, { cx: 150, cy: 120, rx: 80, ry: 100, neckW: 60, shoulder: 240, shoulderW: 60, slope: 0 }, false],
  ];
  for (const [label, w, h, p, reaches] of cases) {
    const d = person(w, h, p);
    const box = idPersonBox(d, w, alphaBox(d, w, h));
    const head = findHead(d, w, box);
    for (const [W, H] of sizes) {
      const r = idHeadRect(box, head, W, H);
      const k = r.w / box.w;
      const tag = `${label} at ${W}×${H}`;
      assert.ok(Math.abs(r.h / box.h - k) < 1e-9, `${tag}: not stretched`);
      const headShare = (head.width * k) / W;
      assert.ok(headShare >= ID_HEAD_WIDTH.min - 1e-9 && headShare <= ID_HEAD_WIDTH.max + 1e-9, `${tag}: head ${headShare}`);
      const crown = (r.y + (head.top - box.y) * k) / H;
      assert.ok(crown >= ID_CROWN_SPACE.min - 1e-9 && crown <= ID_CROWN_SPACE.max + 1e-9, `${tag}: crown ${crown}`);
      const headCentre = r.x + (head.cx + 0.5 - box.x) * k;
      assert.ok(Math.abs(headCentre - W / 2) < 1e-9, `${tag}: head centred`);
      const bottom = r.y + r.h;
      if (reaches) assert.ok(bottom >= H - 1e-9, `${tag}: shoulders end at ${bottom} of ${H}`);
      else assert.ok(bottom < H && headShare > ID_HEAD_WIDTH.max - 1e-9 && crown > ID_CROWN_SPACE.max - 1e-9, `${tag}: head and crown at their most, short below`);
    }
  }
  // A bust framed whole shows its head small; framed by the head it is the aim, the crown at its aim.
  const d = person(600, 800, { cx: 300, cy: 160, rx: 70, ry: 90, neckW: 60, shoulder: 300, shoulderW: 240 });
  const box = idPersonBox(d, 600, alphaBox(d, 600, 800));
  const r = idHeadRect(box, findHead(d, 600, box), 295, 413);
  assert.ok(Math.abs(r.headShare - ID_HEAD_WIDTH.aim) < 0.02 && Math.abs(r.crownShare - ID_CROWN_SPACE.aim) < 1e-9, `${r.headShare} ${r.crownShare}`);
});
