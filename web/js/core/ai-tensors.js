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

// How the runtime spreads over the processors: `workers` runtimes side by side (each a worker
// with its own sessions and threads), `threads` threads each. Several threads only under
// cross-origin isolation (shared memory) and when the browser tells how many processors there
// are. Measured on 15 cores, both networks: one runtime on 4 threads ran a picture as fast as on
// 8 or 14 (the threads wait on each other), while two runtimes on 4 threads each ran nearly twice
// the pictures (0.62 s a picture against 1.13 s for "AI", 3.4 s against 6.0 s for "AI HQ"), and
// three no more than one. A second runtime costs a second copy of each network, so only a machine
// with cores to spare for it gets one.
const AI_THREADS_MAX = 4;
const AI_SECOND_RUNTIME_CORES = 12;

export function aiRuntimePlan(isolated, cores) {
  const n = Number(cores);
  if (isolated !== true || !(n > 0)) return { workers: 1, threads: 1 };
  const workers = n >= AI_SECOND_RUNTIME_CORES ? 2 : 1;
  return { workers, threads: Math.max(1, Math.min(AI_THREADS_MAX, Math.floor(n / workers))) };
}

// Threads of one runtime (see aiRuntimePlan).
export function aiThreadCount(isolated, cores) {
  return aiRuntimePlan(isolated, cores).threads;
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
