// Canvas encoding in the real page: the browser's encoder under the size ceiling, PNG through a palette,
// the extension of what was really produced, and "encode failed" when no file comes back.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { suiteApp, pageBytes } from './harness.mjs';

let page;

const app = suiteApp({ locale: 'en-US' });

before(async () => {
  ({ page } = await app.ready);
  // A noisy 800 x 800 canvas (noise keeps JPEG sizes well apart across qualities), and a counter
  // of the browser's encode calls.
  await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 800;
    c.height = 800;
    const ctx = c.getContext('2d');
    const im = ctx.createImageData(800, 800);
    let seed = 7;
    for (let i = 0; i < im.data.length; i += 4) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      im.data[i] = seed & 255;
      im.data[i + 1] = (seed >> 8) & 255;
      im.data[i + 2] = (i >> 12) & 255;
      im.data[i + 3] = 255;
    }
    ctx.putImageData(im, 0, 0);
    window.__canvas = c;
    window.__encodes = [];
    const real = HTMLCanvasElement.prototype.toBlob;
    window.__realToBlob = real;
    HTMLCanvasElement.prototype.toBlob = function (cb, type, q) {
      window.__encodes.push([type, q]);
      return real.call(this, cb, type, q);
    };
  });
});

// encodeCanvas of the noisy canvas under settings s: { type, size, over, ext, encodes }.
function encode(s) {
  return page.evaluate(async (s) => {
    window.__encodes = [];
    const r = await encodeCanvas(window.__canvas, s);
    return { type: r.blob.type, size: r.blob.size, over: r.over, ext: r.ext, encodes: window.__encodes };
  }, s);
}

test('no ceiling: one encode at the chosen quality', async () => {
  const r = await encode({ format: 'jpg', quality: 0.88, targetKB: 0 });
  assert.deepEqual(r.encodes, [['image/jpeg', 0.88]]);
  assert.deepEqual([r.type, r.ext, r.over], ['image/jpeg', 'jpg', false]);
});

test('a ceiling is met by the highest quality that fits, in at most nine encodes', async () => {
  const free = await encode({ format: 'jpg', quality: 0.88, targetKB: 0 });
  const targetKB = Math.round(free.size / 1024 / 2);
  const r = await encode({ format: 'jpg', quality: 0.88, targetKB });
  assert.ok(r.size <= targetKB * 1024, `${r.size} <= ${targetKB * 1024}`);
  assert.equal(r.over, false);
  assert.equal(r.encodes.length, 9);
  assert.deepEqual(r.encodes.slice(0, 2).map((e) => e[1]), [0.88, 0.05]);
  // the file kept is the one of the highest quality whose size fitted
  const sizes = await page.evaluate(async (qs) => {
    const out = [];
    for (const q of qs) out.push((await canvasToBlob(window.__canvas, 'image/jpeg', q)).size);
    return out;
  }, r.encodes.map((e) => e[1]));
  const fitting = sizes.map((s, i) => [s, r.encodes[i][1]]).filter(([s]) => s <= targetKB * 1024);
  assert.equal(r.size, fitting.sort((a, b) => b[1] - a[1])[0][0]);
});

test('a ceiling that even the lowest quality misses keeps that file and says over', async () => {
  const r = await encode({ format: 'webp', quality: 0.9, targetKB: 0.5 });
  assert.deepEqual(r.encodes.map((e) => e[1]), [0.9, 0.05]);
  assert.ok(r.size > 512);
  assert.deepEqual([r.over, r.ext, r.type], [true, 'webp', 'image/webp']);
});

test('PNG is encoded by the browser once without a quality; over a ceiling colours are reduced, not quality', async () => {
  const plain = await encode({ format: 'png', quality: 0.5, targetKB: 0 });
  assert.deepEqual(plain.encodes, [['image/png', undefined]]);
  assert.deepEqual([plain.type, plain.ext, plain.over], ['image/png', 'png', false]);
  // Noise does not fit in 1 KB even at two colours: the smallest palette file, flagged. The
  // palette files are the page's own, so the browser still encoded only once.
  const tight = await encode({ format: 'png', quality: 0.5, targetKB: 1 });
  assert.deepEqual(tight.encodes, [['image/png', undefined]]);
  assert.deepEqual([tight.type, tight.ext, tight.over], ['image/png', 'png', true]);
  assert.ok(tight.size < plain.size / 10, `${tight.size} bytes against ${plain.size}`);
});

test('a WebP request answered with PNG data is named png', async () => {
  await page.evaluate(() => {
    const real = window.__realToBlob;
    HTMLCanvasElement.prototype.toBlob = function (cb, type, q) {
      window.__encodes.push([type, q]);
      return real.call(this, cb, 'image/png');
    };
  });
  try {
    const r = await encode({ format: 'webp', quality: 0.8, targetKB: 0 });
    assert.deepEqual([r.type, r.ext], ['image/png', 'png']);
  } finally {
    await page.evaluate(() => {
      const real = window.__realToBlob;
      HTMLCanvasElement.prototype.toBlob = function (cb, type, q) {
        window.__encodes.push([type, q]);
        return real.call(this, cb, type, q);
      };
    });
  }
});

test('no file from the browser fails with "encode failed"', async () => {
  const msgs = await page.evaluate(async () => {
    const empty = document.createElement('canvas');
    empty.width = 0; // a canvas without pixels gives no file
    const out = [];
    for (const run of [() => canvasToBlob(empty, 'image/png'), () => encodeCanvas(empty, { format: 'jpg', quality: 0.8, targetKB: 50 })]) {
      try {
        await run();
        out.push('resolved');
      } catch (e) {
        out.push(e.message);
      }
    }
    return out;
  });
  assert.deepEqual(msgs, ['encode failed', 'encode failed']);
});

test('PNG palette reductions run in a worker; where none can start the page makes the same file', async () => {
  const run = async () => {
    const r = await page.evaluate(async () => {
      window.__encoded = await encodeCanvas(window.__canvas, { format: 'png', quality: 0.5, targetKB: 300 });
      return { over: window.__encoded.over, size: window.__encoded.blob.size };
    });
    return { ...r, bytes: await pageBytes(page, () => window.__encoded.blob) };
  };
  const inWorker = await run();
  assert.equal(await page.evaluate(() => !!palettePool && palettePool.running()), true);
  assert.ok(inWorker.size <= 300 * 1024 && !inWorker.over, `${inWorker.size} bytes`);
  await page.evaluate(() => {
    window.__Worker = window.Worker;
    window.Worker = undefined;
  });
  try {
    const onPage = await run();
    assert.deepEqual(onPage, inWorker);
  } finally {
    await page.evaluate(() => (window.Worker = window.__Worker));
  }
});
