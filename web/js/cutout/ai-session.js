// The segmentation network's session, wherever its runtime (ONNX Runtime Web, the global `ort`)
// lives: in the segmentation worker, or on a page that has no workers. The model file fetched with
// its progress, the session made from its bytes, and one S × S picture run through it.

import { aiInputValues, aiOutputAlpha } from '../core/ai-tensors.js';

// The head of a model file tells a stand-in from a published network (core/models.js).
export const MODEL_HEAD_BYTES = 256;
// Progress is reported at most once per this many bytes (and not for a file that came at once).
const PROGRESS_STEP = 1 << 20;

// The whole model file as bytes. onProgress(got, total) is called while it arrives, `total` from
// the response's length (0 when the server does not give one), never once it is all there.
export async function fetchModelBytes(url, onProgress) {
  const res = await fetch(url);
  if (!res.ok) throw new Error('model fetch ' + res.status);
  const total = Number(res.headers.get('content-length')) || 0;
  if (!res.body || !onProgress) return new Uint8Array(await res.arrayBuffer());
  const reader = res.body.getReader();
  // Read straight into one buffer of the announced size; a body longer than announced (or of no
  // announced size) is joined from its chunks instead.
  let buf = total > 0 ? new Uint8Array(total) : null;
  const chunks = [];
  let got = 0;
  let told = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    if (buf && got + value.length <= total) buf.set(value, got);
    else {
      if (buf) chunks.push(buf.subarray(0, got));
      buf = null;
      chunks.push(value);
    }
    got += value.length;
    if (got - told >= PROGRESS_STEP && (!total || got < total)) {
      told = got;
      onProgress(got, total);
    }
  }
  if (buf) return got === total ? buf : buf.subarray(0, got);
  const whole = new Uint8Array(got);
  let at = 0;
  for (const c of chunks) {
    whole.set(c, at);
    at += c.length;
  }
  return whole;
}

export function createAiSession(runtime, bytes) {
  return runtime.InferenceSession.create(bytes, { executionProviders: ['wasm'] });
}

// The network's S × S alphas (0..1) for an S × S picture's RGBA bytes: its first input fed, its
// first output read, by position (core/ai-tensors.js has the arithmetic).
export async function runAiSession(runtime, session, rgba, S, mode) {
  const input = new runtime.Tensor('float32', aiInputValues(rgba, S, mode), [1, 3, S, S]);
  const outputs = await session.run({ [session.inputNames[0]]: input });
  return aiOutputAlpha(outputs[session.outputNames[0]].data, S, mode);
}
