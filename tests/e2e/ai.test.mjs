// AI matting in the real page on the real launcher: the runtime and models come from /assets/,
// the runtime runs multi-threaded in a worker of its own under cross-origin isolation, the matte
// separates a product from its plain background, loads are shared, and failures leave nothing
// cached.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, ROOT } from './harness.mjs';
import { openAiPage, countOf, productMatte, constantModel, readyText } from './lib/ai.mjs';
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
    assert.equal(env.threads, aiThreadCount(true, env.cores));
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
      // The network finds no subject in black, yet its map is not flat: a division by zero would
      // have fed it NaN and left every value at 0.
      assert.ok(r.max > 0 && r.max < 0.5, `highest ${r.max}`);
    }
  }));
