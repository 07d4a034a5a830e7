// Each worker's program is its entry module bundled with what it imports: it must start in a
// worker's scope, which has no document or window, and speak its protocol with the core's code.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { bundle } from '../../tools/assemble-page.mjs';
import { ROOT } from './harness.mjs';
import { lanczosBand, lanczosJob } from '../../web/js/core/resample.js';

// Each feature keeps its worker's program beside its other modules: web/js/<feature>/x.worker.js.
const WORKERS = fs
  .readdirSync(path.join(ROOT, 'web/js'), { recursive: true })
  .filter((f) => f.endsWith('.worker.js'))
  .map((f) => f.split(path.sep).join('/'));
const workerPath = (name) => WORKERS.find((f) => path.posix.basename(f) === name);

// A worker's global scope as far as these programs reach at start: its own self, postMessage and
// message handlers, and the language; no document, window, fetch or Worker.
async function startWorker(file) {
  const { text } = await bundle(path.join(ROOT, 'web/js', file));
  const posted = [];
  const scope = { console, postMessage: (m, transfer) => posted.push({ m, transfer }), onmessage: null, onmessageerror: null };
  scope.self = scope;
  vm.createContext(scope);
  vm.runInContext(text, scope, { filename: file });
  return { scope, posted };
}

test('every worker program starts without a document and sets its message handler', async () => {
  assert.deepEqual(WORKERS.map((f) => path.posix.basename(f)).sort(), ['ai.worker.js', 'cutout.worker.js', 'grid.worker.js', 'heic.worker.js', 'nine-grid.worker.js', 'palette.worker.js', 'photo.worker.js', 'resample.worker.js']);
  for (const file of WORKERS) {
    const { scope, posted } = await startWorker(file);
    assert.equal(typeof scope.onmessage, 'function', file);
    assert.deepEqual(posted, [], `${file} posts nothing before its first job`);
  }
});

test('the resampling worker answers a band job with the core kernel\'s bytes', async () => {
  const { scope, posted } = await startWorker(workerPath('resample.worker.js'));
  const sw = 23;
  const sh = 17;
  const src = new Uint8ClampedArray(sw * sh * 4).map((_, i) => (i * 37) % 256);
  const job = lanczosJob(src, sw, sh, 9, 7, 0, 0, 9, 7);
  const want = new Uint8ClampedArray(9 * 7 * 4);
  lanczosBand(src, sw, sh, job, 0, 7, want, null);
  const shared = new SharedArrayBuffer(src.length);
  new Uint8ClampedArray(shared).set(src);
  const out = new SharedArrayBuffer(want.length);
  scope.onmessage({ data: { id: 7, op: 'band', job: { src: shared, sw, sh, job, q0: 0, q1: 7, out } } });
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual(posted.map((p) => JSON.stringify(p.m)), ['{"id":7}']);
  assert.deepEqual(new Uint8ClampedArray(out), want);
});
