// The real page in headless Chromium for the benchmarks: the browser with memory measurement
// allowed to answer at once, long-task recording from the first script on, and ways to hand the
// page files, time actions from the click to "Done" and read its memory.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { URL_BASE, setControls } from '../../tests/e2e/harness.mjs';
import { fontConfigFile } from '../../tests/e2e/lib/fonts.mjs';

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

// The bench's browser: each page opens in a Chromium of its own with a fresh persistent profile,
// as the app window runs (a private context keeps the page's file store in memory, which the app
// never does). `close` ends every one still open.
export async function launchBenchBrowser() {
  const open = new Set();
  return {
    open,
    async newContext(options) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lorvanta-bench-profile-'));
      const context = await chromium.launchPersistentContext(dir, {
        ...options,
        executablePath: CHROMIUM,
        headless: true,
        env: { ...process.env, FONTCONFIG_FILE: fontConfigFile() },
        args: [
          '--disable-background-networking',
          '--disable-component-update',
          '--disable-sync',
          '--no-first-run',
          '--disable-gpu',
          // measureUserAgentSpecificMemory otherwise waits for the next natural collection (up to
          // 20 s); this makes it collect and answer right away.
          '--enable-blink-features=ForceEagerMeasureMemory',
          '--js-flags=--expose-gc',
        ],
      });
      const entry = { dir, context };
      open.add(entry);
      const close = context.close.bind(context);
      context.close = async () => {
        open.delete(entry);
        await close();
        fs.rmSync(dir, { recursive: true, force: true });
      };
      return context;
    },
    async close() {
      for (const { context } of [...open]) await context.close();
    },
  };
}

export async function openBenchPage(browser) {
  const context = await browser.newContext({ locale: 'en-US', viewport: { width: 1280, height: 900 }, acceptDownloads: true });
  await context.addInitScript(() => {
    window.benchLongTasks = [];
    try {
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) window.benchLongTasks.push({ start: e.startTime, dur: e.duration });
      }).observe({ type: 'longtask', buffered: true });
    } catch {
      /* no long-task timing in this browser */
    }
  });
  const page = context.pages()[0] || (await context.newPage());
  page.on('pageerror', (e) => process.stderr.write(`[page error] ${e.message}\n`));
  await page.goto(URL_BASE);
  await page.waitForFunction(() => typeof processAll === 'function' && typeof images !== 'undefined');
  // A file input of the bench's own, to hand the page files that are not for the library.
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.id = 'benchInput';
    input.hidden = true;
    document.body.appendChild(input);
  });
  return { context, page };
}

// Files as File objects in window.benchFiles (not added to the library).
export async function handFiles(page, files) {
  await page.setInputFiles('#benchInput', files);
  await page.evaluate(() => {
    window.benchFiles = Array.from(document.getElementById('benchInput').files);
  });
}

export async function clearLib(page) {
  await page.evaluate(() => {
    if (images.length) clearLibrary();
  });
  await page.waitForFunction(() => images.length === 0);
}

export async function importAndWait(page, files) {
  const before = await page.evaluate(() => images.length);
  await page.setInputFiles('#fileInput', files);
  await page.waitForFunction((n) => images.length >= n, before + files.length, { timeout: 300000 });
}

// Lets the page settle (thumbnails decoding, timers) before a measurement starts.
export async function settle(page, ms = 500) {
  await page.evaluate((t) => new Promise((r) => setTimeout(() => requestAnimationFrame(() => r()), t)), ms);
}

export { setControls };

// Clicks a button and waits until the batch it starts has ended; returns the milliseconds from
// the click to "Done", how many encodes of an output-sized canvas were made on the page's thread
// meanwhile (encodes in workers are not seen here) and the longest main-thread task of the batch.
export async function clickToDone(page, buttonId, { countEncodesOf = null, timeout = 900000 } = {}) {
  return page.evaluate(
    ({ id, size, timeout }) =>
      new Promise((resolve, reject) => {
        const orig = HTMLCanvasElement.prototype.toBlob;
        let encodes = 0;
        if (size) {
          HTMLCanvasElement.prototype.toBlob = function (...args) {
            if (this.width === size[0] && this.height === size[1]) encodes++;
            return orig.apply(this, args);
          };
        }
        const info = document.getElementById('resultInfo');
        const t0 = performance.now();
        document.getElementById(id).click();
        const limit = t0 + timeout;
        // A tool may decode its pictures before its batch starts: wait for this click's batch.
        let started = processing;
        const check = () => {
          started = started || processing;
          if (started && !processing && /Done/.test(info.textContent)) {
            const ms = performance.now() - t0;
            HTMLCanvasElement.prototype.toBlob = orig;
            // Long-task entries arrive a moment after their task.
            setTimeout(() => {
              const tasks = (window.benchLongTasks || []).filter((e) => e.start >= t0 && e.start <= t0 + ms);
              const longest = tasks.reduce((m, e) => Math.max(m, e.dur), 0);
              resolve({ ms, encodes, longest, text: info.textContent, count: results.filter((r) => r.blob).length });
            }, 100);
          } else if (performance.now() > limit) {
            HTMLCanvasElement.prototype.toBlob = orig;
            reject(new Error('batch did not end'));
          } else setTimeout(check, 2);
        };
        setTimeout(check, 2);
      }),
    { id: buttonId, size: countEncodesOf, timeout },
  );
}

// Runs `action` while calling `sample()` every `everyMs` and once more when it is done; resolves to
// the action's value.
export async function whileSampling(action, sample, everyMs = 250) {
  let stop = false;
  const sampler = (async () => {
    while (!stop) {
      await sample();
      await new Promise((r) => setTimeout(r, everyMs));
    }
  })();
  let value;
  try {
    value = await action();
  } finally {
    stop = true;
    await sampler;
  }
  await sample();
  return value;
}

// Runs `action` while sampling the PSS of all Chromium processes every `everyMs`; resolves to the
// action's value and the highest sample in bytes.
export async function withPeakPss(browser, action, everyMs = 250) {
  let peak = 0;
  const value = await whileSampling(action, async () => (peak = Math.max(peak, await browserPss(browser))), everyMs);
  return { value, peak };
}

// The page's memory as the browser reports it to the page, after a forced collection, in bytes.
export async function uaMemory(page) {
  return page.evaluate(async () => {
    if (typeof window.gc === 'function') window.gc();
    if (!crossOriginIsolated || !performance.measureUserAgentSpecificMemory) return NaN;
    const r = await performance.measureUserAgentSpecificMemory();
    return r.bytes;
  });
}

// The Chromium processes of the bench's open browsers: [{ pid, cmd }]. A browser's processes are
// the one started with its profile folder and everything below it.
export function browserProcesses(browser) {
  const procs = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      procs.push({ pid: Number(pid), ppid, cmd: fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8') });
    } catch {
      /* a process that just ended */
    }
  }
  const mine = new Set();
  for (const { dir } of browser.open) {
    const root = procs.find((p) => p.cmd.includes(`--user-data-dir=${dir}`) && !p.cmd.includes('--type='));
    if (root) mine.add(root.pid);
  }
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of procs) {
      if (!mine.has(p.pid) && mine.has(p.ppid)) {
        mine.add(p.pid);
        grew = true;
      }
    }
  }
  return procs.filter((p) => mine.has(p.pid)).map(({ pid, cmd }) => ({ pid, cmd }));
}

// Proportional set size of every Chromium process (browser, renderer, GPU, utilities) of the
// bench's open browsers, in bytes: decoded pictures and canvases live outside the JavaScript heap,
// so this is the figure that would run into a machine's memory.
export async function browserPss(browser) {
  let total = 0;
  for (const { pid } of browserProcesses(browser)) {
    try {
      const m = /Pss:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) total += Number(m[1]) * 1024;
    } catch {
      /* a process that just ended */
    }
  }
  return total;
}
