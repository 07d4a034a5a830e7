// Plans of the batch tools: detail slices, nine-grid cells, the difference hash and its grouping,
// and the SKU variant list. All pure: the page draws and encodes what these describe.

import { round } from './base.js';

// Slices of a long image: [{y, h}] covering rows 0..totalH-1. Only the last slice can be shorter,
// and it is kept however short.
export function slicePlan(totalH, sliceH) {
  const total = Math.max(1, round(totalH));
  if (!(sliceH > 0) || sliceH >= total) return [{ y: 0, h: total }];
  const plan = [];
  for (let y = 0; y < total; y += sliceH) plan.push({ y, h: Math.min(sliceH, total - y) });
  return plan;
}

// Nine cells of a 3 x 3 grid in row-major order. Edges at floor(n/3) and floor(2n/3), so the first
// row and column are never wider than the others (1000 gives 333, 333, 334).
export function nineGridPlan(w, h) {
  const W = Math.max(1, round(w));
  const H = Math.max(1, round(h));
  const xs = [0, Math.floor(W / 3), Math.floor((2 * W) / 3), W];
  const ys = [0, Math.floor(H / 3), Math.floor((2 * H) / 3), H];
  const cells = [];
  for (let r = 0; r < 3; r++) {
    for (let c = 0; c < 3; c++) {
      cells.push({ x: xs[c], y: ys[r], w: xs[c + 1] - xs[c], h: ys[r + 1] - ys[r] });
    }
  }
  return cells;
}

// 64-bit difference hash as "0"/"1" text from a 9 x 8 grid of grey values, row by row:
// "1" where a value is strictly brighter than its right-hand neighbour.
export function dHashFromGray(gray) {
  let bits = '';
  for (let y = 0; y < 8; y++) {
    for (let x = 0; x < 8; x++) bits += gray[y * 9 + x] > gray[y * 9 + x + 1] ? '1' : '0';
  }
  return bits;
}

// Differing positions up to the shorter length, plus the difference of the lengths.
export function hammingDistance(a, b) {
  const n = Math.min(a.length, b.length);
  let d = Math.abs(a.length - b.length);
  for (let i = 0; i < n; i++) if (a.charCodeAt(i) !== b.charCodeAt(i)) d++;
  return d;
}

// Single-linkage groups of hashes within `threshold`: union by placing i's root under j's root,
// groups of two or more, ordered by their root index, members ascending.
export function groupSimilar(hashes, threshold) {
  const n = hashes.length;
  const parent = Array.from({ length: n }, (_, i) => i);
  const root = (i) => {
    let r = i;
    while (parent[r] !== r) r = parent[r];
    while (parent[i] !== r) {
      const next = parent[i];
      parent[i] = r;
      i = next;
    }
    return r;
  };
  for (let i = 0; i < n; i++) {
    for (let j = i + 1; j < n; j++) {
      if (hammingDistance(hashes[i], hashes[j]) > threshold) continue;
      const ri = root(i);
      const rj = root(j);
      if (ri !== rj) parent[ri] = rj;
    }
  }
  const byRoot = new Map();
  for (let i = 0; i < n; i++) {
    const r = root(i);
    if (!byRoot.has(r)) byRoot.set(r, []);
    byRoot.get(r).push(i);
  }
  return [...byRoot.keys()]
    .sort((a, b) => a - b)
    .map((r) => byRoot.get(r))
    .filter((g) => g.length >= 2);
}

// The SKU variant list: one variant per line, trimmed, blank lines dropped; order and repeats kept.
export function parseSkuSpecs(text) {
  return String(text ?? '')
    .split(/\r\n|\r|\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
}
