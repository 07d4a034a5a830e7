// The colour cut round a seller's click: separates the product from what the network joined to it
// (a truck behind a fruit, a wheel behind a trumpet) by the product's own colours.
//
// The network judges salience, so where a product stands before a bigger thing it often marks both
// as one piece. A click says which part is the product; its colours, and the photo's edges between
// it and the rest, say where it ends. This is GrabCut's scheme (Rother, Kolmogorov and Blake,
// 2004) seeded by the network and the click instead of a rectangle:
// - a colour model of the product and one of everything else, each a few Gaussians, learnt from
//   the network's map weighted by how near each pixel lies to the click along the photo's own
//   colours (a geodesic distance: crossing a colour edge costs its size), so the far part of a
//   joined piece teaches the backdrop's model, not the product's;
// - per pixel, the cost of each label blends the colour models' likelihood with the network's map;
//   neighbours of similar colour pay for differing labels (a contrast-sensitive term), so the cut
//   runs along the photo's edges;
// - the least-cost labelling is a minimum cut (core/maxflow.js), with the click itself fixed to the
//   product; the models are learnt again from it and the cut repeated;
// - all of it on a copy of the piece's box (with a margin) reduced to a few hundred pixels, then
//   brought back to the picture's size as a map that the page's guided refinement snaps to edges.

import { gridMinCut } from './maxflow.js';
import { mattePieces, sampledMatte } from './matte.js';

// ---- Colour models ---------------------------------------------------------------------------------

// A mixture of `k` Gaussians (full 3 × 3 covariances) fitted to weighted colours: `rgb` holds
// n × 3 values 0..255, `wt` n weights ≥ 0. Seeded deterministically (the weighted mean, then
// each next centre the colour farthest from those chosen, weighted), a few rounds of weighted
// k-means, then each cluster's weight, mean and covariance (plus `floor` on the diagonal, so a
// flat colour does not make a needle). Returns null when the weights sum to nothing.
export function fitColours(rgb, wt, { k = 5, rounds = 6, floor = 16 } = {}) {
  const n = wt.length;
  let total = 0;
  for (let i = 0; i < n; i++) total += wt[i];
  if (!(total > 0)) return null;
  const centres = [];
  const m = [0, 0, 0];
  for (let i = 0; i < n; i++) for (let c = 0; c < 3; c++) m[c] += wt[i] * rgb[i * 3 + c];
  centres.push(m.map((v) => v / total));
  const near = new Float32Array(n).fill(Infinity);
  const d2 = (i, ce) => (rgb[i * 3] - ce[0]) ** 2 + (rgb[i * 3 + 1] - ce[1]) ** 2 + (rgb[i * 3 + 2] - ce[2]) ** 2;
  while (centres.length < k) {
    const last = centres[centres.length - 1];
    let best = -1;
    let bestV = 0;
    for (let i = 0; i < n; i++) {
      if (!(wt[i] > 0)) continue;
      near[i] = Math.min(near[i], d2(i, last));
      const v = near[i] * wt[i];
      if (v > bestV) {
        bestV = v;
        best = i;
      }
    }
    if (best < 0) break;
    centres.push([rgb[best * 3], rgb[best * 3 + 1], rgb[best * 3 + 2]]);
  }
  const K = centres.length;
  const of = new Uint8Array(n);
  for (let r = 0; r < rounds; r++) {
    const sum = new Float64Array(K * 4);
    for (let i = 0; i < n; i++) {
      if (!(wt[i] > 0)) continue;
      let bj = 0;
      let bd = Infinity;
      for (let j = 0; j < K; j++) {
        const d = d2(i, centres[j]);
        if (d < bd) {
          bd = d;
          bj = j;
        }
      }
      of[i] = bj;
      for (let c = 0; c < 3; c++) sum[bj * 4 + c] += wt[i] * rgb[i * 3 + c];
      sum[bj * 4 + 3] += wt[i];
    }
    for (let j = 0; j < K; j++) if (sum[j * 4 + 3] > 0) for (let c = 0; c < 3; c++) centres[j][c] = sum[j * 4 + c] / sum[j * 4 + 3];
  }
  // Weight, mean and covariance of each cluster.
  const acc = new Float64Array(K * 13); // weight, 3 sums, 9 second moments
  for (let i = 0; i < n; i++) {
    const v = wt[i];
    if (!(v > 0)) continue;
    const o = of[i] * 13;
    const r = rgb[i * 3];
    const g = rgb[i * 3 + 1];
    const b = rgb[i * 3 + 2];
    acc[o] += v;
    acc[o + 1] += v * r;
    acc[o + 2] += v * g;
    acc[o + 3] += v * b;
    acc[o + 4] += v * r * r;
    acc[o + 5] += v * r * g;
    acc[o + 6] += v * r * b;
    acc[o + 8] += v * g * g;
    acc[o + 9] += v * g * b;
    acc[o + 12] += v * b * b;
  }
  const parts = [];
  for (let j = 0; j < K; j++) {
    const o = j * 13;
    const W = acc[o];
    if (!(W > 0)) continue;
    const mu = [acc[o + 1] / W, acc[o + 2] / W, acc[o + 3] / W];
    const cv = [
      acc[o + 4] / W - mu[0] * mu[0] + floor,
      acc[o + 5] / W - mu[0] * mu[1],
      acc[o + 6] / W - mu[0] * mu[2],
      acc[o + 8] / W - mu[1] * mu[1] + floor,
      acc[o + 9] / W - mu[1] * mu[2],
      acc[o + 12] / W - mu[2] * mu[2] + floor,
    ];
    const inv = invertSym3(cv);
    if (!inv) continue;
    parts.push({ pi: W / total, mu, inv: inv.inv, logNorm: Math.log(W / total) - 0.5 * Math.log(inv.det) - 1.5 * Math.log(2 * Math.PI) });
  }
  return parts.length ? parts : null;
}

// The inverse and determinant of a symmetric 3 × 3 matrix given as [a, b, c, d, e, f] for
// [[a b c] [b d e] [c e f]]; null when it is not positive definite.
function invertSym3([a, b, c, d, e, f]) {
  const A = d * f - e * e;
  const B = c * e - b * f;
  const C = b * e - c * d;
  const det = a * A + b * B + c * C;
  if (!(det > 1e-9)) return null;
  const D = a * f - c * c;
  const E = b * c - a * e;
  const F = a * d - b * b;
  return { det, inv: [A / det, B / det, C / det, D / det, E / det, F / det] };
}

// The log-likelihood of a colour under a fitted mixture.
export function colourLogLik(parts, r, g, b) {
  // log Σ exp(t) taken as best + log Σ exp(t − best), so that far tails do not underflow to 0.
  let best = -Infinity;
  for (const p of parts) {
    const t = partLog(p, r, g, b);
    if (t > best) best = t;
  }
  let sum = 0;
  for (const p of parts) sum += Math.exp(partLog(p, r, g, b) - best);
  return best + Math.log(sum);
}

function partLog(p, r, g, b) {
  const x = r - p.mu[0];
  const y = g - p.mu[1];
  const z = b - p.mu[2];
  const v = p.inv;
  return p.logNorm - 0.5 * (x * (v[0] * x + v[1] * y + v[2] * z) + y * (v[1] * x + v[3] * y + v[4] * z) + z * (v[2] * x + v[4] * y + v[5] * z));
}

// ---- Geodesic distance ----------------------------------------------------------------------------

// Distance of every cell of a w × h grid from the seed cells along paths whose step costs
// `spatial` plus the colour difference (RGB distance) it crosses: low within one coloured thing,
// high across its edges. Raster passes back and forth (8 neighbours), `passes` pairs of them: a
// path that winds back on itself more often than that is overestimated, which for a product's
// outline costs little.
export function geodesicFrom(rgb, w, h, seeds, { spatial = 1, edge = 1, passes = 3 } = {}) {
  const n = w * h;
  const d = new Float32Array(n).fill(Infinity);
  for (const s of seeds) d[s] = 0;
  const diagonal = spatial * Math.SQRT2;
  const step = (p, q, diag) => {
    const dr = rgb[p * 3] - rgb[q * 3];
    const dg = rgb[p * 3 + 1] - rgb[q * 3 + 1];
    const db = rgb[p * 3 + 2] - rgb[q * 3 + 2];
    return d[q] + edge * Math.sqrt(dr * dr + dg * dg + db * db) + (diag ? diagonal : spatial);
  };
  for (let pass = 0; pass < passes; pass++) {
    for (let y = 0; y < h; y++) {
      for (let x = 0, p = y * w; x < w; x++, p++) {
        let v = d[p];
        if (x > 0) v = Math.min(v, step(p, p - 1, false));
        if (y > 0) {
          v = Math.min(v, step(p, p - w, false));
          if (x > 0) v = Math.min(v, step(p, p - w - 1, true));
          if (x < w - 1) v = Math.min(v, step(p, p - w + 1, true));
        }
        d[p] = v;
      }
    }
    for (let y = h - 1; y >= 0; y--) {
      for (let x = w - 1, p = y * w + x; x >= 0; x--, p--) {
        let v = d[p];
        if (x < w - 1) v = Math.min(v, step(p, p + 1, false));
        if (y < h - 1) {
          v = Math.min(v, step(p, p + w, false));
          if (x < w - 1) v = Math.min(v, step(p, p + w + 1, true));
          if (x > 0) v = Math.min(v, step(p, p + w - 1, true));
        }
        d[p] = v;
      }
    }
  }
  return d;
}

// ---- The cut ---------------------------------------------------------------------------------------

// Costs are whole numbers for the cut: this many per nat.
const SCALE = 64;
// A fixed label: dearer than any cut through the grid.
const HARD = 1 << 24;

// The region of the picture the cut works in: the box of the piece of `map` under the point (at
// one half), grown by `margin` of its size on each side, clamped to the picture; the point's own
// neighbourhood when the map has nothing there. { x, y, w, h } in whole pixels.
function cutRegion(map, w, h, point, margin) {
  const s = Math.max(1, Math.round(Math.max(w, h) / 256));
  const { a: m, gw: sw, gh: sh } = sampledMatte(map, w, h, s);
  const { label, pieces } = mattePieces(m, sw, sh, 0.5);
  const px = Math.min(sw - 1, Math.floor(point.x / s));
  const py = Math.min(sh - 1, Math.floor(point.y / s));
  const id = label[py * sw + px];
  const piece = id ? pieces[id - 1] : null;
  let x0 = piece ? piece.x0 * s : point.x - w * 0.1;
  let y0 = piece ? piece.y0 * s : point.y - h * 0.1;
  let x1 = piece ? (piece.x1 + 1) * s : point.x + w * 0.1;
  let y1 = piece ? (piece.y1 + 1) * s : point.y + h * 0.1;
  const mx = margin * (x1 - x0);
  const my = margin * (y1 - y0);
  x0 = Math.max(0, Math.floor(x0 - mx));
  y0 = Math.max(0, Math.floor(y0 - my));
  x1 = Math.min(w, Math.ceil(x1 + mx));
  y1 = Math.min(h, Math.ceil(y1 + my));
  return { x: x0, y: y0, w: Math.max(1, x1 - x0), h: Math.max(1, y1 - y0) };
}

// Area means of the region's colours and map over s × s blocks.
function shrinkRegion(rgba, map, w, region, s) {
  const cw = Math.ceil(region.w / s);
  const ch = Math.ceil(region.h / s);
  const rgb = new Float32Array(cw * ch * 3);
  const m = new Float32Array(cw * ch);
  const cnt = new Float32Array(cw * ch);
  for (let y = 0; y < region.h; y++) {
    const row = ((y / s) | 0) * cw;
    for (let x = 0; x < region.w; x++) {
      const c = row + ((x / s) | 0);
      const i = (region.y + y) * w + region.x + x;
      rgb[c * 3] += rgba[i * 4];
      rgb[c * 3 + 1] += rgba[i * 4 + 1];
      rgb[c * 3 + 2] += rgba[i * 4 + 2];
      m[c] += map[i];
      cnt[c]++;
    }
  }
  for (let c = 0; c < cnt.length; c++) {
    for (let k = 0; k < 3; k++) rgb[c * 3 + k] /= cnt[c];
    m[c] /= cnt[c];
  }
  return { cw, ch, rgb, m };
}

// What the cut took of the network's piece, given back where it is no second thing: a second
// thing is large (at least `big` times what the cut keeps) and reaches out of the piece (it runs
// on past the product, as a truck behind a fruit does); what the cut takes from inside the
// product's outline (a fire engine's windows, a bulb's glass) or a small part of it (a guitar's
// neck, of colours unlike the body's) is the product's own. `keep` (1 kept, 0 not) changes in
// place; `m` is the network's map on the same cells.
function giveBack(keep, m, cw, ch, big) {
  const n = cw * ch;
  let kept = 0;
  const taken = new Float32Array(n);
  for (let p = 0; p < n; p++) {
    if (keep[p]) kept++;
    else if (m[p] >= 0.5) taken[p] = 1;
  }
  const { label, pieces } = mattePieces(taken, cw, ch, 0.5);
  if (!pieces.length) return;
  // Which taken parts reach out: a cell next to one the network left out (or the grid's edge).
  const out = new Uint8Array(pieces.length + 1);
  for (let y = 0; y < ch; y++) {
    for (let x = 0; x < cw; x++) {
      const p = y * cw + x;
      const id = label[p];
      if (!id || out[id]) continue;
      if (x === 0 || y === 0 || x === cw - 1 || y === ch - 1) out[id] = 1;
      else if (m[p - 1] < 0.5 || m[p + 1] < 0.5 || m[p - cw] < 0.5 || m[p + cw] < 0.5) out[id] = 1;
    }
  }
  const back = new Uint8Array(pieces.length + 1);
  for (const piece of pieces) back[piece.id] = out[piece.id] && piece.area >= big * kept ? 0 : 1;
  for (let p = 0; p < n; p++) if (label[p] && back[label[p]]) keep[p] = 1;
}

// The defaults are the matting bench's best (bench/lib/clicks.mjs).
export const CLICK_CUT = Object.freeze({
  work: 320, // cells on the region's longer side (240 loses thin parts, more costs time)
  margin: 0.15, // the region round the piece's box, a share of its size
  k: 5, // Gaussians per colour model
  net: 1, // weight of the network's map, per nat
  netHi: 0.7, // the most the network's map may say for the product: it marks a joined thing as
  // surely as the product, so inside its piece the colours decide
  colour: 2, // weight of the colour models' posterior, per nat
  sure: 0.95, // the most the colour models' posterior may say, either way
  smooth: 20, // weight of the contrast-sensitive pairwise term (GrabCut's γ is 50; less keeps thin parts)
  reach: 0.15, // the geodesic distance, in mean colour steps times the region's longer side, at
  // which a pixel counts half for the product's model
  edge: 10, // weight of a colour step in the geodesic distance against a mean step's length: the
  // product's model learns from what lies within its colour edges
  separate: 0.1, // the least the colour models must tell the product's cells from the rest's (else no cut)
  rounds: 1, // cuts, each after learning the models again from the one before (more lock in a
  // first cut's mistakes)
  seed: 2, // cells round the click fixed to the product
  big: 0.5, // a part the cut takes is a second thing from this share of what it keeps
  add: true, // whether the cut may add what the network left out
});

// The map (w × h, 0..1) of the thing under the click, cut by its colours from what the network
// joined to it: `rgba` the picture's bytes, `map` the network's map of it (the chosen pass, placed
// over the whole picture), `point` the click in its pixels. Returns { alpha, region }: the new map
// (the network's own values where the cut keeps the product, 0 where it takes it away, the cut
// itself where the network had left the product out), and the region it worked in.
export function clickCut(rgba, map, w, h, point, opts = {}) {
  const o = { ...CLICK_CUT, ...opts };
  const region = cutRegion(map, w, h, point, o.margin);
  const s = Math.max(1, Math.ceil(Math.max(region.w, region.h) / o.work));
  const { cw, ch, rgb, m } = shrinkRegion(rgba, map, w, region, s);
  const n = cw * ch;
  const cx = Math.min(cw - 1, Math.max(0, Math.floor((point.x - region.x) / s)));
  const cy = Math.min(ch - 1, Math.max(0, Math.floor((point.y - region.y) / s)));
  const seeds = [];
  for (let y = Math.max(0, cy - o.seed); y <= Math.min(ch - 1, cy + o.seed); y++) {
    for (let x = Math.max(0, cx - o.seed); x <= Math.min(cw - 1, cx + o.seed); x++) seeds.push(y * cw + x);
  }
  // Contrast: GrabCut's β, one over twice the mean squared colour step between neighbours.
  let sq = 0;
  let pairs = 0;
  let stepSum = 0;
  for (let y = 0; y < ch; y++) {
    for (let x = 0; x < cw; x++) {
      const p = y * cw + x;
      for (const q of [x + 1 < cw ? p + 1 : -1, y + 1 < ch ? p + cw : -1]) {
        if (q < 0) continue;
        const d2 = (rgb[p * 3] - rgb[q * 3]) ** 2 + (rgb[p * 3 + 1] - rgb[q * 3 + 1]) ** 2 + (rgb[p * 3 + 2] - rgb[q * 3 + 2]) ** 2;
        sq += d2;
        stepSum += Math.sqrt(d2);
        pairs++;
      }
    }
  }
  const beta = pairs && sq > 0 ? pairs / (2 * sq) : 0;
  const meanStep = pairs ? stepSum / pairs : 1;
  // How near each cell is to the click along the photo's colours, as a weight 1 → 0.
  const geo = geodesicFrom(rgb, cw, ch, seeds, { spatial: meanStep, edge: o.edge });
  const half = o.reach * meanStep * Math.max(cw, ch);
  const nearW = new Float32Array(n);
  for (let p = 0; p < n; p++) nearW[p] = 1 / (1 + (geo[p] / half) ** 2);
  const edges = [];
  const steps = [
    [1, 0],
    [0, 1],
    [1, 1],
    [-1, 1],
  ];
  for (const [dx, dy] of steps) {
    const e = new Int32Array(n);
    const scale = (o.smooth * SCALE) / Math.hypot(dx, dy);
    for (let y = 0; y + dy < ch; y++) {
      for (let x = 0; x < cw; x++) {
        const nx = x + dx;
        if (nx < 0 || nx >= cw) continue;
        const p = y * cw + x;
        const q = (y + dy) * cw + nx;
        const d2 = (rgb[p * 3] - rgb[q * 3]) ** 2 + (rgb[p * 3 + 1] - rgb[q * 3 + 1]) ** 2 + (rgb[p * 3 + 2] - rgb[q * 3 + 2]) ** 2;
        e[p] = Math.round(scale * Math.exp(-beta * d2));
      }
    }
    edges.push(e);
  }
  // The region's rim is the backdrop where the region stops inside the picture.
  const rimBg = (x, y) =>
    (x === 0 && region.x > 0) || (y === 0 && region.y > 0) || (x === cw - 1 && region.x + region.w < w) || (y === ch - 1 && region.y + region.h < h);

  let fgW = new Float32Array(n);
  let bgW = new Float32Array(n);
  for (let p = 0; p < n; p++) {
    fgW[p] = m[p] * nearW[p];
    bgW[p] = 1 - m[p] * nearW[p];
  }
  let side = null;
  const src = new Int32Array(n);
  const snk = new Int32Array(n);
  const postOf = new Float32Array(n);
  for (let round = 0; round < o.rounds; round++) {
    const fg = fitColours(rgb, fgW, { k: o.k });
    const bg = fitColours(rgb, bgW, { k: o.k });
    if (!fg || !bg) break;
    for (let y = 0; y < ch; y++) {
      for (let x = 0; x < cw; x++) {
        const p = y * cw + x;
        const r = rgb[p * 3];
        const g = rgb[p * 3 + 1];
        const b = rgb[p * 3 + 2];
        const mp = Math.min(o.netHi, Math.max(0.02, m[p]));
        // The cost of each label: minus the log of how likely it makes the cell's colour, and of
        // the network's belief in it.
        // The colours' say is their posterior, bounded by `sure`: where the two models overlap
        // (a grey product on grey gravel) it falls to one half and leaves the call to the network.
        const lf = colourLogLik(fg, r, g, b);
        const lb = colourLogLik(bg, r, g, b);
        const post = Math.min(o.sure, Math.max(1 - o.sure, 1 / (1 + Math.exp(lb - lf))));
        postOf[p] = post;
        const costFg = -o.colour * Math.log(post) - o.net * Math.log(mp);
        const costBg = -o.colour * Math.log(1 - post) - o.net * Math.log(1 - mp);
        const lo = Math.min(costFg, costBg);
        src[p] = Math.round((costBg - lo) * SCALE);
        snk[p] = Math.round((costFg - lo) * SCALE);
        if (rimBg(x, y)) {
          src[p] = 0;
          snk[p] = HARD;
        }
      }
    }
    if (round === 0 && o.separate > 0) {
      // How far the colours tell the product's cells from the others: the posterior's mean on
      // each side of the seeding weights. Where they cannot tell (a grey stone on grey gravel),
      // the contrast term alone would shrink the cut to the click: the network's map stands.
      let a = 0;
      let aw = 0;
      let b = 0;
      let bw = 0;
      for (let p = 0; p < n; p++) {
        const post = postOf[p];
        a += fgW[p] * post;
        aw += fgW[p];
        b += bgW[p] * m[p] * post;
        bw += bgW[p] * m[p];
      }
      if (!(aw > 0 && bw > 0) || a / aw - b / bw < o.separate) break;
    }
    for (const p of seeds) {
      src[p] = HARD;
      snk[p] = 0;
    }
    side = gridMinCut(cw, ch, src, snk, edges).side;
    // Learn again from the cut: the product's model from what it kept, the other from the rest.
    fgW = new Float32Array(n);
    bgW = new Float32Array(n);
    for (let p = 0; p < n; p++) {
      if (side[p]) fgW[p] = 1;
      else bgW[p] = 1;
    }
  }
  const out = new Float32Array(w * h);
  if (!side) {
    out.set(map);
    return { alpha: out, region };
  }
  // Keep only the cut's piece that holds the click (the colour models may find the product's
  // colours elsewhere in the region).
  const sideF = Float32Array.from(side);
  const { label } = mattePieces(sideF, cw, ch, 0.5);
  const own = label[cy * cw + cx];
  for (let p = 0; p < n; p++) sideF[p] = own && label[p] === own ? 1 : 0;
  giveBack(sideF, m, cw, ch, o.big);
  // Back to the picture's size: the cut's cells bilinearly, so its steps do not show before the
  // guided refinement; inside what it keeps, the network's own soft values.
  for (let y = 0; y < region.h; y++) {
    const v = Math.min(ch - 1, Math.max(0, (y + 0.5) / s - 0.5));
    const y0 = Math.min(ch - 1, v | 0);
    const y1 = Math.min(ch - 1, y0 + 1);
    const fy = v - y0;
    for (let x = 0; x < region.w; x++) {
      const u = Math.min(cw - 1, Math.max(0, (x + 0.5) / s - 0.5));
      const x0 = Math.min(cw - 1, u | 0);
      const x1 = Math.min(cw - 1, x0 + 1);
      const fx = u - x0;
      const top = sideF[y0 * cw + x0] + (sideF[y0 * cw + x1] - sideF[y0 * cw + x0]) * fx;
      const bot = sideF[y1 * cw + x0] + (sideF[y1 * cw + x1] - sideF[y1 * cw + x0]) * fx;
      const c = top + (bot - top) * fy;
      const i = (region.y + y) * w + region.x + x;
      out[i] = c >= 0.5 && o.add ? Math.max(map[i], c) : map[i] * c;
    }
  }
  return { alpha: out, region };
}
