// The Lanczos step runs on a pool of workers when the page is cross-origin isolated and on the
// page's own thread when it is not (the same page served without the isolation headers). Both
// must give the very same pixels: a band seam, a missed row or a different rounding shows here.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { suiteApp, openApp, URL_BASE } from './harness.mjs';
import { importFiles, setControls, processAndWait, downloadResult } from './lib/mainjob-app.mjs';
import { largePhotos, readPixels } from './lib/mainjob-photos.mjs';

let browser;
let isolated;
let plain;
let photos;

// The page as the launcher serves it but without the two headers that make it cross-origin
// isolated. Only the document's own response decides that; the assets (the models among them, too
// large to pass through the test) come as they are.
async function openWithoutIsolation() {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  await context.route(URL_BASE, async (route) => {
    const response = await route.fetch();
    const headers = { ...response.headers() };
    delete headers['cross-origin-opener-policy'];
    delete headers['cross-origin-embedder-policy'];
    await route.fulfill({ response, headers });
  });
  await page.reload();
  return page;
}

const app = suiteApp();

before(async () => {
  photos = largePhotos(2);
  ({ browser } = await app.ready);
  ({ page: isolated } = await openApp(browser, { locale: 'en-US' }));
  plain = await openWithoutIsolation();
  for (const page of [isolated, plain]) await importFiles(page, photos);
});

test('only the isolated page can have the worker pool', async () => {
  assert.equal(await isolated.evaluate(() => crossOriginIsolated), true);
  assert.equal(await plain.evaluate(() => crossOriginIsolated), false);
  assert.equal(await plain.evaluate(() => resampleWorkers()), null);
});

test('the pool and the page thread resample a real photo to the same bytes', async () => {
  // Windows whose row counts do not split evenly over the bands, one of a single row.
  const cases = [
    [1067, 800, 133, 0, 800, 800],
    [601, 451, 0, 0, 601, 451],
    [1333, 1000, 0, 117, 1333, 3],
    [700, 525, 50, 0, 600, 1],
  ];
  const r = await isolated.evaluate(async (cases) => {
    const src = await libraryPicture(images[0]);
    return Promise.all(
      cases.map(async ([dw, dh, ox, oy, ow, oh]) => {
        const half = halvedPixels(src, dw, dh);
        const shared = (await lanczosResampleShared(half.pixels, half.w, half.h, dw, dh, ox, oy, ow, oh)).slice();
        const here = lanczosResample(half.pixels, half.w, half.h, dw, dh, ox, oy, ow, oh, pageLanczosKernel());
        let diff = 0;
        for (let i = 0; i < here.length; i++) if (shared[i] !== here[i]) diff++;
        return { size: [half.w, half.h], bytes: here.length === shared.length ? here.length : -1, diff };
      }),
    ).then((out) => ({ out, workers: resamplePool ? resamplePool.bridge.size() : 0, kernel: !!pageLanczosKernel() }));
  }, cases);
  assert.ok(r.workers >= 2, `the pool has ${r.workers} workers`);
  assert.ok(r.kernel, 'both run the compiled kernel');
  for (const [k, c] of r.out.entries()) {
    assert.equal(c.bytes, cases[k][4] * cases[k][5] * 4, `case ${k}: output size`);
    assert.equal(c.diff, 0, `case ${k} from ${c.size.join('x')}: ${c.diff} bytes differ`);
  }
});

test('the main job writes the same PNG pixels with and without workers', async () => {
  for (const page of [isolated, plain]) {
    await setControls(page, { preset: 'custom', customW: '777', customH: '555', fit: 'cover', bg: 'white', format: 'png', rotate: '90', flip: false, smartCrop: false, brightness: '0', contrast: '0', saturation: '0' });
    await processAndWait(page);
  }
  for (let k = 0; k < photos.length; k++) {
    const a = readPixels((await downloadResult(isolated, k)).file);
    const b = readPixels((await downloadResult(plain, k)).file);
    assert.deepEqual([a.w, a.h], [777, 555]);
    assert.deepEqual([b.w, b.h], [777, 555]);
    let diff = 0;
    for (let i = 0; i < a.data.length; i++) if (a.data[i] !== b.data[i]) diff++;
    assert.equal(diff, 0, `photo ${k + 1}: ${diff} bytes differ`);
  }
  assert.ok(await isolated.evaluate(() => resamplePool && resamplePool.bridge.size() >= 2), 'the isolated page still has its pool');
});

// [what, settings]: a reduction that halves on neither path, one the page's path used to halve
// alone, a turn, a mirror and the focal crop.
const PATH_CASES = [
  ['cover 800 x 800', { customW: '800', customH: '800', fit: 'cover', rotate: '0', flip: false, smartCrop: false }],
  ['contain 300 x 300', { customW: '300', customH: '300', fit: 'contain', rotate: '0', flip: false, smartCrop: false }],
  ['cover 640 x 480, turned', { customW: '640', customH: '480', fit: 'cover', rotate: '90', flip: false, smartCrop: false }],
  ['contain 500 x 700, turned and mirrored', { customW: '500', customH: '700', fit: 'contain', rotate: '270', flip: true, smartCrop: false }],
  ['focal cover 600 x 900', { customW: '600', customH: '900', fit: 'cover', rotate: '0', flip: false, smartCrop: true }],
];

test('a photo gives the same pixels, within one level, through the photo workers and the page\'s own path', async () => {
  const page = isolated;
  for (const [what, settings] of PATH_CASES) {
    await setControls(page, { preset: 'custom', bg: 'white', format: 'png', brightness: '0', contrast: '0', saturation: '0', ...settings });
    const outputs = [];
    for (const pagePath of [false, true]) {
      await page.evaluate((off) => (lorvantaHooks.noPhotoWorkers = off), pagePath);
      await processAndWait(page);
      const files = [];
      for (let k = 0; k < photos.length; k++) files.push(readPixels((await downloadResult(page, k)).file));
      outputs.push(files);
    }
    await page.evaluate(() => (lorvantaHooks.noPhotoWorkers = false));
    for (let k = 0; k < photos.length; k++) {
      const [a, b] = [outputs[0][k], outputs[1][k]];
      assert.deepEqual([a.w, a.h], [b.w, b.h], what);
      let most = 0;
      for (let i = 0; i < a.data.length; i++) most = Math.max(most, Math.abs(a.data[i] - b.data[i]));
      assert.ok(most <= 1, `${what}, photo ${k + 1}: the paths differ by up to ${most} levels`);
    }
  }
});

test('the compiled WebAssembly kernel reduces a real photo as the script kernel does, and the photo workers run it', async () => {
  for (const page of [isolated, plain]) {
    const r = await page.evaluate(async () => {
      const module = await lanczosKernelReady();
      if (!(module instanceof WebAssembly.Module)) return { module: String(module) };
      const kernel = new WebAssembly.Instance(module, {}).exports;
      const cases = [
        [800, 600, 0, 0, 800, 600],
        [1000, 1000, 117, 0, 640, 1000],
        [333, 251, 0, 0, 333, 251],
      ];
      const out = [];
      for (const [dw, dh, ox, oy, ow, oh] of cases) {
        const half = halvedPixels(await libraryPicture(images[0]), dw, dh);
        const job = lanczosJob(half.pixels, half.w, half.h, dw, dh, ox, oy, ow, oh);
        const js = new Uint8ClampedArray(ow * oh * 4);
        lanczosBand(half.pixels, half.w, half.h, job, 0, oh, js, null);
        const wasm = new Uint8ClampedArray(ow * oh * 4);
        lanczosBandWasm(kernel, half.pixels, half.w, half.h, job, 0, oh, wasm);
        let max = 0;
        let differ = 0;
        for (let i = 0; i < js.length; i++) {
          const d = Math.abs(js[i] - wasm[i]);
          max = Math.max(max, d);
          if (d) differ++;
        }
        out.push({ max, differ: differ / js.length, from: [half.w, half.h] });
      }
      // A JPEG reduced by less than four times is read from a frame of the decoded picture into
      // the kernel's memory: the very pixels the page's own canvas gives.
      const s = { rotate: 0, flip: false, smartCrop: false };
      const im = images[0];
      const pre = await decodedSource(im, s, { w: 1500, h: 1500 }, 'contain');
      const c = makeCanvas(pre.bitmap.width, pre.bitmap.height);
      c.getContext('2d').drawImage(pre.bitmap, 0, 0);
      pre.bitmap.close();
      const got = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const whole = halvedPixels(await libraryPicture(im), pre.fc.dw, pre.fc.dh);
      const want = lanczosResample(whole.pixels, whole.w, whole.h, pre.fc.dw, pre.fc.dh, 0, 0, pre.fc.dw, pre.fc.dh, kernel);
      let frameDiff = got.length === want.length ? 0 : -1;
      for (let i = 0; i < got.length && frameDiff >= 0; i++) if (got[i] !== want[i]) frameDiff++;
      return { module: 'ok', out, times: pre.times, frameDiff, size: [c.width, c.height], from: [whole.w, whole.h] };
    });
    assert.equal(r.module, 'ok', 'the page compiled the kernel');
    for (const [k, c] of r.out.entries()) {
      assert.ok(c.max <= 1 && c.differ < 0.001, `case ${k} from ${c.from.join('x')}: max ${c.max}, ${c.differ} of the values differ`);
    }
    assert.equal(r.times.kernel, 'wasm', 'the photo worker reduced with the WebAssembly kernel');
    assert.equal(r.times.from, 'frame', 'the photo worker read the JPEG from a frame');
    assert.deepEqual(r.from, [4000, 3000], 'the page reduced the full picture too');
    assert.equal(r.frameDiff, 0, `${r.size.join('x')} from the frame: ${r.frameDiff} bytes differ from the page's reduction`);
  }
});
