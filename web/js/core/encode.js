// The size-ceiling quality search (fitQuality, with an injected encode step) and the format tables
// (mimeOfFormat, extOfBlob).

import { clampNum, round } from './base.js';
import { extFor } from './names.js';

const QUALITY_FLOOR = 0.05;
const QUALITY_STEPS = 7; // bisection steps after the start and floor encodes: nine encodes at most

// The highest quality whose file fits under targetBytes. encode(q) resolves to { size, blob };
// calls are awaited one by one, never overlapped, and no quality is encoded twice. The search
// relies on size growing with quality.
export async function fitQuality(encode, targetBytes, startQuality) {
  const start = clampNum(startQuality, QUALITY_FLOOR, 1, 0.88);
  const first = await encode(start);
  if (!(targetBytes > 0) || first.size <= targetBytes) {
    return { quality: start, size: first.size, blob: first.blob, over: false };
  }
  const floor = await encode(QUALITY_FLOOR);
  if (floor.size > targetBytes) return { quality: QUALITY_FLOOR, size: floor.size, blob: floor.blob, over: true };
  let best = { quality: QUALITY_FLOOR, size: floor.size, blob: floor.blob, over: false };
  let low = QUALITY_FLOOR;
  let high = start;
  for (let step = 0; step < QUALITY_STEPS; step++) {
    const mid = (low + high) / 2;
    const r = await encode(mid);
    if (r.size <= targetBytes) {
      best = { quality: mid, size: r.size, blob: r.blob, over: false };
      low = mid;
    } else {
      high = mid;
    }
    if (high - low < 0.01) break;
  }
  return best;
}

// What meeting a size ceiling cost a result, for its row: { q (percent), kb } when the search had
// to go below QUALITY_COST_BELOW, else null. Only a quality the search lowered counts (a seller's
// own low setting is no cost), and not a file still over the ceiling: its row says that already.
const QUALITY_COST_BELOW = 0.6;

export function qualityCost(quality, startQuality, over, targetKB) {
  if (over || !(Number(targetKB) > 0) || !(quality < QUALITY_COST_BELOW)) return null;
  if (!(quality < clampNum(startQuality, QUALITY_FLOOR, 1, 0.88))) return null;
  return { q: round(quality * 100), kb: Number(targetKB) };
}

// The encoder's type of each output format, and the extension of each type it can hand back.
const FORMAT_MIME = { jpg: 'image/jpeg', webp: 'image/webp', png: 'image/png' };
const MIME_EXT = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/webp': 'webp' };

// The type to encode an output format in; anything but jpg and webp is PNG.
export function mimeOfFormat(format) {
  return Object.prototype.hasOwnProperty.call(FORMAT_MIME, format) ? FORMAT_MIME[format] : 'image/png';
}

// The extension of what the browser really produced; an unknown or missing type follows the
// chosen format.
export function extOfBlob(blob, format) {
  const type = blob && blob.type;
  return Object.prototype.hasOwnProperty.call(MIME_EXT, type) ? MIME_EXT[type] : extFor(format);
}
