import { test } from 'node:test';
import assert from 'node:assert/strict';
import { packValue, unpackValue } from '../../web/js/core/pack.js';

const grid = (w, h, marks) => {
  const a = new Uint8Array(w * h);
  for (const i of marks) a[i] = 1;
  return a;
};

test('values with byte arrays come back equal through JSON', () => {
  const cases = [
    { brush: { imageId: 4, w: 3, h: 2, erase: grid(3, 2, [0, 1, 5]), restore: grid(3, 2, []) } },
    { brush: { w: 240, h: 960, erase: grid(240, 960, [1000, 1001, 1002, 230399]), restore: grid(240, 960, [0]) }, point: { x: 0.25, y: 0.5 } },
    [new Uint8Array([255, 0, 7, 7, 7]), new Uint8Array(0), 'text', 3, null, true],
    null,
    'plain',
  ];
  for (const value of cases) {
    const back = unpackValue(JSON.parse(JSON.stringify(packValue(value))));
    assert.deepEqual(back, value);
  }
});

test('a brush grid with a stroke writes down as runs, not cell by cell', () => {
  const text = JSON.stringify(packValue(grid(240, 960, [5000, 5001, 5002, 5240, 5241])));
  assert.ok(text.length < 60, text);
});

test('damaged runs give no grid rather than one of another size', () => {
  const cases = [
    { $bytes: 4, runs: [0, 3] }, // too short
    { $bytes: 2, runs: [0, 3] }, // too long
    { $bytes: 2, runs: [0, 1, 1] }, // odd
    { $bytes: 2, runs: [300, 2] }, // not a byte
    { $bytes: 2, runs: [0, -2, 0, 4] },
  ];
  for (const value of cases) assert.equal(unpackValue(value), null, JSON.stringify(value));
  assert.deepEqual(unpackValue({ $bytes: 3, runs: [2, 1, 0, 2] }), new Uint8Array([2, 0, 0]));
});
