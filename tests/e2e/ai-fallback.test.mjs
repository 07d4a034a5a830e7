// AI cutout in the main batch when the model cannot be had: every picture still succeeds, cut
// out with the colour key; the failure toast shows once per page life; every later cutout asks
// the server again, and once the model is back the same page cuts out with it.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, tmpDir, runAndWait, waitImported } from './harness.mjs';
import { openAiPage, readyText } from './lib/ai.mjs';

const FAIL = 'AI model failed to load; using fast removal instead';
const READY = readyText();
const MODEL = '/assets/u2netp.onnx';
const BLUE = [0x2b, 0x6f, 0xd9];

const shots = process.env.LORVANTA_SHOTS || tmpDir('lorvanta-shots-');
let browser;
const app = suiteApp();

before(async () => {
  ({ browser } = await app.ready);
});

// Product photos on white as PNG files, drawn by the page's test helper.
async function writeProducts(page, sizes) {
  const dir = tmpDir('lorvanta-aifb-');
  const files = [];
  for (const [i, [w, h]] of sizes.entries()) {
    const url = await page.evaluate(({ w, h }) => window.aiTestProduct(w, h).toDataURL('image/png'), { w, h });
    const file = path.join(dir, `bottle-${i + 1}.png`);
    fs.writeFileSync(file, Buffer.from(url.split(',')[1], 'base64'));
    files.push(file);
  }
  return files;
}

// Colour census of result i: corners, and how many pixels are the source's white background,
// the bottle's red, and the new backdrop's blue.
function census(page, i) {
  return page.evaluate(
    async ({ i, blue }) => {
      const bmp = await createImageBitmap(results[i].blob);
      const c = new OffscreenCanvas(bmp.width, bmp.height);
      const g = c.getContext('2d');
      g.drawImage(bmp, 0, 0);
      const d = g.getImageData(0, 0, bmp.width, bmp.height).data;
      const near = (o, rgb, tol) => Math.abs(d[o] - rgb[0]) <= tol && Math.abs(d[o + 1] - rgb[1]) <= tol && Math.abs(d[o + 2] - rgb[2]) <= tol;
      let white = 0;
      let red = 0;
      let backdrop = 0;
      for (let o = 0; o < d.length; o += 4) {
        if (d[o] > 240 && d[o + 1] > 240 && d[o + 2] > 240) white++;
        if (near(o, [200, 40, 32], 24)) red++;
        if (near(o, blue, 12)) backdrop++;
      }
      const W = bmp.width;
      const H = bmp.height;
      const corners = [0, W - 1, (H - 1) * W, H * W - 1].map((p) => near(p * 4, blue, 12));
      return { w: W, h: H, total: W * H, white, red, backdrop, corners };
    },
    { i, blue: BLUE },
  );
}

async function runMain(page, n) {
  const rows = await runAndWait(page);
  assert.equal(rows.length, n);
  return rows.map(({ name, error }) => ({ name, error }));
}

test('a missing model falls back to the colour key per picture, with one toast per page life', async () => {
  const { context, page } = await openAiPage(browser);
  // Model answers by status. The cutout preview may ask for the model too, so only the batch's
  // lower bound and the single successful download are exact.
  const answers = [];
  page.on('response', (r) => {
    if (new URL(r.url()).pathname === MODEL && !new URL(r.url()).search) answers.push(r.status());
  });
  const count = (status) => answers.filter((s) => s === status).length;
  try {
    await page.waitForFunction(() => typeof addFiles === 'function' && typeof makeCutout === 'function');
    // Every text the toast and the progress line show, in order.
    await page.evaluate(() => {
      window.aiSeen = { toasts: [], progress: [] };
      const watch = (id, list) =>
        new MutationObserver(() => list.push(document.getElementById(id).textContent)).observe(document.getElementById(id), {
          childList: true,
          characterData: true,
          subtree: true,
        });
      watch('toast', window.aiSeen.toasts);
      watch('progressText', window.aiSeen.progress);
    });
    await page.route('**' + MODEL, (route) => route.fulfill({ status: 404, contentType: 'text/plain', body: '404 page not found\n' }));

    await page.setInputFiles('#fileInput', await writeProducts(page, [[600, 450], [480, 640]]));
    await waitImported(page, 2);
    await page.check('#bgRemove');
    await page.selectOption('#matteMode', 'ai');
    await page.selectOption('#matteType', 'blue');
    await page.selectOption('#format', 'png');

    const rows = await runMain(page, 2);
    assert.deepEqual(rows.map((r) => r.error), [null, null], 'both pictures succeed');
    // The two pictures are cut out side by side: one that asks while the other's load is under
    // way shares its failure.
    assert.ok(count(404) >= 1, `the batch asked the server for the model (${answers})`);
    assert.equal(count(200), 0);
    const seen = await page.evaluate(() => window.aiSeen);
    assert.equal(seen.toasts.filter((s) => s === FAIL).length, 1, `the failure toast once: ${JSON.stringify(seen.toasts)}`);
    assert.ok(seen.progress.some((s) => /^AI cutout 1\/2: bottle-1\.png$/.test(s)), JSON.stringify(seen.progress));
    assert.ok(seen.progress.some((s) => /^AI cutout 2\/2: bottle-2\.png$/.test(s)));
    for (const i of [0, 1]) {
      const c = await census(page, i);
      // Cut out with the colour key: the white sweep is gone, the backdrop is blue, the bottle stays.
      assert.deepEqual(c.corners, [true, true, true, true], JSON.stringify(c));
      assert.ok(c.white < c.total * 0.002, `no white background left (${c.white} of ${c.total})`);
      assert.ok(c.red > c.total * 0.03 && c.backdrop > c.total * 0.5, JSON.stringify(c));
    }
    await page.locator('#results').screenshot({ path: path.join(shots, 'ai-fallback-results.png') });

    // Nothing of the failure is kept: the next batch asks again, and still succeeds.
    const asked = count(404);
    assert.deepEqual((await runMain(page, 2)).map((r) => r.error), [null, null]);
    assert.ok(count(404) > asked, `the next batch asked again (${answers})`);

    // The model is back: the next batch loads it, cuts out with it and shows no new toast.
    await page.unroute('**' + MODEL);
    const again = await runMain(page, 2);
    assert.deepEqual(again.map((r) => r.error), [null, null]);
    assert.equal(count(200), 1, 'loaded once, then shared');
    assert.equal(await page.evaluate(() => document.getElementById('aiStatus').textContent), READY);
    const after = await page.evaluate(() => window.aiSeen.toasts);
    assert.equal(after.filter((s) => s === FAIL).length, 1, 'no second failure toast');
    const c = await census(page, 0);
    assert.ok(c.corners.every(Boolean) && c.white < c.total * 0.002 && c.red > c.total * 0.03, JSON.stringify(c));
  } finally {
    await context.close();
  }
});
