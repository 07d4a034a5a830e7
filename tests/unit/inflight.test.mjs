import test from 'node:test';
import assert from 'node:assert/strict';
import fc from 'fast-check';
import { photosInFlight, windowBeforeTurn } from '../../web/js/core/inflight.js';


test('photosInFlight: a core left to the page, memory caps it, never below one or above six', () => {
  const cases = [
    [[16, 8], 6],
    [[8, 8], 6],
    [[4, 8], 3],
    [[2, 8], 1],
    [[1, 8], 1],
    [[16, 2], 2],
    [[16, 0.5], 1],
    [[16, undefined], 4],
    [[undefined, undefined], 3],
    [[0, 8], 3],
    [['x', 'y'], 3],
    [[6.9, 8], 5],
  ];
  for (const [[cores, gb], want] of cases) assert.equal(photosInFlight(cores, gb), want, `${cores} cores, ${gb} GB`);
});

// The picture as the pipeline sees it, by definition: mirrored left to right, then turned clockwise.
function turned(px, w, h, turn, flip) {
  let cur = px.map((row) => (flip ? [...row].reverse() : [...row]));
  let cw = w;
  let ch = h;
  for (let t = 0; t < turn; t += 90) {
    const next = [];
    for (let y = 0; y < cw; y++) {
      const row = [];
      for (let x = 0; x < ch; x++) row.push(cur[ch - 1 - x][y]);
      next.push(row);
    }
    cur = next;
    [cw, ch] = [ch, cw];
  }
  return cur;
}

const cut = (px, ox, oy, ow, oh) => px.slice(oy, oy + oh).map((row) => row.slice(ox, ox + ow));

test('windowBeforeTurn: the window of the decoded picture, turned, is the asked window of the turned picture', () => {
  fc.assert(
    fc.property(
      fc.integer({ min: 1, max: 9 }),
      fc.integer({ min: 1, max: 9 }),
      fc.constantFrom(0, 90, 180, 270),
      fc.boolean(),
      fc.nat(),
      fc.nat(),
      fc.nat(),
      fc.nat(),
      (sw, sh, turn, flip, a, b, c, d) => {
        const src = Array.from({ length: sh }, (_, y) => Array.from({ length: sw }, (_, x) => y * 100 + x));
        const full = turned(src, sw, sh, turn, flip);
        const rw = full[0].length;
        const rh = full.length;
        const ox = a % rw;
        const oy = b % rh;
        const ow = 1 + (c % (rw - ox));
        const oh = 1 + (d % (rh - oy));
        const w = windowBeforeTurn(turn, flip, sw, sh, ox, oy, ow, oh);
        assert.ok(w.ox >= 0 && w.oy >= 0 && w.ox + w.ow <= sw && w.oy + w.oh <= sh, JSON.stringify(w));
        assert.deepEqual(turned(cut(src, w.ox, w.oy, w.ow, w.oh), w.ow, w.oh, turn, flip), cut(full, ox, oy, ow, oh));
      },
    ),
    { numRuns: 2000 },
  );
});
