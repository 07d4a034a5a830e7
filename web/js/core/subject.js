// The seller's choice of the product: a point clicked on it or a box drawn round it, and what the
// cut-out makes of it. Pure functions over plain records: a mark is { x, y } (a point) or
// { x0, y0, x1, y1 } (a box); mattes are Float32Array alphas 0..1, row-major, one per pixel.
//
// Where a mark lives:
// - The seller marks the photo as shown, after its turn and mirror; the photo's record keeps the
//   mark in the pixels of the photo as imported, so a later turn moves it with the product.
// - A cut-out gets it as fractions (0..1) of the picture it cuts out, which may be a reduced copy,
//   the working size or the turned photo.
//
// What the cut-out keeps (each step measured on the matting bench, bench/matting.mjs):
// - The piece of the network's matte under the point. The network often joins a second thing to
//   the product (a box behind a cup, a table under a vase) through a neck narrower than either, so
//   the piece is cut at its necks first: its core (the pixels deeper inside it than a share of the
//   click's own depth) falls apart there, each part of the core takes back the rim nearest to it,
//   and the part under the click is kept.
// - Where the matte is low under the point (the network took something else), the network is asked
//   again on a crop around the point, large enough to keep its context (never less than a share of
//   the photo), and the same piece is taken from its answer.
// - A box keeps what lies inside it.

import { mattePieces } from './matte.js';

// ---- Marks -----------------------------------------------------------------------------------------

const finite = (v) => typeof v === 'number' && Number.isFinite(v);

// A mark as given (the test surface, the preview, a stored record) made plain: { x, y }, or a box
// { x0, y0, x1, y1 } with x0 < x1 and y0 < y1; null for anything else (null itself clears). A box
// drawn with no extent is taken as the point it is.
export function subjectMark(v) {
  if (!v || typeof v !== 'object') return null;
  if (finite(v.x0) && finite(v.y0) && finite(v.x1) && finite(v.y1)) {
    const x0 = Math.min(v.x0, v.x1);
    const x1 = Math.max(v.x0, v.x1);
    const y0 = Math.min(v.y0, v.y1);
    const y1 = Math.max(v.y0, v.y1);
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return { x: (x0 + x1) / 2, y: (y0 + y1) / 2 };
    return { x0, y0, x1, y1 };
  }
  if (finite(v.x) && finite(v.y)) return { x: v.x, y: v.y };
  return null;
}

export function isBox(mark) {
  return !!mark && 'x0' in mark;
}

// A point of the photo (w × h as imported) as it lands in the photo mirrored (flip) and then
// turned clockwise by `turn` degrees (0, 90, 180, 270), as the picture is drawn for the output.
function turnPoint(x, y, w, h, turn, flip) {
  const fx = flip ? w - x : x;
  switch (turn) {
    case 90:
      return { x: h - y, y: fx };
    case 180:
      return { x: w - fx, y: h - y };
    case 270:
      return { x: y, y: w - fx };
    default:
      return { x: fx, y };
  }
}

// The inverse: a point of the turned photo back in the photo as imported.
function unturnPoint(x, y, w, h, turn, flip) {
  let ux;
  let uy;
  switch (turn) {
    case 90:
      ux = y;
      uy = h - x;
      break;
    case 180:
      ux = w - x;
      uy = h - y;
      break;
    case 270:
      ux = w - y;
      uy = x;
      break;
    default:
      ux = x;
      uy = y;
  }
  return { x: flip ? w - ux : ux, y: uy };
}

function mapMark(mark, fn) {
  if (!mark) return null;
  if (!isBox(mark)) return fn(mark.x, mark.y);
  const a = fn(mark.x0, mark.y0);
  const b = fn(mark.x1, mark.y1);
  return subjectMark({ x0: a.x, y0: a.y, x1: b.x, y1: b.y });
}

const quarterTurn = (turn) => turn === 90 || turn === 270;
const turnOf = (turn) => ((((Math.round(Number(turn) / 90) || 0) % 4) + 4) % 4) * 90;

// A mark made on the photo as shown (turned by `turn`, mirrored by `flip`; pixels of the turned
// picture) in the pixels of the photo as imported, w × h.
export function unturnMark(mark, w, h, turn, flip) {
  const t = turnOf(turn);
  return mapMark(subjectMark(mark), (x, y) => unturnPoint(x, y, w, h, t, !!flip));
}

// A stored mark (pixels of the photo as imported, w × h) where it lies on the photo as shown.
export function turnMark(mark, w, h, turn, flip) {
  const t = turnOf(turn);
  return mapMark(subjectMark(mark), (x, y) => turnPoint(x, y, w, h, t, !!flip));
}

// A stored mark as fractions (0..1) of the picture a cut-out is given: the photo turned by `turn`
// and mirrored by `flip`, at any size. Clamped to the picture.
export function markFractions(mark, w, h, turn, flip) {
  const shown = turnMark(mark, w, h, turn, flip);
  if (!shown) return null;
  const t = turnOf(turn);
  const sw = quarterTurn(t) ? h : w;
  const sh = quarterTurn(t) ? w : h;
  const cx = (v) => Math.min(1, Math.max(0, v / Math.max(1, sw)));
  const cy = (v) => Math.min(1, Math.max(0, v / Math.max(1, sh)));
  if (!isBox(shown)) return { x: cx(shown.x), y: cy(shown.y) };
  return subjectMark({ x0: cx(shown.x0), y0: cy(shown.y0), x1: cx(shown.x1), y1: cy(shown.y1) });
}

// Fractions of a picture as its pixels, w × h (a point to the pixel it falls in).
export function markPixels(frac, w, h) {
  if (!frac) return null;
  const px = (f, n) => Math.min(n - 1, Math.max(0, Math.floor(f * n)));
  if (!isBox(frac)) return { x: px(frac.x, w), y: px(frac.y, h) };
  return { x0: px(frac.x0, w), y0: px(frac.y0, h), x1: px(frac.x1, w), y1: px(frac.y1, h) };
}

// ---- Distances -------------------------------------------------------------------------------------

// Chamfer distance of every pixel of `inside` (1) to the nearest pixel outside it (or beyond the
// border), in pixels: steps of 1 along an axis and 4/3 along a diagonal, within a tenth of the
// straight-line distance.
export function depthMap(inside, w, h) {
  const d = new Float32Array(w * h);
  const A = 1;
  const B = 4 / 3;
  for (let i = 0; i < d.length; i++) d[i] = inside[i] ? 1e9 : 0;
  const at = (x, y) => (x < 0 || y < 0 || x >= w || y >= h ? 0 : d[y * w + x]);
  for (let y = 0; y < h; y++) {
    for (let x = 0, i = y * w; x < w; x++, i++) {
      if (!d[i]) continue;
      d[i] = Math.min(d[i], at(x - 1, y) + A, at(x, y - 1) + A, at(x - 1, y - 1) + B, at(x + 1, y - 1) + B);
    }
  }
  for (let y = h - 1; y >= 0; y--) {
    for (let x = w - 1, i = y * w + x; x >= 0; x--, i--) {
      if (!d[i]) continue;
      d[i] = Math.min(d[i], at(x + 1, y) + A, at(x, y + 1) + A, at(x + 1, y + 1) + B, at(x - 1, y + 1) + B);
    }
  }
  return d;
}

// The pixel deepest inside the matte's area at `level` or more ({ x, y }, the first of equals in
// reading order), or null when there is none: where a seller's click on the thing most likely
// falls, and the point a box stands for.
export function deepestPoint(alpha, w, h, level = 0.5) {
  const inside = new Uint8Array(w * h);
  for (let i = 0; i < inside.length; i++) inside[i] = alpha[i] >= level ? 1 : 0;
  const d = depthMap(inside, w, h);
  let best = -1;
  let at = -1;
  for (let i = 0; i < d.length; i++) {
    if (d[i] > best) {
      best = d[i];
      at = i;
    }
  }
  if (best <= 0) return null;
  return { x: at % w, y: Math.floor(at / w) };
}

// ---- The piece under the click -------------------------------------------------------------------

// Area means over s × s blocks of a matte: the reduced copy the decisions are made on.
function shrinkMatte(alpha, w, h, s) {
  if (s === 1) return { m: alpha, sw: w, sh: h };
  const sw = Math.ceil(w / s);
  const sh = Math.ceil(h / s);
  const m = new Float32Array(sw * sh);
  const n = new Float32Array(sw * sh);
  for (let y = 0; y < h; y++) {
    const row = ((y / s) | 0) * sw;
    for (let x = 0, i = y * w; x < w; x++, i++) {
      m[row + ((x / s) | 0)] += alpha[i];
      n[row + ((x / s) | 0)]++;
    }
  }
  for (let i = 0; i < m.length; i++) m[i] /= n[i];
  return { m, sw, sh };
}

// Breadth-first growth of labels through the cells `allowed` lets them take (nearest seed wins):
// `label` holds the seeds (non-zero) and is filled in place.
function growLabels(label, allowed, w, h) {
  let front = [];
  for (let i = 0; i < label.length; i++) if (label[i]) front.push(i);
  while (front.length) {
    const next = [];
    for (const p of front) {
      const x = p % w;
      const id = label[p];
      const tryCell = (q) => {
        if (!label[q] && allowed[q]) {
          label[q] = id;
          next.push(q);
        }
      };
      if (x > 0) tryCell(p - 1);
      if (x < w - 1) tryCell(p + 1);
      if (p >= w) tryCell(p - w);
      if (p + w < label.length) tryCell(p + w);
    }
    front = next;
  }
}

// The nearest cell to (x, y) with `want(i)` true, within `radius` cells, or -1.
function nearestCell(x, y, w, h, radius, want) {
  const r = Math.ceil(radius);
  let best = -1;
  let bestD = Infinity;
  for (let yy = Math.max(0, y - r); yy <= Math.min(h - 1, y + r); yy++) {
    for (let xx = Math.max(0, x - r); xx <= Math.min(w - 1, x + r); xx++) {
      const d = (xx - x) ** 2 + (yy - y) ** 2;
      if (d < bestD && d <= radius * radius && want(yy * w + xx)) {
        bestD = d;
        best = yy * w + xx;
      }
    }
  }
  return best;
}

// Which cells of the reduced matte the click keeps (1) — the piece at `level` under the point (or
// the nearest within `reach` of the photo's diagonal), cut at its necks — or null when the matte
// has nothing there. Necks: the piece's core, the cells deeper than `neck` times the click's own
// depth, falls apart where the piece narrows below that; each part of the core takes back the
// cells of the piece nearest to it, and the part under the click (or nearest to it) is kept.
export function keptCells(m, sw, sh, px, py, { level = 0.5, reach = 0.03, neck = 0.5 } = {}) {
  const { label, pieces } = mattePieces(m, sw, sh, level);
  if (!pieces.length) return null;
  let at = py * sw + px;
  if (!label[at]) at = nearestCell(px, py, sw, sh, reach * Math.hypot(sw, sh), (i) => label[i] !== 0);
  if (at < 0) return null;
  const id = label[at];
  const piece = new Uint8Array(sw * sh);
  for (let i = 0; i < piece.length; i++) piece[i] = label[i] === id ? 1 : 0;
  if (!(neck > 0)) return piece;
  const depth = depthMap(piece, sw, sh);
  const cut = Math.max(1.5, neck * depth[at]);
  // Parts of the core, labelled by piece-finding on the core itself.
  const core = new Float32Array(sw * sh);
  for (let i = 0; i < core.length; i++) core[i] = depth[i] >= cut ? 1 : 0;
  const parts = mattePieces(core, sw, sh, 0.5);
  if (parts.pieces.length < 2) return piece;
  const own = parts.label;
  let mine = own[at];
  if (!mine) {
    const near = nearestCell(at % sw, Math.floor(at / sw), sw, sh, cut * 2 + 2, (i) => own[i] !== 0);
    if (near < 0) return piece;
    mine = own[near];
  }
  growLabels(own, piece, sw, sh);
  const kept = new Uint8Array(sw * sh);
  for (let i = 0; i < kept.length; i++) kept[i] = own[i] === mine ? 1 : 0;
  return kept;
}

// The matte (w × h) with only what a point keeps: the piece under it, cut at its necks, with its
// soft rim (the cells below `level` next to the kept ones, `rim` cells out); everything else 0.
// Decided on a copy reduced to about `work` pixels on the longer side. Returns { alpha, found }:
// found is false when the matte has nothing under the point, and the matte comes back unchanged.
export function keepPieceAt(alpha, w, h, point, { work = 512, rim = 2, ...opts } = {}) {
  const s = Math.max(1, Math.round(Math.max(w, h) / work));
  const { m, sw, sh } = shrinkMatte(alpha, w, h, s);
  const px = Math.min(sw - 1, Math.max(0, Math.floor(point.x / s)));
  const py = Math.min(sh - 1, Math.max(0, Math.floor(point.y / s)));
  const kept = keptCells(m, sw, sh, px, py, opts);
  if (!kept) return { alpha, found: false };
  // The soft rim, grown a few cells into what the matte still holds.
  let front = [];
  for (let i = 0; i < kept.length; i++) if (kept[i]) front.push(i);
  for (let step = 0; step < rim + 1 && front.length; step++) {
    const next = [];
    for (const p of front) {
      const x = p % sw;
      for (const q of [x > 0 ? p - 1 : -1, x < sw - 1 ? p + 1 : -1, p - sw, p + sw]) {
        if (q >= 0 && q < kept.length && !kept[q] && m[q] > 0 && m[q] < (opts.level ?? 0.5)) {
          kept[q] = 1;
          next.push(q);
        }
      }
    }
    front = next;
  }
  const out = new Float32Array(w * h);
  for (let y = 0; y < h; y++) {
    const row = ((y / s) | 0) * sw;
    for (let x = 0, i = y * w; x < w; x++, i++) if (kept[row + ((x / s) | 0)]) out[i] = alpha[i];
  }
  return { alpha: out, found: true };
}

// The matte with only what lies inside the box (pixels of the same picture), with a soft margin of
// `margin` times the box's longer side.
export function keepInBox(alpha, w, h, box, { margin = 0.02 } = {}) {
  const pad = margin * Math.max(box.x1 - box.x0, box.y1 - box.y0);
  const x0 = Math.max(0, Math.floor(box.x0 - pad));
  const y0 = Math.max(0, Math.floor(box.y0 - pad));
  const x1 = Math.min(w - 1, Math.ceil(box.x1 + pad));
  const y1 = Math.min(h - 1, Math.ceil(box.y1 + pad));
  const out = new Float32Array(w * h);
  for (let y = y0; y <= y1; y++) for (let x = x0, i = y * w + x0; x <= x1; x++, i++) out[i] = alpha[i];
  return out;
}

// ---- The second pass -----------------------------------------------------------------------------

// The crop the network is asked again on, { x, y, w, h } in whole pixels of the w × h picture:
// the photo's own shape (so the network's squash stays as it was), `share` of its sides (never
// less than `least`: a crop the network sees enlarged loses the context it judges salience by),
// centred on the mark as far as the picture allows. A box is covered with `margin` of its size
// around it, whatever the share.
export function secondPassCrop(w, h, mark, { share = 0.6, least = 0.5, margin = 0.15 } = {}) {
  let k = Math.max(least, Math.min(1, share));
  let cx;
  let cy;
  if (isBox(mark)) {
    const bw = (mark.x1 - mark.x0) * (1 + 2 * margin);
    const bh = (mark.y1 - mark.y0) * (1 + 2 * margin);
    k = Math.min(1, Math.max(k, bw / w, bh / h));
    cx = (mark.x0 + mark.x1) / 2;
    cy = (mark.y0 + mark.y1) / 2;
  } else {
    cx = mark.x;
    cy = mark.y;
  }
  const cw = Math.max(1, Math.min(w, Math.round(w * k)));
  const ch = Math.max(1, Math.min(h, Math.round(h * k)));
  const x = Math.min(w - cw, Math.max(0, Math.round(cx - cw / 2)));
  const y = Math.min(h - ch, Math.max(0, Math.round(cy - ch / 2)));
  return { x, y, w: cw, h: ch };
}

// What a click keeps of a pass over a crop (or the whole picture: crop { x: 0, y: 0, w, h }) and
// whether it fits: the crop's matte `alpha` (crop.w × crop.h), the click in the whole picture's
// pixels, the whole picture's size. Returns null when the matte has nothing under the click, else
// { alpha: the kept matte of the crop, box: the kept piece's box in the whole picture's pixels,
// area: its area in pixels (as decided on the reduced copy), touches: whether the piece runs into an edge of the crop that is not an edge of the picture (the
// thing under the click goes on beyond the crop, so this pass saw only part of it) }.
export function cropPiece(alpha, crop, w, h, point, { work = 512, neck = 0, level = 0.5, touch = 0.02 } = {}) {
  const local = { x: point.x - crop.x, y: point.y - crop.y };
  if (local.x < 0 || local.y < 0 || local.x >= crop.w || local.y >= crop.h) return null;
  const s = Math.max(1, Math.round(Math.max(crop.w, crop.h) / work));
  const { m, sw, sh } = shrinkMatte(alpha, crop.w, crop.h, s);
  const px = Math.min(sw - 1, Math.floor(local.x / s));
  const py = Math.min(sh - 1, Math.floor(local.y / s));
  const kept = keptCells(m, sw, sh, px, py, { level, neck });
  if (!kept) return null;
  let x0 = sw;
  let y0 = sh;
  let x1 = -1;
  let y1 = -1;
  const edges = { left: 0, right: 0, top: 0, bottom: 0 };
  let cells = 0;
  for (let y = 0; y < sh; y++) {
    for (let x = 0, i = y * sw; x < sw; x++, i++) {
      if (!kept[i]) continue;
      cells++;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
      if (x === 0) edges.left++;
      if (x === sw - 1) edges.right++;
      if (y === 0) edges.top++;
      if (y === sh - 1) edges.bottom++;
    }
  }
  const inner = {
    left: crop.x > 0,
    right: crop.x + crop.w < w,
    top: crop.y > 0,
    bottom: crop.y + crop.h < h,
  };
  const touches =
    (inner.left && edges.left > touch * sh) ||
    (inner.right && edges.right > touch * sh) ||
    (inner.top && edges.top > touch * sw) ||
    (inner.bottom && edges.bottom > touch * sw);
  const out = new Float32Array(crop.w * crop.h);
  for (let y = 0; y < crop.h; y++) {
    const row = ((y / s) | 0) * sw;
    for (let x = 0, i = y * crop.w; x < crop.w; x++, i++) if (kept[row + ((x / s) | 0)]) out[i] = alpha[i];
  }
  const box = { x0: crop.x + x0 * s, y0: crop.y + y0 * s, x1: Math.min(crop.x + crop.w, crop.x + (x1 + 1) * s), y1: Math.min(crop.y + crop.h, crop.y + (y1 + 1) * s) };
  return { alpha: out, box, touches, area: cells * s * s };
}

// A crop of the photo's shape, `share` of its sides, centred on the point as far as the picture
// allows.
export function cropAround(w, h, point, share) {
  return secondPassCrop(w, h, point, { share, least: share });
}

// A crop round a box with `margin` of the box's size about it, at least `least` of the picture's
// sides, of the picture's shape.
export function cropRound(w, h, box, { margin = 0.15, least = 0.3 } = {}) {
  return secondPassCrop(w, h, box, { share: least, least, margin });
}

// The matte of the whole picture (w × h) made from the second pass's matte of the crop: the crop's
// answer inside the crop, nothing outside it.
export function placeCropMatte(cropAlpha, crop, w, h) {
  const out = new Float32Array(w * h);
  for (let y = 0; y < crop.h; y++) out.set(cropAlpha.subarray(y * crop.w, (y + 1) * crop.w), (crop.y + y) * w + crop.x);
  return out;
}

// ---- The colour grow ------------------------------------------------------------------------------

// Where the network sees nothing under the click at all: the area grown from the clicked colour,
// as a matte of the w × h picture (1 inside, 0 out; the caller refines its edge), or null when the
// colour runs out over too much of the picture (it is the backdrop's, or the thing has no colour of
// its own). The grow runs on a copy reduced to about `work` pixels: a neighbour joins when its
// colour lies within `tol` (RGB distance, plus the seed's own spread) of the seed's and within
// `step` of the neighbour it is reached from, so it stops at the thing's edge; holes inside it (a
// flower's heart, a label) are filled. At most `most` of the picture.
export function growFromPoint(rgba, w, h, point, { work = 384, tol = 48, step = 24, most = 0.5 } = {}) {
  const s = Math.max(1, Math.round(Math.max(w, h) / work));
  const sw = Math.ceil(w / s);
  const sh = Math.ceil(h / s);
  const n = sw * sh;
  const rgb = new Float32Array(n * 3);
  const cnt = new Float32Array(n);
  for (let y = 0; y < h; y++) {
    const row = ((y / s) | 0) * sw;
    for (let x = 0, j = y * w * 4; x < w; x++, j += 4) {
      const o = row + ((x / s) | 0);
      rgb[o * 3] += rgba[j];
      rgb[o * 3 + 1] += rgba[j + 1];
      rgb[o * 3 + 2] += rgba[j + 2];
      cnt[o]++;
    }
  }
  for (let o = 0; o < n; o++) for (let c = 0; c < 3; c++) rgb[o * 3 + c] /= cnt[o];
  const px = Math.min(sw - 1, Math.max(0, Math.floor(point.x / s)));
  const py = Math.min(sh - 1, Math.max(0, Math.floor(point.y / s)));
  // The seed: the mean colour of a few cells round the click, and how much it varies there.
  const mean = [0, 0, 0];
  let k = 0;
  for (let y = Math.max(0, py - 1); y <= Math.min(sh - 1, py + 1); y++) {
    for (let x = Math.max(0, px - 1); x <= Math.min(sw - 1, px + 1); x++) {
      for (let c = 0; c < 3; c++) mean[c] += rgb[(y * sw + x) * 3 + c];
      k++;
    }
  }
  for (let c = 0; c < 3; c++) mean[c] /= k;
  let spread = 0;
  for (let y = Math.max(0, py - 1); y <= Math.min(sh - 1, py + 1); y++) {
    for (let x = Math.max(0, px - 1); x <= Math.min(sw - 1, px + 1); x++) {
      const o = (y * sw + x) * 3;
      spread = Math.max(spread, Math.hypot(rgb[o] - mean[0], rgb[o + 1] - mean[1], rgb[o + 2] - mean[2]));
    }
  }
  const limit = tol + spread;
  const dist = (o, a) => Math.hypot(rgb[o * 3] - a[0], rgb[o * 3 + 1] - a[1], rgb[o * 3 + 2] - a[2]);
  const inside = new Uint8Array(n);
  const stack = [py * sw + px];
  inside[stack[0]] = 1;
  let area = 1;
  while (stack.length) {
    const p = stack.pop();
    const x = p % sw;
    const here = [rgb[p * 3], rgb[p * 3 + 1], rgb[p * 3 + 2]];
    for (const q of [x > 0 ? p - 1 : -1, x < sw - 1 ? p + 1 : -1, p - sw, p + sw]) {
      if (q < 0 || q >= n || inside[q]) continue;
      if (dist(q, mean) > limit || dist(q, here) > step) continue;
      inside[q] = 1;
      stack.push(q);
      if (++area > most * n) return null;
    }
  }
  // With its holes: what the outside cannot reach without crossing the grown area.
  const filled = fillHoles(inside, 1, sw, sh);
  const out = new Float32Array(w * h);
  for (let y = 0; y < h; y++) {
    const row = ((y / s) | 0) * sw;
    for (let x = 0, i = y * w; x < w; x++, i++) out[i] = filled[row + ((x / s) | 0)];
  }
  return out;
}

// A box's own colour key, for when the network has nothing in it: the backdrop is the colour of the
// box's rim (a strip `rim` of its size wide, just inside it), and what differs from it by more than
// `tol` plus the rim's own spread, inside the box, is the thing, holes filled, the largest piece.
// A matte of the w × h picture, or null when nothing inside differs.
export function boxKey(rgba, w, h, box, { rim = 0.04, tol = 40 } = {}) {
  const x0 = Math.max(0, Math.floor(box.x0));
  const y0 = Math.max(0, Math.floor(box.y0));
  const x1 = Math.min(w, Math.ceil(box.x1));
  const y1 = Math.min(h, Math.ceil(box.y1));
  const bw = x1 - x0;
  const bh = y1 - y0;
  if (bw < 4 || bh < 4) return null;
  const r = Math.max(1, Math.round(rim * Math.max(bw, bh)));
  // The rim's colour by its median, and its spread by the median distance from it: a petal that
  // reaches into the rim moves neither.
  const inRim = (x, y) => x - x0 < r || x1 - 1 - x < r || y - y0 < r || y1 - 1 - y < r;
  const hist = [new Uint32Array(256), new Uint32Array(256), new Uint32Array(256)];
  let n = 0;
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      if (!inRim(x, y)) continue;
      const j = (y * w + x) * 4;
      for (let c = 0; c < 3; c++) hist[c][rgba[j + c]]++;
      n++;
    }
  }
  const median = (hs, total) => {
    let acc = 0;
    for (let v = 0; v < hs.length; v++) if ((acc += hs[v]) * 2 >= total) return v;
    return hs.length - 1;
  };
  const mean = hist.map((hs) => median(hs, n));
  const dists = new Uint32Array(443);
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      if (!inRim(x, y)) continue;
      const j = (y * w + x) * 4;
      dists[Math.round(Math.hypot(rgba[j] - mean[0], rgba[j + 1] - mean[1], rgba[j + 2] - mean[2]))]++;
    }
  }
  const limit = tol + 2 * median(dists, n);
  const m = new Float32Array(bw * bh);
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const j = (y * w + x) * 4;
      m[(y - y0) * bw + (x - x0)] = Math.hypot(rgba[j] - mean[0], rgba[j + 1] - mean[1], rgba[j + 2] - mean[2]) > limit ? 1 : 0;
    }
  }
  const { label, pieces } = mattePieces(m, bw, bh, 0.5);
  if (!pieces.length) return null;
  const main = pieces.reduce((a, b) => (b.area > a.area ? b : a));
  const filled = fillHoles(label, main.id, bw, bh);
  const out = new Float32Array(w * h);
  for (let y = 0; y < bh; y++) for (let x = 0; x < bw; x++) out[(y + y0) * w + x + x0] = filled[y * bw + x];
  return out;
}

// The cells labelled `id` and every cell they enclose (that the grid's border cannot reach
// without crossing them), as 1; the rest 0.
function fillHoles(label, id, w, h) {
  const n = w * h;
  const outside = new Uint8Array(n);
  const stack = [];
  const seed = (p) => {
    if (label[p] !== id && !outside[p]) {
      outside[p] = 1;
      stack.push(p);
    }
  };
  for (let x = 0; x < w; x++) {
    seed(x);
    seed((h - 1) * w + x);
  }
  for (let y = 0; y < h; y++) {
    seed(y * w);
    seed(y * w + w - 1);
  }
  while (stack.length) {
    const p = stack.pop();
    const x = p % w;
    if (x > 0) seed(p - 1);
    if (x < w - 1) seed(p + 1);
    if (p >= w) seed(p - w);
    if (p + w < n) seed(p + w);
  }
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) out[i] = outside[i] ? 0 : 1;
  return out;
}

// ---- The whole decision ----------------------------------------------------------------------------

// How the cut-out looks for the thing under a click, per network mode (the matting bench's best):
// the crops tried round the click, in order (1: the first pass itself); once a pass has the whole
// thing under the click, whether a tight pass round it follows (`tight`: its least share of the
// photo, 0 for none; the bench found it costs more context than it gains); and when the first
// pass's own piece wins over the crop's (`merged`: the crop's piece is kept only when it is smaller
// than this share of the first pass's, that is, when the first pass had joined a second thing to
// it: a network that sees a crop enlarged judges it with less context, so its piece of a product
// that stood alone is worse than the first pass's); and the least a crop's piece may be (`speck`,
// a share of the crop's area): the network asked about a crop sometimes answers with a fleck under
// the click, which the rule before would take over the product for being so small.
// Each network mode's own plan is a column of the cut-out modes' table (`subjectPlan`); this is
// the plan both networks measured best with.
export const CLICK_PLAN = Object.freeze({ shares: [0.4, 0.55, 0.75, 1], tight: 0, merged: 0.2, speck: 0.005, cut: Object.freeze({}) });
// "AI"'s plan: its colour cut weighs a colour step less in the distance its product's model learns
// by (core/clickcut.js's `edge`, 5 instead of 10). On the matting bench's click sets "AI" scores
// 0.789 busy and 0.715 before a larger thing with it against 0.778 and 0.692, while "AI HQ" loses
// 0.07 before a larger thing with it (0.563 against 0.634).
export const CLICK_PLAN_AI = Object.freeze({ ...CLICK_PLAN, cut: Object.freeze({ edge: 5 }) });

// The matte of the thing the seller marked. `coarse`: the first pass's map of the whole picture
// (w × h); `mark`: a point or a box in its pixels. Operations: `pass(crop)`, the network's map of a
// crop (crop.w × crop.h; it may reject, and the pass is then skipped); `refine(map)`, a map of the
// whole picture onto the photo's edges; `grow(point)`, the colour grow from a point (growFromPoint)
// or null, for when no pass has anything under the click; `key(box)`, the box's own colour key
// (boxKey) or null, for when nothing fills the box; `cut(map, point)`, the colour cut round the
// click (core/clickcut.js) or null, which separates the thing under it from what the chosen pass
// joined to it before the map is refined. A point keeps the piece under it from the first
// crop of the plan whose piece lies whole inside it, then from a tight pass round that piece when
// the plan says so. A box asks the network about the box and keeps what lies inside it (or what the
// first pass, or the box's own colour key, has there). Returns
// { alpha, found, by }: found is false when nothing lies under the mark, and alpha is then the first
// pass refined; by names the means that decided ("pass", "grow", "box", "key").
export async function subjectMatte(coarse, w, h, mark, { pass, refine, grow = null, key = null, cut = null, plan = CLICK_PLAN, fill = 0.15 }) {
  const whole = { x: 0, y: 0, w, h };
  const tryPass = async (crop) => {
    if (crop.w === w && crop.h === h) return { crop: whole, alpha: coarse };
    try {
      const alpha = await pass(crop);
      return alpha && alpha.length === crop.w * crop.h ? { crop, alpha } : null;
    } catch {
      return null;
    }
  };
  const full = (r) => (r.crop === whole ? coarse : placeCropMatte(r.alpha, r.crop, w, h));
  if (isBox(mark)) {
    // The network asked about the box, else its first pass, else the box's own colour key: the
    // first of them with something inside the box. The first pass is refined once, however often
    // it is asked for.
    const r = plan.shares.length > 1 ? await tryPass(cropRound(w, h, mark, { margin: 0.15, least: plan.tight || 0.3 })) : null;
    let refinedCoarse = null;
    const coarseRefined = () => (refinedCoarse ??= refine(coarse));
    const tries = [() => (r ? (r.crop === whole ? coarseRefined() : refine(full(r))) : null), coarseRefined, () => {
      const g = key ? key(mark) : null;
      return g ? refine(g) : null;
    }];
    // A box is drawn round the whole thing: a means that keeps only a speck of it (a flower's
    // heart) gives way to the next, and when none fills `fill` of the box the fullest wins.
    const boxArea = Math.max(1, (mark.x1 - mark.x0) * (mark.y1 - mark.y0));
    let best = null;
    for (const [k, make] of tries.entries()) {
      const m = make();
      if (!m) continue;
      const inBox = keepInBox(m, w, h, mark);
      let area = 0;
      for (let i = 0; i < inBox.length; i++) if (inBox[i] >= 0.5) area++;
      if (area > 0 && (!best || area > best.area)) best = { alpha: inBox, area, by: k === 2 ? 'key' : 'box' };
      if (best && best.area >= fill * boxArea) break;
    }
    if (best) return { alpha: best.alpha, found: true, by: best.by };
    return { alpha: coarseRefined(), found: false, by: 'box' };
  }
  let chosen = null;
  for (const share of plan.shares) {
    const r = await tryPass(share >= 1 ? whole : cropAround(w, h, mark, share));
    if (!r) continue;
    const piece = cropPiece(r.alpha, r.crop, w, h, mark);
    if (piece && !piece.touches && (r.crop === whole || piece.area >= (plan.speck || 0) * r.crop.w * r.crop.h)) {
      chosen = { ...r, piece };
      break;
    }
  }
  if (chosen && chosen.crop !== whole && Number.isFinite(plan.merged)) {
    const first = cropPiece(coarse, whole, w, h, mark);
    if (first && chosen.piece.area >= plan.merged * first.area) chosen = { crop: whole, alpha: coarse, piece: first };
  }
  if (chosen && plan.tight > 0) {
    const r = await tryPass(cropRound(w, h, chosen.piece.box, { margin: 0.15, least: plan.tight }));
    if (r) chosen = r;
  }
  if (chosen) {
    const map = cut ? cut(full(chosen), mark) : full(chosen);
    const kept = keepPieceAt(refine(map), w, h, mark, { neck: 0 });
    if (kept.found) return { ...kept, by: 'pass' };
  }
  const grown = grow ? grow(mark) : null;
  if (grown) {
    const kept = keepPieceAt(refine(grown), w, h, mark, { neck: 0 });
    if (kept.found) return { ...kept, by: 'grow' };
  }
  // Nothing under the click anywhere: the first pass's own piece under it, or its matte as it is.
  const kept = keepPieceAt(refine(coarse), w, h, mark, { neck: 0 });
  return { ...kept, by: 'pass' };
}
