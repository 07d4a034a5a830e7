import test from 'node:test';
import assert from 'node:assert/strict';
import { lanczosBand, lanczosJob, lanczosResample } from '../../web/js/core/resample.js';


function picture(w, h, fn) {
  const d = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) d.set(fn(x, y), (y * w + x) * 4);
  return d;
}

// The worker pool computes each band of output rows on its own; joined, they must be the one-pass
// bytes exactly, or a seam shows where two bands meet.
function inBands(src, sw, sh, dw, dh, ox, oy, ow, oh, cuts) {
  const job = lanczosJob(src, sw, sh, dw, dh, ox, oy, ow, oh);
  const out = new Uint8ClampedArray(ow * oh * 4);
  const edges = [0, ...cuts, oh];
  for (let b = 0; b + 1 < edges.length; b++) lanczosBand(src, sw, sh, job, edges[b], edges[b + 1], out);
  return out;
}

const noise = (x, y) => [(x * 37 + y * 11) % 256, (x * x + 3 * y * y) % 256, (x * y * 7 + 5) % 256];

test('bands of output rows join into the one-pass result byte for byte', () => {
  const opaque = picture(230, 173, (x, y) => [...noise(x, y), 255]);
  const cases = [
    [230, 173, 77, 58, 0, 0, 77, 58, [1, 8, 9, 30, 57]],
    [230, 173, 100, 75, 13, 5, 60, 61, [7, 15, 22, 30, 38, 45, 53]],
    [230, 173, 120, 20, 0, 0, 120, 20, [19]],
  ];
  for (const [sw, sh, dw, dh, ox, oy, ow, oh, cuts] of cases) {
    const whole = lanczosResample(opaque, sw, sh, dw, dh, ox, oy, ow, oh);
    assert.deepEqual(inBands(opaque, sw, sh, dw, dh, ox, oy, ow, oh, cuts), whole, `${dw}x${dh} window ${ox},${oy} ${ow}x${oh}`);
  }
});

test('bands agree with the one pass on a partly transparent picture too', () => {
  // Opaque at the top, see-through below: a band that happens to read only opaque rows must still
  // take the transparent arithmetic of the whole picture.
  const src = picture(150, 120, (x, y) => [...noise(x, y), y < 80 ? 255 : (x * 5) % 256]);
  const whole = lanczosResample(src, 150, 120, 61, 47, 0, 0, 61, 47);
  assert.deepEqual(inBands(src, 150, 120, 61, 47, 0, 0, 61, 47, [6, 12, 18, 24, 30, 36, 42]), whole);
  assert.ok(whole.some((v, i) => i % 4 === 3 && v < 255), 'the reduction keeps some transparency');
});
