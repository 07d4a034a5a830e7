// Latency of the live preview on a 12 MP photo: from the last change of a setting to the new
// picture on screen (drawn as it goes to the encoder), and to the encoded file shown with its size
// line, against processOne alone on the same photo and settings in the same page (everything
// decoded and reduced again; the preview keeps what a change leaves as it was).
//
//   LORVANTA_BIN=<build>/lorvanta node bench/preview.mjs
//
// Prints the figures; it never fails on them.
import { startLauncher, stopLauncher, launchBrowser, openApp, importFiles, setControls } from '../tests/e2e/harness.mjs';
import { largePhotos } from '../tests/e2e/lib/mainjob-photos.mjs';

const CHANGES = [
  ['contrast', [10, 20, 30, 40, 50]],
  ['saturation', [-10, 10, -20, 20, 0]],
  ['wmText', ['A', 'AB', 'ABC', 'Shop', 'Shop 1']],
  ['format', ['webp', 'jpg', 'webp', 'jpg', 'png']],
  ['rotate', ['90', '0', '180', '0', '270']],
  ['fit', ['contain', 'cover', 'contain', 'cover', 'contain']],
  ['preset', ['xhs', 'taobao', 'xianyu', 'pdd', 'taobao']],
  // A PNG under a size ceiling: the palette search is most of the redraw.
  ['brightness', [10, 20, 30, 40, 0], { format: 'png', targetKB: '300' }],
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p90 = (xs) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * 0.9))];

const launcher = await startLauncher();
const browser = await launchBrowser();
try {
  const { page } = await openApp(browser, { locale: 'en-US', viewport: { width: 1280, height: 800 } });
  await importFiles(page, largePhotos(1));
  await page.waitForFunction(() => livePreview.runs > 0 && !livePreview.scheduler.pending(), null, { timeout: 60000 });
  // The longest task the page thread ran while the preview redrew: what a click waits for at worst.
  await page.evaluate(() => {
    window.longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.longest = Math.max(window.longest, e.duration);
    }).observe({ type: 'longtask', buffered: false });
  });
  console.log('| change | new picture median | p90 | with size line median | processOne alone median | ratio | longest page task |');
  console.log('| --- | ---: | ---: | ---: | ---: | ---: | ---: |');
  for (const [id, values, first] of CHANGES) {
    if (first) {
      await setControls(page, first);
      await page.waitForFunction(() => !livePreview.scheduler.pending(), null, { timeout: 60000 });
    }
    const lat = [];
    const full = [];
    const floor = [];
    let longest = 0;
    for (const v of values) {
      await page.evaluate(() => (window.longest = 0));
      const n = await page.evaluate(() => livePreview.runs);
      await setControls(page, { [id]: v });
      await page.waitForFunction((k) => livePreview.runs > k && !livePreview.scheduler.pending(), n, { timeout: 60000 });
      const t = await page.evaluate(() => ({ requestedAt: livePreview.requestedAt, draftAt: livePreview.draftAt, shownAt: livePreview.shownAt }));
      full.push(t.shownAt - t.requestedAt);
      lat.push((t.draftAt > t.requestedAt ? t.draftAt : t.shownAt) - t.requestedAt);
      longest = Math.max(longest, await page.evaluate(() => window.longest));
      floor.push(
        await page.evaluate(async () => {
          const t0 = performance.now();
          await processOne(selectedImages()[0], getSettings(), 0);
          return performance.now() - t0;
        }),
      );
    }
    const m = median(lat);
    const f = median(floor);
    const cells = [id, `${m.toFixed(0)} ms`, `${p90(lat).toFixed(0)} ms`, `${median(full).toFixed(0)} ms`, `${f.toFixed(0)} ms`, (m / f).toFixed(2), `${longest.toFixed(0)} ms`];
    console.log(`| ${cells.join(' | ')} |`);
  }
} finally {
  await browser.close();
  await stopLauncher(launcher);
}
