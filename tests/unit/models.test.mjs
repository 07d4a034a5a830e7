// The stand-in segmentation models: generated fresh, checked against the layout the page relies
// on, and run through the pinned ONNX Runtime Web on a product photographed on white.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { tmpDir } from '../lib/tmp.mjs';
import * as ort from 'onnxruntime-web';
import { aiInputKey, aiInputValues, aiOutputAlpha, aiThreadCount } from '../../web/js/core/ai-tensors.js';
import { STAND_IN_KEY, isStandInModel, onnxHeadInfo } from '../../web/js/core/models.js';
import { ROOT } from './harness.mjs';

const GEN = path.join(ROOT, 'tools', 'gen-models.py');
const PY = '/usr/bin/python3'; // Debian's interpreter, the one with python3-onnx
const MEAN = [0.485, 0.456, 0.406];
const STD = [0.229, 0.224, 0.225];

ort.env.wasm.numThreads = 1;

function generate() {
  const dir = tmpDir('lorvanta-models-');
  execFileSync(PY, [GEN, dir]);
  return dir;
}

const dir = generate();
const file = (name) => path.join(dir, name);

// What the ONNX file itself declares, read with the onnx package rather than the runtime, which
// does not expose IR version, opsets or declared shapes.
function describe(p) {
  const script = `
import json, sys, onnx
m = onnx.load(sys.argv[1])
dims = lambda v: [d.dim_value for d in v.type.tensor_type.shape.dim]
print(json.dumps({
  "ir": m.ir_version,
  "opsets": {o.domain: o.version for o in m.opset_import},
  "inputs": [[v.name, v.type.tensor_type.elem_type, dims(v)] for v in m.graph.input],
  "outputs": [[v.name, v.type.tensor_type.elem_type, dims(v)] for v in m.graph.output],
  "producers": {o: [n.op_type for n in m.graph.node if o in n.output][0] for o in [v.name for v in m.graph.output]},
  "casts": [a.i for n in m.graph.node if n.op_type == "Cast" for a in n.attribute if a.name == "to"],
}))`;
  return JSON.parse(execFileSync(PY, ['-c', script, p], { encoding: 'utf8' }));
}

const FLOAT = 1;
const FLOAT16 = 10;

// A red bottle with a dark cap on a white sweep, with a little deterministic sensor noise,
// drawn as RGBA bytes of size n × n; `inside(x, y)` tells the product's pixels.
function productOnWhite(n) {
  const rgba = new Uint8ClampedArray(n * n * 4);
  let seed = 12345;
  const noise = () => {
    seed = (seed * 1103515245 + 12345) & 0x7fffffff;
    return (seed % 7) - 3;
  };
  const cx = n / 2;
  const cy = n * 0.55;
  const body = (x, y) => ((x - cx) / (n * 0.18)) ** 2 + ((y - cy) / (n * 0.3)) ** 2 <= 1;
  const cap = (x, y) => Math.abs(x - cx) <= n * 0.06 && y >= n * 0.15 && y < n * 0.27;
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      const o = (y * n + x) * 4;
      const rgb = cap(x, y) ? [40, 40, 45] : body(x, y) ? [200, 40, 30] : [250, 250, 250];
      for (let c = 0; c < 3; c++) rgba[o + c] = rgb[c] + noise();
      rgba[o + 3] = 255;
    }
  }
  return { rgba, inside: (x, y) => body(x, y) || cap(x, y) };
}

// The network input exactly as the page builds it: bytes over a divisor, ImageNet-normalised,
// planar red, green, blue.
function inputTensor(rgba, n, divisor) {
  const v = new Float32Array(3 * n * n);
  for (let i = 0; i < n * n; i++) {
    for (let c = 0; c < 3; c++) v[c * n * n + i] = (rgba[i * 4 + c] / divisor - MEAN[c]) / STD[c];
  }
  return new ort.Tensor('float32', v, [1, 3, n, n]);
}

// Subject pixels well inside the product, background pixels well away from it (the edges are
// smoothed by design and judged by neither).
function regions(n, inside) {
  const subject = [];
  const background = [];
  const m = Math.ceil(n * 0.04);
  const AROUND = [[0, 0], [m, 0], [-m, 0], [0, m], [0, -m], [m, m], [-m, m], [m, -m], [-m, -m]];
  for (let y = 0; y < n; y++) {
    for (let x = 0; x < n; x++) {
      let all = true;
      let none = true;
      for (const [dx, dy] of AROUND) {
        const v = inside(x + dx, y + dy);
        all &&= v;
        none &&= !v;
      }
      if (all) subject.push(y * n + x);
      else if (none) background.push(y * n + x);
    }
  }
  return { subject, background };
}

function assertSeparates(alpha, n, inside, label) {
  const { subject, background } = regions(n, inside);
  assert.ok(subject.length > n * n * 0.1 && background.length > n * n * 0.4, 'test picture regions');
  const minSubject = subject.reduce((m, i) => Math.min(m, alpha[i]), Infinity);
  const maxBackground = background.reduce((m, i) => Math.max(m, alpha[i]), -Infinity);
  assert.ok(minSubject > 0.9, `${label}: every subject pixel high (lowest ${minSubject})`);
  const worst = background.find((i) => alpha[i] === maxBackground);
  assert.ok(maxBackground < 0.1, `${label}: every background pixel low (highest ${maxBackground} at ${worst % n},${Math.floor(worst / n)})`);
  // Along the row through the middle of the bottle the matte turns subject where the bottle
  // begins, not a few pixels out (no halo) nor in.
  const row = Math.floor(n * 0.55);
  const edge = [...Array(n).keys()].find((x) => inside(x, row));
  const turns = [...Array(n).keys()].find((x) => alpha[row * n + x] >= 0.5);
  assert.ok(Math.abs(turns - edge) <= 1, `${label}: the matte turns at x = ${turns}, the bottle begins at ${edge}`);
  // The four corners, where a border-seeded method is surest.
  for (const i of [0, n - 1, n * (n - 1), n * n - 1]) assert.ok(alpha[i] < 0.05, `${label}: corner ${i} is ${alpha[i]}`);
}

test('the generator writes the same bytes on every run', () => {
  const again = generate();
  for (const f of ['u2netp.onnx', 'birefnet-lite-512-fp16.onnx']) {
    assert.ok(fs.readFileSync(file(f)).equals(fs.readFileSync(path.join(again, f))), f);
  }
});

test('u2netp stand-in declares the published layout', () => {
  const m = describe(file('u2netp.onnx'));
  assert.equal(m.ir, 6);
  assert.deepEqual(m.opsets, { '': 11 });
  assert.deepEqual(m.inputs, [['input.1', FLOAT, [1, 3, 320, 320]]]);
  const names = ['1959', '1960', '1961', '1962', '1963', '1964', '1965'];
  assert.deepEqual(m.outputs.map((o) => o[0]), names);
  assert.deepEqual(m.outputs[0], ['1959', FLOAT, [1, 1, 320, 320]]);
  for (const n of names) assert.equal(m.producers[n], 'Sigmoid', `${n} is a sigmoid`);
});

test('birefnet stand-in declares the published layout with the half-precision round trip', () => {
  const m = describe(file('birefnet-lite-512-fp16.onnx'));
  assert.equal(m.ir, 8);
  assert.deepEqual(m.opsets, { '': 17 });
  assert.deepEqual(m.inputs, [['input_image', FLOAT, [1, 3, 512, 512]]]);
  assert.deepEqual(m.outputs, [['output_image', FLOAT, [1, 1, 512, 512]]]);
  assert.equal(m.casts[0], FLOAT16, 'the input is cast to half precision first');
  assert.equal(m.producers.output_image, 'Cast', 'the logits are cast back to single precision');
  assert.ok(m.casts.includes(FLOAT16) && m.casts.at(-1) === FLOAT);
});

test('u2netp stand-in finds the product: seven sigmoid maps, the first stretched to a clean matte', async () => {
  const n = 320;
  const s = await ort.InferenceSession.create(fs.readFileSync(file('u2netp.onnx')), { executionProviders: ['wasm'] });
  assert.deepEqual(s.inputNames, ['input.1']);
  assert.deepEqual(s.outputNames, ['1959', '1960', '1961', '1962', '1963', '1964', '1965']);
  const { rgba, inside } = productOnWhite(n);
  let max = 0;
  for (let i = 0; i < rgba.length; i++) if (i % 4 !== 3) max = Math.max(max, rgba[i]);
  const out = await s.run({ [s.inputNames[0]]: inputTensor(rgba, n, max) });
  for (const name of s.outputNames) {
    const o = out[name];
    assert.equal(o.type, 'float32');
    assert.deepEqual(o.dims, [1, 1, n, n], name);
    for (const v of o.data) assert.ok(v >= 0 && v <= 1, `${name}: ${v} is a sigmoid value`);
  }
  const first = out[s.outputNames[0]].data;
  let lo = Infinity;
  let hi = -Infinity;
  for (const v of first) {
    lo = Math.min(lo, v);
    hi = Math.max(hi, v);
  }
  assert.ok(hi - lo > 0.5, `the map is not flat (${lo}..${hi})`);
  assertSeparates(first.map((v) => (v - lo) / (hi - lo)), n, inside, 'ai');
});

test('birefnet stand-in finds the product: raw logits, negative outside and positive inside', async () => {
  const n = 512;
  const s = await ort.InferenceSession.create(fs.readFileSync(file('birefnet-lite-512-fp16.onnx')), {
    executionProviders: ['wasm'],
  });
  assert.deepEqual(s.inputNames, ['input_image']);
  assert.deepEqual(s.outputNames, ['output_image']);
  const { rgba, inside } = productOnWhite(n);
  const out = (await s.run({ input_image: inputTensor(rgba, n, 255) })).output_image;
  assert.equal(out.type, 'float32');
  assert.deepEqual(out.dims, [1, 1, n, n]);
  const values = Array.from(out.data);
  assert.ok(values.some((v) => v < -1) && values.some((v) => v > 1), 'logits, not probabilities');
  assertSeparates(values.map((x) => 1 / (1 + Math.exp(-x))), n, inside, 'aihq');
});

test('a picture with nothing on it gives no subject anywhere', async () => {
  // Plain white with sensor noise: the border colour is the whole picture, so every logit stays
  // well below zero rather than the noise being taken for a subject.
  const n = 512;
  const s = await ort.InferenceSession.create(fs.readFileSync(file('birefnet-lite-512-fp16.onnx')), {
    executionProviders: ['wasm'],
  });
  const rgba = new Uint8ClampedArray(n * n * 4);
  for (let i = 0; i < rgba.length; i++) rgba[i] = i % 4 === 3 ? 255 : 248 + ((i * 7919) % 7);
  const out = (await s.run({ input_image: inputTensor(rgba, n, 255) })).output_image.data;
  const highest = out.reduce((m, v) => Math.max(m, v), -Infinity);
  assert.ok(highest < -2, `highest logit ${highest}`);
});

// The page's side of the contract: how a picture becomes the input tensor and the first output
// becomes alphas. These helpers touch no document, so they load here without one.

test('runtime threads: several only under isolation with a known processor count, cores left to the page and the mode\'s busy cut-out workers, sixteen at most', () => {
  // "aihq" keeps one cut-out worker busy beside the network, "ai" three.
  const cases = [
    [false, 16, 'aihq', 1], [true, 16, 'aihq', 14], [true, 15, 'aihq', 13], [true, 8, 'aihq', 6], [true, 7, 'aihq', 6], [true, 4, 'aihq', 3],
    [true, 2, 'aihq', 1], [true, 1, 'aihq', 1], [true, 64, 'aihq', 16], [true, 18, 'aihq', 16],
    [true, 16, 'ai', 12], [true, 15, 'ai', 11], [true, 8, 'ai', 4], [true, 7, 'ai', 6], [true, 4, 'ai', 3], [false, 15, 'ai', 1],
    [true, 0, 'ai', 1], [true, undefined, 'ai', 1], [undefined, 8, 'ai', 1], [true, 'many', 'ai', 1],
  ];
  for (const [isolated, cores, mode, threads] of cases) assert.equal(aiThreadCount(isolated, cores, mode), threads, `${isolated}, ${cores}, ${mode}`);
});

test('input values: planar, over the divisor, ImageNet-normalised', () => {
  // 2 × 2 picture; the brightest channel value is 128, so "ai" divides by 128 and "aihq" by 255.
  const rgba = Uint8ClampedArray.from([128, 0, 64, 255, 0, 128, 0, 9, 32, 32, 32, 0, 0, 0, 0, 255]);
  const norm = (byte, div, c) => Math.fround((byte / div - MEAN[c]) / STD[c]);
  for (const [mode, div] of [['ai', 128], ['aihq', 255]]) {
    const v = aiInputValues(rgba, 2, mode);
    assert.ok(v instanceof Float32Array && v.length === 12);
    const want = [];
    for (let c = 0; c < 3; c++) for (let i = 0; i < 4; i++) want.push(norm(rgba[i * 4 + c], div, c));
    assert.deepEqual(Array.from(v), want, mode);
  }
  // An all-black picture in "ai": the divisor falls back to 255 instead of 0 / 0.
  const black = aiInputValues(new Uint8ClampedArray(16).fill(0), 2, 'ai');
  assert.deepEqual(Array.from(black), [0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2].map((c) => norm(0, 255, c)));
});

test('input key: the same picture and mode give the same key; any other byte, side or mode another', () => {
  const S = 8;
  const rgba = Uint8ClampedArray.from({ length: S * S * 4 }, (_, i) => (i * 37) % 256);
  const key = aiInputKey(rgba, S, 'ai');
  assert.equal(aiInputKey(Uint8ClampedArray.from(rgba), S, 'ai'), key);
  // Alpha plays no part in what the network sees.
  const alpha = Uint8ClampedArray.from(rgba);
  alpha[3] ^= 1;
  assert.equal(aiInputKey(alpha, S, 'ai'), key);
  const seen = new Set([key, aiInputKey(rgba, S, 'aihq'), aiInputKey(rgba, S / 2, 'ai')]);
  for (const i of [0, 1, 2, 100, S * S * 4 - 2]) {
    const d = Uint8ClampedArray.from(rgba);
    d[i] ^= 1;
    seen.add(aiInputKey(d, S, 'ai'));
  }
  // Two bytes swapped: the same sum, another key.
  const swapped = Uint8ClampedArray.from(rgba);
  [swapped[0], swapped[4]] = [swapped[4], swapped[0]];
  seen.add(aiInputKey(swapped, S, 'ai'));
  assert.equal(seen.size, 9);
});

test('output to alpha: logistic for aihq, min-max stretch for ai', () => {
  const close = (got, want, label) => got.forEach((g, i) => assert.ok(Math.abs(g - want[i]) < 1e-6, `${label}[${i}]: ${g} vs ${want[i]}`));
  close(aiOutputAlpha(Float32Array.from([0, 2, -2, 40]), 2, 'aihq'), [0.5, 1 / (1 + Math.exp(-2)), 1 / (1 + Math.exp(2)), 1], 'aihq');
  close(aiOutputAlpha(Float32Array.from([0.2, 0.4, 0.6, 1.0]), 2, 'ai'), [0, 0.25, 0.5, 1], 'ai');
  // A flat map in "ai": range 1, so every alpha is 0 (a wholly transparent matte).
  close(aiOutputAlpha(Float32Array.from([0.7, 0.7, 0.7, 0.7]), 2, 'ai'), [0, 0, 0, 0], 'flat');
  // Minimum and maximum are taken over the whole output even beyond the S × S values used.
  close(aiOutputAlpha(Float32Array.from([0.5, 0.5, 0.5, 0.5, 0, 1]), 2, 'ai'), [0.5, 0.5, 0.5, 0.5], 'whole output');
  // An output smaller than S × S is refused rather than turned into a matte with holes.
  assert.throws(() => aiOutputAlpha(new Float32Array(3), 2, 'ai'), /expected 4/);
});

test('asset preparation: supplied models are taken as they are, the stand-ins fill the gaps and come back', () => {
  const out = tmpDir('lorvanta-assets-');
  const supplied = tmpDir('lorvanta-supplied-');
  const published = Buffer.from('published u2netp bytes');
  fs.writeFileSync(path.join(supplied, 'u2netp.onnx'), published);
  // Without the networks' packages (a folder that holds neither), the stand-ins fill the gaps.
  const noPackage = path.join(supplied, 'no-package');
  const prepare = (env) =>
    execFileSync(path.join(ROOT, 'tools', 'prepare-assets.sh'), {
      env: { ...process.env, LORVANTA_ASSET_OUT: out, LORVANTA_MODEL_PACKAGE: noPackage, LORVANTA_U2NETP_PACKAGE: noPackage, ...env },
      stdio: 'pipe',
    });
  const bytes = (f) => fs.readFileSync(path.join(out, f));

  prepare({ LORVANTA_MODELS: supplied });
  assert.ok(bytes('u2netp.onnx').equals(published), 'the supplied model is embedded unchanged');
  assert.ok(bytes('birefnet-lite-512-fp16.onnx').equals(fs.readFileSync(file('birefnet-lite-512-fp16.onnx'))), 'the missing one is a stand-in');
  for (const f of ['ort.min.js', 'ort-wasm-simd-threaded.mjs', 'ort-wasm-simd-threaded.wasm']) {
    assert.ok(bytes(f).equals(fs.readFileSync(path.join(ROOT, 'node_modules/onnxruntime-web/dist', f))), f);
  }

  // The user takes the published file away again: the next build goes back to the stand-in, and
  // a build with nothing changed leaves the files untouched.
  prepare({ LORVANTA_MODELS: path.join(supplied, 'gone') });
  assert.ok(bytes('u2netp.onnx').equals(fs.readFileSync(file('u2netp.onnx'))));
  const old = new Date('2020-01-01T00:00:00Z');
  fs.utimesSync(path.join(out, 'u2netp.onnx'), old, old);
  prepare({ LORVANTA_MODELS: path.join(supplied, 'gone') });
  assert.equal(fs.statSync(path.join(out, 'u2netp.onnx')).mtimeMs, old.getTime(), 'unchanged bytes are not rewritten');
});

// The page tells the stand-ins from published networks by the mark at the head of the file.

test('the stand-ins are marked in their own metadata, readable from the first bytes', () => {
  for (const f of ['u2netp.onnx', 'birefnet-lite-512-fp16.onnx']) {
    const bytes = fs.readFileSync(file(f));
    const head = onnxHeadInfo(bytes.subarray(0, 64));
    assert.equal(head.metadata[STAND_IN_KEY], '1', f);
    assert.ok(isStandInModel(head), f);
    // The onnx package itself sees the same entry and the model stays valid.
    const props = JSON.parse(
      execFileSync(PY, ['-c', 'import json,sys,onnx; m=onnx.load(sys.argv[1]); onnx.checker.check_model(m); print(json.dumps({p.key: p.value for p in m.metadata_props}))', file(f)], { encoding: 'utf8' }),
    );
    assert.deepEqual(props, { [STAND_IN_KEY]: '1' }, f);
  }
});

test('a model without the mark is taken as published, however its head is cut', () => {
  // The same graph as an exporter writes it: fields in number order, metadata (here another
  // key) after the graph, producer "pytorch".
  const script = `
import sys, onnx
m = onnx.load(sys.argv[1])
del m.metadata_props[:]
m.producer_name = "pytorch"
onnx.helper.set_model_props(m, {"author": "someone"})
sys.stdout.buffer.write(m.SerializeToString())`;
  const published = execFileSync(PY, ['-c', script, file('u2netp.onnx')]);
  const whole = onnxHeadInfo(published);
  assert.equal(whole.producer, 'pytorch');
  assert.deepEqual(whole.metadata, { author: 'someone' }, 'entries after the graph are read from a whole file');
  for (const n of [0, 1, 5, 16, 64, 200, published.length]) assert.equal(isStandInModel(onnxHeadInfo(published.subarray(0, n))), false, `${n} bytes`);
  // A stand-in's head cut inside the mark is not mistaken either way: too short to tell is "no".
  const mark = fs.readFileSync(file('u2netp.onnx'));
  assert.equal(isStandInModel(onnxHeadInfo(mark.subarray(0, 10))), false);
  assert.equal(isStandInModel(onnxHeadInfo(mark.subarray(0, 24))), true);
  // Bytes that are not a model at all.
  for (const junk of [Buffer.from('<html>not found</html>'), Buffer.from([0xff, 0xff, 0xff]), Buffer.alloc(0)]) {
    assert.equal(isStandInModel(onnxHeadInfo(junk)), false);
  }
});
