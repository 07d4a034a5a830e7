// The build's real networks: ISNet joined from the pinned data package and wrapped to the page's
// model contract by tools/wrap-isnet.py, then run through the pinned ONNX Runtime Web with the
// page's own input and output arithmetic.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import * as ort from 'onnxruntime-web';
import { tmpDir } from '../lib/tmp.mjs';
import { aiInputValues, aiOutputAlpha } from '../../web/js/core/ai-tensors.js';
import { isStandInModel, onnxHeadInfo } from '../../web/js/core/models.js';
import { ROOT } from './harness.mjs';

const PY = '/usr/bin/python3';
const WRAP = path.join(ROOT, 'tools', 'wrap-isnet.py');
const PACKAGE = path.join(ROOT, 'node_modules', '@imgly', 'background-removal-data');
const FILES = ['u2netp.onnx', 'birefnet-lite-512-fp16.onnx'];
const FLOAT = 1;

ort.env.wasm.numThreads = 1;


// The whole asset step, into a folder of this test's own, with the user's models taken from
// `models` (empty unless the test puts files there).
function prepare(models) {
  const out = tmpDir('lorvanta-isnet-assets-');
  execFileSync(path.join(ROOT, 'tools', 'prepare-assets.sh'), {
    env: { ...process.env, LORVANTA_ASSET_OUT: out, LORVANTA_MODELS: models },
    stdio: 'pipe',
  });
  return out;
}

function describe(p) {
  const script = `
import json, sys, onnx
from collections import Counter
m = onnx.load(sys.argv[1])
dims = lambda v: [d.dim_value for d in v.type.tensor_type.shape.dim]
print(json.dumps({
  "producer": m.producer_name,
  "inputs": [[v.type.tensor_type.elem_type, dims(v)] for v in m.graph.input],
  "outputs": [[v.type.tensor_type.elem_type, dims(v)] for v in m.graph.output],
  "ops": Counter(n.op_type for n in m.graph.node),
  "weights": sorted({t.data_type for t in m.graph.initializer}),
}))`;
  return JSON.parse(execFileSync(PY, ['-c', script, p], { encoding: 'utf8', maxBuffer: 1 << 24 }));
}

const built = prepare(tmpDir('lorvanta-no-models-'));

test('the build embeds both ISNet networks wrapped to the page contract, not the stand-ins', () => {
  const cases = [
    // file, side, weights that mark the network (8-bit ConvInteger, or half precision)
    ['u2netp.onnx', 320, (m) => m.ops.ConvInteger > 100],
    ['birefnet-lite-512-fp16.onnx', 512, (m) => m.weights.includes(10) && m.ops.Conv > 100],
  ];
  for (const [f, side, network] of cases) {
    const bytes = fs.readFileSync(path.join(built, f));
    assert.equal(isStandInModel(onnxHeadInfo(bytes.subarray(0, 256))), false, `${f}: the page sees a full model`);
    const m = describe(path.join(built, f));
    assert.equal(m.producer, 'lorvanta-wrap-isnet', f);
    assert.deepEqual(m.inputs, [[FLOAT, [1, 3, side, side]]], f);
    assert.deepEqual(m.outputs, [[FLOAT, [1, 1, side, side]]], f);
    assert.ok(network(m), `${f}: ${JSON.stringify(m.ops)}`);
    // ISNet's 39 resizes less the five of the side outputs that are pruned, and the wrapper's own
    // one up to the internal side; one Sigmoid (the fused map's) in "ai", none in "aihq" (logits).
    assert.equal(m.ops.Resize, 39 - 5 + 1, f);
    assert.equal(m.ops.Sigmoid || 0, side === 320 ? 1 : 0, f);
  }
});

test("a user's own model still wins over the package, unchanged", () => {
  const models = tmpDir('lorvanta-own-models-');
  const own = Buffer.from('my own aihq network');
  fs.writeFileSync(path.join(models, 'birefnet-lite-512-fp16.onnx'), own);
  const out = prepare(models);
  assert.ok(fs.readFileSync(path.join(out, 'birefnet-lite-512-fp16.onnx')).equals(own));
  assert.ok(fs.readFileSync(path.join(out, 'u2netp.onnx')).equals(fs.readFileSync(path.join(built, 'u2netp.onnx'))));
});

// A product on a white sweep with a soft floor shadow, n × n RGBA, and which pixels are product.
function productOnWhite(n) {
  const rgba = new Uint8ClampedArray(n * n * 4);
  const cx = n / 2;
  const cy = n * 0.55;
  const body = (x, y) => ((x - cx) / (n * 0.18)) ** 2 + ((y - cy) / (n * 0.3)) ** 2 <= 1;
  const cap = (x, y) => Math.abs(x - cx) <= n * 0.06 && y >= n * 0.15 && y < n * 0.27;
  const inside = (x, y) => body(x, y) || cap(x, y);
  let seed = 99;
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      const o = (y * n + x) * 4;
      const shadow = Math.max(0, 1 - Math.hypot((x - cx) / (n * 0.25), (y - n * 0.86) / (n * 0.04)));
      const ground = 248 - 40 * shadow;
      const rgb = cap(x, y) ? [40, 40, 45] : body(x, y) ? [30, 90, 200] : [ground, ground, ground];
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      for (let c = 0; c < 3; c++) rgba[o + c] = rgb[c] + (seed % 5) - 2;
      rgba[o + 3] = 255;
    }
  }
  return { rgba, inside };
}

test('mode "ai": the wrapped small network cuts a product out of a white sweep, shadow left behind', async () => {
  const n = 320;
  const s = await ort.InferenceSession.create(fs.readFileSync(path.join(built, 'u2netp.onnx')), { executionProviders: ['wasm'] });
  const { rgba, inside } = productOnWhite(n);
  const out = await s.run({ [s.inputNames[0]]: new ort.Tensor('float32', aiInputValues(rgba, n, 'ai'), [1, 3, n, n]) });
  const alpha = aiOutputAlpha(out[s.outputNames[0]].data, n, 'ai');
  let both = 0;
  let either = 0;
  let shadow = 0;
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      const a = alpha[y * n + x] >= 0.5;
      const t = inside(x, y);
      if (a && t) both++;
      if (a || t) either++;
      if (a && !t && y > n * 0.84) shadow++;
    }
  }
  assert.ok(both / either > 0.95, `IoU ${both / either}`);
  assert.equal(shadow, 0, 'no shadow pixel taken for product');
});

// A copy of the package whose chunk files are links to the real ones, with `damage` applied to its
// list (resources.json) or to the bytes of one chunk of the small network.
function damagedPackage(damage) {
  const dir = tmpDir('lorvanta-damaged-');
  fs.mkdirSync(path.join(dir, 'dist'));
  fs.copyFileSync(path.join(PACKAGE, 'package.json'), path.join(dir, 'package.json'));
  const resources = JSON.parse(fs.readFileSync(path.join(PACKAGE, 'dist', 'resources.json'), 'utf8'));
  const small = resources['/models/small'];
  const chunk = small.chunks[1].hash;
  for (const e of Object.values(resources)) {
    for (const c of e.chunks) fs.symlinkSync(path.join(PACKAGE, 'dist', c.hash), path.join(dir, 'dist', c.hash));
  }
  const bytes = fs.readFileSync(path.join(PACKAGE, 'dist', chunk));
  const write = (b) => {
    fs.rmSync(path.join(dir, 'dist', chunk));
    fs.writeFileSync(path.join(dir, 'dist', chunk), b);
  };
  damage({ small, write, bytes });
  fs.writeFileSync(path.join(dir, 'dist', 'resources.json'), JSON.stringify(resources));
  return dir;
}

function wrap(pkg, cache = tmpDir('lorvanta-wrap-cache-'), script = WRAP) {
  const out = tmpDir('lorvanta-wrap-out-');
  const r = spawnSync(PY, [script, pkg, out, cache], { encoding: 'utf8' });
  return { ...r, out, cache };
}

test('a damaged package stops the build instead of embedding a broken network', () => {
  const cases = [
    ['one byte of a chunk changed', ({ write, bytes }) => write(Buffer.concat([bytes.subarray(0, 100), Buffer.from([bytes[100] ^ 1]), bytes.subarray(101)])), /does not match its hash/],
    ['a chunk cut short', ({ write, bytes }) => write(bytes.subarray(0, bytes.length - 1)), /does not match its hash/],
    ['a chunk missing from the list', ({ small }) => small.chunks.splice(2, 1), /starts at \d+, expected \d+/],
    ['the list in another order', ({ small }) => small.chunks.reverse(), null],
    ['a wrong whole size', ({ small }) => (small.size += 1), /joined \d+ bytes, expected \d+/],
  ];
  for (const [what, damage, error] of cases) {
    const r = wrap(damagedPackage(damage));
    if (error === null) {
      // Chunks are joined by their offsets, whatever order the list gives them in.
      assert.equal(r.status, 0, `${what}: ${r.stderr}`);
      assert.ok(fs.readFileSync(path.join(r.out, 'u2netp.onnx')).equals(fs.readFileSync(path.join(built, 'u2netp.onnx'))), what);
      continue;
    }
    assert.notEqual(r.status, 0, what);
    assert.match(r.stderr, error, what);
    assert.deepEqual(fs.readdirSync(r.out), [], `${what}: nothing written`);
  }
  // Through the whole asset step: the build fails rather than falling back in silence.
  const pkg = damagedPackage(({ write, bytes }) => write(Buffer.alloc(bytes.length)));
  const out = tmpDir('lorvanta-isnet-assets-');
  const r = spawnSync(path.join(ROOT, 'tools', 'prepare-assets.sh'), {
    env: { ...process.env, LORVANTA_ASSET_OUT: out, LORVANTA_MODEL_PACKAGE: pkg, LORVANTA_MODELS: tmpDir() },
    encoding: 'utf8',
  });
  assert.notEqual(r.status, 0);
  assert.ok(!fs.existsSync(path.join(out, 'u2netp.onnx')));
});

test('join and wrap are cached: redone only when the wrapper changes', () => {
  const first = wrap(PACKAGE);
  assert.equal(first.status, 0, first.stderr);
  assert.equal((first.stderr.match(/building/g) || []).length, 2);
  const again = wrap(PACKAGE, first.cache);
  assert.equal(again.status, 0, again.stderr);
  assert.equal(again.stderr, '', 'nothing rebuilt');
  for (const f of FILES) assert.ok(fs.readFileSync(path.join(again.out, f)).equals(fs.readFileSync(path.join(first.out, f))), f);
  // The same wrapper with one more comment line is another wrapper.
  const changed = path.join(tmpDir('lorvanta-wrapper-'), 'wrap-isnet.py');
  fs.writeFileSync(changed, fs.readFileSync(WRAP, 'utf8') + '\n# changed\n');
  const redone = wrap(PACKAGE, first.cache, changed);
  assert.equal(redone.status, 0, redone.stderr);
  assert.equal((redone.stderr.match(/building/g) || []).length, 2);
  for (const f of FILES) assert.ok(fs.readFileSync(path.join(redone.out, f)).equals(fs.readFileSync(path.join(first.out, f))), `${f}: deterministic`);
});
