import test from 'node:test';
import assert from 'node:assert/strict';
import { TOAST_MS, toastLive, toastNextExpiry, toastPush } from '../../web/js/core/toast-list.js';

const texts = (l) => l.map((e) => e.text);

test('toasts stack: a second one does not wipe the first, each keeps its own time', () => {
  let l = toastPush([], 'Skipped 1', 0, 1);
  l = toastPush(l, 'Imported 2', 5, 2);
  l = toastPush(l, 'Failed × 1', 6, 3);
  assert.deepEqual(texts(l), ['Skipped 1', 'Imported 2', 'Failed × 1']);
  assert.equal(toastNextExpiry(l), TOAST_MS);
  assert.deepEqual(texts(toastLive(l, TOAST_MS)), ['Imported 2', 'Failed × 1'], 'the first goes at its own time');
  assert.deepEqual(texts(toastLive(l, TOAST_MS + 6)), []);
  assert.equal(toastNextExpiry([]), null);
});

test('the same text again renews its time instead of stacking twice; the oldest gives way past the limit', () => {
  let l = toastPush([], 'A', 0, 1);
  l = toastPush(l, 'B', 100, 2);
  l = toastPush(l, 'A', 1000, 3);
  assert.deepEqual(texts(l), ['B', 'A']);
  assert.equal(l[1].until, 1000 + TOAST_MS);
  for (let i = 0; i < 6; i++) l = toastPush(l, 'm' + i, 2000 + i, 10 + i, TOAST_MS, 4);
  assert.deepEqual(texts(l), ['m2', 'm3', 'm4', 'm5']);
  assert.deepEqual(texts(toastPush(l, 'late', 99999, 99)), ['late'], 'expired entries are dropped on the next push');
});
