// Import of 200 photographs (time until the last thumbnail shows, main-thread long tasks, memory
// afterwards) and the memory of the same 200-photo batch run five times in a row.
import path from 'node:path';
import { freshDir, log, median, timeCommand } from './common.mjs';
import { browserPss, clearLib, clickToDone, handFiles, importAndWait, setControls, settle, uaMemory, withPeakPss } from './app.mjs';

const MB = 2 ** 20;

// One import, timed in the page from just before the files are handed over until the last card's
// picture is decoded and painted (scrolled into view: the grid loads its pictures lazily).
// `direct` hands the page's addFiles the File objects it already holds, as a drop does; otherwise
// they go through the library's file input, where the driver's own handling of 200 paths adds a
// long task of the browser's that is not the page's work.
export async function timedImport(page, files, direct) {
  // The previous run's 200 pictures are garbage now; collect them first so their release does not
  // land in this import's tasks.
  await page.evaluate(() => {
    if (typeof window.gc === 'function') window.gc();
  });
  await settle(page, 300);
  await page.evaluate(() => {
    window.benchLongTasks.length = 0;
    window.benchT0 = performance.now();
  });
  if (direct) await page.evaluate(() => setTimeout(() => addFiles(window.benchFiles), 0));
  else await page.setInputFiles('#fileInput', files);
  return page.evaluate(async (n) => {
    while (images.length < n) await new Promise((r) => setTimeout(r, 2));
    const cards = document.querySelectorAll('#thumbs img');
    const last = cards[cards.length - 1];
    last.scrollIntoView();
    await last.decode();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const ms = performance.now() - window.benchT0;
    // Long-task entries arrive a moment after their task.
    await new Promise((r) => setTimeout(r, 100));
    const tasks = window.benchLongTasks.filter((e) => e.start >= window.benchT0);
    window.scrollTo(0, 0);
    const worst = tasks.reduce((m, e) => (e.dur > m.dur ? e : m), { dur: 0, start: window.benchT0 });
    return { ms, longest: worst.dur, longestAt: worst.start - window.benchT0, over100: tasks.filter((e) => e.dur > 100).length, count: tasks.length };
  }, files.length);
}

export async function benchImport(page, browser, files, { runs, work }) {
  await handFiles(page, files);
  const times = [];
  const longest = [];
  const over = [];
  const picked = [];
  for (let r = 0; r < runs; r++) {
    await clearLib(page);
    await settle(page, 1000);
    const res = await timedImport(page, files, true);
    times.push(res.ms);
    longest.push(res.longest);
    over.push(res.over100);
    log(`import run ${r + 1}: ${res.ms.toFixed(0)} ms, longest task ${res.longest.toFixed(0)} ms at +${res.longestAt.toFixed(0)} ms, ${res.over100} over 100 ms`);
    await clearLib(page);
    await settle(page, 1000);
    picked.push(await timedImport(page, files, false));
  }
  await settle(page, 2000);
  const ua = await uaMemory(page);
  const pss = await browserPss(browser);

  // Peer: libvips making 200-pixel thumbnails of the same files, one process.
  const peer = [];
  for (let r = 0; r < runs; r++) {
    const out = freshDir(path.join(work, 'thumbs'));
    peer.push(timeCommand('vipsthumbnail', [...files, '-s', '200', '-o', path.join(out, '%s.jpg')], { env: { ...process.env, VIPS_WARNING: '0' } }));
  }
  return [
    { name: `Import of ${files.length} photos (dropped), until the last thumbnail shows`, value: median(times), unit: 'ms', peers: [['vipsthumbnail -s 200, same files', median(peer)]], note: `through the file input: ${median(picked.map((p) => p.ms)).toFixed(0)} ms` },
    { name: 'Longest main-thread task during the import (dropped)', value: median(longest), unit: 'ms', peers: [['goal', 100]], note: `tasks over 100 ms: ${median(over)}; through the file input: longest ${median(picked.map((p) => p.longest)).toFixed(0)} ms, the driver's own task included` },
    { name: `Page memory after importing ${files.length} photos (measureUserAgentSpecificMemory)`, value: ua / MB, unit: 'MB', peers: [], note: '' },
    { name: `Browser memory after importing ${files.length} photos (PSS of all Chromium processes)`, value: pss / MB, unit: 'MB', peers: [['limit', 2048]], note: '' },
  ];
}

// The main job over the whole 200-photo library five times; memory read after each run.
export async function benchBatchMemory(page, browser, files, { runs = 5 } = {}) {
  await setControls(page, { preset: 'taobao', fit: 'cover', bg: 'white', format: 'jpg', quality: '88', targetKB: '0', bgRemove: false });
  const ua = [];
  const pss = [];
  const ms = [];
  const longest = [];
  for (let r = 0; r < runs; r++) {
    const res = await clickToDone(page, 'processBtn');
    if (res.count !== files.length) throw new Error(`batch made ${res.count} of ${files.length}: ${res.text}`);
    ms.push(res.ms / files.length);
    longest.push(res.longest);
    await settle(page, 1500);
    ua.push(await uaMemory(page));
    pss.push(await browserPss(browser));
  }
  const last = runs - 1;
  return [
    { name: `Page memory after the ${files.length}-photo batch, run ${runs} (run 1 as peer)`, value: ua[last] / MB, unit: 'MB', peers: [['run 1', ua[0] / MB]], note: `runs: ${ua.map((v) => (v / MB).toFixed(0)).join(', ')} MB; goal ratio <= 1.10` },
    { name: `Browser memory after the ${files.length}-photo batch, run ${runs} (run 1 as peer)`, value: pss[last] / MB, unit: 'MB', peers: [['run 1', pss[0] / MB], ['limit', 2048]], note: `runs: ${pss.map((v) => (v / MB).toFixed(0)).join(', ')} MB` },
    { name: `Main job over ${files.length} photos, per photo (median of ${runs})`, value: median(ms), unit: 'ms/photo', peers: [], note: `runs: ${ms.map((v) => v.toFixed(0)).join(', ')} ms/photo` },
    { name: `Longest main-thread task during the ${files.length}-photo batch`, value: median(longest), unit: 'ms', peers: [['goal', 100]], note: `runs: ${longest.map((v) => v.toFixed(0)).join(', ')} ms` },
  ];
}

// A 200-megapixel phone photo among `files` (the twenty 9-16 MP photos): imported (decoded reduced
// to 100 MP in a photo worker) and run through the main job, with the memory of all Chromium
// processes sampled throughout.
export async function benchLargePhotoBatch(page, browser, files, big) {
  await clearLib(page);
  await settle(page, 1000);
  const all = [...files.slice(0, 10), big, ...files.slice(10)];
  const imp = await withPeakPss(browser, async () => {
    const t0 = Date.now();
    await importAndWait(page, all);
    return Date.now() - t0;
  });
  const reduced = await page.evaluate(() => images.filter((im) => im.origW).map((im) => im.w + 'x' + im.h));
  if (reduced.length !== 1) throw new Error(`the 200 MP photo was not taken reduced: ${reduced}`);
  await setControls(page, { preset: 'taobao', fit: 'cover', bg: 'white', format: 'jpg', quality: '88', targetKB: '0', bgRemove: false, smartCrop: false });
  await settle(page, 1500);
  const batch = await withPeakPss(browser, () => clickToDone(page, 'processBtn'));
  if (batch.value.count !== all.length) throw new Error(`batch made ${batch.value.count} of ${all.length}: ${batch.value.text}`);
  return [
    {
      name: `Peak browser memory, a 200 MP photo among ${all.length} photos, import and batch (PSS of all Chromium processes, sampled every 250 ms)`,
      value: Math.max(imp.peak, batch.peak) / MB,
      unit: 'MB',
      peers: [['limit', 2048]],
      note: `import peak ${(imp.peak / MB).toFixed(0)} MB (${(imp.value / 1000).toFixed(1)} s, reduced to ${reduced[0]}), batch peak ${(batch.peak / MB).toFixed(0)} MB (${(batch.value.ms / 1000).toFixed(1)} s)`,
    },
  ];
}

// 500 photos imported and run as one batch, with the memory of all Chromium processes sampled
// throughout: the peak of the import and of the batch, ms per photo, the longest page tasks.
export async function benchBatch500(page, browser, files) {
  await clearLib(page);
  await settle(page, 1000);
  await page.evaluate(() => {
    window.benchLongTasks.length = 0;
  });
  const imp = await withPeakPss(browser, async () => {
    const t0 = await page.evaluate(() => performance.now());
    await importAndWait(page, files);
    await settle(page, 1500);
    return page.evaluate((t0) => window.benchLongTasks.filter((e) => e.start >= t0).reduce((m, e) => Math.max(m, e.dur), 0), t0);
  });
  await setControls(page, { preset: 'taobao', fit: 'cover', bg: 'white', format: 'jpg', quality: '88', targetKB: '0', bgRemove: false, smartCrop: false });
  await settle(page, 1500);
  const batch = await withPeakPss(browser, () => clickToDone(page, 'processBtn'));
  const res = batch.value;
  if (res.count !== files.length) throw new Error(`batch made ${res.count} of ${files.length}: ${res.text}`);
  const peak = Math.max(imp.peak, batch.peak);
  return [
    { name: `Main job over ${files.length} photos, per photo`, value: res.ms / files.length, unit: 'ms/photo', peers: [], note: `longest page task ${res.longest.toFixed(0)} ms (import: ${imp.value.toFixed(0)} ms)` },
    { name: `Peak browser memory, ${files.length}-photo import and batch (PSS of all Chromium processes, sampled every 250 ms)`, value: peak / MB, unit: 'MB', peers: [['limit', 2048]], note: `import peak ${(imp.peak / MB).toFixed(0)} MB, batch peak ${(batch.peak / MB).toFixed(0)} MB` },
  ];
}
