// The real launcher in real Chromium: the page is cross-origin isolated, and every asset fetched by
// the page is byte for byte the file the build embedded.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, ROOT, URL_BASE, openApp } from './harness.mjs';

const ASSETS = [
  ['ort.min.js', 'text/javascript; charset=utf-8'],
  ['ort-wasm-simd-threaded.mjs', 'text/javascript; charset=utf-8'],
  ['ort-wasm-simd-threaded.wasm', 'application/wasm'],
  ['u2netp.onnx', 'application/octet-stream'],
  ['birefnet-lite-512-fp16.onnx', 'application/octet-stream'],
];

let launcher;
let browser;

const app = suiteApp();

before(async () => {
  ({ launcher, browser } = await app.ready);
});

test('start-up lines, then the page opens cross-origin isolated', async () => {
  assert.equal(
    launcher.stdout(),
    'Lorvanta 正在运行：http://127.0.0.1:17655/\n所有图片只在本机处理（含本地 AI 抠图），不上传。\n',
  );
  const { context, page } = await openApp(browser);
  try {
    assert.equal(await page.title(), 'Lorvanta');
    assert.equal(await page.evaluate(() => window.crossOriginIsolated), true);
  } finally {
    await context.close();
  }
});

test('each asset fetched by the page matches the build input', async () => {
  const { context, page } = await openApp(browser);
  try {
    for (const [name, type] of ASSETS) {
      const want = fs.readFileSync(path.join(ROOT, 'web/assets', name));
      const got = await page.evaluate(async (url) => {
        const res = await fetch(url);
        const bytes = new Uint8Array(await res.arrayBuffer());
        const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
        return {
          status: res.status,
          type: res.headers.get('content-type'),
          cache: res.headers.get('cache-control'),
          length: bytes.length,
          sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''),
        };
      }, `assets/${name}`);
      assert.deepEqual(
        got,
        {
          status: 200,
          type,
          cache: 'public, max-age=31536000, immutable',
          length: want.length,
          sha256: crypto.createHash('sha256').update(want).digest('hex'),
        },
        name,
      );
    }
  } finally {
    await context.close();
  }
});

test('another site cannot end the launcher, the page itself can', async () => {
  const { context, page } = await openApp(browser);
  try {
    // A page of another origin (the same server under the other loopback name) submits a form
    // to the exit route, as a hostile site would; the answer it navigates to is the refusal.
    const other = await context.newPage();
    await other.goto(URL_BASE.replace('127.0.0.1', 'localhost'));
    await Promise.all([
      other.waitForNavigation(),
      other.evaluate((url) => {
        const form = document.createElement('form');
        form.method = 'POST';
        form.action = url;
        document.body.append(form);
        form.submit();
      }, URL_BASE + 'api/exit'),
    ]);
    assert.equal(await other.evaluate(() => document.body.innerText.trim()), '403 forbidden');
    await new Promise((r) => setTimeout(r, 400));
    assert.equal(launcher.proc.exitCode, null, 'a cross-site request ended the launcher');

    const status = await page.evaluate(async () => (await fetch('api/exit', { method: 'POST' })).status);
    assert.equal(status, 204);
    const { code } = await launcher.exited;
    assert.equal(code, 0);
  } finally {
    await context.close();
  }
});
