import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { lanczosBand, lanczosBandWasm, lanczosChunkRows, lanczosJob, lanczosLastRow, lanczosResample, lanczosWasmPlace, lanczosWasmRun } from '../../web/js/core/resample.js';
import { ROOT } from './harness.mjs';


// The kernel as the build makes it, built here by the same script into a folder of the test's own.
const outDir = fs.mkdtempSync(path.join(os.tmpdir(), 'lanczos-wasm-'));
execFileSync(path.join(ROOT, 'tools/build-wasm.sh'), [outDir], { stdio: 'inherit' });
const wasm = new WebAssembly.Module(fs.readFileSync(path.join(outDir, 'lanczos.wasm')));
fs.rmSync(outDir, { recursive: true, force: true });
const newKernel = () => new WebAssembly.Instance(wasm, {}).exports;

function picture(w, h, fn) {
  const d = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) d.set(fn(x, y), (y * w + x) * 4);
  return d;
}

// Detail at every scale: fine noise, hard edges and smooth ramps, so ringing and clamping show.
const texture = (x, y) => [
  (x * 37 + y * 11) % 256,
  (x >> 3) % 2 === (y >> 3) % 2 ? 250 : 6,
  Math.round(127.5 + 127.5 * Math.sin(x / 9 + y / 13)),
];
const opaque = (x, y) => [...texture(x, y), 255];
// Transparent round the edges and in a hole, soft in between: colour of invisible pixels (wild
// values here) must lend nothing to visible ones.
const cutout = (w, h) => (x, y) => {
  const d = Math.min(x, y, w - 1 - x, h - 1 - y);
  const hole = (x - w / 2) ** 2 + (y - h / 2) ** 2 < (w / 6) ** 2;
  const a = hole || d < 4 ? 0 : d < 12 ? (d - 4) * 31 : 255;
  return a === 0 ? [255, (x * 91) % 256, 0, 0] : [...texture(x, y), a];
};

function viaScript(src, sw, sh, job) {
  const out = new Uint8ClampedArray(job.ow * job.oh * 4);
  lanczosBand(src, sw, sh, job, 0, job.oh, out, null);
  return out;
}

// Off by one only where single and double precision round a sum differently: rare, never a bias.
function offByOne(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) n++;
  return n / a.length;
}

function maxDiff(a, b) {
  let m = 0;
  for (let i = 0; i < a.length; i++) m = Math.max(m, Math.abs(a[i] - b[i]));
  return m;
}

const CASES = [
  // name, source w x h, pixel function, target dw x dh, window ox oy ow oh
  ['opaque, mild reduction', 301, 217, opaque, 240, 173, [0, 0, 240, 173]],
  ['opaque, twice down', 400, 300, opaque, 200, 150, [0, 0, 200, 150]],
  ['opaque, strong reduction, odd sizes', 997, 13, opaque, 101, 3, [0, 0, 101, 3]],
  ['opaque, window of a cover crop', 640, 480, opaque, 360, 270, [37, 11, 200, 230]],
  ['opaque, one pixel wide', 9, 200, opaque, 1, 61, [0, 0, 1, 61]],
  ['opaque, enlarged', 57, 41, opaque, 150, 97, [0, 0, 150, 97]],
  ['transparent edges and hole', 300, 260, cutout(300, 260), 131, 113, [0, 0, 131, 113]],
  ['transparent, window, strong reduction', 811, 603, cutout(811, 603), 120, 90, [10, 20, 70, 50]],
  ['transparent, enlarged', 40, 33, cutout(40, 33), 95, 71, [3, 2, 80, 60]],
];

test('the WebAssembly kernel gives the script kernel output within one level', () => {
  const kernel = newKernel();
  for (const [name, sw, sh, fn, dw, dh, [ox, oy, ow, oh]] of CASES) {
    const src = picture(sw, sh, fn);
    const job = lanczosJob(src, sw, sh, dw, dh, ox, oy, ow, oh);
    const want = viaScript(src, sw, sh, job);
    const got = new Uint8ClampedArray(ow * oh * 4).fill(7);
    lanczosBandWasm(kernel, src, sw, sh, job, 0, oh, got);
    assert.ok(maxDiff(got, want) <= 1, `${name}: differs by ${maxDiff(got, want)}`);
    assert.ok(offByOne(got, want) < 0.002, `${name}: ${offByOne(got, want)} of the values differ`);
    // Not a copy of a constant picture: the output carries the texture (and, where asked, alpha).
    assert.ok(new Set(want).size > 20, `${name}: output has detail`);
    if (!job.opaque) {
      assert.ok(want.some((v, i) => i % 4 === 3 && v === 0) && want.some((v, i) => i % 4 === 3 && v === 255), `${name}: keeps alpha`);
      for (let i = 0; i < got.length; i += 4) if (want[i + 3] === 0) assert.equal(got[i + 3], 0, `${name}: transparent stays transparent`);
    }
  }
});

test('bands on the WebAssembly kernel join into its one-pass output, and its memory is reused', () => {
  const kernel = newKernel();
  const src = picture(500, 420, cutout(500, 420));
  const job = lanczosJob(src, 500, 420, 173, 151, 0, 0, 173, 151);
  const whole = new Uint8ClampedArray(173 * 151 * 4);
  lanczosBandWasm(kernel, src, 500, 420, job, 0, 151, whole);
  const banded = new Uint8ClampedArray(173 * 151 * 4);
  for (const [q0, q1] of [[0, 1], [1, 40], [40, 41], [41, 150], [150, 151]]) lanczosBandWasm(kernel, src, 500, 420, job, q0, q1, banded);
  assert.deepEqual(banded, whole);
  assert.ok(maxDiff(whole, viaScript(src, 500, 420, job)) <= 1);

  // A larger picture next grows the memory; a smaller one after it still reads only its own data.
  const big = picture(1500, 1100, opaque);
  const bigJob = lanczosJob(big, 1500, 1100, 700, 513, 0, 0, 700, 513);
  const bigOut = new Uint8ClampedArray(700 * 513 * 4);
  lanczosBandWasm(kernel, big, 1500, 1100, bigJob, 0, 513, bigOut);
  assert.ok(maxDiff(bigOut, viaScript(big, 1500, 1100, bigJob)) <= 1);
  const again = new Uint8ClampedArray(173 * 151 * 4);
  lanczosBandWasm(kernel, src, 500, 420, job, 0, 151, again);
  assert.deepEqual(again, whole);
});

test('lanczosResample runs on a given kernel, and on the script kernel when that one fails', () => {
  const src = picture(321, 240, cutout(321, 240));
  const job = lanczosJob(src, 321, 240, 150, 112, 0, 0, 150, 112);
  const onKernel = new Uint8ClampedArray(150 * 112 * 4);
  lanczosBandWasm(newKernel(), src, 321, 240, job, 0, 112, onKernel);
  assert.deepEqual(lanczosResample(src, 321, 240, 150, 112, 0, 0, 150, 112, newKernel()), onKernel);
  const full = newKernel();
  const broken = { ...full, lanczos_band: () => { throw new RangeError('out of memory'); } };
  assert.deepEqual(lanczosResample(src, 321, 240, 150, 112, 0, 0, 150, 112, broken), viaScript(src, 321, 240, job));
});

test('runs of output rows fed only the source rows not yet made give the one-pass output', () => {
  // As the photo workers feed the kernel from a decoded picture: each run gets just the rows after
  // those already made, the rest of the room filled with junk that must never be read.
  for (const [sw, sh, fn, dw, dh, [ox, oy, ow, oh], chunk] of [
    [640, 480, opaque, 171, 128, [0, 0, 171, 128], 7],
    [400, 903, cutout(400, 903), 150, 350, [20, 0, 100, 350], 32],
    [300, 200, opaque, 120, 80, [0, 5, 120, 70], 1],
  ]) {
    const src = picture(sw, sh, fn);
    const job = lanczosJob(src, sw, sh, dw, dh, ox, oy, ow, oh);
    const kernel = newKernel();
    const whole = new Uint8ClampedArray(ow * oh * 4);
    lanczosBandWasm(kernel, src, sw, sh, job, 0, oh, whole);
    const room = lanczosChunkRows(job.vy, sh, oh, chunk);
    const at = lanczosWasmPlace(kernel, sw, job, room, chunk);
    const runs = new Uint8ClampedArray(ow * oh * 4);
    let next = job.vy.start[0];
    for (let q = 0; q < oh; q += chunk) {
      const q1 = Math.min(oh, q + chunk);
      const rows = lanczosLastRow(job.vy, sh, q, q1) - next + 1;
      assert.ok(rows <= room, 'the room holds every run');
      const heap = new Uint8Array(kernel.memory.buffer, at.src, room * sw * 4);
      heap.fill(113);
      if (rows > 0) heap.set(src.subarray(next * sw * 4, (next + rows) * sw * 4));
      next = lanczosWasmRun(kernel, at, sw, sh, job, q, q1, runs, next);
    }
    assert.equal(next, lanczosLastRow(job.vy, sh, 0, oh) + 1, 'every source row read was made once');
    assert.deepEqual(runs, whole, `${sw}x${sh} in runs of ${chunk}`);
  }
});
