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

// How long a test waits before it gives up: guards against a hang, never measures. An element, a
// click or a page state fails within seconds (a wrong selector should not hang a run), far beyond
// what any of them needs on a loaded two-core machine; only the long work, a batch, an import of
// large photos, a duplicate check or a model's load and run, gets the long guard.
export const ELEMENT_MS = 30000;
export const BATCH_MS = 600000;
export { pagePixels, pageBytes } from './lib/pictures.mjs';
// The local-storage key of the stored settings, as the page itself names it.
export { SETTINGS_KEY } from '../../web/js/ui/settings.js';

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
  const deadline = Date.now() + BATCH_MS;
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

// One launcher and one browser for a whole test file, started before its first test and ended
// after its last. With `locale`, also one page of the app that the file's tests share
// (`app.page`, `app.context`), opened with openApp's `viewport`, `livePreview` and `clock`.
// `fonts` goes to launchBrowser (`browser: false` starts none), `env` to startLauncher. A file's
// own `before` hooks start at the same time as this one (node runs a file's async hooks side by
// side), so they await `app.ready` first; it resolves to the app.
export function suiteApp({ locale, viewport, livePreview, clock, fonts, env, browser = true } = {}) {
  const app = { launcher: null, browser: null, page: null, context: null };
  let started;
  let failed;
  app.ready = new Promise((resolve, reject) => ((started = resolve), (failed = reject)));
  app.ready.catch(() => {}); // the hook below reports the failure; a waiting hook gets it too
  before(async () => {
    try {
      app.launcher = await startLauncher({ env });
      if (browser) app.browser = await launchBrowser({ fonts });
      if (locale) ({ page: app.page, context: app.context } = await openApp(app.browser, { locale, viewport, livePreview, clock }));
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

// Chromium with the suite's own fonts (see lib/fonts.mjs), so drawn text measures the same on
// every machine; `fonts` names another set for the tests that try several faces. Even with the
// background networking off, Chromium looks up its autofill and update servers now and then; no
// name but localhost resolves, so nothing it does leaves the machine (the pages use 127.0.0.1).
export async function launchBrowser({ fonts = SELLER_FONTS } = {}) {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    env: { ...process.env, FONTCONFIG_FILE: fontConfigFile(fonts) },
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-gpu', '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1'],
  });
}

// A fresh browser context (empty storage) on the app page. Options: locale, viewport, url,
// timezoneId;
// livePreview: false (the default) holds the main job's live preview from the start, as only the
// tests of the preview itself want it drawing beside them; clock: true runs the page's own delays
// (the previews' wait for a burst of changes, a toast's time, a download link's life) on a clock
// that stands still until the test moves it with advanceClock.
export async function openApp(browser, { locale = 'zh-CN', viewport = { width: 1280, height: 900 }, url = URL_BASE, livePreview = false, clock = false, timezoneId } = {}) {
  const context = await browser.newContext({ locale, viewport, acceptDownloads: true, timezoneId });
  context.setDefaultTimeout(ELEMENT_MS);
  await context.addInitScript(hookPresets, { holdLivePreview: !livePreview, clock });
  const page = await context.newPage();
  page.on('pageerror', (e) => process.stderr.write(`[page error] ${e.message}\n`));
  await page.goto(url);
  return { context, page };
}

// Runs in the page before its own script, on every load of the context (see test-surface.js).
function hookPresets({ holdLivePreview, clock }) {
  const presets = {};
  if (holdLivePreview) presets.holdLivePreview = true;
  if (clock) {
    let time = 0;
    let seq = 0;
    const due = new Map();
    presets.clock = {
      now: () => time,
      setTimeout(fn, ms) {
        due.set(++seq, { at: time + Math.max(0, Number(ms) || 0), fn });
        return seq;
      },
      clearTimeout: (id) => due.delete(id),
      // Moves the time on by ms, running each timer that falls due on the way in time order
      // (and those they set, when they fall due before the end).
      advance(ms) {
        const end = time + ms;
        for (;;) {
          let first = null;
          for (const [id, d] of due) if (d.at <= end && (first === null || d.at < due.get(first).at)) first = id;
          if (first === null) break;
          const { at, fn } = due.get(first);
          due.delete(first);
          time = at;
          fn();
        }
        time = end;
      },
    };
  }
  window.lorvantaHookPresets = presets;
}

// Moves the clock of a page opened with `clock: true` on by ms.
export async function advanceClock(page, ms) {
  await page.evaluate((ms) => lorvantaHooks.clock.advance(ms), ms);
}

// From now on, every import the page's controls start is kept, so importsSettled can wait until
// each has ended (its records in, its toasts shown) rather than sleeping in case more comes.
export async function trackImports(page) {
  await page.evaluate(() => {
    window.__imports = [];
    lorvantaHooks.handOver = (name, files, take) => window.__imports.push(Promise.resolve(take(files)));
  });
}

export async function importsSettled(page) {
  await page.evaluate(() => Promise.all(window.__imports));
}

// Runs `action` (which clicks something) and returns the download it starts: { name, buffer, file }.
export async function captureDownload(page, action, { timeout = ELEMENT_MS } = {}) {
  const [dl] = await Promise.all([page.waitForEvent('download', { timeout }), action()]);
  const dir = tmpDir('lorvanta-dl-');
  const file = path.join(dir, dl.suggestedFilename());
  await dl.saveAs(file);
  return { name: dl.suggestedFilename(), file, buffer: fs.readFileSync(file) };
}

// The text of the toast once it reads something matching `re` (or any text when re is omitted).
export async function waitToast(page, re, timeout = ELEMENT_MS) {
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
  await waitImported(page, before + files.length, { atLeast: true });
  await livePreviewIdle(page);
}

// Waits until the library holds n photos (at least n with `atLeast`): an import of large photos
// is long work.
export async function waitImported(page, n, { atLeast = false, timeout = BATCH_MS } = {}) {
  await page.waitForFunction(({ n, atLeast }) => (atLeast ? images.length >= n : images.length === n), { n, atLeast }, { timeout });
}

// Waits until the batch that is running has ended (a batch is long work).
export async function batchEnded(page, { timeout = BATCH_MS } = {}) {
  await page.waitForFunction(() => !processing, null, { timeout });
}

// Clicks `button`, which starts a batch, and waits until that batch has ended: the runner idle
// with the new batch's results listed (each batch starts a fresh result list). Yields the result
// records as plain data: { name, error, wh }.
export async function runAndWait(page, button = '#processBtn', { timeout = BATCH_MS } = {}) {
  await page.evaluate(() => (window.__resultsBefore = results));
  await page.click(button);
  await page.waitForFunction(() => !processing && results !== window.__resultsBefore, null, { timeout });
  return page.evaluate(() => results.map((r) => ({ name: r.name, error: r.error ? String(r.error) : null, wh: r.afterWH })));
}

// The live preview redraws after every change of the library or a setting, through the same
// canvases and encoder as a batch; tests that count or fault those wait for it to be done first.
export async function livePreviewIdle(page) {
  await page.waitForFunction(() => typeof livePreview === 'undefined' || !livePreview.scheduler || !livePreview.scheduler.pending(), null, {
    timeout: BATCH_MS,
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
