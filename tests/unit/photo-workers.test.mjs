// The photo workers run page functions turned into text: every name that text uses must be
// defined in it or be one of the worker's own globals, or the worker fails at its first job.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as espree from 'espree';
import * as eslintScope from 'eslint-scope';
import { CORE_FILES, loadScripts } from './harness.mjs';

const WORKER_GLOBALS = new Set([
  'postMessage', 'onmessage', 'onmessageerror', 'createImageBitmap', 'OffscreenCanvas', 'ImageData',
  'Math', 'Number', 'Object', 'Array', 'Error', 'Promise', 'JSON', 'Float32Array', 'Float64Array',
  'Int32Array', 'Uint8Array', 'Uint8ClampedArray', 'Infinity', 'NaN', 'undefined', 'String', 'Boolean', 'Map', 'Set',
  'WebAssembly', 'console', 'performance', 'VideoFrame',
]);

function undefinedNames(src) {
  const ast = espree.parse(src, { ecmaVersion: 2022, sourceType: 'script', range: true, loc: true });
  const scope = eslintScope.analyze(ast, { ecmaVersion: 2022, sourceType: 'script' }).globalScope;
  const defined = new Set(scope.variables.filter((v) => v.defs.length).map((v) => v.name));
  const missing = [...new Set(scope.through.map((r) => r.identifier.name))].filter((n) => !defined.has(n) && !WORKER_GLOBALS.has(n));
  return { defined, missing };
}

test('the photo worker source defines everything it uses', () => {
  const { photoWorkerSource } = loadScripts([...CORE_FILES, 'mainjob/encoder.js', 'mainjob/resample.js', 'workers/photo-jobs.js']);
  const { defined, missing } = undefinedNames(photoWorkerSource());
  assert.deepEqual(missing, []);
  assert.ok(defined.has('lanczosBand') && defined.has('lanczosBandWasm') && defined.has('encodeCanvas') && defined.has('photoWorkerMain'));
});

test('the resampling worker source defines everything it uses', () => {
  const { resampleWorkerSource } = loadScripts([...CORE_FILES, 'mainjob/resample.js', 'workers/resample-pool.js']);
  const { defined, missing } = undefinedNames(resampleWorkerSource());
  assert.deepEqual(missing, []);
  assert.ok(defined.has('lanczosBand') && defined.has('lanczosBandWasm'));
});
