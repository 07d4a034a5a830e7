// What holds the page's thread during a 200-photo import and a 200-photo plain batch (800 x 800
// JPEG, no cut-out): the longest tasks the page's `longtask` observer sees, as the bench reports
// them, and for the worst tasks of a Chromium trace what ran inside them: the browser's own work
// (style, layout, paint, garbage collection, image decoding) and the page's functions, from the
// CPU profile the trace samples.
//
//   LORVANTA_BIN=<build>/lorvanta node bench/longtasks.mjs
//
// LONGTASK_RUNS (default 3) sets how many imports and batches are measured, the last of each
// traced; LONGTASK_TRACE=0 leaves the trace out (it slows the page a little), LONGTASK_TRACE=all
// traces every run; LONGTASK_ONLY=import measures only the imports.
// `node bench/longtasks.mjs TRACE.json` takes apart a trace kept before. Prints the figures; it
// never fails on them.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startLauncher, stopLauncher } from '../tests/e2e/harness.mjs';
import { CACHE, log, median, mkdirp } from './lib/common.mjs';
import { clearLib, clickToDone, handFiles, launchBenchBrowser, openBenchPage, setControls, settle } from './lib/app.mjs';
import { photoLibrary } from './lib/inputs.mjs';
import { timedImport } from './lib/library.mjs';

const RUNS = Math.max(1, Number(process.env.LONGTASK_RUNS) || 3);
const TRACE = process.env.LONGTASK_TRACE !== '0';
const SHOW = 4; // the worst tasks of each trace taken apart

const CATEGORIES = [
  'toplevel',
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'disabled-by-default-devtools.timeline.frame',
  'v8',
  'v8.execute',
  'blink.user_timing',
  'disabled-by-default-v8.cpu_profiler',
];

async function startTrace(cdp) {
  await cdp.send('Tracing.start', {
    transferMode: 'ReturnAsStream',
    traceConfig: { recordMode: 'recordAsMuchAsPossible', includedCategories: CATEGORIES, excludedCategories: ['*'] },
  });
}

async function endTrace(cdp, file) {
  const complete = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
  await cdp.send('Tracing.end');
  const { stream } = await complete;
  const fd = fs.openSync(file, 'w');
  for (;;) {
    const chunk = await cdp.send('IO.read', { handle: stream, size: 1 << 22 });
    fs.writeSync(fd, chunk.base64Encoded ? Buffer.from(chunk.data, 'base64') : chunk.data);
    if (chunk.eof) break;
  }
  fs.closeSync(fd);
  await cdp.send('IO.close', { handle: stream });
  const parsed = JSON.parse(fs.readFileSync(file, 'utf8'));
  return Array.isArray(parsed) ? parsed : parsed.traceEvents;
}

// The page's thread: the renderer main thread that ran the most.
function pageThread(events) {
  const mains = new Set();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name' && e.args.name === 'CrRendererMain') mains.add(`${e.pid}:${e.tid}`);
  const busy = new Map();
  for (const e of events) {
    const key = `${e.pid}:${e.tid}`;
    if (e.name === 'RunTask' && e.ph === 'X' && mains.has(key)) busy.set(key, (busy.get(key) || 0) + e.dur);
  }
  return [...busy.entries()].sort((a, b) => b[1] - a[1])[0]?.[0];
}

// Sample times and stacks of the CPU profile on that thread: [{ ts, stack: [frame names, leaf first] }].
function profileSamples(events, key) {
  const nodes = new Map();
  const samples = [];
  const starts = new Map();
  for (const e of events) if (e.name === 'Profile' && `${e.pid}:${e.tid}` === key) starts.set(e.id, e.args.data.startTime);
  const clock = new Map();
  for (const e of events) {
    // The chunks come from the profiler's own thread; the profile's id ties them to this one.
    if (e.name !== 'ProfileChunk' || !starts.has(e.id)) continue;
    const d = e.args.data;
    for (const n of d.cpuProfile?.nodes || []) {
      const f = n.callFrame;
      const where = f.url ? `${f.url.replace(/^.*\//, '') || 'page'}:${f.lineNumber + 1}` : '';
      nodes.set(`${e.id}:${n.id}`, { name: (f.functionName || '(anonymous)') + (where ? ` ${where}` : ''), parent: n.parent ? `${e.id}:${n.parent}` : null });
    }
    let t = clock.has(e.id) ? clock.get(e.id) : starts.get(e.id) || 0;
    (d.cpuProfile?.samples || []).forEach((id, k) => {
      t += d.timeDeltas[k];
      samples.push({ ts: t, node: `${e.id}:${id}` });
    });
    clock.set(e.id, t);
  }
  return samples.map(({ ts, node }) => {
    const stack = [];
    for (let n = nodes.get(node); n; n = nodes.get(n.parent)) stack.push(n.name);
    return { ts, stack };
  });
}

const top = (map, n) =>
  [...map.entries()]
    .sort((a, b) => b[1] - a[1])
    .slice(0, n)
    .map(([k, v]) => `${k} ${v.toFixed(1)}`);

// The worst tasks of a trace, each with the browser's events in it (total ms by name; a script
// call by its function) and the page's functions (ms of samples, inclusive and self).
function takeApart(events) {
  const key = pageThread(events);
  if (!key) return ['no page thread in the trace'];
  const own = events.filter((e) => `${e.pid}:${e.tid}` === key && e.ph === 'X');
  const tasks = own.filter((e) => e.name === 'RunTask').sort((a, b) => b.dur - a.dur).slice(0, SHOW);
  const samples = profileSamples(events, key);
  const lines = [];
  for (const task of tasks) {
    const end = task.ts + task.dur;
    const inside = own.filter((e) => e !== task && e.ts >= task.ts && e.ts + e.dur <= end);
    const byName = new Map();
    for (const e of inside) {
      const d = e.args?.data || {};
      const name = e.name === 'FunctionCall' || e.name === 'TimerFire' || e.name === 'EventDispatch' ? `${e.name}(${d.functionName || d.type || d.timerId || ''})` : e.name;
      byName.set(name, (byName.get(name) || 0) + e.dur / 1000);
    }
    const incl = new Map();
    const self = new Map();
    let count = 0;
    for (const s of samples) {
      if (s.ts < task.ts || s.ts > end) continue;
      count++;
      self.set(s.stack[0], (self.get(s.stack[0]) || 0) + 1);
      for (const f of new Set(s.stack)) incl.set(f, (incl.get(f) || 0) + 1);
    }
    const per = count ? task.dur / 1000 / count : 0;
    for (const m of [incl, self]) for (const [k, v] of m) m.set(k, v * per);
    lines.push(`  task of ${(task.dur / 1000).toFixed(1)} ms:`);
    lines.push(`    events: ${top(byName, 10).join('; ')}`);
    lines.push(`    functions (inclusive ms): ${top(incl, 14).join('; ')}`);
    lines.push(`    functions (self ms): ${top(self, 10).join('; ')}`);
  }
  return lines;
}

// `node bench/longtasks.mjs TRACE.json` takes apart a trace kept before, and nothing else.
if (process.argv[2]) {
  const parsed = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  console.log(takeApart(Array.isArray(parsed) ? parsed : parsed.traceEvents).join('\n'));
  process.exit(0);
}

const launcher = await startLauncher();
const browser = await launchBenchBrowser();
const traceDir = mkdirp(path.join(CACHE, 'work', 'traces'));
try {
  const files = photoLibrary(200);
  const { context, page } = await openBenchPage(browser);
  const cdp = await context.newCDPSession(page);
  await handFiles(page, files);
  const imports = [];
  const batches = [];
  let batchRuns = RUNS;
  for (let r = 0; r < RUNS; r++) {
    await clearLib(page);
    await settle(page, 1000);
    const traced = TRACE && (process.env.LONGTASK_TRACE === 'all' || r === RUNS - 1);
    if (traced) await startTrace(cdp);
    const res = await timedImport(page, files, true);
    imports.push(res);
    log(`import ${r + 1}: ${res.ms.toFixed(0)} ms, longest task ${res.longest.toFixed(0)} ms at +${res.longestAt.toFixed(0)} ms, ${res.over100} over 100 ms`);
    if (traced) {
      const file = path.join(traceDir, 'import.json');
      log(`import trace:\n${takeApart(await endTrace(cdp, file)).join('\n')}`);
    }
  }
  if (process.env.LONGTASK_ONLY === 'import') batchRuns = 0;
  await setControls(page, { preset: 'taobao', fit: 'cover', bg: 'white', format: 'jpg', quality: '88', targetKB: '0', bgRemove: false });
  await settle(page, 1500);
  for (let r = 0; r < batchRuns; r++) {
    const traced = TRACE && (process.env.LONGTASK_TRACE === 'all' || r === batchRuns - 1);
    if (traced) await startTrace(cdp);
    const res = await clickToDone(page, 'processBtn');
    if (res.count !== files.length) throw new Error(`batch made ${res.count} of ${files.length}: ${res.text}`);
    batches.push(res);
    log(`batch ${r + 1}: ${(res.ms / files.length).toFixed(1)} ms/photo, longest task ${res.longest.toFixed(0)} ms`);
    if (traced) {
      const file = path.join(traceDir, 'batch.json');
      log(`batch trace:\n${takeApart(await endTrace(cdp, file)).join('\n')}`);
    }
    await settle(page, 1500);
  }
  const load = os.loadavg().map((v) => v.toFixed(1)).join(' ');
  console.log(`load average ${load}; ${RUNS} runs${TRACE ? ', the last traced' : ''}`);
  console.log(`import of 200: ${median(imports.map((x) => x.ms)).toFixed(0)} ms; longest task per run: ${imports.map((x) => x.longest.toFixed(0)).join(', ')} ms`);
  if (batches.length) console.log(`200-photo batch: ${median(batches.map((x) => x.ms / files.length)).toFixed(1)} ms/photo; longest task per run: ${batches.map((x) => x.longest.toFixed(0)).join(', ')} ms`);
  await context.close();
} finally {
  await browser.close();
  await stopLauncher(launcher);
}
