// Helpers of the AI matting browser tests: a product photo on white drawn in the page, the matte
// judged against the shapes it was drawn from, request counting, and stand-in models made at test
// time for the edge cases of the output mapping.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { openApp, tmpDir, ROOT } from '../harness.mjs';
import { onnxHeadInfo, isStandInModel } from '../../../web/js/core/models.js';

// Runs in the page before its own script: window.aiTestProduct(w, h) draws a red bottle with a
// dark cap on an off-white sweep with a soft floor shadow and grain, and window.aiTestJudge
// scores a matte of that picture: the lowest alpha well inside the bottle, the highest well
// outside it, and the corners.
const PAGE_HELPERS = () => {
  const shape = (w, h) => {
    const cx = w / 2;
    const cy = h * 0.56;
    const rx = Math.min(w, h) * 0.16;
    const ry = h * 0.3;
    const body = (x, y) => ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1;
    const cap = (x, y) => Math.abs(x - cx) <= rx * 0.35 && y >= h * 0.14 && y <= h * 0.3;
    return { cx, cy, rx, ry, inside: (x, y) => body(x, y) || cap(x, y) };
  };
  window.aiTestProduct = (w, h) => {
    const c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    const g = c.getContext('2d');
    const { cx, cy, rx, ry } = shape(w, h);
    g.fillStyle = '#fafafa';
    g.fillRect(0, 0, w, h);
    g.fillStyle = '#c82820';
    g.beginPath();
    g.ellipse(cx, cy, rx, ry, 0, 0, Math.PI * 2);
    g.fill();
    g.fillStyle = '#28282d';
    g.fillRect(cx - rx * 0.35, h * 0.14, rx * 0.7, h * 0.16);
    g.fillStyle = '#f0e8d0';
    g.fillRect(cx - rx * 0.8, cy - ry * 0.15, rx * 1.6, ry * 0.3); // label
    const img = g.getImageData(0, 0, w, h);
    let seed = 7;
    for (let i = 0; i < img.data.length; i += 4) {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      const n = (seed % 7) - 3;
      for (let k = 0; k < 3; k++) img.data[i + k] += n;
    }
    g.putImageData(img, 0, 0);
    return c;
  };
  window.aiTestJudge = (alpha, w, h) => {
    const { inside } = shape(w, h);
    const m = Math.ceil(Math.min(w, h) * 0.05);
    const around = [[0, 0], [m, 0], [-m, 0], [0, m], [0, -m], [m, m], [-m, m], [m, -m], [-m, -m]];
    let subjectMin = 1;
    let backgroundMax = 0;
    let subjectCount = 0;
    let backgroundCount = 0;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const hits = around.filter(([dx, dy]) => inside(x + dx, y + dy)).length;
        const a = alpha[y * w + x];
        if (hits === around.length) {
          subjectMin = Math.min(subjectMin, a);
          subjectCount++;
        } else if (hits === 0) {
          backgroundMax = Math.max(backgroundMax, a);
          backgroundCount++;
        }
      }
    }
    const corners = [0, w - 1, (h - 1) * w, h * w - 1].map((i) => alpha[i]);
    return { length: alpha.length, subjectMin, backgroundMax, subjectCount, backgroundCount, corners };
  };
};

// A fresh page of the app with the helpers, recording every request's URL. `cores`: the processor
// count the page is told (navigator.hardwareConcurrency), which sets the runtime's threads.
export async function openAiPage(browser, { cores } = {}) {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  await page.addInitScript(PAGE_HELPERS);
  if (cores) await page.addInitScript((n) => Object.defineProperty(Navigator.prototype, 'hardwareConcurrency', { get: () => n, configurable: true }), cores);
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  const workers = [];
  page.on('worker', (wk) => workers.push(wk.url()));
  await page.reload();
  requests.length = 0;
  return { context, page, requests, workers };
}

// Requests for a file; the page's look at the head of each model at start-up ("?head") is none.
export const countOf = (requests, suffix) => requests.filter((u) => new URL(u).pathname === suffix && !new URL(u).search).length;

// The status line once a mode's model is ready: the embedded models are the build's stand-ins
// unless the published ones were supplied, and the page says which.
export function readyText(mode = 'ai') {
  const file = path.join(ROOT, 'web/assets', mode === 'aihq' ? 'birefnet-lite-512-fp16.onnx' : 'u2netp.onnx');
  const standIn = isStandInModel(onnxHeadInfo(fs.readFileSync(file).subarray(0, 256)));
  return standIn ? 'Basic AI model ready (plain backgrounds only)' : 'AI model ready (local inference, no upload)';
}

// The matte of the test product at w × h in the mode, judged in the page.
export function productMatte(page, mode, w, h) {
  return page.evaluate(
    async ({ mode, w, h }) => {
      const src = window.aiTestProduct(w, h);
      const before = src.getContext('2d').getImageData(0, 0, w, h).data.join();
      const alpha = await aiAlphaMask(src, mode);
      const unchanged = src.getContext('2d').getImageData(0, 0, w, h).data.join() === before;
      const steps = alpha.every((a) => a >= 0 && a <= 1 && Math.abs(a * 255 - Math.round(a * 255)) < 1e-3);
      return { ...window.aiTestJudge(alpha, w, h), unchanged, steps, float32: alpha instanceof Float32Array };
    },
    { mode, w, h },
  );
}

// A model with the layout of one mode whose first output is the same value everywhere, written
// with Debian's python3-onnx; the bytes, for page.route to serve in place of the shipped model.
export function constantModel(mode, value) {
  const dir = tmpDir('lorvanta-aimodel-');
  const file = path.join(dir, 'model.onnx');
  const script = `
import sys, numpy as np, onnx
from onnx import helper, numpy_helper, TensorProto as T
mode, value, out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
s, inp, outs, ir, opset = (512, "input_image", ["output_image"], 8, 17) if mode == "aihq" else (320, "input.1", ["1959", "1960"], 6, 11)
nodes = [helper.make_node("ReduceMean", [inp], ["m"], axes=[1], keepdims=1),
         helper.make_node("Mul", ["m", "zero"], ["z"])]
for o in outs:
    nodes.append(helper.make_node("Add", ["z", "v"], [o]))
g = helper.make_graph(nodes, "constant", [helper.make_tensor_value_info(inp, T.FLOAT, [1, 3, s, s])],
    [helper.make_tensor_value_info(o, T.FLOAT, [1, 1, s, s]) for o in outs],
    initializer=[numpy_helper.from_array(np.array(0, np.float32), "zero"), numpy_helper.from_array(np.array(value, np.float32), "v")])
m = helper.make_model(g, opset_imports=[helper.make_opsetid("", opset)])
m.ir_version = ir
onnx.checker.check_model(m)
open(out, "wb").write(m.SerializeToString())
`;
  execFileSync('/usr/bin/python3', ['-c', script, mode, String(value), file]);
  return fs.readFileSync(file);
}
