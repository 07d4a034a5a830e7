// The cut-out as a seller's batch makes it, on twenty 9-16 MP photographs: the colour key one photo
// at a time (decode included, as the cut-out workers do it) against ImageMagick's decode, resize and
// flood fill of the same files, and as a 20-photo batch; each AI mode's network against native ONNX
// Runtime (onnxruntime-node, this bench's own development package) running the same model file on
// the same photos, and the mode's 20-photo batch with the page's longest task and the memory of
// every browser process, against the goals. Each mode runs in a browser of its own, as a seller
// who picks one mode; the page and the native runtime take turns photo by photo, so a machine
// shared with other work weighs on both alike. Last, a seller who switches: the batches in one
// page, "AI" first, "AI HQ" after and "AI" again, with the peak memory over all three. The load
// average is noted with every timed row (the machine may be shared).
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import ort from 'onnxruntime-node';
import { ROOT } from '../../tests/e2e/harness.mjs';
import { aiInputValues, aiSide, aiThreadCount, AI_MODEL_FILES } from '../../web/js/core/ai-tensors.js';
import { CONVERT, median, run, timeCommand } from './common.mjs';
import { browserProcesses, clickToDone, importAndWait, openBenchPage, setControls, settle, whileSampling } from './app.mjs';

const MB = 1024 * 1024;
// Per photo in a 20-photo batch, model loaded; every browser process together; the page's longest
// task.
const BATCH_GOAL_MS = { ai: 400, aihq: 1500 };
const PEAK_LIMIT_MB = 2048;
const LONGEST_TASK_GOAL_MS = 100;
const load = () => `load average ${os.loadavg()[0].toFixed(1)}`;
const GiB = 1024 * MB;

// Where the browser's memory is, by kind of process, in bytes (PSS): renderer (the page, its
// workers and the network runtime's threads all live in one), gpu, utility (network, storage,
// audio), browser (the browser process and its zygotes); and wasm, the part of the renderers
// that is WebAssembly memory (the network runtime's heap, which never shrinks while its worker
// lives). V8 reserves each such memory with its guard region, 8 GiB or more from an address
// aligned to 4 GiB: the read-write mapping at the start of such a reservation is the memory
// grown so far.
function pssByKind(browser) {
  const at = { total: 0, renderer: 0, gpu: 0, utility: 0, browser: 0, wasm: 0 };
  for (const { pid, cmd } of browserProcesses(browser)) {
    const type = (/--type=([a-z-]+)/.exec(cmd) || [])[1] || 'browser';
    const kind = type === 'gpu-process' ? 'gpu' : type === 'zygote' ? 'browser' : type in at ? type : 'utility';
    try {
      if (kind !== 'renderer') {
        const m = /Pss:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
        if (m) at[kind] += Number(m[1]) * 1024;
        continue;
      }
      const maps = smapsOf(pid);
      for (let i = 0; i < maps.length; i++) {
        const m = maps[i];
        at.renderer += m.pss;
        const next = maps[i + 1];
        if (m.perm === 'rw-p' && !m.name && m.start % (4 * GiB) === 0 && next && next.perm === '---p' && next.start === m.end && next.end - m.start >= 8 * GiB) at.wasm += m.pss;
      }
    } catch {
      /* a process that just ended */
    }
  }
  at.total = at.renderer + at.gpu + at.utility + at.browser;
  return at;
}

// A process's mappings: [{ start, end, perm, name, pss }], addresses and PSS in bytes.
function smapsOf(pid) {
  const maps = [];
  let cur = null;
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      cur = { start: parseInt(head[1], 16), end: parseInt(head[2], 16), perm: head[3], name: head[4], pss: 0 };
      maps.push(cur);
      continue;
    }
    const pss = /^Pss:\s+(\d+) kB/.exec(line);
    if (pss && cur) cur.pss = Number(pss[1]) * 1024;
  }
  return maps;
}

// Runs `action` while sampling pssByKind every `everyMs`: its value, the highest total (peak), the
// breakdown at that moment (atPeak) and each kind's own highest (highs), in bytes.
async function withPeakBreakdown(browser, action, everyMs = 250) {
  let atPeak = pssByKind(browser);
  const highs = { ...atPeak };
  const sample = () => {
    const now = pssByKind(browser);
    if (now.total > atPeak.total) atPeak = now;
    for (const k of Object.keys(highs)) highs[k] = Math.max(highs[k], now[k]);
  };
  const value = await whileSampling(action, sample, everyMs);
  return { value, peak: atPeak.total, atPeak, highs };
}

// A breakdown in MB for the notes: "renderer 1500 (wasm 600), gpu 40, utility 40, browser 100".
function breakdownText(b) {
  const mb = (v) => (v / MB).toFixed(0);
  return `renderer ${mb(b.renderer)} (WebAssembly ${mb(b.wasm)}), gpu ${mb(b.gpu)}, utility ${mb(b.utility)}, browser ${mb(b.browser)}`;
}

// makeCutout over the library's photos, one photo at a time, colour key: the median ms per photo of each
// of `runs` passes.
async function keyPasses(page, runs) {
  return page.evaluate(async (runs) => {
    const s = { ...getSettings(), bgRemove: true, matteMode: 'classic', edgeAdjust: 0 };
    const per = [];
    for (let r = 0; r < runs; r++) {
      const times = [];
      for (const im of images) {
        const t0 = performance.now();
        const c = await makeCutout({ photo: im, turn: { rotate: Number(s.rotate) || 0, flip: !!s.flip }, s, edits: currentCutoutEdits(im) });
        times.push(performance.now() - t0);
        c.width = 0;
      }
      times.sort((a, b) => a - b);
      per.push(times[times.length >> 1]);
    }
    return per;
  }, runs);
}

// Photo i of the library cut out alone in an AI mode and staged as the batch stages it (800 x 800,
// white, under the batch's settings, which are still set): ms for the whole cut-out, and the
// network's own ms in the first runtime (which takes every single photo), or null when the photo
// came from that runtime's kept maps.
function aiCutoutOf(page, mode, i) {
  return page.evaluate(
    async ({ mode, i }) => {
      const s = { ...getSettings(), bgRemove: true, matteMode: mode, edgeAdjust: 0 };
      const im = images[i];
      const before = (await aiRuntimeInfo()).runs;
      const t0 = performance.now();
      const stage = { target: { w: 800, h: 800 }, kind: 'white' };
      const { pic } = await makeCutout({ photo: im, turn: { rotate: Number(s.rotate) || 0, flip: !!s.flip }, s, edits: currentCutoutEdits(im), stage });
      const ms = performance.now() - t0;
      if (pic.close) pic.close();
      else pic.width = 0;
      const info = await aiRuntimeInfo();
      return { ms, network: info.runs > before ? info.times[info.times.length - 1] : null, threads: info.threads, failed: aiFailed };
    },
    { mode, i },
  );
}

// The mode's model loaded in every runtime, from two pictures that are not among the photos.
function warmUp(page, mode) {
  return page.evaluate(async (mode) => {
    const s = { ...getSettings(), bgRemove: true, matteMode: mode };
    const drawn = (k) => {
      const c = document.createElement('canvas');
      c.width = 400;
      c.height = 300;
      const g = c.getContext('2d');
      g.fillStyle = '#f4f4f2';
      g.fillRect(0, 0, 400, 300);
      g.fillStyle = k ? '#1d5fa0' : '#a01d3f';
      g.fillRect(120 + 20 * k, 60, 140, 180);
      return c;
    };
    await Promise.all([makeCutout({ picture: drawn(0), s }), makeCutout({ picture: drawn(1), s })]);
    if (aiFailed) throw new Error('the network did not load');
  }, mode);
}

// The main job over the whole library with the cutout on, from the click to "Done", with the
// memory of every browser process sampled meanwhile.
async function cutoutBatch(page, browser, mode) {
  await setControls(page, { bgRemove: true, matteMode: mode, matteType: 'white', preset: 'taobao', fit: 'contain', format: 'jpg', quality: '88', targetKB: '0', bgBlur: false, frameProduct: true, fxShadow: false, fxReflect: false, fxOutline: 0 });
  await settle(page, 1500);
  // The long animation frames meanwhile tell what the page ran in its longest task.
  await page.evaluate(() => {
    window.benchLongTasks.length = 0;
    window.benchFrames = [];
    try {
      window.benchFrameObserver = new PerformanceObserver((list) => window.benchFrames.push(...list.getEntries()));
      window.benchFrameObserver.observe({ type: 'long-animation-frame' });
    } catch {
      /* no long-animation-frame timing in this browser */
    }
  });
  const loadBefore = os.loadavg()[0];
  const before = pssByKind(browser);
  const { value, peak, atPeak, highs } = await withPeakBreakdown(browser, () => clickToDone(page, 'processBtn'));
  const loadAfter = os.loadavg()[0];
  if (value.count !== (await page.evaluate(() => images.length))) throw new Error(`cut-out batch: ${value.text}`);
  const longestFrame = await page.evaluate(() => {
    if (window.benchFrameObserver) window.benchFrameObserver.disconnect();
    const f = window.benchFrames.reduce((m, e) => (!m || e.blockingDuration > m.blockingDuration ? e : m), null);
    if (!f) return '';
    const scripts = [...f.scripts].sort((a, b) => b.duration - a.duration).slice(0, 2);
    const where = scripts.map((x) => `${x.invoker || x.invokerType} ${x.sourceFunctionName || ''}@${(x.sourceURL || '').split('/').pop()}:${x.sourceCharPosition} ${x.duration.toFixed(0)} ms`);
    return `longest frame ${f.duration.toFixed(0)} ms (scripts ${where.join(', ') || 'none'}; style and layout ${(f.styleAndLayoutStart ? f.startTime + f.duration - f.styleAndLayoutStart : 0).toFixed(0)} ms)`;
  });
  return { ...value, peak, atPeak, highs, before, after: pssByKind(browser), longestFrame, load: `load average ${loadBefore.toFixed(1)} before, ${loadAfter.toFixed(1)} after` };
}

// The network under native ONNX Runtime: the model file the build embeds, `threads` threads; run(file)
// squashes the photo to S × S with ImageMagick (as the page's canvas does), makes the page's own
// input values and gives the ms of the session's run alone.
async function nativeNetwork(mode, threads) {
  const S = aiSide(mode);
  const session = await ort.InferenceSession.create(fs.readFileSync(path.join(ROOT, 'web/assets', AI_MODEL_FILES[mode])), { intraOpNumThreads: threads, interOpNumThreads: 1 });
  return async (file) => {
    const rgba = new Uint8ClampedArray(run(CONVERT, [file, '-resize', `${S}x${S}!`, '-alpha', 'set', '-depth', '8', 'rgba:-']));
    const input = { [session.inputNames[0]]: new ort.Tensor('float32', aiInputValues(rgba, S, mode), [1, 3, S, S]) };
    const t0 = performance.now();
    await session.run(input);
    return performance.now() - t0;
  };
}

function imageMagickCutout(photos, runs) {
  const per = [];
  for (let r = 0; r < Math.min(runs, 2); r++) {
    const times = photos.map((f) => timeCommand(CONVERT, [f, '-resize', '4096x4096>', '-alpha', 'set', '-fuzz', '9%', '-fill', 'none', '-draw', 'color 0,0 floodfill', 'rgba:/dev/null']));
    per.push(median(times));
  }
  return median(per);
}

// A page of its own with the twenty photos in its library.
async function photoPage(browser, photos) {
  const { context, page } = await openBenchPage(browser);
  await importAndWait(page, photos);
  await settle(page, 1500);
  return { context, page };
}

// BENCH_CUTOUT (default all: "classic,ai,aihq,switch") runs only some of the parts; with
// "batch-only" among them, the AI modes' batches without the single photos.
const PARTS = (process.env.BENCH_CUTOUT || 'classic,ai,aihq,switch').split(',').filter(Boolean);
// The seller who switches: "AI", then "AI HQ", then back to "AI", each a batch in the same page.
const SWITCH_ORDER = ['ai', 'aihq', 'ai'];

export async function benchCutouts(browser, photos, { runs }) {
  const rows = [];
  if (PARTS.includes('classic')) {
    const im = imageMagickCutout(photos, runs);
    const { context, page } = await photoPage(browser, photos);
    const key = median(await keyPasses(page, runs));
    const keyBatch = await cutoutBatch(page, browser, 'classic');
    await context.close();
    rows.push(
      { name: 'Colour-key cut-out, one photo at a time (20 photos 9-16 MP, decode included)', value: key, unit: 'ms/photo', peers: [['ImageMagick decode + resize + flood fill, one at a time', im]], note: 'in a cut-out worker' },
      { name: 'Colour-key cut-out batch, 20 photos to 800x800 JPEG (click to Done)', value: keyBatch.ms / photos.length, unit: 'ms/photo', peers: [['ImageMagick decode + resize + flood fill, one at a time', im]], note: `longest page task ${keyBatch.longest.toFixed(0)} ms; peak ${(keyBatch.peak / MB).toFixed(0)} MB for all browser processes; ${keyBatch.longestFrame}` },
    );
  }

  for (const mode of ['ai', 'aihq'].filter((m) => PARTS.includes(m))) {
    const label = mode === 'ai' ? '"AI"' : '"AI HQ"';
    const { context, page } = await photoPage(browser, photos);
    const cores = await page.evaluate(() => navigator.hardwareConcurrency);
    await warmUp(page, mode);
    const batch = await cutoutBatch(page, browser, mode);
    // The batch's photos are in the first runtime's kept maps no more than its last few: the
    // single photos go in the batch's order from the first, whose maps are long gone.
    const threads = aiThreadCount(true, cores, mode);
    const native = await nativeNetwork(mode, threads);
    await native(photos[0]);
    const pageNet = [];
    const nativeNet = [];
    const whole = [];
    let pageThreads = 0;
    for (let i = 0; i < (PARTS.includes('batch-only') ? 0 : photos.length); i++) {
      const one = await aiCutoutOf(page, mode, i);
      if (one.failed) throw new Error(`the ${mode} cut-out fell back to the colour key`);
      pageThreads = one.threads;
      if (one.network === null) continue;
      pageNet.push(one.network);
      whole.push(one.ms);
      nativeNet.push(await native(photos[i]));
    }
    await context.close();
    const p = median(pageNet);
    const refine = whole.map((ms, k) => ms - pageNet[k]);
    rows.push(
      { name: `${label} network per photo in the page (${pageThreads} threads, one photo at a time)`, value: p, unit: 'ms/photo', peers: [[`native ONNX Runtime, same file and photos, ${threads} threads, turn about`, median(nativeNet)]], note: `goal ratio <= 1.5; ${pageNet.length} photos; ${load()}` },
      { name: `${label} cut-out, one photo at a time (decode, network, refinement, staged at 800x800)`, value: median(whole), unit: 'ms/photo', peers: [['network alone (same run)', p]], note: `the rest (decode, refinement, staging): ${median(refine).toFixed(0)} ms/photo; ${load()}` },
      {
        name: `${label} cut-out batch, 20 photos to 800x800 JPEG (click to Done, model loaded)`,
        value: batch.ms / photos.length,
        unit: 'ms/photo',
        peers: [['goal', BATCH_GOAL_MS[mode]]],
        note: `${batch.load}; ${batch.longestFrame}`,
      },
      { name: `${label} batch, peak of all browser processes`, value: batch.peak / MB, unit: 'MB', peers: [['limit', PEAK_LIMIT_MB]], note: `at the peak: ${breakdownText(batch.atPeak)}; before the click ${(batch.before.total / MB).toFixed(0)} MB (${breakdownText(batch.before)}); ${(batch.after.total / MB).toFixed(0)} MB after; highest WebAssembly ${(batch.highs.wasm / MB).toFixed(0)} MB` },
      { name: `${label} batch, longest page task`, value: batch.longest, unit: 'ms', peers: [['goal (below)', LONGEST_TASK_GOAL_MS]], note: '' },
    );
  }

  // The seller who tries one mode, then the other, in the same page: the former network is let
  // go, so the peak stays that of one.
  if (PARTS.includes('switch')) {
    const { context, page } = await photoPage(browser, photos);
    await warmUp(page, 'ai');
    const batches = [];
    for (const mode of SWITCH_ORDER) {
      const b = await cutoutBatch(page, browser, mode);
      batches.push({ mode, ...b, held: await page.evaluate(async () => (await aiRuntimeInfo()).sessions) });
    }
    await context.close();
    const label = (m) => (m === 'ai' ? '"AI"' : '"AI HQ"');
    rows.push({
      name: `Switching modes in one page: ${SWITCH_ORDER.map(label).join(' batch, then ')} batch, peak of all browser processes`,
      value: Math.max(...batches.map((b) => b.peak)) / MB,
      unit: 'MB',
      peers: [['limit', PEAK_LIMIT_MB]],
      note:
        batches
          .map((b, k) => `${label(b.mode)} ${(b.peak / MB).toFixed(0)} MB (at it: ${breakdownText(b.atPeak)}${k ? `; before its click ${breakdownText(b.before)}; its model loaded in the batch, ${(b.ms / photos.length).toFixed(0)} ms/photo` : ''}; sessions held after: ${b.held.join(', ')})`)
          .join(', then ') + `; longest page task ${Math.max(...batches.map((b) => b.longest)).toFixed(0)} ms`,
    });
  }
  return rows;
}
