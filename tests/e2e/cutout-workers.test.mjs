// Cut-outs off the page's thread, on the real launcher: a batch's photos are decoded, turned, cut
// out, staged and given their effects in the cut-out workers and their network runs in the
// segmentation worker, while the page decodes nothing; without the workers the page makes the very
// same pixels by the same code.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import { suiteApp, tmpDir, pagePixels } from './harness.mjs';
import { productPhotoOnWhite, drawPng, importFiles, clearLibrary, setControls, runAndWait } from './lib/cutout.mjs';

const app = suiteApp({ locale: 'en-US' });
let page;
const dir = tmpDir('lorvanta-cutout-workers-');

before(async () => {
  ({ page } = await app.ready);
});

// Every result's RGBA pixels, decoded without colour conversion.
async function resultsRgba(page) {
  const pics = [];
  for (let i = 0, n = await page.evaluate(() => results.length); i < n; i++) pics.push(await pagePixels(page, (i) => results[i].blob, i));
  return pics;
}

// Runs the main batch and returns its results' pixels and how many turned copies the page's own
// thread made meanwhile (the previews, which turn their small copies here, held off).
async function batch(page, onPage) {
  await page.evaluate((onPage) => {
    window.pageTurns = 0;
    lorvantaHooks.mattePreviewRender = () => {};
    lorvantaHooks.holdLivePreview = true;
    lorvantaHooks.cutoutOnPage = onPage;
  }, onPage);
  // A preview render under way when the hooks were set turns its copy first.
  await page.waitForFunction(() => mattePreviewTimer === null);
  await page.evaluate(async () => {
    await renderMattePreview();
    lorvantaHooks.pageSource = () => window.pageTurns++;
  });
  try {
    const rows = await runAndWait(page, '#processBtn', 300000);
    assert.deepEqual(rows.map((r) => r.error), rows.map(() => null));
    return { pics: await resultsRgba(page), pageTurns: await page.evaluate(() => window.pageTurns) };
  } finally {
    await page.evaluate(() => {
      lorvantaHooks.pageSource = null;
      lorvantaHooks.cutoutOnPage = false;
      lorvantaHooks.mattePreviewRender = null;
      lorvantaHooks.holdLivePreview = false;
    });
  }
}

const CASES = [
  // Colour key, the photo turned and mirrored, framed by the product, every effect, on a gradient.
  {
    what: 'colour key with effects',
    controls: { matteMode: 'classic', matteType: 'gradient', rotate: '90', flip: true, frameProduct: true, cleanEdges: true, fxShadow: true, fxReflect: true, fxOutline: 6, bgBlur: false },
  },
  // The network, on the scene backdrop; then the blurred photo behind the subject.
  { what: 'AI on a scene', controls: { matteMode: 'ai', matteType: 'scene', rotate: '0', flip: false, frameProduct: false, fxShadow: true, fxReflect: false, fxOutline: 0, bgBlur: false } },
  { what: 'AI on its own blurred photo', controls: { matteMode: 'ai', rotate: '180', bgBlur: true, fxShadow: false } },
];

test('the cut-out workers make what the page makes without them, and the page decodes nothing meanwhile', async () => {
  await clearLibrary(page);
  const shelf = await drawPng(page, dir, 'shelf.png', 900, 700, '#d8c8a8', [{ fill: '#6a4a2a', rect: [0, 520, 900, 180] }]);
  await page.setInputFiles('#sceneInput', shelf);
  await importFiles(page, [productPhotoOnWhite(), await drawPng(page, dir, 'mug.png', 640, 480, '#f4f4f2', [{ fill: '#1d5fa0', rect: [220, 120, 200, 260] }, { fill: '#1d5fa0', circle: [440, 250, 60] }])]);
  await setControls(page, { bgRemove: true, preset: 'custom', customW: 600, customH: 600, fit: 'contain', subjectScale: 90, format: 'png', matteBatch: 'single' });
  for (const c of CASES) {
    await setControls(page, c.controls);
    const off = await batch(page, false);
    assert.equal(off.pageTurns, 0, `${c.what}: the page turned no photo itself`);
    const on = await batch(page, true);
    assert.ok(on.pageTurns > 0, `${c.what}: the page's own path turns the photos`);
    assert.equal(off.pics.length, 2);
    for (let i = 0; i < off.pics.length; i++) {
      assert.deepEqual([off.pics[i].w, off.pics[i].h], [600, 600]);
      assert.ok(off.pics[i].data.equals(on.pics[i].data), `${c.what}, photo ${i + 1}: the same pixels on both paths`);
    }
  }
  const where = await page.evaluate(async () => ({ pool: !!cutoutPool, runtimeOnPage: typeof ort, runs: (await aiRuntimeInfo()).runs }));
  assert.deepEqual({ ...where, runs: where.runs > 0 }, { pool: true, runtimeOnPage: 'undefined', runs: true });
});
