// The real page in headless Chromium for the benchmarks: the browser with memory measurement
// allowed to answer at once, long-task recording from the first script on, and ways to hand the
// page files, time actions from the click to "Done" and read its memory.
import fs from 'node:fs';
import { chromium } from 'playwright-core';
import { URL_BASE, setControls } from '../../tests/e2e/harness.mjs';
import { fontConfigFile } from '../../tests/e2e/lib/fonts.mjs';

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

export async function launchBenchBrowser() {
  return chromium.launch({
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
  const page = await context.newPage();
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

// Runs `action` while sampling the PSS of all Chromium processes every `everyMs`; resolves to the
// action's value and the highest sample in bytes.
export async function withPeakPss(browser, action, everyMs = 250) {
  let peak = 0;
  let stop = false;
  const sampler = (async () => {
    while (!stop) {
      peak = Math.max(peak, await browserPss(browser));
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
  peak = Math.max(peak, await browserPss(browser));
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

// Proportional set size of every Chromium process (browser, renderer, GPU, utilities) in bytes:
// decoded pictures and canvases live outside the JavaScript heap, so this is the figure that
// would run into a machine's memory.
export async function browserPss(browser) {
  const cdp = await browser.newBrowserCDPSession();
  try {
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    let total = 0;
    for (const p of processInfo) {
      try {
        const m = /Pss:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${p.id}/smaps_rollup`, 'utf8'));
        if (m) total += Number(m[1]) * 1024;
      } catch {
        /* a process that just ended */
      }
    }
    return total;
  } finally {
    await cdp.detach();
  }
}
