// Clean edges: un-mixing the old background from a cutout's edge pixels.
import { applyAiSoftness, removeBgData } from '../../web/js/core/keying.js';
import { decontaminateEdges, keepSourceAlpha, sourceAlpha } from '../../web/js/core/edges.js';
import test from 'node:test';
import assert from 'node:assert/strict';

import { makeShot, edgeError } from '../e2e/lib/shots.mjs';


// A horizontal strip picture: columns given as [r, g, b, a], repeated over `rows` rows.
function strip(cols, rows = 24) {
  const w = cols.length;
  const d = new Uint8ClampedArray(w * rows * 4);
  for (let y = 0; y < rows; y++) cols.forEach((c, x) => d.set(c, (y * w + x) * 4));
  return { d, w, h: rows };
}
const px = (s, x, y = 12) => Array.from(s.d.subarray((y * s.w + x) * 4, (y * s.w + x) * 4 + 4));
const mix = (f, b, a) => f.map((v, c) => Math.round(a * v + (1 - a) * b[c]));

const WHITE = [250, 250, 250];
const RED = [190, 30, 30];
const BLACK = [10, 10, 12];

test('edge pixels: un-mixed toward the subject colour, alpha kept', () => {
  const bg = (n, rgb = WHITE) => new Array(n).fill([...rgb, 0]);
  const fg = (n, rgb = RED) => new Array(n).fill([...rgb, 255]);
  const cases = [
    // [label, columns, column checked, wanted colour, tolerance]
    ['an opaque half-mixed fringe pixel (what the colour key leaves)', [...bg(12), [...mix(RED, WHITE, 0.5), 255], ...fg(12)], 12, RED, 3],
    ['a partly transparent pixel beside the subject', [...bg(12), [...mix(RED, WHITE, 0.3), 90], ...fg(12)], 12, RED, 6],
    ['the same on a black background (no dark rim on light backdrops)', [...bg(12, BLACK), [...mix(RED, BLACK, 0.4), 255], ...fg(12)], 12, RED, 4],
    // A thin part with no opaque interior near it: the matte's alpha is the mixing fraction.
    ['a thin partial line far from any interior', [...bg(30), [...mix(RED, WHITE, 0.5), 128], ...bg(30)], 30, RED, 4],
    // The pixel is the background colour itself: un-mixing leaves it the background colour.
    ['a background-coloured partial pixel', [...bg(12), [...WHITE, 100], ...fg(12)], 12, WHITE, 1],
  ];
  for (const [label, cols, x, want, tol] of cases) {
    const s = strip(cols);
    const alphaBefore = px(s, x)[3];
    decontaminateEdges(s.d, s.w, s.h, null);
    const got = px(s, x);
    assert.equal(got[3], alphaBefore, `${label}: alpha unchanged`);
    for (let c = 0; c < 3; c++) assert.ok(Math.abs(got[c] - want[c]) <= tol, `${label}: ${got} vs ${want}`);
  }
});

test('what is left alone: interior, background, and subjects the colours cannot tell apart', () => {
  const cols = [...new Array(10).fill([...WHITE, 0]), [...mix(RED, WHITE, 0.5), 255], ...new Array(10).fill([...RED, 255])];
  const s = strip(cols);
  const before = Array.from(s.d);
  decontaminateEdges(s.d, s.w, s.h, null);
  for (const x of [0, 5, 9, 14, 20]) assert.deepEqual(px(s, x), before.slice((12 * s.w + x) * 4, (12 * s.w + x) * 4 + 4), `column ${x}`);
  // An off-white subject on white: an opaque edge pixel is not "un-mixed" into something else.
  const pale = [244, 244, 240];
  const s2 = strip([...new Array(10).fill([...WHITE, 0]), [247, 247, 245, 255], ...new Array(10).fill([...pale, 255])]);
  decontaminateEdges(s2.d, s2.w, s2.h, null);
  assert.deepEqual(px(s2, 10), [247, 247, 245, 255]);
  // Only colour bytes change, and never a transparent pixel's: count matches what changed.
  const s3 = strip(cols);
  const n = decontaminateEdges(s3.d, s3.w, s3.h, null);
  let changed = 0;
  for (let p = 0; p < s3.w * s3.h; p++) if ([0, 1, 2].some((c) => s3.d[p * 4 + c] !== before[p * 4 + c])) changed++;
  assert.equal(n, s3.h, 'one edge pixel per row');
  assert.equal(changed, s3.h);
});

test('no transparent pixel nearby: the keyed base colour is the background', () => {
  // A partial line with only subject around it for 60 columns: the base colour given is used.
  const cols = [[...WHITE, 0], ...new Array(60).fill([...RED, 255]), [...mix(RED, [0, 200, 0], 0.5), 128], ...new Array(60).fill([...RED, 255])];
  const s = strip(cols);
  decontaminateEdges(s.d, s.w, s.h, [0, 200, 0]);
  const got = px(s, 61);
  for (let c = 0; c < 3; c++) assert.ok(Math.abs(got[c] - RED[c]) <= 3, `${got}`);
  // Empty and one-pixel pictures do nothing.
  assert.equal(decontaminateEdges(new Uint8ClampedArray(0), 0, 0, null), 0);
  assert.equal(decontaminateEdges(Uint8ClampedArray.from([1, 2, 3, 128]), 1, 1, null), 1);
});

test('made-up shots on white and light grey: the edge colour error falls by at least half', () => {
  const keyed = (shot) => {
    const d = new Uint8ClampedArray(shot.rgba);
    removeBgData(d, shot.w, shot.h, 40, 30, null);
    return d;
  };
  const soft = (shot) => {
    // The true coverage through the AI softness curve, a stand-in for a network's matte.
    const d = new Uint8ClampedArray(shot.rgba);
    applyAiSoftness(d, shot.cov, 30);
    return d;
  };
  for (const bg of [[250, 250, 250], [226, 228, 232]]) {
    const shot = makeShot(200, 200, bg);
    for (const [label, matte] of [['colour key', keyed], ['soft matte', soft]]) {
      const before = matte(shot);
      const after = new Uint8ClampedArray(before);
      decontaminateEdges(after, shot.w, shot.h, null);
      const eb = edgeError(before, shot);
      const ea = edgeError(after, shot);
      assert.ok(eb.colour > 10, `${label} on ${bg}: the uncleaned edge is contaminated (${eb.colour})`);
      assert.ok(ea.colour <= eb.colour / 2, `${label} on ${bg}: ${eb.colour.toFixed(1)} → ${ea.colour.toFixed(1)}`);
      for (let p = 0; p < shot.w * shot.h; p++) assert.equal(after[p * 4 + 3], before[p * 4 + 3]);
    }
  }
});

test('a matte never more opaque than its picture: the picture own alpha is kept', () => {
  // An opaque picture has nothing to keep.
  assert.equal(sourceAlpha(Uint8ClampedArray.from([1, 2, 3, 255, 4, 5, 6, 255])), null);
  const cases = [
    // [picture alpha, matte alpha, kept]
    [0, 255, 0],
    [255, 200, 200],
    [128, 255, 128],
    [128, 128, 64],
    [51, 10, 2],
  ];
  const pic = Uint8ClampedArray.from(cases.flatMap(([a]) => [9, 9, 9, a]));
  const own = sourceAlpha(pic);
  assert.deepEqual(Array.from(own), cases.map(([a]) => a));
  const data = Uint8ClampedArray.from(cases.flatMap(([, m]) => [9, 9, 9, m]));
  keepSourceAlpha(data, own);
  assert.deepEqual(Array.from(data.filter((_, i) => i % 4 === 3)), cases.map(([, , k]) => k));
});
