// `make bench`: the real launcher, the real page in headless Chromium, real photographs, and for
// every figure the peer tool measured in the same run on the same input. Prints a table of
// medians and writes it as Markdown beside the build.
//
// Environment: LORVANTA_BIN / LORVANTA_GEN (the build, as for the browser tests), BENCH_RUNS
// (repetitions, default 3), BENCH_ONLY (comma-separated sections: main, quality, import, memory, large,
// scale, pixels, cutout, tools, launcher), BENCH_CUTOUT (parts of the cutout section: classic, ai,
// aihq, switch; see lib/cutouts.mjs), BENCH_OUT (where the Markdown table goes).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startLauncher, stopLauncher, BIN } from '../tests/e2e/harness.mjs';
import { CACHE, ensurePackages, log, mkdirp } from './lib/common.mjs';
import { launchBenchBrowser, openBenchPage } from './lib/app.mjs';
import { mainPhotos, photoLibrary, dupPictures, productShot4096, phone200 } from './lib/inputs.mjs';
import { benchMainJob, benchMainQuality } from './lib/jobs.mjs';
import { benchImport, benchBatchMemory, benchBatch500, benchLargePhotoBatch } from './lib/library.mjs';
import { largePhotos } from '../tests/e2e/lib/mainjob-photos.mjs';
import { benchKeying } from './lib/pixels.mjs';
import { benchCutouts } from './lib/cutouts.mjs';
import { benchZip, benchDuplicates, benchGridAndStitch } from './lib/tools.mjs';
import { benchLauncher } from './lib/server.mjs';

const RUNS = Math.max(1, Number(process.env.BENCH_RUNS) || 3);
const ONLY = (process.env.BENCH_ONLY || '').split(',').filter(Boolean);
const want = (s) => !ONLY.length || ONLY.includes(s);
const OUT = process.env.BENCH_OUT || path.join(path.dirname(BIN), 'bench-results.md');

// The peers of the sections asked for (the launcher's are an HTTP server and its load tool).
ensurePackages(['libvips-tools', 'imagemagick', 'chromium', ...(want('tools') ? ['zip'] : []), ...(want('launcher') ? ['nginx', 'wrk'] : [])]);

const work = mkdirp(path.join(CACHE, 'work'));
const rows = [];

function fmt(v, unit) {
  if (!Number.isFinite(v)) return 'n/a';
  if (unit === 'SSIM') return v.toFixed(4);
  if (unit === 'MB/s' || unit === 'MB' || unit === 'ms' || unit === 'ms/photo') return v >= 100 ? v.toFixed(0) : v.toFixed(1);
  return v.toFixed(2);
}

// Ratio of our figure to the peer's, oriented so that below 1.0 means we are better: times and
// memory divide directly, throughput the other way round.
function ratio(row, peer) {
  if (!Number.isFinite(peer) || !Number.isFinite(row.value) || peer === 0) return NaN;
  return row.higherIsBetter ? peer / row.value : row.value / peer;
}

function table() {
  const lines = ['| Benchmark | Lorvanta | Peer (same run) | Ratio | Notes |', '| --- | ---: | --- | ---: | --- |'];
  for (const r of rows) {
    const peers = r.peers && r.peers.length ? r.peers : [['-', NaN]];
    peers.forEach(([pname, pv], k) => {
      const q = ratio(r, pv);
      lines.push(
        [
          k === 0 ? r.name : '',
          k === 0 ? `${fmt(r.value, r.unit)} ${r.unit}` : '',
          Number.isFinite(pv) ? `${pname}: ${fmt(pv, r.unit)} ${r.unit}` : pname,
          Number.isFinite(q) ? q.toFixed(2) : '-',
          k === 0 ? r.note || '' : '',
        ].join(' | ').replace(/^/, '| ').replace(/$/, ' |'),
      );
    });
  }
  return lines.join('\n');
}

function report(more) {
  for (const r of more) {
    rows.push(r);
    const peers = (r.peers || []).map(([n, v]) => `${n} ${fmt(v, r.unit)} (ratio ${ratio(r, v).toFixed(2)})`).join('; ');
    log(`${r.name}: ${fmt(r.value, r.unit)} ${r.unit}${peers ? ' vs ' + peers : ''}${r.note ? ' [' + r.note + ']' : ''}`);
  }
}

async function pageSections() {
  const launcher = await startLauncher();
  const browser = await launchBenchBrowser();
  try {
    const photos = mainPhotos();
    // The 4000 x 3000 photographs of the main job's quality tests, twenty of them.
    const phone = largePhotos(20);
    if (want('main')) {
      const { context, page } = await openBenchPage(browser);
      report(await benchMainJob(page, photos, { runs: RUNS, work }));
      report(await benchMainJob(page, phone, { runs: RUNS, work, label: '20 photos 4000x3000', ceilings: false }));
      await context.close();
    }
    if (want('quality')) {
      const { context, page } = await openBenchPage(browser);
      report(await benchMainQuality(page, photos, { work, label: '20 photos 9-16 MP' }));
      report(await benchMainQuality(page, phone, { work, label: '20 photos 4000x3000' }));
      await context.close();
    }
    if (want('import') || want('memory')) {
      const library = photoLibrary(200);
      const { context, page } = await openBenchPage(browser);
      report(await benchImport(page, browser, library, { runs: RUNS, work }));
      if (want('memory')) report(await benchBatchMemory(page, browser, library, { runs: 5 }));
      await context.close();
    }
    if (want('memory') || want('large')) {
      const { context, page } = await openBenchPage(browser);
      report(await benchLargePhotoBatch(page, browser, photos, phone200()));
      await context.close();
    }
    if (want('scale')) {
      const { context, page } = await openBenchPage(browser);
      report(await benchBatch500(page, browser, photoLibrary(500)));
      await context.close();
    }
    if (want('pixels')) {
      const { context, page } = await openBenchPage(browser);
      report(await benchKeying(page, productShot4096(), { runs: Math.max(RUNS, 5), work }));
      await context.close();
    }
    if (want('cutout')) {
      report(await benchCutouts(browser, photos, { runs: RUNS }));
    }
    if (want('tools')) {
      const { context, page } = await openBenchPage(browser);
      report(await benchZip(page, { runs: RUNS, work }));
      report(await benchGridAndStitch(page, photos, { runs: RUNS, work }));
      await context.close();
      const second = await openBenchPage(browser);
      report(await benchDuplicates(second.page, dupPictures(500), { runs: RUNS, work }));
      await second.context.close();
    }
  } finally {
    await browser.close();
    await stopLauncher(launcher);
  }
}

const started = Date.now();
if (['main', 'quality', 'import', 'memory', 'large', 'scale', 'pixels', 'cutout', 'tools'].some(want)) await pageSections();
if (want('launcher')) report(await benchLauncher({ runs: RUNS, work }));

const md = [
  `Machine: ${os.cpus().length} cores (${os.cpus()[0]?.model || 'unknown CPU'}), ${(os.totalmem() / 2 ** 30).toFixed(0)} GiB; Chromium headless, software canvas.`,
  `Medians of ${RUNS} runs unless noted; a ratio below 1.00 means Lorvanta is faster (or lighter) than the peer.`,
  '',
  table(),
  '',
  `Total bench time ${((Date.now() - started) / 60000).toFixed(1)} min.`,
].join('\n');
fs.writeFileSync(OUT, md + '\n');
process.stdout.write(md + '\n');
log(`table written to ${OUT}`);
