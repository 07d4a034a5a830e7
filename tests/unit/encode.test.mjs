import test from 'node:test';
import assert from 'node:assert/strict';
import { extOfBlob, fitQuality, qualityCost } from '../../web/js/core/encode.js';


// A fake encoder whose file size grows with quality: size(q) bytes. It records every call and
// fails the test if a call starts while another is still running.
function fakeEncoder(size) {
  const calls = [];
  let running = false;
  const encode = async (q) => {
    assert.ok(!running, 'encodes must not overlap');
    running = true;
    calls.push(q);
    await new Promise((r) => setTimeout(r, 1));
    running = false;
    return { size: size(q), blob: { q } };
  };
  return { encode, calls };
}

const linear = (q) => Math.round(q * 100000); // 0.05 -> 5000 bytes, 1.0 -> 100000 bytes

test('no ceiling, or a first file that fits: one encode at the start quality', async () => {
  for (const [target, start, q] of [[0, 0.88, 0.88], [undefined, 0.7, 0.7], [-5, 0.5, 0.5], [88000, 0.88, 0.88], [1e9, 1, 1], [10000, 0.1, 0.1]]) {
    const { encode, calls } = fakeEncoder(linear);
    const r = await fitQuality(encode, target, start);
    assert.deepEqual(calls, [q], `target ${target}`);
    assert.deepEqual([r.quality, r.size, r.over, r.blob.q], [q, linear(q), false, q]);
  }
});

test('the start quality is clamped to 0.05..1 with 0.88 as default', async () => {
  for (const [start, q] of [[2, 1], [0, 0.05], ['', 0.88], [undefined, 0.88], ['0.3', 0.3]]) {
    const { encode, calls } = fakeEncoder(linear);
    await fitQuality(encode, 0, start);
    assert.deepEqual(calls, [q], String(start));
  }
});

test('a ceiling below the 0.05 file: that file, over, after exactly two encodes', async () => {
  const { encode, calls } = fakeEncoder(linear);
  const r = await fitQuality(encode, 4999, 0.88);
  assert.deepEqual(calls, [0.88, 0.05]);
  assert.deepEqual([r.quality, r.size, r.over, r.blob.q], [0.05, 5000, true, 0.05]);
});

test('bisection from 0.88 runs all seven steps and returns the best fitting file', async () => {
  const { encode, calls } = fakeEncoder(linear);
  const r = await fitQuality(encode, 50000, 0.88);
  assert.equal(calls.length, 9);
  assert.deepEqual(calls.slice(0, 2), [0.88, 0.05]);
  assert.equal(new Set(calls).size, 9, 'no quality encoded twice');
  const fitting = calls.filter((q) => linear(q) <= 50000);
  assert.equal(r.quality, Math.max(...fitting));
  assert.ok(r.size <= 50000 && r.size > 50000 - 0.0065 * 100000, `size ${r.size}`);
  assert.equal(r.over, false);
  assert.equal(r.blob.q, r.quality);
});

test('bisection from 0.10 stops after three steps', async () => {
  const { encode, calls } = fakeEncoder(linear);
  const r = await fitQuality(encode, 7000, 0.1);
  const near = (a) => a.map((q) => Math.round(q * 1e9) / 1e9);
  assert.deepEqual(near(calls), [0.1, 0.05, 0.075, 0.0625, 0.06875]);
  assert.deepEqual([...near([r.quality]), r.over], [0.06875, false]);
});

test('when only the floor fits, the floor file is returned without over', async () => {
  const { encode, calls } = fakeEncoder((q) => (q <= 0.05 ? 1000 : 90000));
  const r = await fitQuality(encode, 1000, 0.88);
  assert.equal(calls.length, 9);
  assert.deepEqual([r.quality, r.size, r.over, r.blob.q], [0.05, 1000, false, 0.05]);
});

test('extOfBlob follows the real type, else the chosen format', () => {
  const cases = [
    [{ type: 'image/png' }, 'webp', 'png'], [{ type: 'image/jpeg' }, 'png', 'jpg'], [{ type: 'image/webp' }, 'jpg', 'webp'],
    [{ type: '' }, 'webp', 'webp'], [{ type: 'image/gif' }, 'jpg', 'jpg'], [null, 'png', 'png'], [undefined, 'jpg', 'jpg'],
  ];
  for (const [blob, format, want] of cases) assert.equal(extOfBlob(blob, format), want, JSON.stringify(blob) + format);
});

test('qualityCost: only a quality the ceiling search lowered below 60 is reported, in percent', () => {
  const cases = [
    // quality, start, over, targetKB -> cost
    [0.35859375, 0.88, false, 25, { q: 36, kb: 25 }],
    [0.595, 0.88, false, 0.5, { q: 60, kb: 0.5 }], // below 0.60 before rounding for the text
    [0.6, 0.88, false, 25, null],
    [0.72, 0.88, false, 25, null],
    [0.3, 0.3, false, 25, null], // the seller's own setting, met at once
    [0.2, 0.3, false, 25, { q: 20, kb: 25 }],
    [0.05, 0.88, true, 25, null], // still over: the row says that instead
    [0.35, 0.88, false, 0, null],
    [undefined, 0.88, false, 25, null], // no search ran (no quality reported)
  ];
  for (const [q, start, over, kb, want] of cases) assert.deepEqual(qualityCost(q, start, over, kb), want, `${q} ${start} ${over} ${kb}`);
});
