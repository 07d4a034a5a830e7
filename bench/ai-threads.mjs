// How the page's WebAssembly runtime (onnxruntime-web, the page's own engine files) spreads a
// network over the processors: one runtime with many threads against the page's former plan of
// two runtimes of four threads each taking pictures side by side. Runs in Node, each runtime in a
// process of its own (the thread count is fixed when the runtime's WebAssembly starts), on the
// build's model files (or a folder of candidates, MATTING_MODELS).
//
//   node bench/ai-threads.mjs
//
// Prints, per mode and plan, the time per picture (the whole batch's time over its pictures) and
// the ratio against two runtimes of four. Environment: AI_THREADS_MODES (default "ai,aihq"),
// AI_THREADS_PLANS (default "4,8,13,2x4": a number is one runtime of that many threads, "2x4" two
// runtimes of four), AI_THREADS_RUNS (pictures per runtime, default 6). The machine is shared:
// the load average is printed with each figure. Not a test: it never fails on a figure.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { aiSide } from '../web/js/core/ai-tensors.js';
import { MODEL_DIR, MODEL_FILES } from './lib/matting.mjs';

const SELF = fileURLToPath(import.meta.url);
const MODES = (process.env.AI_THREADS_MODES || 'ai,aihq').split(',').filter(Boolean);
const PLANS = (process.env.AI_THREADS_PLANS || '4,8,13,2x4').split(',').filter(Boolean);
const RUNS = Math.max(1, Number(process.env.AI_THREADS_RUNS) || 6);

// One runtime: a session of `threads` threads, one warm-up run, then `runs` runs back to back.
// Answers with its runs' times (ms) on stdout as JSON.
async function runtimeChild(mode, threads, runs) {
  const ort = await import('onnxruntime-web');
  ort.env.wasm.numThreads = threads;
  const file = path.join(MODEL_DIR, MODEL_FILES[mode]);
  const session = await ort.InferenceSession.create(fs.readFileSync(file), { executionProviders: ['wasm'] });
  const S = aiSide(mode);
  const values = new Float32Array(3 * S * S);
  for (let i = 0; i < values.length; i++) values[i] = Math.sin(i * 0.001) * 1.5;
  const feed = () => ({ [session.inputNames[0]]: new ort.Tensor('float32', values, [1, 3, S, S]) });
  await session.run(feed());
  // The start line lets the parent time the runs alone, without the session's making.
  process.stdout.write('ready\n');
  await new Promise((resolve) => process.stdin.once('data', resolve));
  const times = [];
  for (let k = 0; k < runs; k++) {
    const t0 = performance.now();
    await session.run(feed());
    times.push(performance.now() - t0);
  }
  process.stdout.write(JSON.stringify(times) + '\n');
  process.exit(0);
}

function startRuntime(mode, threads, runs) {
  const child = spawn(process.execPath, [SELF, 'child', mode, String(threads), String(runs)], { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  const lines = [];
  const waiters = [];
  child.stdout.on('data', (d) => {
    out += d;
    let k;
    while ((k = out.indexOf('\n')) >= 0) {
      lines.push(out.slice(0, k));
      out = out.slice(k + 1);
      while (waiters.length && lines.length) waiters.shift()(lines.shift());
    }
  });
  const next = () => new Promise((resolve, reject) => {
    if (lines.length) resolve(lines.shift());
    else waiters.push(resolve);
    child.once('exit', (code) => code && reject(new Error(`runtime exited with ${code}`)));
  });
  return { child, next };
}

// The plan's time per picture: every runtime made and warm first, then all started together;
// the batch's time is until the last one is done.
async function timePlan(mode, plan) {
  const [count, threads] = plan.includes('x') ? plan.split('x').map(Number) : [1, Number(plan)];
  const runtimes = Array.from({ length: count }, () => startRuntime(mode, threads, RUNS));
  for (const r of runtimes) if ((await r.next()) !== 'ready') throw new Error('runtime did not start');
  const load = os.loadavg()[0];
  const t0 = performance.now();
  for (const r of runtimes) r.child.stdin.write('go\n');
  const times = await Promise.all(runtimes.map(async (r) => JSON.parse(await r.next())));
  const ms = performance.now() - t0;
  const single = times.flat().sort((a, b) => a - b);
  return { plan, count, threads, perPicture: ms / (count * RUNS), median: single[single.length >> 1], load };
}

if (process.argv[2] === 'child') {
  await runtimeChild(process.argv[3], Number(process.argv[4]), Number(process.argv[5]));
} else {
  console.log(`WebAssembly runtime plans, ${os.availableParallelism()} cores, ${RUNS} pictures per runtime, models from ${MODEL_DIR}\n`);
  for (const mode of MODES) {
    const rows = [];
    for (const plan of PLANS) rows.push(await timePlan(mode, plan));
    const peer = rows.find((r) => r.plan === '2x4');
    console.log(`mode "${mode}" (${MODEL_FILES[mode]}, side ${aiSide(mode)})`);
    console.log('| plan | per picture | one run (median) | against 2 × 4 | load average |');
    console.log('| --- | ---: | ---: | ---: | ---: |');
    for (const r of rows) {
      const name = r.count > 1 ? `${r.count} runtimes × ${r.threads} threads` : `1 runtime × ${r.threads} threads`;
      console.log(`| ${name} | ${r.perPicture.toFixed(0)} ms | ${r.median.toFixed(0)} ms | ${peer ? (r.perPicture / peer.perPicture).toFixed(2) : '-'} | ${r.load.toFixed(1)} |`);
    }
    console.log('');
  }
}
