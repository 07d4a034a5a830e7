// A main batch that meets trouble: the AI runtime or model missing or broken, an encoder that
// delivers nothing for one item, the scene picture replaced, refused and gone while the batch
// runs, the language switched and settings moved under it. Every other item succeeds, failures
// show their reasons, and the archive holds exactly the successes.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, openApp, tmpDir, ROOT, SETTINGS_KEY } from './harness.mjs';
import { magick, setControls, dropFiles, recordToasts, toastsSeen, waitLibrary, pixelAt, near, zipOfResults } from './lib/reliability-files.mjs';

let browser;
let dir;
let product; // a red block on a plain white studio background: the colour key takes the white

const BLUE = [0x2b, 0x6f, 0xd9, 255];
const RED = [200, 20, 20, 255]; // drawn as about (201, 12, 12) once ImageMagick has written it
const GREEN = [20, 160, 60, 255];
const AI_FAIL = 'AI model failed to load; using fast removal instead';

const app = suiteApp();

before(async () => {
  ({ browser } = await app.ready);
  dir = tmpDir('lorvanta-batchfaults-');
  magick('-size', '200x150', 'xc:white', '-fill', 'rgb(200,20,20)', '-draw', 'rectangle 60,40 140,110', path.join(dir, 'product.png'));
  magick('-size', '300x300', 'xc:rgb(20,160,60)', path.join(dir, 'scene-green.png'));
  magick('-size', '300x300', 'xc:rgb(250,200,0)', path.join(dir, 'scene-yellow.png'));
  fs.writeFileSync(path.join(dir, 'scene-broken.png'), Buffer.from('\x89PNG\r\n\x1a\n but nothing after the signature'));
  product = fs.readFileSync(path.join(dir, 'product.png'));
});

async function importProducts(page, n) {
  await dropFiles(page, Array.from({ length: n }, (_, i) => ({ name: `p${i}.png`, type: 'image/png', buffer: product })));
  await waitLibrary(page, n);
}

async function waitDone(page, timeout = 120000) {
  try {
    await page.waitForFunction(() => !processing && document.getElementById('resultInfo').textContent !== '', null, { timeout });
  } catch (e) {
    const st = await page.evaluate(() => ({ processing, gate: window.__gate && window.__gate.waitingAt, progress: document.getElementById('progressText').textContent, results: results.map((r) => [r.name, r.error]) }));
    e.message += ' ' + JSON.stringify(st);
    throw e;
  }
}

// Holds the main job before chosen items, so the test can act while the batch is in the middle.
async function installGates(page, holdAt) {
  await page.evaluate((at) => {
    const gate = { holdAt: new Set(at), waitingAt: -1, release: null };
    window.__gate = gate;
    lorvantaHooks.beforePhoto = async (i) => {
      if (!gate.holdAt.has(i)) return;
      await new Promise((resolve) => {
        gate.waitingAt = i;
        gate.release = resolve;
      });
      gate.waitingAt = -1;
    };
    // An encoder that delivers nothing, for as many encode jobs as __failEncodes says.
    window.__failEncodes = 0;
    lorvantaHooks.encodeRule = () => {
      if (window.__failEncodes <= 0) return null;
      window.__failEncodes--;
      return { fail: true };
    };
  }, holdAt);
}

const heldAt = (page, i) => page.waitForFunction((k) => window.__gate.waitingAt === k, i);
const release = (page) => page.evaluate(() => window.__gate.release());

const u2net = fs.readFileSync(path.join(ROOT, 'web/assets/u2netp.onnx'));
// A model of the other mode's layout: the build's small stand-in for "aihq" (the embedded network
// is too large to be answered through the browser's debugging pipe).
function otherModeModel() {
  const out = tmpDir('lorvanta-batchfaults-models-');
  execFileSync('/usr/bin/python3', [path.join(ROOT, 'tools/gen-models.py'), out]);
  return fs.readFileSync(path.join(out, 'birefnet-lite-512-fp16.onnx'));
}
// [what is wrong, cutout mode, the request that meets it, its answer, whether every cutout asks
// again]. A model that loads but does not fit its mode keeps its session, so it is fetched once
// per page life, by whichever cutout comes first (the live preview draws one before the batch).
const AI_FAULTS = [
  ['the model missing (404)', 'ai', '**/assets/u2netp.onnx', { status: 404, body: 'not found' }, true],
  ['the model corrupt (garbage bytes)', 'ai', '**/assets/u2netp.onnx', { status: 200, body: Buffer.alloc(50000, 0x5a), contentType: 'application/octet-stream' }, true],
  ['the model cut short', 'ai', '**/assets/u2netp.onnx', { status: 200, body: u2net.subarray(0, Math.floor(u2net.length / 3)), contentType: 'application/octet-stream' }, true],
  ['the other mode\'s model in its place', 'ai', '**/assets/u2netp.onnx', { status: 200, body: otherModeModel(), contentType: 'application/octet-stream' }, false],
  ['the quality model missing (500)', 'aihq', '**/assets/birefnet-lite-512-fp16.onnx', { status: 500, body: 'boom' }, true],
  ['the runtime script missing', 'ai', '**/assets/ort.min.js', { status: 404, body: '' }, true],
  ['the runtime engine missing', 'ai', '**/assets/ort-wasm-simd-threaded.wasm', { status: 404, body: '' }, false],
];

for (const [label, mode, pattern, reply, asksAgain] of AI_FAULTS) {
  test(`AI cutout with ${label}: each picture falls back to the colour key, one notice, all made and marked for a check`, async () => {
    const { context, page } = await openApp(browser, { locale: 'en-US' });
    try {
      let hits = 0;
      await page.route(pattern, (route) => {
        hits++;
        return route.fulfill(reply);
      });
      await recordToasts(page);
      await importProducts(page, 3);
      await setControls(page, { preset: 'custom', customW: '200', customH: '150', fit: 'contain', format: 'png', pattern: '{name}', bgRemove: true, matteMode: mode, matteType: 'blue', subjectScale: '100' });
      const hitsBefore = hits;
      await page.click('#processBtn');
      await waitDone(page);
      // Each made by the colour key, and said so: not a plain success.
      assert.equal(await page.textContent('#resultInfo'), 'Done: 0 succeeded, 0 failed · 3 to check');
      assert.deepEqual(await page.evaluate(() => results.map((r) => [!!r.blob, r.doubts.includes('aiFallback')])), [
        [true, true],
        [true, true],
        [true, true],
      ]);
      // The live cutout preview may have met the fault first; either way one notice per page life.
      assert.equal((await toastsSeen(page)).filter((x) => x === AI_FAIL).length, 1, 'the fallback notice once per page life');
      assert.ok(hits >= 1, 'the fault was met');
      if (asksAgain) {
        // The batch's photos are cut out side by side: those that ask while a load is under way
        // share its failure. Nothing of it is kept: the batch asked, and the next cutout asks again.
        assert.ok(hits > hitsBefore, `${hits - hitsBefore} requests`);
        const hitsAfter = hits;
        const alpha = await page.evaluate(async () => {
          const c = document.createElement('canvas');
          c.width = 40;
          c.height = 30;
          const g = c.getContext('2d');
          g.fillStyle = '#ffffff';
          g.fillRect(0, 0, 40, 30);
          const cut = await makeCutout({ picture: c, s: getSettings() });
          return cut.getContext('2d').getImageData(0, 0, 1, 1).data[3];
        });
        assert.equal(alpha, 0, 'keyed by the colour key');
        assert.ok(hits > hitsAfter, 'the next cutout asked again');
      }
      const entries = await zipOfResults(page);
      assert.deepEqual(entries.map((e) => e.name), ['p0.png', 'p1.png', 'p2.png']);
      for (const e of entries) {
        assert.deepEqual([e.pic.w, e.pic.h], [200, 150]);
        assert.ok(near(pixelAt(e.pic, 5, 5), BLUE, 6), `${e.name} backdrop ${pixelAt(e.pic, 5, 5)}`);
        assert.ok(near(pixelAt(e.pic, 100, 75), RED, 12), `${e.name} subject ${pixelAt(e.pic, 100, 75)}`);
      }
    } finally {
      await context.close();
    }
  });
}

test('mid-batch: language switched, settings moved, one encode that yields nothing, the scene replaced, refused and gone', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  try {
    await recordToasts(page);
    await importProducts(page, 6);
    await page.setInputFiles('#sceneInput', path.join(dir, 'scene-green.png'));
    await page.waitForFunction(() => document.getElementById('sceneName').textContent === 'scene-green.png');
    await setControls(page, { preset: 'taobao', format: 'jpg', quality: '90', pattern: '{name}', bgRemove: true, matteMode: 'classic', matteType: 'scene', matteBatch: 'single', subjectScale: '60' });
    await installGates(page, [1, 2, 3, 4, 5]);
    await page.click('#processBtn');

    // Before item 1: French, and every setting the record holds moved elsewhere.
    await heldAt(page, 1);
    await page.selectOption('#langSel', 'fr');
    await setControls(page, { preset: 'xhs', format: 'png', quality: '20', pattern: 'moved-{n}', bgRemove: false, matteType: 'red' });
    assert.equal(await page.textContent('#processBtn'), 'Processing…', 'the running batch keeps its busy label');
    await release(page);

    // Item 2: the encoder delivers nothing.
    await heldAt(page, 2);
    await page.evaluate(() => (window.__failEncodes = 1));
    await release(page);

    // Before item 3: a new scene; before item 4: a scene file that does not decode (the last
    // scene stays); before item 5: the scene is gone (as after a reload), which paints white.
    await heldAt(page, 3);
    await page.setInputFiles('#sceneInput', path.join(dir, 'scene-yellow.png'));
    await page.waitForFunction(() => document.getElementById('sceneName').textContent === 'scene-yellow.png');
    await release(page);
    await heldAt(page, 4);
    await page.evaluate(() => (window.__toasts.length = 0));
    await page.setInputFiles('#sceneInput', path.join(dir, 'scene-broken.png'));
    await page.waitForFunction(() => window.__toasts.length > 0);
    assert.deepEqual(await toastsSeen(page), [await page.evaluate(() => t('loadFail'))]);
    await release(page);
    await heldAt(page, 5);
    await page.evaluate(() => {
      forgetScene();
    });
    await release(page);
    await waitDone(page);

    const fr = await page.evaluate(() => ({ done: t('doneAll', { ok: 5, fail: 1 }), fail: t('failReason'), process: t('process') }));
    assert.equal(await page.textContent('#resultInfo'), fr.done);
    assert.equal(await page.textContent('#progressText'), fr.done);
    assert.equal(await page.textContent('#processBtn'), fr.process);
    const rows = await page.$$eval('#results .result', (els) => els.map((el) => el.textContent));
    assert.equal(rows.length, 6);
    assert.ok(rows[2].includes('p2.jpg') && rows[2].includes(`${fr.fail}: encode failed`), rows[2]);
    assert.equal(await page.locator('#results .result').nth(2).locator('button.download').count(), 0, 'no download for a failure');
    assert.deepEqual(await page.evaluate(() => results.map((r) => [r.name, !!r.blob, r.afterWH])), [
      ['p0.jpg', true, '800×800'], ['p1.jpg', true, '800×800'], ['p2.jpg', false, '-'],
      ['p3.jpg', true, '800×800'], ['p4.jpg', true, '800×800'], ['p5.jpg', true, '800×800'],
    ]);

    // The archive: exactly the five successes, made with the settings the batch started with.
    const entries = await zipOfResults(page);
    assert.deepEqual(entries.map((e) => e.name), ['p0.jpg', 'p1.jpg', 'p3.jpg', 'p4.jpg', 'p5.jpg']);
    const backdrop = { 'p0.jpg': GREEN, 'p1.jpg': GREEN, 'p3.jpg': [250, 200, 0, 255], 'p4.jpg': [250, 200, 0, 255], 'p5.jpg': [255, 255, 255, 255] };
    for (const e of entries) {
      assert.ok(e.data[0] === 0xff && e.data[1] === 0xd8, `${e.name} is a JPEG`);
      assert.deepEqual([e.pic.w, e.pic.h], [800, 800]);
      assert.ok(near(pixelAt(e.pic, 10, 10), backdrop[e.name], 12), `${e.name} backdrop ${pixelAt(e.pic, 10, 10)}`);
      assert.ok(near(pixelAt(e.pic, 400, 400), RED, 16), `${e.name} subject ${pixelAt(e.pic, 400, 400)}`);
    }

    // The moved settings were saved at once and serve the next batch.
    const stored = JSON.parse(await page.evaluate((key) => localStorage.getItem(key), SETTINGS_KEY));
    assert.deepEqual([stored.preset, stored.format, stored.pattern, stored.bgRemove], ['xhs', 'png', 'moved-{n}', false]);
    await page.evaluate(() => window.__gate.holdAt.clear());
    await page.click('#processBtn');
    await waitDone(page);
    assert.equal(await page.textContent('#resultInfo'), await page.evaluate(() => t('doneAll', { ok: 6, fail: 0 })));
    const next = await zipOfResults(page);
    assert.deepEqual(next.map((e) => e.name), ['moved-01.png', 'moved-02.png', 'moved-03.png', 'moved-04.png', 'moved-05.png', 'moved-06.png']);
    for (const e of next) assert.deepEqual([e.pic.w, e.pic.h], [1080, 1440]);
  } finally {
    await context.close();
  }
});

test('a canvas too large for the browser fails its own item only, with its reason', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  try {
    // ImageMagick's policy refuses a side this long; libvips makes it.
    execFileSync('vips', ['black', path.join(dir, 'tall.png'), '2', '70000']);
    await dropFiles(page, [
      { name: 'a.png', type: 'image/png', buffer: product },
      { name: 'tall.png', type: 'image/png', buffer: fs.readFileSync(path.join(dir, 'tall.png')) },
      { name: 'b.png', type: 'image/png', buffer: product },
    ]);
    await waitLibrary(page, 3);
    assert.deepEqual(await page.evaluate(() => images.map((im) => [im.w, im.h])), [[200, 150], [2, 70000], [200, 150]]);
    // The original size keeps the 70,000-pixel side, beyond what a browser canvas can hold.
    await setControls(page, { preset: 'original', format: 'png', pattern: '{name}' });
    await page.click('#processBtn');
    await waitDone(page);
    assert.equal(await page.textContent('#resultInfo'), 'Done: 2 succeeded, 1 failed');
    const row = await page.locator('#results .result').nth(1).textContent();
    assert.match(row, /^tall\.pngFailed: (encode failed|canvas unavailable)$/);
    const entries = await zipOfResults(page);
    assert.deepEqual(entries.map((e) => [e.name, e.pic.w, e.pic.h]), [['a.png', 200, 150], ['b.png', 200, 150]]);
  } finally {
    await context.close();
  }
});

test('nine-grid of a picture under 3 pixels: its nine empty tiles fail with the encoder\'s reason, the next picture is written', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  try {
    magick('-size', '2x1', 'xc:rgb(10,200,90)', path.join(dir, 'speck.png'));
    await dropFiles(page, [
      { name: 'speck.png', type: 'image/png', buffer: fs.readFileSync(path.join(dir, 'speck.png')) },
      { name: 'p0.png', type: 'image/png', buffer: product },
    ]);
    await waitLibrary(page, 2);
    await setControls(page, { format: 'png' });
    await page.click('#nineBtn');
    await waitDone(page);
    // A 2 x 1 picture holds no square of nine whole tiles: every tile is empty.
    assert.equal(await page.textContent('#resultInfo'), 'Done: 9 succeeded, 9 failed');
    const rows = await page.evaluate(() => results.map((r) => [r.name, r.error || null]));
    assert.deepEqual(rows.slice(0, 9), [1, 2, 3, 4, 5, 6, 7, 8, 9].map((i) => [`speck-${i}.png`, 'encode failed']));
    const entries = await zipOfResults(page);
    assert.deepEqual(
      entries.map((e) => [e.name, e.pic.w, e.pic.h]),
      [1, 2, 3, 4, 5, 6, 7, 8, 9].map((i) => [`p0-${i}.png`, 50, 50]),
    );
  } finally {
    await context.close();
  }
});

test('resampling workers that break: the page thread takes over and writes the very same files', async () => {
  magick('-size', '1200x900', 'plasma:', '-seed', '7', path.join(dir, 'photo.png'));
  const photo = fs.readFileSync(path.join(dir, 'photo.png'));
  const run = async (breakWorkers) => {
    const { context, page } = await openApp(browser, { locale: 'en-US', url: 'about:blank' });
    try {
      if (breakWorkers) {
        await context.addInitScript(() => {
          const Real = window.Worker;
          window.__workersMade = 0;
          // Every worker the page makes throws on its first message.
          window.Worker = function (url, opts) {
            window.__workersMade++;
            const src = 'onmessage = () => { throw new Error("worker broke"); };';
            return new Real(URL.createObjectURL(new Blob([src], { type: 'text/javascript' })), opts);
          };
        });
      }
      await page.goto('http://127.0.0.1:17655/');
      assert.equal(await page.evaluate(() => self.crossOriginIsolated), true);
      await dropFiles(page, [0, 1, 2].map((i) => ({ name: `photo${i}.png`, type: 'image/png', buffer: photo })));
      await waitLibrary(page, 3);
      await setControls(page, { preset: 'taobao', fit: 'cover', format: 'png', pattern: '{name}' });
      await page.click('#processBtn');
      await waitDone(page);
      assert.equal(await page.textContent('#resultInfo'), 'Done: 3 succeeded, 0 failed');
      if (breakWorkers) assert.ok((await page.evaluate(() => window.__workersMade)) > 1, 'the pool was made');
      const main = (await zipOfResults(page)).map((e) => [e.name, e.data.toString('base64')]);
      // The nine-grid, whose cells the workers cut, adjust and encode, is made on the page instead.
      await setControls(page, { brightness: '15', contrast: '-10' });
      await page.click('#nineBtn');
      await waitDone(page);
      assert.equal(await page.textContent('#resultInfo'), 'Done: 27 succeeded, 0 failed');
      const grid = (await zipOfResults(page)).map((e) => [e.name, e.data.toString('base64')]);
      return { main, grid };
    } finally {
      await context.close();
    }
  };
  const good = await run(false);
  const broken = await run(true);
  assert.deepEqual(broken.main.map((e) => e[0]), ['photo0.png', 'photo1.png', 'photo2.png']);
  assert.ok(broken.main.every((e, i) => e[1] === good.main[i][1]), 'the same bytes as with working workers');
  assert.deepEqual(broken.grid.map((e) => e[0]), [0, 1, 2].flatMap((p) => [1, 2, 3, 4, 5, 6, 7, 8, 9].map((i) => `photo${p}-${i}.png`)));
  assert.ok(broken.grid.every((e, i) => e[1] === good.grid[i][1]), 'the same nine-grid bytes as with working workers');
});

test('every item failing to encode: only failure rows, no ZIP button, and the next batch recovers', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  try {
    await importProducts(page, 3);
    await setControls(page, { preset: 'custom', customW: '64', customH: '48', format: 'webp', targetKB: '5', pattern: '{name}' });
    await installGates(page, []);
    await page.evaluate(() => (window.__failEncodes = 3));
    await page.click('#processBtn');
    await waitDone(page);
    assert.equal(await page.textContent('#resultInfo'), 'Done: 0 succeeded, 3 failed');
    assert.equal(await page.isVisible('#zipBtn'), false);
    const rows = await page.$$eval('#results .result', (els) => els.map((el) => el.textContent));
    assert.deepEqual(rows, ['p0.webpFailed: encode failed', 'p1.webpFailed: encode failed', 'p2.webpFailed: encode failed']);
    assert.equal(await page.evaluate(() => document.getElementById('processBtn').disabled), false);

    await page.click('#processBtn');
    await waitDone(page);
    assert.equal(await page.textContent('#resultInfo'), 'Done: 3 succeeded, 0 failed');
    const entries = await zipOfResults(page);
    assert.deepEqual(entries.map((e) => [e.name, e.pic.w, e.pic.h]), [['p0.webp', 64, 48], ['p1.webp', 64, 48], ['p2.webp', 64, 48]]);
  } finally {
    await context.close();
  }
});
