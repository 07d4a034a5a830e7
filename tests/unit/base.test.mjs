import test from 'node:test';
import assert from 'node:assert/strict';
import { clampNum, round } from '../../web/js/core/base.js';


test('round takes halves toward positive infinity', () => {
  for (const [x, want] of [[66.5, 67], [-1.5, -1], [-2.5, -2], [0.49, 0], [-0.5, 0], [2, 2], [-0.51, -1]]) {
    assert.equal(round(x), want, `round(${x})`);
  }
});

test('clampNum: empty and non-numeric give the default, else the value limited', () => {
  const cases = [
    ['', 1, 10, 5, 5], [null, 1, 10, 5, 5], [undefined, 1, 10, 5, 5], ['abc', 1, 10, 5, 5],
    ['Infinity', 1, 10, 5, 5], [NaN, 1, 10, 5, 5], ['3.7', 1, 10, 5, 3.7], [' 4 ', 1, 10, 5, 4],
    [0, 1, 10, 5, 1], [300, 1, 10, 5, 10], ['-2', -5, 5, 0, -2], [-9, -5, 5, 0, -5],
  ];
  for (const [v, lo, hi, d, want] of cases) assert.equal(clampNum(v, lo, hi, d), want, `clampNum(${String(v)})`);
});
