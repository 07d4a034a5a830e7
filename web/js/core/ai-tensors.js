// The segmentation models' arithmetic, without the page: the input tensor from a picture's bytes,
// the output map to alphas, the side and thread count of each mode.

import { AI_MODE_KEYS, aiModeKey, cutoutMode } from './cutout-modes.js';

const AI_MEAN = [0.485, 0.456, 0.406];
const AI_STD = [0.229, 0.224, 0.225];

export { aiModeKey };

// The model file of each network mode, in the launcher's asset folder.
export const AI_MODEL_FILES = Object.freeze(Object.fromEntries(AI_MODE_KEYS.map((k) => [k, cutoutMode(k).model])));

export function aiSide(mode) {
  return cutoutMode(aiModeKey(mode)).side;
}

// How the runtime spreads over the processors: one runtime (one worker, one copy of the network)
// with as many threads as the machine offers less a core or two for the photos' decoding and
// refinement and for the page. The WebAssembly engine's threads scale: on 15 cores, in a
// cross-origin isolated Chromium page, the "AI HQ" network at 1024 took 4157, 2359 and 1659 ms at
// 4, 8 and 14 threads, so one runtime of many threads takes a batch's pictures faster than two
// runtimes of 4 side by side (at best half of 4157 ms a picture), with one set of weights and
// activations instead of two (bench/RESULTS.md). Several threads only under cross-origin
// isolation (shared memory) and when the browser tells how many processors there are; at most 16
// (more were never measured).
const AI_THREADS_MAX = 16;
// Cores left to the rest: one on a small machine; from eight cores on, one for the page and one for
// each cut-out worker a batch of the mode keeps busy beside the network (cutout-modes.js), which
// decode and refine the photos the network does not wait for. "AI"'s small network gains little
// from its last threads and its batches are held by the photos' own work: on 15 cores a 20-photo
// batch took 369 ms a photo with 13 threads and 287 ms with 11 (bench/RESULTS.md).
function spareCores(cores, mode) {
  return cores >= 8 ? 1 + cutoutMode(aiModeKey(mode)).batchWorkers : 1;
}

// The thread count of the runtime that runs the mode's network.
export function aiThreadCount(isolated, cores, mode) {
  const n = Math.floor(Number(cores));
  if (isolated !== true || !(n > 0)) return 1;
  return Math.max(1, Math.min(AI_THREADS_MAX, n - spareCores(n, mode)));
}

// The network input from the S × S picture's RGBA bytes: planar red, green, blue, each byte over
// the divisor and normalised with the ImageNet mean and deviation. A mode of input "max" divides
// by the brightest channel value of the picture (255 when the picture is black), "unit" by 255.
export function aiInputValues(rgba, S, mode) {
  const n = S * S;
  let divisor = 255;
  if (cutoutMode(aiModeKey(mode)).input === 'max') {
    let max = 0;
    for (let i = 0; i < n * 4; i += 4) {
      if (rgba[i] > max) max = rgba[i];
      if (rgba[i + 1] > max) max = rgba[i + 1];
      if (rgba[i + 2] > max) max = rgba[i + 2];
    }
    divisor = max || 255;
  }
  const values = new Float32Array(3 * n);
  for (let c = 0; c < 3; c++) {
    const mean = AI_MEAN[c];
    const std = AI_STD[c];
    const base = c * n;
    for (let i = 0; i < n; i++) values[base + i] = (rgba[i * 4 + c] / divisor - mean) / std;
  }
  return values;
}

// The first output's values to S × S alphas in 0..1: output "logits" through the logistic
// function, "minmax" (a sigmoid map) stretched to its own minimum and maximum (a flat map gives 0
// everywhere).
export function aiOutputAlpha(out, S, mode) {
  const n = S * S;
  // A model with a smaller output than the contract would leave holes; no partial matte is used.
  if (!out || out.length < n) throw new Error('model output has ' + (out ? out.length : 0) + ' values, expected ' + n);
  const alpha = new Float32Array(n);
  if (cutoutMode(aiModeKey(mode)).output === 'logits') {
    for (let i = 0; i < n; i++) alpha[i] = 1 / (1 + Math.exp(-out[i]));
    return alpha;
  }
  let lo = Infinity;
  let hi = -Infinity;
  for (let i = 0; i < out.length; i++) {
    const v = out[i];
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  const range = hi - lo || 1;
  for (let i = 0; i < n; i++) alpha[i] = (out[i] - lo) / range;
  return alpha;
}

// A key for what the network sees: the mode and two independent 32-bit hashes (FNV-1a and a
// multiply-rotate mix) of the S × S picture's red, green and blue bytes. The same picture gives
// the same key, so its map can be reused; a different one gives another key but by a 1 in 2^64
// chance.
export function aiInputKey(rgba, S, mode) {
  let a = 0x811c9dc5;
  let b = 0x9e3779b9;
  for (let i = 0; i < S * S * 4; i++) {
    if ((i & 3) === 3) continue;
    const v = rgba[i];
    a = Math.imul(a ^ v, 0x01000193);
    b = Math.imul(b ^ (v + i), 0x85ebca6b);
    b = (b << 13) | (b >>> 19);
  }
  return aiModeKey(mode) + ':' + S + ':' + (a >>> 0).toString(16) + ':' + (b >>> 0).toString(16);
}
