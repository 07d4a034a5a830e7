// Shared plumbing of the browser suite: the real launcher binary, real Chromium through
// playwright-core, and small helpers for files in and downloads out.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { before, after } from 'node:test';
import { chromium } from 'playwright-core';
import { SELLER_FONTS, fontConfigFile } from './lib/fonts.mjs';
import { tmpDir } from '../lib/tmp.mjs';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const BIN = process.env.LORVANTA_BIN || path.join(ROOT, 'build', 'lorvanta');
export const GEN = process.env.LORVANTA_GEN || path.join(ROOT, 'build', 'gen');
export const URL_BASE = 'http://127.0.0.1:17655/';
const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

export { tmpDir };
export { pagePixels, pageBytes } from './lib/pictures.mjs';

// Starts build/lorvanta with the default opener replaced by a recorder, and waits for its two
// start-up lines. Returns { proc, stdout(), exited, openLog }.
export async function startLauncher({ env = {} } = {}) {
  const dir = tmpDir('lorvanta-launch-');
  const openLog = path.join(dir, 'opened.txt');
  const proc = spawn(BIN, [], {
    env: {
      ...process.env,
      PATH: path.join(ROOT, 'tests/e2e/bin') + ':' + process.env.PATH,
      TESSIRO_BROWSER: '1',
      LORVANTA_OPEN_LOG: openLog,
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let out = '';
  proc.stdout.on('data', (d) => (out += d));
  proc.stderr.on('data', (d) => process.stderr.write(d));
  const exited = new Promise((resolve) => proc.on('exit', (code, signal) => resolve({ code, signal })));
  const deadline = Date.now() + 10000;
  while (!out.includes('\n', out.indexOf('\n') + 1)) {
    if (proc.exitCode !== null) throw new Error(`launcher ended at start with ${proc.exitCode}: ${out}`);
    if (Date.now() > deadline) throw new Error('launcher did not print its start-up lines');
    await new Promise((r) => setTimeout(r, 20));
  }
  return { proc, stdout: () => out, exited, openLog };
}

// Ends a launcher started above: the exit route, then a kill if it does not go within 3 s.
export async function stopLauncher(l) {
  if (!l || l.proc.exitCode !== null) return;
  try {
    await fetch(URL_BASE + 'api/exit', { method: 'POST' });
  } catch {
    /* already gone */
  }
  const t = setTimeout(() => l.proc.kill('SIGKILL'), 3000);
  await l.exited;
  clearTimeout(t);
}

// Chromium with the suite's own fonts (see lib/fonts.mjs), so drawn text measures the same on
// every machine; `fonts` names another set for the tests that try several faces.
// One launcher and one browser for a whole test file, started before its first test and ended
// after its last. With `locale`, also one page of the app that the file's tests share
// (`app.page`, `app.context`). A file's own `before` hooks start at the same time as this one
// (node runs a file's async hooks side by side), so they await `app.ready` first.
export function suiteApp({ locale } = {}) {
  const app = { launcher: null, browser: null, page: null, context: null };
  let started;
  let failed;
  app.ready = new Promise((resolve, reject) => ((started = resolve), (failed = reject)));
  app.ready.catch(() => {}); // the hook below reports the failure; a waiting hook gets it too
  before(async () => {
    try {
      app.launcher = await startLauncher();
      app.browser = await launchBrowser();
      if (locale) ({ page: app.page, context: app.context } = await openApp(app.browser, { locale }));
      started(app);
    } catch (err) {
      failed(err);
      throw err;
    }
  });
  after(async () => {
    await app.browser?.close();
    await stopLauncher(app.launcher);
  });
  return app;
}

export async function launchBrowser({ fonts = SELLER_FONTS } = {}) {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    env: { ...process.env, FONTCONFIG_FILE: fontConfigFile(fonts) },
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-gpu'],
  });
}

// A fresh browser context (empty storage) on the app page. Options: locale, viewport.
export async function openApp(browser, { locale = 'zh-CN', viewport = { width: 1280, height: 900 }, url = URL_BASE } = {}) {
  const context = await browser.newContext({ locale, viewport, acceptDownloads: true });
  const page = await context.newPage();
  page.on('pageerror', (e) => process.stderr.write(`[page error] ${e.message}\n`));
  await page.goto(url);
  return { context, page };
}

// Runs `action` (which clicks something) and returns the download it starts: { name, buffer, file }.
export async function captureDownload(page, action, { timeout = 60000 } = {}) {
  const [dl] = await Promise.all([page.waitForEvent('download', { timeout }), action()]);
  const dir = tmpDir('lorvanta-dl-');
  const file = path.join(dir, dl.suggestedFilename());
  await dl.saveAs(file);
  return { name: dl.suggestedFilename(), file, buffer: fs.readFileSync(file) };
}

// The text of the toast once it reads something matching `re` (or any text when re is omitted).
export async function waitToast(page, re, timeout = 15000) {
  const h = await page.waitForFunction(
    (src) => {
      const el = document.getElementById('toast');
      if (!el || el.hidden || getComputedStyle(el).display === 'none') return false;
      const txt = el.textContent;
      return (src ? new RegExp(src).test(txt) : txt !== '') && txt;
    },
    re ? re.source : '',
    { timeout },
  );
  return h.jsonValue();
}

// Imports files through the file dialog, as a user picking them, and waits until they are in.
export async function importFiles(page, files) {
  const before = await page.evaluate(() => images.length);
  await page.setInputFiles('#fileInput', files);
  await page.waitForFunction((n) => images.length >= n, before + files.length, { timeout: 60000 });
  await livePreviewIdle(page);
}

// The live preview redraws after every change of the library or a setting, through the same
// canvases and encoder as a batch; tests that count or fault those wait for it to be done first.
export async function livePreviewIdle(page) {
  await page.waitForFunction(() => typeof livePreview === 'undefined' || !livePreview.scheduler || !livePreview.scheduler.pending(), null, {
    timeout: 60000,
  });
}

export async function clearLibrary(page) {
  await page.click('#clearBtn');
  await page.waitForFunction(() => images.length === 0);
}

// Sets controls as a user would (events fire): selects, checkboxes, radios by group, sliders and
// colour fields by value, text and number fields by typing.
export async function setControls(page, values) {
  for (const [key, value] of Object.entries(values)) {
    if (key === 'fit' || key === 'bg' || key === 'matteBatch') {
      await page.check(`input[name="${key}"][value="${value}"]`);
      continue;
    }
    const kind = await page.$eval(`#${key}`, (el) => (el.tagName === 'SELECT' ? 'select' : el.type));
    if (kind === 'select') await page.selectOption(`#${key}`, String(value));
    else if (kind === 'checkbox') await (value ? page.check(`#${key}`) : page.uncheck(`#${key}`));
    else if (kind === 'color' || kind === 'range') {
      await page.$eval(
        `#${key}`,
        (el, v) => {
          el.value = v;
          el.dispatchEvent(new Event('input', { bubbles: true }));
          el.dispatchEvent(new Event('change', { bubbles: true }));
        },
        String(value),
      );
    } else await page.fill(`#${key}`, String(value));
  }
  await livePreviewIdle(page);
}

// Makes the page record every toast text in the order shown (window.__toasts) and every object URL
// of a picture made and revoked (window.__urls), for tests that account for them.
export async function recordToastsAndUrls(page) {
  await page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) if (n.nodeType === 3) window.__toasts.push(n.data);
    }).observe(document.getElementById('toast'), { childList: true });
    window.__urls = { made: [], revoked: [] };
    const make = URL.createObjectURL.bind(URL);
    const revoke = URL.revokeObjectURL.bind(URL);
    // A worker's script, made and let go when a pool of workers starts (which an import may now
    // cause), is not one of the pictures' URLs these lists account for.
    const scripts = new Set();
    URL.createObjectURL = (o) => {
      const u = make(o);
      if (o && o.type === 'text/javascript') scripts.add(u);
      else window.__urls.made.push(u);
      return u;
    };
    URL.revokeObjectURL = (u) => {
      if (!scripts.has(u)) window.__urls.revoked.push(u);
      revoke(u);
    };
  });
}
