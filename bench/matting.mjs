// How good the AI cut-out's matte is, and how fast the networks run natively: the build's own
// model files (web/assets) through onnxruntime-node, with the page's own arithmetic (the input
// tensor and output mapping of core/ai.js, the colour key of core/keying.js, the refinement of
// core/matte.js), on the evaluation set of bench/lib/matteset.mjs: real photographed objects with
// their true alpha, on plain studio sweeps and on busy photographs.
//
//   node bench/matting.mjs
//
// Prints, per mode, the mean IoU on plain and busy pictures after each refinement step (the share
// of the subject the matte gets right: |matte ∩ truth| / |matte ∪ truth|, both cut at one half),
// and the native ONNX Runtime time per photo at several thread counts. Environment:
// MATTING_MODES (default "ai,aihq"), MATTING_THREADS (default "1,2,4": the machine is shared),
// MATTING_TIMED (photos timed per thread count, default 6), MATTING_SHOW (write each picture's
// mattes as PNG into .cache/matteset/show), MATTING_LIMIT (first n pictures of each half, for a
// quick look), MATTING_EDGE (the busy half only, each object at the picture's left edge: whether
// the refinement merely leans on the set's objects being centred), MATTING_MODELS (a folder of
// candidate model files under the page's two names, instead of the build's web/assets),
// MATTING_SCORE_THREADS (threads of the scoring session, default 4), MATTING_SIDE_ROWS=0 (only
// the page's own steps: no mirror-averaged rows, which cost a second network run per picture),
// MATTING_CLICKS (the click columns only: "1"), MATTING_NO_CLICKS (skip them), MATTING_CUT (colour
// cut settings to try, JSON over core/clickcut.js's CLICK_CUT, as a click column of their own).
// The click columns (bench/lib/clicks.mjs): one click on the product, at the point deepest inside
// its true alpha, on the busy half and on the scenes of a product in front of a larger thing that
// touches it (bench/lib/matteset.mjs), for each means of keeping the thing under the click.
// Not a test: it never fails on a figure.
import os from 'node:os';
import path from 'node:path';
import { matteSet, readPicture, SET_DIR } from './lib/matteset.mjs';
import { median, mkdirp } from './lib/common.mjs';
import { aiSide, shrinkRgba, growAlpha, iou, keyAlpha, savePng, session, networkAlpha, cachedNetworkAlpha } from './lib/matting.mjs';
import { CLICK_STEPS, clickCase, PAGE_CLICK, scoreClicks } from './lib/clicks.mjs';
import { guidedMatte, guidedPlan, keyAgreement, keepSubject, refineMatte } from '../web/js/core/matte.js';

const MODES = (process.env.MATTING_MODES || 'ai,aihq').split(',').filter(Boolean);
const THREADS = (process.env.MATTING_THREADS || '1,2,4').split(',').map(Number).filter((n) => n > 0);
const TIMED = Math.max(1, Number(process.env.MATTING_TIMED) || 6);
const LIMIT = Number(process.env.MATTING_LIMIT) || Infinity;
const SHOW = process.env.MATTING_SHOW ? mkdirp(path.join(SET_DIR, 'show')) : null;

// The refinement steps, each on top of the one before ("subject" is core/matte.js's refineMatte);
// beside them, the second things judged by area alone (no centre prior), and what the colour key's
// agreement and mirror averaging would add.
const STEPS = ['raw', 'guided', 'subject'];
const SIDE = process.env.MATTING_SIDE_ROWS === '0' ? [] : ['subject-by-area', 'guided+key', 'raw+flip', 'subject+flip'];
const SCORE_THREADS = Math.max(1, Number(process.env.MATTING_SCORE_THREADS) || 4);

async function scoreMode(mode, set) {
  const S = aiSide(mode);
  const s = await session(mode, Math.min(SCORE_THREADS, os.availableParallelism())); // a shared machine
  const scores = { plain: {}, busy: {} };
  const add = (half, step, v) => (scores[half][step] ||= []).push(v);
  const times = { guided: [], subject: [], key: [] };
  for (const p of set) {
    const { rgba, alpha: truth } = readPicture(p);
    const { w, h } = p;
    const half = p.plain ? 'plain' : 'busy';
    const small = shrinkRgba(rgba, w, h, S);
    const mattes = {};
    mattes.raw = growAlpha(await cachedNetworkAlpha(s, mode, p, small, false), S, w, h);
    let t0 = performance.now();
    mattes.guided = guidedMatte(rgba, mattes.raw, w, h, guidedPlan(w, h));
    times.guided.push(performance.now() - t0);
    t0 = performance.now();
    mattes.subject = keepSubject(mattes.guided, w, h);
    times.subject.push(performance.now() - t0);
    if (SIDE.length) {
      mattes['subject-by-area'] = keepSubject(mattes.guided, w, h, { centre: Infinity });
      t0 = performance.now();
      mattes['guided+key'] = keyAgreement(mattes.guided, keyAlpha(rgba, w, h)).alpha;
      times.key.push(performance.now() - t0);
      mattes['raw+flip'] = growAlpha(await cachedNetworkAlpha(s, mode, p, small, true), S, w, h);
      mattes['subject+flip'] = refineMatte(rgba, mattes['raw+flip'], w, h);
    }
    for (const step of [...STEPS, ...SIDE]) add(half, step, iou(mattes[step], truth));
    if (SHOW) for (const step of STEPS) savePng(path.join(SHOW, `${p.name}.${mode}.${step}.png`), mattes[step], w, h);
    process.stderr.write('.');
  }
  process.stderr.write('\n');
  return { scores, times };
}

async function timeMode(mode, set) {
  const S = aiSide(mode);
  const inputs = set.filter((p, k) => k % Math.ceil(set.length / TIMED) === 0).slice(0, TIMED);
  const smalls = inputs.map((p) => shrinkRgba(readPicture(p).rgba, p.w, p.h, S));
  const rows = [];
  for (const threads of THREADS) {
    const s = await session(mode, threads);
    await networkAlpha(s, smalls[0], S, mode, false); // warm-up
    const t = [];
    for (const small of smalls) {
      const t0 = performance.now();
      await networkAlpha(s, small, S, mode, false);
      t.push(performance.now() - t0);
    }
    rows.push({ threads, ms: median(t), min: Math.min(...t), max: Math.max(...t) });
  }
  return rows;
}

const mean = (xs) => (xs && xs.length ? xs.reduce((a, b) => a + b, 0) / xs.length : NaN);
const fix4 = (v) => (Number.isNaN(v) ? '—' : v.toFixed(4));

// The click columns of a mode: mean IoU per means on the busy half and on the scenes with a larger
// thing behind, and the lowest pictures of the combination the page runs.
async function clickMode(mode, busy, behind) {
  const S = aiSide(mode);
  const s = await session(mode, Math.min(4, os.availableParallelism()));
  const scores = { busy: {}, behind: {} };
  const low = [];
  for (const [half, set] of [['busy', busy], ['behind', behind]]) {
    for (const p of set) {
      const { rgba, alpha: truth } = readPicture(p);
      const raw = growAlpha(await cachedNetworkAlpha(s, mode, p, shrinkRgba(rgba, p.w, p.h, S), false), S, p.w, p.h);
      const got = await scoreClicks(clickCase(p, rgba, truth, raw, s, mode), truth);
      for (const [k, v] of Object.entries(got)) (scores[half][k] ||= []).push(v);
      low.push({ name: p.name, v: got[PAGE_CLICK] });
      process.stderr.write('.');
    }
  }
  process.stderr.write('\n');
  console.log(`mode "${mode}", one click on the product: mean IoU`);
  console.log('| means | busy | product before a larger thing |');
  console.log('| --- | ---: | ---: |');
  for (const k of Object.keys(CLICK_STEPS).filter((k) => scores.busy[k])) console.log(`| ${k} | ${fix4(mean(scores.busy[k]))} | ${fix4(mean(scores.behind[k]))} |`);
  console.log('lowest with the click: ' + low.sort((a, b) => a.v - b.v).slice(0, 6).map((x) => `${x.name} ${x.v.toFixed(3)}`).join(', '));
  console.log('');
}

if (!process.env.MATTING_NO_CLICKS) {
  const busy = matteSet().filter((p) => !p.plain).slice(0, LIMIT);
  const behind = matteSet({ behind: true }).slice(0, LIMIT);
  console.log(`Clicks on ${busy.length} busy pictures and ${behind.length} of a product before a larger thing\n`);
  for (const mode of MODES) await clickMode(mode, busy, behind);
  if (process.env.MATTING_CLICKS) process.exit(0);
}

const all = matteSet({ edge: Boolean(process.env.MATTING_EDGE) });
const set = [...all.filter((p) => p.plain).slice(0, LIMIT), ...all.filter((p) => !p.plain).slice(0, LIMIT)];
console.log(`Matting on ${set.filter((p) => p.plain).length} plain and ${set.filter((p) => !p.plain).length} busy pictures; ${os.availableParallelism()} cores\n`);
for (const mode of MODES) {
  const { scores, times } = await scoreMode(mode, set);
  console.log(`mode "${mode}" (side ${aiSide(mode)})`);
  console.log('| step | plain IoU | busy IoU |');
  console.log('| --- | ---: | ---: |');
  for (const step of [...STEPS, ...SIDE]) console.log(`| ${step} | ${fix4(mean(scores.plain[step]))} | ${fix4(mean(scores.busy[step]))} |`);
  console.log(`refinement per photo in node (median ms): guided ${median(times.guided).toFixed(0)}, subject ${median(times.subject).toFixed(0)}, key (with the key itself) ${times.key.length ? median(times.key).toFixed(0) : '-'}`);
  const worst = set
    .map((p, k) => ({ name: p.name, v: (p.plain ? scores.plain : scores.busy).subject[p.plain ? k : k - set.filter((q) => q.plain).length] }))
    .sort((a, b) => a.v - b.v)
    .slice(0, 6);
  console.log('lowest after refinement: ' + worst.map((x) => `${x.name} ${x.v.toFixed(3)}`).join(', '));
  const rows = await timeMode(mode, set);
  console.log('| threads | native ORT per photo (median) | min–max |');
  console.log('| ---: | ---: | ---: |');
  for (const r of rows) console.log(`| ${r.threads} | ${(r.ms / 1000).toFixed(2)} s | ${(r.min / 1000).toFixed(2)}–${(r.max / 1000).toFixed(2)} s |`);
  console.log('');
}
