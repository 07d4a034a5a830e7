// Helpers of the matting benchmark: the page's canvas steps around the network (the photo drawn at
// S × S, the S × S alphas drawn back over the photo), the colour key as the page runs it, IoU, and
// the network's S × S alphas, cached per model file so that trying refinements does not rerun it.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import ort from 'onnxruntime-node';
import { ROOT } from '../../tests/unit/harness.mjs';
import { aiSide, aiInputValues, aiOutputAlpha } from '../../web/js/core/ai-tensors.js';
import { removeBgData } from '../../web/js/core/keying.js';
import { CONVERT, mkdirp, run } from './common.mjs';
import { SET_DIR } from './matteset.mjs';

export { aiSide };
export const MODEL_FILES = { ai: 'u2netp.onnx', aihq: 'birefnet-lite-512-fp16.onnx' };
// Where the model files come from: the build's own (web/assets), or a folder of candidates named
// by MATTING_MODELS (the same two file names), to compare networks before one is built in.
export const MODEL_DIR = process.env.MATTING_MODELS ? path.resolve(process.env.MATTING_MODELS) : path.join(ROOT, 'web', 'assets');

// What the page's canvas does when it draws the photo at S × S: an area mean of the photo's
// pixels (the browser filters a large reduction), the aspect ratio given up.
export function shrinkRgba(rgba, w, h, S) {
  const out = new Uint8ClampedArray(S * S * 4);
  for (let y = 0; y < S; y++) {
    const y0 = Math.floor((y * h) / S);
    const y1 = Math.max(y0 + 1, Math.floor(((y + 1) * h) / S));
    for (let x = 0; x < S; x++) {
      const x0 = Math.floor((x * w) / S);
      const x1 = Math.max(x0 + 1, Math.floor(((x + 1) * w) / S));
      const sum = [0, 0, 0, 0];
      for (let yy = y0; yy < y1; yy++) {
        for (let xx = x0, i = (yy * w + x0) * 4; xx < x1; xx++, i += 4) {
          sum[0] += rgba[i];
          sum[1] += rgba[i + 1];
          sum[2] += rgba[i + 2];
          sum[3] += rgba[i + 3];
        }
      }
      const n = (y1 - y0) * (x1 - x0);
      for (let c = 0; c < 4; c++) out[(y * S + x) * 4 + c] = Math.round(sum[c] / n);
    }
  }
  return out;
}

// What the page does with the S × S alphas: bytes round(a·255) in a mask canvas, drawn smoothed
// (bilinear) over the photo's size, read back over 255.
export function growAlpha(alphaS, S, w, h) {
  const bytes = new Float32Array(S * S);
  for (let i = 0; i < S * S; i++) bytes[i] = Math.round(alphaS[i] * 255);
  const out = new Float32Array(w * h);
  for (let y = 0; y < h; y++) {
    const v = Math.min(S - 1, Math.max(0, ((y + 0.5) * S) / h - 0.5));
    const y0 = Math.min(S - 2, Math.floor(v));
    const fy = v - y0;
    for (let x = 0; x < w; x++) {
      const u = Math.min(S - 1, Math.max(0, ((x + 0.5) * S) / w - 0.5));
      const x0 = Math.min(S - 2, Math.floor(u));
      const fx = u - x0;
      const i = y0 * S + x0;
      const top = bytes[i] + (bytes[i + 1] - bytes[i]) * fx;
      const bot = bytes[i + S] + (bytes[i + S + 1] - bytes[i + S]) * fx;
      out[y * w + x] = Math.round(top + (bot - top) * fy) / 255;
    }
  }
  return out;
}

function mirror(values, S, planes) {
  const out = new Float32Array(values.length);
  for (let c = 0; c < planes; c++) {
    for (let y = 0; y < S; y++) {
      const row = c * S * S + y * S;
      for (let x = 0; x < S; x++) out[row + x] = values[row + S - 1 - x];
    }
  }
  return out;
}

export function iou(alpha, truth) {
  let both = 0;
  let either = 0;
  for (let i = 0; i < truth.length; i++) {
    const a = alpha[i] >= 0.5;
    const t = truth[i] >= 128;
    if (a && t) both++;
    if (a || t) either++;
  }
  return either ? both / either : 1;
}

// The colour key as the page runs it (default tolerance and feather, corner colour), as alphas.
export function keyAlpha(rgba, w, h) {
  const data = new Uint8ClampedArray(rgba);
  removeBgData(data, w, h, 40, 30, null);
  const out = new Float32Array(w * h);
  for (let i = 0; i < w * h; i++) out[i] = data[i * 4 + 3] / 255;
  return out;
}

export function savePng(file, alpha, w, h) {
  const buf = Buffer.alloc(w * h);
  for (let i = 0; i < w * h; i++) buf[i] = Math.round(Math.min(1, Math.max(0, alpha[i])) * 255);
  run(CONVERT, ['-size', `${w}x${h}`, '-depth', '8', 'gray:-', file], { input: buf, stdio: ['pipe', 'pipe', 'pipe'] });
}

export async function session(mode, threads) {
  const file = path.join(MODEL_DIR, MODEL_FILES[mode]);
  return ort.InferenceSession.create(fs.readFileSync(file), {
    executionProviders: ['cpu'],
    intraOpNumThreads: threads,
    interOpNumThreads: 1,
    graphOptimizationLevel: 'all',
  });
}

export async function networkAlpha(s, small, S, mode, flip) {
  const input = aiInputValues(small, S, mode);
  const run1 = async (values) => {
    const out = await s.run({ [s.inputNames[0]]: new ort.Tensor('float32', values, [1, 3, S, S]) });
    return aiOutputAlpha(out[s.outputNames[0]].data, S, mode);
  };
  const a = await run1(input);
  if (!flip) return a;
  const b = mirror(await run1(mirror(input, S, 3)), S, 1);
  const out = new Float32Array(a.length);
  for (let i = 0; i < a.length; i++) out[i] = (a[i] + b[i]) / 2;
  return out;
}


function modelKey(mode) {
  const bytes = fs.readFileSync(path.join(MODEL_DIR, MODEL_FILES[mode]));
  return crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 16);
}

// The network's S × S alphas of a picture (mirror-averaged when `flip`), from the cache when this
// model file has seen the picture before.
export async function cachedNetworkAlpha(s, mode, p, small, flip) {
  const dir = mkdirp(path.join(SET_DIR, 'net', `${mode}-${(cachedNetworkAlpha.keys ||= {})[mode] ||= modelKey(mode)}`));
  const file = path.join(dir, `${p.name}${flip ? '.flip' : ''}.f32`);
  if (fs.existsSync(file)) return new Float32Array(fs.readFileSync(file).buffer.slice(0));
  const a = await networkAlpha(s, small, aiSide(mode), mode, flip);
  fs.writeFileSync(file, Buffer.from(a.buffer));
  return a;
}

// The RGBA bytes of a crop { x, y, w, h } of a picture w pixels wide.
export function cropRgba(rgba, w, crop) {
  const out = new Uint8ClampedArray(crop.w * crop.h * 4);
  for (let y = 0; y < crop.h; y++) out.set(rgba.subarray(((crop.y + y) * w + crop.x) * 4, ((crop.y + y) * w + crop.x + crop.w) * 4), y * crop.w * 4);
  return out;
}

// The network's alphas of a crop of a picture, as the page's second pass asks for them (the crop
// drawn at S × S, the answer drawn back over the crop), cached like the whole picture's.
export async function cachedCropAlpha(s, mode, p, rgba, crop) {
  const S = aiSide(mode);
  const q = { ...p, name: `${p.name}.crop-${crop.x}-${crop.y}-${crop.w}-${crop.h}` };
  const small = shrinkRgba(cropRgba(rgba, p.w, crop), crop.w, crop.h, S);
  return growAlpha(await cachedNetworkAlpha(s, mode, q, small, false), S, crop.w, crop.h);
}
