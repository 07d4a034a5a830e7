import test from 'node:test';
import assert from 'node:assert/strict';
import { adjustmentFilter } from '../../web/js/core/draw.js';
import { lanczosResample, lanczosTaps } from '../../web/js/core/resample.js';


function picture(w, h, fn) {
  const d = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) d.set(fn(x, y), (y * w + x) * 4);
  return d;
}

test('resampling at the same size returns the pixels unchanged', () => {
  const src = picture(9, 7, (x, y) => [x * 20, y * 30, (x * y) % 256, 255]);
  assert.deepEqual(lanczosResample(src, 9, 7, 9, 7, 0, 0, 9, 7), src);
});

test('a flat picture stays flat at any reduction and in any window', () => {
  const src = picture(101, 67, () => [200, 40, 90, 255]);
  for (const [dw, dh, ox, oy, ow, oh] of [[50, 33, 0, 0, 50, 33], [17, 11, 3, 2, 10, 5], [80, 67, 79, 0, 1, 67]]) {
    const out = lanczosResample(src, 101, 67, dw, dh, ox, oy, ow, oh);
    assert.equal(out.length, ow * oh * 4);
    for (let i = 0; i < out.length; i += 4) assert.deepEqual([...out.subarray(i, i + 4)], [200, 40, 90, 255]);
  }
});

test('a window is exactly that part of the whole reduction', () => {
  const src = picture(120, 90, (x, y) => [(x * 37 + y * 11) % 256, (x * x + y) % 256, (y * 7) % 256, 255]);
  const whole = lanczosResample(src, 120, 90, 47, 35, 0, 0, 47, 35);
  const win = lanczosResample(src, 120, 90, 47, 35, 10, 4, 20, 25);
  for (let y = 0; y < 25; y++) {
    for (let x = 0; x < 20; x++) {
      const a = ((y + 4) * 47 + x + 10) * 4;
      const b = (y * 20 + x) * 4;
      assert.deepEqual([...win.subarray(b, b + 4)], [...whole.subarray(a, a + 4)], `${x},${y}`);
    }
  }
});

test('transparent pixels lend no colour to their neighbours', () => {
  // Left half opaque red, right half fully transparent "blue": the edge fades in alpha only.
  const src = picture(40, 4, (x) => (x < 20 ? [255, 0, 0, 255] : [0, 0, 255, 0]));
  const out = lanczosResample(src, 40, 4, 13, 4, 0, 0, 13, 4);
  for (let i = 0; i < out.length; i += 4) {
    if (out[i + 3] > 0) assert.deepEqual([out[i + 1], out[i + 2]], [0, 0], `pixel ${i / 4}: ${[...out.subarray(i, i + 4)]}`);
  }
  assert.equal(out[3], 255);
  assert.equal(out[12 * 4 + 3], 0);
});

test('a fine stripe pattern reduced 5 times comes out an even grey, not moiré', () => {
  // One-pixel black and white columns: any aliasing shows as light and dark bands.
  const src = picture(1000, 8, (x) => (x % 2 ? [255, 255, 255, 255] : [0, 0, 0, 255]));
  const out = lanczosResample(src, 1000, 8, 200, 8, 0, 0, 200, 8);
  for (let x = 2; x < 198; x++) assert.ok(Math.abs(out[(4 * 200 + x) * 4] - 127.5) <= 2, `column ${x}: ${out[(4 * 200 + x) * 4]}`);
});

test('taps are normalised and centred', () => {
  const { start, weights, taps } = lanczosTaps(10, 5, 0, 5);
  for (let k = 0; k < 5; k++) {
    let sum = 0;
    let centre = 0;
    for (let t = 0; t < taps; t++) {
      sum += weights[k * taps + t];
      centre += weights[k * taps + t] * (start[k] + t + 0.5);
    }
    assert.ok(Math.abs(sum - 1) < 1e-6);
    // Away from the edges the weighted centre is the output pixel's centre in source units.
    if (k > 1 && k < 3) assert.ok(Math.abs(centre - (k + 0.5) * 2) < 1e-5, `centre ${centre}`);
  }
});

test('adjustmentFilter writes the three functions and appends the preset filter', () => {
  const cases = [
    [{ brightness: 0, contrast: 0, saturation: 0, colorExtraFilter: '' }, 'brightness(100%) contrast(100%) saturate(100%)'],
    [{ brightness: 6, contrast: 4, saturation: 22, colorExtraFilter: 'sepia(35%)' }, 'brightness(106%) contrast(104%) saturate(122%) sepia(35%)'],
    [{ brightness: -100, contrast: 100, saturation: -100, colorExtraFilter: '' }, 'brightness(0%) contrast(200%) saturate(0%)'],
  ];
  for (const [s, want] of cases) assert.equal(adjustmentFilter(s), want);
});
