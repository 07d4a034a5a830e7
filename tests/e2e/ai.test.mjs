// AI matting in the real page on the real launcher: the runtime and models come from /assets/,
// the runtime runs multi-threaded in a worker of its own under cross-origin isolation, the matte
// separates a product from its plain background, loads are shared, and failures leave nothing
// cached.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, ROOT, BATCH_MS, pagePixels } from './harness.mjs';
import { openAiPage, countOf, productMatte, constantModel, readyText } from './lib/ai.mjs';
import { importFiles, setControls, runAndWait, productPhoto, productPhotoOnWhite } from './lib/cutout.mjs';
import { coffeePhoto, portraitPhoto } from './lib/portrait.mjs';
import { aiThreadCount } from '../../web/js/core/ai-tensors.js';

const READY = readyText();
const LOADING = 'Loading AI model…';
const U2NET = '/assets/u2netp.onnx';
const BIREF = '/assets/birefnet-lite-512-fp16.onnx';

let browser;
const app = suiteApp();

before(async () => {
  ({ browser } = await app.ready);
});

async function withPage(fn) {
  const p = await openAiPage(browser);
  try {
    return await fn(p);
  } finally {
    await p.context.close();
  }
}

// The output is the photo's own size with the cut-out over all of it, on nothing.
const AS_PHOTO = { bgRemove: true, bgBlur: false, preset: 'original', subjectScale: 100, frameProduct: false, format: 'png', matteType: 'transparent', matteBatch: 'single', fxShadow: false, fxReflect: false, fxOutline: 0, edgeAdjust: 0 };

const statusText = (page) => page.evaluate(() => document.getElementById('aiStatus').textContent);

test('mode "ai" runs the runtime from /assets/ in a worker on several threads and cuts the product out', () =>
  withPage(async ({ page, requests, workers }) => {
    assert.equal(countOf(requests, '/assets/ort.min.js'), 0, 'nothing is loaded at start-up');
    assert.equal(countOf(requests, U2NET), 0);

    const m = await productMatte(page, 'ai', 600, 400);
    assert.equal(m.length, 600 * 400, 'one value per pixel of the picture');
    assert.ok(m.float32 && m.steps, 'single-precision values in steps of 1/255');
    assert.ok(m.unchanged, 'the source canvas is not changed');
    assert.ok(m.subjectCount > 10000 && m.backgroundCount > 100000);
    assert.ok(m.subjectMin > 0.9, `inside the product the matte is subject (lowest ${m.subjectMin})`);
    assert.ok(m.backgroundMax < 0.1, `away from it background (highest ${m.backgroundMax})`);
    for (const c of m.corners) assert.ok(c < 0.02, `corner ${c}`);

    const env = await page.evaluate(async () => ({ onPage: typeof ort, cores: navigator.hardwareConcurrency, ...(await aiRuntimeInfo()) }));
    assert.equal(env.onPage, 'undefined', "the runtime is not loaded on the page's thread");
    assert.equal(env.isolated, true);
    assert.equal(env.wasmPaths, 'http://127.0.0.1:17655/assets/');
    assert.equal(env.threads, aiThreadCount(true, env.cores, 'ai'));
    // Only the runtime's own threads count (the page's pools have workers of their own): its
    // worker computes on one, the others beside it.
    const runtimeWorkers = workers.filter((u) => u.includes('/assets/'));
    if (env.cores > 1) assert.equal(runtimeWorkers.length, env.threads - 1, 'the runtime started its worker threads');
    assert.equal(await statusText(page), READY);

    // The runtime, its engine and the model fetched once each (the runtime by the worker it
    // computes in); the loader (imported again by each worker thread) and engine come from the
    // asset folder and nowhere else.
    for (const f of ['/assets/ort.min.js', '/assets/ort-wasm-simd-threaded.wasm', U2NET]) assert.equal(countOf(requests, f), 1, f);
    assert.ok(countOf(requests, '/assets/ort-wasm-simd-threaded.mjs') >= 1);
    const engine = requests.filter((u) => u.includes('ort-wasm'));
    assert.deepEqual(engine.filter((u) => !/^http:\/\/127\.0\.0\.1:17655\/assets\/ort-wasm-simd-threaded\.(mjs|wasm)$/.test(u)), []);
    assert.equal(countOf(requests, BIREF), 0, 'the other mode loads nothing');

    // A later request reuses the session: no new download.
    const again = await productMatte(page, 'ai', 300, 300);
    assert.ok(again.subjectMin > 0.9 && again.backgroundMax < 0.1);
    assert.equal(countOf(requests, U2NET), 1);

    // The same picture again (as the preview redraws it after a change of backdrop) reuses its
    // map; another picture runs the network. Meanwhile the page's thread stays free: its timers
    // keep firing while the network computes.
    const reuse = await page.evaluate(async () => {
      const before = (await aiRuntimeInfo()).runs;
      const a = window.aiTestProduct(400, 300);
      const first = await aiAlphaMask(a, 'ai');
      const same = await aiAlphaMask(a, 'ai');
      const bigger = window.aiTestProduct(500, 300);
      let ticks = 0;
      const timer = setInterval(() => ticks++, 20);
      await aiAlphaMask(bigger, 'ai');
      clearInterval(timer);
      return { runs: (await aiRuntimeInfo()).runs - before, equal: first.every((v, i) => v === same[i]), ticks };
    });
    assert.equal(reuse.runs, 2, 'one run for the repeated picture, one for the other');
    assert.ok(reuse.equal);
    assert.ok(reuse.ticks >= 3, `timers fired ${reuse.ticks} times during the network's run`);

    // The status line follows a language change like every other label.
    await page.selectOption('#langSel', 'zh');
    assert.equal(await statusText(page), /basic/i.test(READY) ? '基础 AI 模型已就绪（只适用于纯色背景）' : 'AI 模型已就绪（本地推理，不上传）');
  }));

test('mode "aihq": two requests before the model arrives share one download and one session', () =>
  withPage(async ({ page, requests }) => {
    // Both requests are made in one step of the page, before any byte of the model can arrive.
    const r = await page.evaluate(async () => {
      const a = getAiSession('aihq');
      const b = getAiSession('aihq');
      const [sa, sb] = await Promise.all([a, b]);
      return { same: sa === sb, inputs: sa.inputNames, outputs: sa.outputNames };
    });
    assert.ok(r.same, 'one session shared');
    // The page feeds the first input and reads the first output, whatever their names.
    assert.equal(r.inputs.length, 1);
    assert.ok(r.outputs.length >= 1);
    assert.equal(countOf(requests, BIREF), 1, 'downloaded once');

    // Two mattes of different shapes at the same time on the one session; a wide picture is
    // squashed for the network and comes back at its own size.
    const [wide, square] = await Promise.all([productMatte(page, 'aihq', 1000, 250), productMatte(page, 'aihq', 512, 512)]);
    assert.equal(wide.length, 1000 * 250);
    assert.equal(square.length, 512 * 512);
    for (const m of [wide, square]) {
      assert.ok(m.backgroundMax < 0.1 && m.steps && m.unchanged, JSON.stringify(m));
    }
    // In the wide picture the bottle is 80 pixels across and its cap 28, squashed to a half for
    // the network: every pixel inside stays on the subject side of the cut, if less sure than in
    // the square picture.
    assert.ok(wide.subjectMin > 0.5, JSON.stringify(wide));
    assert.ok(square.subjectMin > 0.9, JSON.stringify(square));
    assert.equal(countOf(requests, BIREF), 1);
    assert.equal(await statusText(page), READY);
  }));

// The page's workers as Playwright sees them, each with `gone`, a promise kept when it ends. The
// segmentation workers are those that loaded the runtime (`ort`); the runtime's threads run its
// engine from the asset folder.
function watchWorkers(page) {
  const all = [];
  page.on('worker', (wk) => {
    const e = { wk, url: wk.url(), ended: false };
    e.gone = new Promise((resolve) =>
      wk.once('close', () => {
        e.ended = true;
        resolve();
      }),
    );
    all.push(e);
  });
  return {
    threads: () => all.filter((e) => !e.ended && e.url.includes('/assets/')),
    async segmentation() {
      const out = [];
      for (const e of all.filter((x) => !x.ended && x.url.startsWith('blob:'))) {
        const hasRuntime = await e.wk.evaluate(() => typeof ort !== 'undefined').catch(() => false);
        if (hasRuntime) out.push(e);
      }
      return out;
    },
  };
}

// The alphas of the test product at w × h in the mode, as bytes.
const productAlpha = (page, mode, w, h) =>
  page.evaluate(async ({ mode, w, h }) => Array.from(await aiAlphaMask(window.aiTestProduct(w, h), mode), (a) => Math.round(a * 255)), { mode, w, h });

const worstDiff = (a, b) => a.reduce((m, v, i) => Math.max(m, Math.abs(v - b[i])), 0);

test('switching modes ends the former worker and its threads once its requests are done; a fresh one cuts the new mode as a page that never switched', async () => {
  // The new mode's cut-out in a page that has only ever run that mode.
  const alone = await withPage(({ page }) => productAlpha(page, 'aihq', 300, 200));
  await withPage(async ({ page, requests }) => {
    const seen = watchWorkers(page);
    const held = () => page.evaluate(async () => (await aiRuntimeInfo()).sessions.sort().join());
    const good = (m) => m.subjectMin > 0.9 && m.backgroundMax < 0.1;
    assert.ok(good(await productMatte(page, 'ai', 300, 200)));
    assert.equal(await held(), 'ai');
    const env = await page.evaluate(async () => ({ cores: navigator.hardwareConcurrency, ...(await aiRuntimeInfo()) }));
    const [first] = await seen.segmentation();
    assert.ok(first, 'the segmentation worker is seen');
    const firstThreads = seen.threads();
    if (env.cores > 1) assert.equal(firstThreads.length, env.threads - 1);

    // The seller moves to "AI HQ" while a picture of "AI" is still on its way: that one is
    // finished on its own network, and only then does its worker go.
    const both = await page.evaluate(async () => {
      const [a, b] = await Promise.all([aiAlphaMask(window.aiTestProduct(320, 200), 'ai'), aiAlphaMask(window.aiTestProduct(300, 200), 'aihq')]);
      return [window.aiTestJudge(a, 320, 200), window.aiTestJudge(b, 300, 200)];
    });
    for (const m of both) assert.ok(good(m), JSON.stringify(m));
    await page.waitForFunction(async () => (await aiRuntimeInfo()).sessions.join() === 'aihq', null, { timeout: BATCH_MS });
    assert.equal(await page.evaluate(() => aiSessions.has('ai')), false);
    // The former worker ends, and every thread of its runtime with it: its memory goes back.
    await Promise.all([first.gone, ...firstThreads.map((e) => e.gone)]);
    const now = await seen.segmentation();
    assert.equal(now.length, 1, 'one segmentation worker');
    assert.notEqual(now[0].wk, first.wk, 'a fresh worker');
    assert.ok(now[0].url.startsWith('blob:'));
    // The fresh runtime on the threads of its own mode.
    const hqThreads = aiThreadCount(true, env.cores, 'aihq');
    if (env.cores > 1) assert.equal(seen.threads().length, hqThreads - 1, 'only the fresh runtime has threads');
    const after = await page.evaluate(() => aiRuntimeInfo());
    assert.equal(after.workers, 1);
    assert.equal(after.threads, hqThreads, "the fresh runtime on its mode's threads");
    assert.ok(after.runs >= env.runs + 2, 'the runs of the ended worker still count');
    // The fresh worker answers, and cuts the new mode as a page that never switched does.
    const switched = await productAlpha(page, 'aihq', 300, 200);
    assert.equal(switched.length, 300 * 200);
    assert.ok(worstDiff(switched, alone) <= 1, `alpha differs by up to ${worstDiff(switched, alone)} levels`);

    // Back to "AI": its model is fetched and its session made again, in a worker of its own again,
    // and it cuts as before.
    const [hq] = await seen.segmentation();
    assert.ok(good(await productMatte(page, 'ai', 300, 200)));
    await page.waitForFunction(async () => (await aiRuntimeInfo()).sessions.join() === 'ai', null, { timeout: BATCH_MS });
    await hq.gone;
    assert.equal((await seen.segmentation()).length, 1);
    assert.equal(countOf(requests, U2NET), 2);
    assert.equal(countOf(requests, BIREF), 1);
  });
});

test('a switch of mode while an "AI" batch runs leaves that batch whole: every photo cut out by its network, as without the switch', () =>
  withPage(async ({ page }) => {
    const seen = watchWorkers(page);
    await importFiles(page, [coffeePhoto(), productPhotoOnWhite(), portraitPhoto(), productPhoto()]);
    await setControls(page, { ...AS_PHOTO, preset: 'custom', customW: 400, customH: 400, fit: 'contain', matteMode: 'ai' });
    const batch = async () => {
      const rows = await runAndWait(page);
      assert.deepEqual(rows.map((r) => r.error), [null, null, null, null]);
      assert.equal(await page.evaluate(() => aiFailed), false, 'no photo fell back to the colour key');
      const pics = [];
      for (let i = 0; i < 4; i++) pics.push(await pagePixels(page, (i) => results[i].blob, i));
      return pics;
    };
    const plain = await batch();

    // The same batch again; its second network run waits at its start until the seller has
    // picked "AI HQ" and the preview has cut a picture in it.
    await page.evaluate(() => {
      window.__infers = 0;
      window.__held = null;
      lorvantaHooks.workerJobStarted = ({ pool, op }) => {
        if (pool !== 'segmentation' || op !== 'infer' || ++window.__infers !== 2) return null;
        return new Promise((resolve) => (window.__held = resolve));
      };
    });
    await page.click('#processBtn');
    await page.waitForFunction(() => window.__held !== null, null, { timeout: BATCH_MS });
    await page.selectOption('#matteMode', 'aihq');
    const hq = await productMatte(page, 'aihq', 300, 200);
    assert.ok(hq.subjectMin > 0.9 && hq.backgroundMax < 0.1, JSON.stringify(hq));
    assert.equal(await page.evaluate(() => processing), true, 'the batch was still running');
    await page.evaluate(() => {
      lorvantaHooks.workerJobStarted = null;
      window.__held();
    });
    await page.waitForFunction(() => !processing, null, { timeout: BATCH_MS });
    const rows = await page.evaluate(() => results.map((r) => (r.error ? String(r.error) : null)));
    assert.deepEqual(rows, [null, null, null, null]);
    assert.equal(await page.evaluate(() => aiFailed), false, 'no photo fell back to the colour key');
    for (let i = 0; i < 4; i++) {
      const a = plain[i];
      const b = await pagePixels(page, (i) => results[i].blob, i);
      assert.deepEqual([b.w, b.h], [a.w, a.h]);
      let worst = 0;
      for (let k = 0; k < a.data.length; k++) worst = Math.max(worst, Math.abs(a.data[k] - b.data[k]));
      assert.ok(worst <= 1, `photo ${i + 1}: differs by up to ${worst} levels from the batch without the switch`);
    }
    // Whatever ran last keeps one worker: none is left behind.
    await page.waitForFunction(async () => (await aiRuntimeInfo()).workers === 1, null, { timeout: BATCH_MS });
    const env = await page.evaluate(async () => ({ cores: navigator.hardwareConcurrency, ...(await aiRuntimeInfo()) }));
    assert.equal((await seen.segmentation()).length, 1);
    if (env.cores > 1) assert.equal(seen.threads().length, env.threads - 1);
  }));


test("a photo's cut-out is the same, within one level of alpha, whatever the runtime's thread count", async () => {
  // The page tells the runtime its threads from the processor count it sees: 2 gives one thread,
  // 8 gives six.
  const cutouts = async (cores) => {
    const { context, page } = await openAiPage(browser, { cores });
    try {
      await importFiles(page, [coffeePhoto()]);
      const out = {};
      for (const mode of ['ai', 'aihq']) {
        await setControls(page, { ...AS_PHOTO, matteMode: mode });
        const rows = await runAndWait(page);
        assert.equal(rows[0].error, null);
        assert.equal(await page.evaluate(() => aiFailed), false, 'the network ran');
        out[mode] = await pagePixels(page, () => results[0].blob);
      }
      return { threads: (await page.evaluate(() => aiRuntimeInfo())).threads, out };
    } finally {
      await context.close();
    }
  };
  const one = await cutouts(2);
  const six = await cutouts(8);
  assert.deepEqual([one.threads, six.threads], [1, 6]);
  for (const mode of ['ai', 'aihq']) {
    const a = one.out[mode];
    const b = six.out[mode];
    assert.deepEqual([a.w, a.h], [b.w, b.h]);
    let worst = 0;
    let opaque = 0;
    let clear = 0;
    for (let i = 3; i < a.data.length; i += 4) {
      worst = Math.max(worst, Math.abs(a.data[i] - b.data[i]));
      if (a.data[i] === 255) opaque++;
      if (a.data[i] === 0) clear++;
    }
    // A real cut-out on both sides: the cup kept, the table gone.
    assert.ok(opaque > a.w * a.h * 0.1 && clear > a.w * a.h * 0.2, `${mode}: ${opaque} opaque, ${clear} clear`);
    assert.ok(worst <= 1, `${mode}: alpha differs by up to ${worst} levels`);
  }
});

test('the status line counts the megabytes of the model while it downloads, then says it is ready', () =>
  withPage(async ({ page, requests }) => {
    await page.evaluate(() => {
      const el = document.getElementById('aiStatus');
      window.aiStatusSeen = [];
      new MutationObserver(() => window.aiStatusSeen.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
    });
    await page.evaluate(() => getAiSession('aihq'));
    const seen = await page.evaluate(() => window.aiStatusSeen);
    const mb = Math.round(fs.statSync(path.join(ROOT, 'web/assets/birefnet-lite-512-fp16.onnx')).size / 1e6);
    const counts = seen.map((x) => /^Loading AI model… (\d+) \/ (\d+) MB$/.exec(x)).filter(Boolean);
    assert.ok(counts.length >= 2, `progress shown while the model arrived: ${JSON.stringify(seen)}`);
    for (const [, got, total] of counts) assert.ok(Number(total) === mb && Number(got) <= mb, `${got} / ${total}`);
    const got = counts.map((c) => Number(c[1]));
    assert.deepEqual(got, [...got].sort((a, b) => a - b), 'the count only grows');
    assert.equal(seen[0], LOADING);
    assert.equal(seen.at(-1), READY);
    assert.equal(countOf(requests, BIREF), 1);
  }));

test('load failures reject, leave no cache entry, and the next request asks the server again', async () => {
  const cases = [
    { what: 'missing model', url: U2NET, mode: 'ai', answer: { status: 404, body: '404 page not found\n' }, error: /^model fetch 404$/ },
    { what: 'runtime script missing', url: '/assets/ort.min.js', mode: 'aihq', answer: { status: 404, body: '' }, error: /^ort load failed$/ },
    { what: 'model not ONNX', url: BIREF, mode: 'aihq', answer: { status: 200, body: 'not a model' }, error: /./ },
  ];
  for (const c of cases) {
    await withPage(async ({ page, requests }) => {
      await page.route('**' + c.url, (route) => route.fulfill({ ...c.answer, contentType: 'application/octet-stream' }));
      const attempt = () =>
        page.evaluate(async (mode) => {
          const src = window.aiTestProduct(64, 64);
          try {
            await aiAlphaMask(src, mode);
            return { ok: true };
          } catch (e) {
            return { ok: false, message: String(e && e.message), cached: aiSessions.has(mode) };
          }
        }, c.mode);
      const first = await attempt();
      assert.equal(first.ok, false, c.what);
      assert.match(first.message, c.error, c.what);
      assert.equal(first.cached, false, `${c.what}: the entry is removed`);
      assert.equal(await statusText(page), LOADING, `${c.what}: the status line stays as it was`);
      const second = await attempt();
      assert.equal(second.ok, false);
      assert.equal(countOf(requests, c.url), 2, `${c.what}: the server is asked again`);

      // Once the file is there again, the same page loads it and is ready.
      await page.unroute('**' + c.url);
      const m = await productMatte(page, c.mode, 200, 200);
      assert.ok(m.subjectMin > 0.9 && m.backgroundMax < 0.1, `${c.what}: recovers`);
      assert.equal(await statusText(page), READY);
    });
  }
});

test('output mapping through the runtime: a flat "ai" map is all transparent, an "aihq" logit of 0 is 128/255', async () => {
  for (const [mode, url, value, want] of [['ai', U2NET, 0.73, 0], ['aihq', BIREF, 0, 128]]) {
    const model = constantModel(mode, value);
    await withPage(async ({ page }) => {
      await page.route('**' + url, (route) => route.fulfill({ status: 200, body: model, contentType: 'application/octet-stream' }));
      const bytes = await page.evaluate(async (mode) => {
        const alpha = await aiAlphaMask(window.aiTestProduct(333, 97), mode);
        return [...new Set(Array.from(alpha, (a) => Math.round(a * 255)))];
      }, mode);
      assert.deepEqual(bytes, [want], mode);
    });
  }
});

test('an all-black picture in mode "ai" divides by 255, not by zero', () =>
  withPage(async ({ page }) => {
    const r = await page.evaluate(async () => {
      const c = document.createElement('canvas');
      c.width = 40;
      c.height = 30;
      const g = c.getContext('2d');
      g.fillStyle = '#000';
      g.fillRect(0, 0, 40, 30);
      const alpha = await aiAlphaMask(c, 'ai');
      return { length: alpha.length, finite: alpha.every(Number.isFinite), max: Math.max(...alpha) };
    });
    assert.equal(r.length, 1200);
    assert.ok(r.finite);
    if (/basic/.test(READY)) {
      // Nothing differs from the border, so the stand-in's map is flat and the matte empty.
      assert.equal(r.max, 0);
    } else {
      // The network's map of black is not flat, and its stretch to its own minimum and maximum
      // shows it: a division by zero would have fed it NaN and left every value at 0.
      assert.ok(r.max > 0, `highest ${r.max}`);
    }
  }));
