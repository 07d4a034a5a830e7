// Edge colour error of cutouts before and after cleaning the edges, on product shots made here
// with a known foreground on a white (and a light grey) background, composited onto a dark
// backdrop. Runs the page's own core functions in node; no browser.
//
//   node bench/edges.mjs
//
// Mattes: the colour key at its defaults, an AI-like soft matte (the true coverage blurred a
// little, through the page's AI softness curve at its default feather), and the two models the
// build embeds (web/assets, after `make build`), run through ONNX Runtime at their own input size.
import fs from 'node:fs';
import path from 'node:path';
import * as ort from 'onnxruntime-web';
import { ROOT } from '../tests/unit/harness.mjs';
import { aiInputValues, aiOutputAlpha } from '../web/js/core/ai-tensors.js';
import { decontaminateEdges } from '../web/js/core/edges.js';
import { applyAiSoftness, removeBgData } from '../web/js/core/keying.js';
import { makeShot, edgeError } from '../tests/e2e/lib/shots.mjs';

ort.env.wasm.numThreads = 1;

// The shot must be the model's input size: the page's resampling to S × S is left out here.
async function modelMatte(shot, mode, file) {
  const S = shot.w;
  const session = await ort.InferenceSession.create(fs.readFileSync(path.join(ROOT, 'web/assets', file)), { executionProviders: ['wasm'] });
  const input = new ort.Tensor('float32', aiInputValues(shot.rgba, S, mode), [1, 3, S, S]);
  const out = await session.run({ [session.inputNames[0]]: input });
  const alpha = aiOutputAlpha(out[session.outputNames[0]].data, S, mode).map((v) => Math.round(v * 255) / 255);
  const d = new Uint8ClampedArray(shot.rgba);
  applyAiSoftness(d, alpha, 30);
  return d;
}

function keyed(shot) {
  const d = new Uint8ClampedArray(shot.rgba);
  removeBgData(d, shot.w, shot.h, 40, 30, null);
  return d;
}

// Coverage blurred by two 3 × 3 box passes: a matte as soft as a network's upscaled output.
function aiLike(shot) {
  const { w, h, cov } = shot;
  let a = Float32Array.from(cov);
  for (let pass = 0; pass < 2; pass++) {
    const b = new Float32Array(w * h);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        let s = 0;
        let n = 0;
        for (let dy = -1; dy <= 1; dy++) {
          for (let dx = -1; dx <= 1; dx++) {
            const xx = x + dx;
            const yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
            s += a[yy * w + xx];
            n++;
          }
        }
        b[y * w + x] = s / n;
      }
    }
    a = b;
  }
  const d = new Uint8ClampedArray(shot.rgba);
  applyAiSoftness(d, a, 30);
  return d;
}

const rows = [];
for (const [bgName, bg] of [['white', [250, 250, 250]], ['light grey', [226, 228, 232]]]) {
  const shot = makeShot(320, 320, bg);
  const shot512 = makeShot(512, 512, bg);
  const mattes = [
    ['colour key', () => keyed(shot), shot],
    ['AI-like', () => aiLike(shot), shot],
    ['model ai', () => modelMatte(shot, 'ai', 'u2netp.onnx'), shot],
    ['model aihq', () => modelMatte(shot512, 'aihq', 'birefnet-lite-512-fp16.onnx'), shot512],
  ];
  for (const [mode, matte, shot] of mattes) {
    const before = await matte();
    const after = new Uint8ClampedArray(before);
    decontaminateEdges(after, shot.w, shot.h, null);
    rows.push({ bgName, mode, eb: edgeError(before, shot), ea: edgeError(after, shot) });
  }
}

const f = (v) => v.toFixed(1).padStart(6);
console.log('background  matte        colour error before → after (ratio)   composite error before → after (ratio)');
for (const { bgName, mode, eb, ea } of rows) {
  console.log(
    `${bgName.padEnd(11)} ${mode.padEnd(11)} ${f(eb.colour)} → ${f(ea.colour)} (${(ea.colour / eb.colour).toFixed(2)})` +
      `              ${f(eb.composite)} → ${f(ea.composite)} (${(ea.composite / eb.composite).toFixed(2)})   band ${eb.pixels} px`,
  );
}
