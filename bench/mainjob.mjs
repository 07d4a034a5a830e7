// Benchmark of the main job: 20 phone-sized real photographs (4000 x 3000) from the click on
// "Start processing" to "Done", Taobao 800 x 800 JPEG at the default quality, timed in the real
// page on the real launcher; beside it, in the same run on the same files, libvips' vipsthumbnail
// making the same 800 x 800 centre crops as JPEG at the same quality. Prints ms per photo and the
// ratio (page / vipsthumbnail; below 1 would mean the page is faster).
//
//   unshare -n sh -c 'ip link set lo up && LORVANTA_BIN=<build>/lorvanta node bench/mainjob.mjs'
//
// BENCH_RUNS (default 3) repetitions of each; the medians are reported.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startLauncher, stopLauncher, launchBrowser, openApp } from '../tests/e2e/harness.mjs';
import { largePhotos } from '../tests/e2e/lib/mainjob-photos.mjs';
import { tmpDir } from '../tests/lib/tmp.mjs';

const N = 20;
const RUNS = Math.max(1, Number(process.env.BENCH_RUNS) || 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const photos = largePhotos(N);

// The page: one batch of all twenty, timed inside the page from the click to the "Done" line.
async function pageRun(page, targetKB) {
  await page.fill('#targetKB', String(targetKB));
  return page.evaluate(
    () =>
      new Promise((resolve) => {
        const info = document.getElementById('resultInfo');
        const t0 = performance.now();
        const obs = new MutationObserver(() => {
          if (!processing && /Done/.test(info.textContent)) {
            obs.disconnect();
            resolve({ ms: performance.now() - t0, sizes: results.map((r) => r.afterSize), wh: results.map((r) => r.afterWH) });
          }
        });
        obs.observe(info, { childList: true, characterData: true, subtree: true });
        document.getElementById('processBtn').click();
      }),
  );
}

// vipsthumbnail over the same files in one invocation, as a seller would run it on a folder.
function vipsRun(outDir) {
  const t0 = performance.now();
  execFileSync('vipsthumbnail', [...photos, '-s', '800x800', '--smartcrop', 'centre', '-o', path.join(outDir, '%s.jpg[Q=88,strip]')], {
    stdio: 'ignore',
    env: { ...process.env, VIPS_WARNING: '0' },
  });
  return performance.now() - t0;
}

const launcher = await startLauncher();
const browser = await launchBrowser();
try {
  const { page } = await openApp(browser, { locale: 'en-US' });
  await page.setInputFiles('#fileInput', photos);
  await page.waitForFunction((n) => images.length === n, N, { timeout: 120000 });
  await page.selectOption('#preset', 'taobao');
  await page.check('input[name="fit"][value="cover"]');
  await page.selectOption('#format', 'jpg');
  const vipsOut = tmpDir('lorvanta-bench-vips-');

  const pageMs = [];
  const ceilingMs = [];
  const vipsMs = [];
  let last;
  let lastCeiling;
  for (let r = 0; r < RUNS; r++) {
    last = await pageRun(page, 0);
    pageMs.push(last.ms);
    vipsMs.push(vipsRun(vipsOut));
    lastCeiling = await pageRun(page, 200);
    ceilingMs.push(lastCeiling.ms);
  }
  if (!last.wh.every((wh) => wh === '800×800')) throw new Error('page outputs are not 800×800');
  const vipsFiles = fs.readdirSync(vipsOut);
  if (vipsFiles.length !== N) throw new Error(`vipsthumbnail wrote ${vipsFiles.length} files`);

  const per = (ms) => ms / N;
  const p = per(median(pageMs));
  const v = per(median(vipsMs));
  const c = per(median(ceilingMs));
  const kb = (xs) => (xs.reduce((a, b) => a + b, 0) / xs.length / 1024).toFixed(1);
  const vipsKB = vipsFiles.map((f) => fs.statSync(path.join(vipsOut, f)).size);
  console.log(`main job, ${N} photos 4000×3000 → Taobao 800×800 JPEG q88, median of ${RUNS}`);
  console.log(`  page (click → Done)        ${p.toFixed(1)} ms/photo   mean ${kb(last.sizes)} KB`);
  console.log(`  vipsthumbnail (same crops) ${v.toFixed(1)} ms/photo   mean ${kb(vipsKB)} KB`);
  console.log(`  ratio page / vipsthumbnail ${(p / v).toFixed(2)}`);
  console.log(`  page with a 200 KB ceiling ${c.toFixed(1)} ms/photo   max ${(Math.max(...lastCeiling.sizes) / 1024).toFixed(1)} KB`);
} finally {
  await browser.close();
  await stopLauncher(launcher);
}
