// How far a cut-out can be trusted, from its own matte: cutoutMeasures reads a few numbers off the
// alpha map, cutoutDoubts turns them into the reasons a seller should look at the result before
// shipping it (an empty list: nothing to say). Pure: mattes are Float32Array alphas 0..1, row-major.
//
// What goes wrong on a busy photograph shows in the map itself:
// - a ghost: the network was unsure, so a wide band around the subject is half-transparent;
// - the wrong thing, or two things: several pieces of like size, where a product is one;
// - the backdrop taken along, or the product cut: the matte runs into the top or a side of the
//   frame (a product photographed whole stands clear of them);
// - nothing found: a tiny or an empty subject;
// - the refinement at the photo's size moved far from the network's own map (`coarse`), which
//   happens when the map's outline follows nothing in the photo or a large piece was dropped.

import { mattePieces, sampledMatte } from './matte.js';

// The measures are taken on every n-th pixel of each n-th row, n chosen so that about this many
// pixels lie along the longer side: the shares below are areas, and a 4096-pixel photo gives the
// same figures as its 256-pixel reduction, at a sixteenth of a millisecond per photo.
const DOUBT_GRID = 256;

// A pixel is sure when its alpha is this far from 0 or 1, uncertain between (and subject from one
// half, as everywhere else).
const SURE_MARGIN = 0.1;

// The thresholds, found on the bench's set of real objects with their true alpha on plain and busy
// photographs (bench/doubts.mjs prints what they flag), each kept on the safe side of what the set
// alone would allow: a product a little cut by the frame, or in two parts, is common enough in a
// seller's photos not to be flagged on a hair.
export const DOUBT_LIMITS = {
  empty: 0.002, // subject share of the frame below this: nothing was found
  tiny: 0.01, // below this: a speck, most often a stray bit of the backdrop
  band: 4.5, // uncertain pixels per outline pixel above this: a ghost (a clean matte's is 1 to 4)
  piece: 0.15, // a second piece of at least this share of the main one makes "pieces"
  edge: 0.02, // the subject covers more than this share of the top or a side of the frame
  disagree: 0.9, // the refined matte's IoU with the network's own map below this
};

// Every reason a result can be marked for a check, in the order a row lists them. The first six
// come from the matte; aiFallback and incomplete are said by the cut-out and the import.
export const DOUBT_REASONS = ['empty', 'tiny', 'uncertain', 'pieces', 'edge', 'disagree', 'aiFallback', 'incomplete'];

// The sampled grid of a w × h matte: { a, gw, gh } with a[gy·gw + gx] the alpha at pixel
// (gx·n, gy·n).
function sampled(alpha, w, h) {
  const n = Math.max(1, Math.ceil(Math.max(w, h) / DOUBT_GRID));
  return { ...sampledMatte(alpha, w, h, n), n };
}

// The numbers the doubts are read from:
// - share: subject pixels (alpha ≥ 0.5) per frame pixel;
// - band: pixels neither sure subject nor sure background, per pixel of the subject's outline (the
//   soft band's width, so a thin syringe and a round fruit compare alike);
// - second: the second-largest piece's area over the largest's (0 with one piece);
// - edge: the largest share of the top or of a side of the frame that the subject touches;
// - agreement: IoU of the matte and `coarse` at one half (1 without `coarse`).
export function cutoutMeasures(alpha, w, h, coarse = null) {
  const { a, gw, gh, n } = sampled(alpha, w, h);
  let fg = 0;
  let unsure = 0; // neither sure subject nor sure background
  for (let i = 0; i < a.length; i++) {
    const v = a[i];
    if (v >= 0.5) fg++;
    if (v > SURE_MARGIN && v < 1 - SURE_MARGIN) unsure++;
  }
  // The outline: subject cells with a background cell beside them. A clean matte's soft band is
  // about one cell wide along it whatever the product's shape; a ghost's is many.
  let outline = 0;
  for (let gy = 0; gy < gh; gy++) {
    for (let gx = 0, i = gy * gw; gx < gw; gx++, i++) {
      if (a[i] < 0.5) continue;
      if ((gx > 0 && a[i - 1] < 0.5) || (gx < gw - 1 && a[i + 1] < 0.5) || (gy > 0 && a[i - gw] < 0.5) || (gy < gh - 1 && a[i + gw] < 0.5)) outline++;
    }
  }
  const { pieces } = mattePieces(a, gw, gh, 0.5);
  const areas = pieces.map((p) => p.area).sort((x, y) => y - x);
  const second = areas.length > 1 ? areas[1] / areas[0] : 0;
  const side = (count, len) => count / len;
  let top = 0;
  let left = 0;
  let right = 0;
  for (let gx = 0; gx < gw; gx++) if (a[gx] >= 0.5) top++;
  for (let gy = 0; gy < gh; gy++) {
    if (a[gy * gw] >= 0.5) left++;
    if (a[gy * gw + gw - 1] >= 0.5) right++;
  }
  // The bottom is left out: a bust, or a product shot from the table's edge, stands on it as it
  // should, while a matte that runs into the top or a side is cut or has taken the backdrop along.
  const edge = Math.max(side(top, gw), side(left, gh), side(right, gh));
  let agreement = 1;
  if (coarse && coarse.length === alpha.length) {
    const c = sampled(coarse, w, h).a;
    let both = 0;
    let either = 0;
    for (let i = 0; i < a.length; i++) {
      const p = a[i] >= 0.5;
      const q = c[i] >= 0.5;
      if (p && q) both++;
      if (p || q) either++;
    }
    agreement = either ? both / either : 1;
  }
  return { share: fg / a.length, band: unsure / Math.max(1, outline), second, edge, agreement, grid: n };
}

// The reasons to check the cut-out whose refined matte is `alpha` (w × h), made from the network's
// map `coarse` (null for the colour key, which has no second opinion). An empty list means the
// matte gives no cause for doubt.
export function cutoutDoubts(alpha, w, h, coarse = null, limits = DOUBT_LIMITS) {
  if (!alpha || !(w > 0 && h > 0) || alpha.length < w * h) return ['empty'];
  return doubtsOf(cutoutMeasures(alpha, w, h, coarse), limits);
}

// The reasons the measures give, in DOUBT_REASONS order; an empty subject says only that.
export function doubtsOf(m, limits = DOUBT_LIMITS) {
  if (m.share < limits.empty) return ['empty'];
  const out = [];
  if (m.share < limits.tiny) out.push('tiny');
  if (m.band > limits.band) out.push('uncertain');
  if (m.second >= limits.piece) out.push('pieces');
  if (m.edge > limits.edge) out.push('edge');
  if (m.agreement < limits.disagree) out.push('disagree');
  return out;
}

// One list of reasons for a result, in DOUBT_REASONS order, each once: what the cut-out said, and
// what the runner knows besides (a source cut short, the network that failed).
export function mergeDoubts(...lists) {
  const have = new Set();
  for (const list of lists) for (const r of list || []) have.add(r);
  return DOUBT_REASONS.filter((r) => have.has(r)).concat([...have].filter((r) => !DOUBT_REASONS.includes(r)));
}
