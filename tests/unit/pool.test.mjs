// The lazy worker pool every feature makes its workers with: made on first use, only where the
// browser has what the program needs, and never made twice.
import test from 'node:test';
import assert from 'node:assert/strict';
import { lazyPool } from '../../web/js/workers/pool.js';

const fn = function () {};
// A page's global scope with everything a pool may need; each case below takes one thing away.
const FULL = { Worker: fn, OffscreenCanvas: fn, createImageBitmap: fn, SharedArrayBuffer: fn, MessageChannel: fn, crossOriginIsolated: true };

const CASES = [
  { needs: [], scope: {}, pool: true },
  { needs: ['offscreen'], scope: FULL, pool: true },
  { needs: ['offscreen'], scope: { ...FULL, OffscreenCanvas: undefined }, pool: false },
  { needs: ['offscreen'], scope: { ...FULL, createImageBitmap: undefined }, pool: false },
  { needs: ['offscreen'], scope: { ...FULL, Worker: undefined }, pool: false },
  { needs: ['shared'], scope: FULL, pool: true },
  { needs: ['shared'], scope: { ...FULL, crossOriginIsolated: false }, pool: false },
  { needs: ['shared'], scope: { ...FULL, SharedArrayBuffer: undefined }, pool: false },
  { needs: ['offscreen', 'channel'], scope: { ...FULL, MessageChannel: undefined }, pool: false },
  { needs: ['offscreen', 'channel'], scope: FULL, pool: true },
];

test('a pool is made only where the browser has what its program needs', () => {
  for (const { needs, scope, pool } of CASES) {
    const get = lazyPool({ needs, scope, name: 'test', script: '', size: 1 });
    const got = get();
    assert.equal(got !== null && typeof got.run === 'function', pool, JSON.stringify({ needs, scope }));
  }
});

test('the pool is made on first use, once, and a switched-off pool is left as it was', () => {
  const madeWith = [];
  let off = false;
  const scope = { ...FULL };
  const get = lazyPool({ needs: ['offscreen'], off: () => off, scope, name: 'test', script: '', size: 1, made: (bridge) => (madeWith.push(bridge), { bridge }) });
  assert.equal(madeWith.length, 0, 'nothing is made before the first use');
  off = true;
  assert.equal(get(), null);
  assert.equal(madeWith.length, 0, 'a switched-off first use makes nothing');
  off = false;
  const first = get();
  assert.equal(first.bridge, madeWith[0]);
  off = true;
  assert.equal(get(), null);
  off = false;
  assert.equal(get(), first, 'the same pool after the switch');
  assert.equal(madeWith.length, 1);
});

test('a browser without what the program needs is asked once: the answer cannot change', () => {
  const scope = { ...FULL, OffscreenCanvas: undefined };
  const get = lazyPool({ needs: ['offscreen'], scope, name: 'test', script: '', size: 1 });
  assert.equal(get(), null);
  scope.OffscreenCanvas = fn;
  assert.equal(get(), null);
});

test('a capability the helper does not know is refused where the pool is declared', () => {
  assert.throws(() => lazyPool({ needs: ['offscren'], name: 'test', script: '', size: 1 }), /offscren/);
});
