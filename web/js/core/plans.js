// Plans of the batch tools: detail slices, nine-grid cells, the difference hash, its grouping and
// the copy each group keeps, and the SKU variant list and its pairing of photos with variants.
// All pure: the page draws and encodes what these describe.

import { clampNum, round } from './base.js';

// Slices of a long image: [{y, h}] covering rows 0..totalH-1. Only the last slice can be shorter,
// and it is kept however short.
export function slicePlan(totalH, sliceH) {
  const total = Math.max(1, round(totalH));
  if (!(sliceH > 0) || sliceH >= total) return [{ y: 0, h: total }];
  const plan = [];
  for (let y = 0; y < total; y += sliceH) plan.push({ y, h: Math.min(sliceH, total - y) });
  return plan;
}

// The square a 3 x 3 post is cut from: the largest square of whole tiles inside a w x h picture
// (side 3 * floor(min(w, h) / 3): 600 x 400 gives 399, tiles of 133), placed with the focal point
// (fractions of the picture; the centre when absent) at its middle as far as the edges allow.
// { x, y, side, cropped }: `cropped` when the square leaves part of the picture out.
export function nineGridSquare(w, h, fx = 0.5, fy = 0.5) {
  const W = Math.max(1, round(w));
  const H = Math.max(1, round(h));
  const side = 3 * Math.floor(Math.min(W, H) / 3);
  const at = (len, f) => Math.min(len - side, Math.max(0, round(len * clampNum(f, 0, 1, 0.5) - side / 2)));
  return { x: at(W, fx), y: at(H, fy), side, cropped: side !== W || side !== H };
}

// The nine tiles of that square, equal squares in row-major order (cells 1 to 3 the top row). A
// picture under 3 pixels on a side has empty tiles.
export function nineGridPlan(w, h, fx, fy) {
  const sq = nineGridSquare(w, h, fx, fy);
  const tile = sq.side / 3;
  const cells = [];
  for (let r = 0; r < 3; r++) {
    for (let c = 0; c < 3; c++) cells.push({ x: sq.x + c * tile, y: sq.y + r * tile, w: tile, h: tile });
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

// The copy of a duplicate group worth keeping: the most pixels, then the larger file, then the
// earlier import. `copies` are { w, h, size } in import order; returns the index of the kept one.
// Pixels before bytes: a full-size original beats a re-encode of it at high quality that happens
// to weigh more, and a half-size copy loses whatever it weighs.
export function keptCopy(copies) {
  let best = 0;
  const px = (c) => (Number(c.w) || 0) * (Number(c.h) || 0);
  for (let i = 1; i < copies.length; i++) {
    const a = copies[i];
    const b = copies[best];
    if (px(a) > px(b) || (px(a) === px(b) && (Number(a.size) || 0) > (Number(b.size) || 0))) best = i;
  }
  return best;
}

// The SKU variant list: one variant per line, trimmed, blank lines dropped; order and repeats kept.
export function parseSkuSpecs(text) {
  return String(text ?? '')
    .split(/\r\n|\r|\n/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
}

// Which photo goes with which variant: [[photo, variant]] index pairs in output order, photo by
// photo. "pair" (one photo per variant) matches photo k with variant k when the counts agree;
// "cross" makes every photo with every variant. Counts that do not agree cannot be paired: those
// are crossed too, and `crossed` says the seller asked for pairs and did not get them (one photo
// for several variants is not such a case: each variant simply shows it).
export function skuPairs(photos, variants, mode) {
  const pairs = [];
  if (mode !== 'cross' && photos === variants) {
    for (let k = 0; k < photos; k++) pairs.push([k, k]);
    return { pairs, crossed: false };
  }
  for (let p = 0; p < photos; p++) for (let v = 0; v < variants; v++) pairs.push([p, v]);
  return { pairs, crossed: mode !== 'cross' && photos > 1 };
}
