// The repair brush's strokes and how a cut-out takes them.
//
// A stroke is what one press of the brush drew: erase or restore, a radius and the points the
// pointer passed, in pixels of the photo as imported (before its turn and mirror), so a later turn
// keeps every stroke on the part it was drawn over:
//   { erase: true | false, r, pts: [x0, y0, x1, y1, ...] }          plain JSON, kept with the photo
// A cut-out takes them as fractions of the picture it is given (`strokesFor`), and `applyStrokes`
// lays them on its alpha, in order, so a later stroke over the same pixels wins.
//
// A stroke is not a hard disc. Only the pixels under its centre line change for sure; from there
// the change spreads through the stroke's area to the pixels that belong with them:
//   cost(q) = |colour(q) − colour(seed)| / tol + |map(q) − map(seed)|
// where the seed is the centre-line pixel the spread came from, the colour distance is Euclidean
// in RGB and the map is the cut-out's alpha before any stroke (the network's or the key's own
// judgement, 0..1). A pixel joins while cost ≤ 1: one of the same colour joins even where the map
// disagrees a little; one on the other side of the map's edge must be nearly the seed's colour.
// So restoring a pot the network dropped brings back the pot, not the shelf behind it, and erasing
// boxes behind a motorcycle stops at the handlebar's other colour.

import { round } from './base.js';
import { turnMark } from './subject.js';

// Colour distance that still counts as the same material: sensor noise and soft shading pass, a
// different surface does not.
export const BRUSH_TOLERANCE = 40;
// The share of the radius round the centre line that always changes: what the seller points at,
// kept narrow so that a wide brush over a small leftover starts from the leftover alone.
const CORE_SHARE = 0.1;
// Points closer together than this share of the radius add nothing to a stroke.
const POINT_STEP = 0.2;

const quarter = (turn) => turn === 90 || turn === 270;

// A new stroke at its first point.
export function startStroke(erase, x, y, r) {
  return { erase: !!erase, r: Math.max(0.5, Number(r) || 0), pts: [x, y] };
}

// The stroke with the pointer's next point, unless it lies too close to the last one to matter.
export function extendStroke(stroke, x, y) {
  const n = stroke.pts.length;
  const dx = x - stroke.pts[n - 2];
  const dy = y - stroke.pts[n - 1];
  if (Math.hypot(dx, dy) < stroke.r * POINT_STEP) return false;
  stroke.pts.push(x, y);
  return true;
}

// A stored stroke as it is sound to use: finite points, a positive radius; null when nothing is
// left of it.
export function soundStroke(v) {
  if (!v || typeof v !== 'object' || !Array.isArray(v.pts)) return null;
  const r = Number(v.r);
  if (!(r > 0)) return null;
  const pts = [];
  for (let i = 0; i + 1 < v.pts.length; i += 2) {
    const x = Number(v.pts[i]);
    const y = Number(v.pts[i + 1]);
    if (Number.isFinite(x) && Number.isFinite(y)) pts.push(x, y);
  }
  return pts.length ? { erase: v.erase === true, r, pts } : null;
}

// The photo's strokes (w × h as imported) as a cut-out of the photo turned by `turn` and mirrored
// by `flip` takes them: points as fractions of that picture, the radius as a fraction of its
// longer side (a turn keeps the longer side).
export function strokesFor(strokes, w, h, turn = 0, flip = false) {
  const out = [];
  const long = Math.max(1, w, h);
  for (const raw of strokes || []) {
    const s = soundStroke(raw);
    if (!s) continue;
    // The photo's points where the turned picture shows them, as fractions of it (not clamped:
    // a stroke may run past the picture's edge).
    const tw = Math.max(1, quarter(turn) ? h : w);
    const th = Math.max(1, quarter(turn) ? w : h);
    const pts = [];
    for (let i = 0; i < s.pts.length; i += 2) {
      const p = turnMark({ x: s.pts[i], y: s.pts[i + 1] }, w, h, turn, flip);
      pts.push(p.x / tw, p.y / th);
    }
    out.push({ erase: s.erase, r: s.r / long, pts });
  }
  return out;
}

// Distance² of (px, py) to the segment (ax, ay)–(bx, by).
function segmentDist2(px, py, ax, ay, bx, by) {
  const dx = bx - ax;
  const dy = by - ay;
  const len2 = dx * dx + dy * dy;
  let t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  const ex = px - (ax + t * dx);
  const ey = py - (ay + t * dy);
  return ex * ex + ey * ey;
}

// The stroke's area on a w × h grid, in its bounding box: 1 inside the radius, 2 within the
// centre line's core. Points are in pixels. Yields { x0, y0, bw, bh, zone } or null off the grid.
function strokeZone(pts, radius, w, h) {
  const core = Math.max(0.75, radius * CORE_SHARE);
  let minX = Infinity;
  let minY = Infinity;
  let maxX = -Infinity;
  let maxY = -Infinity;
  for (let i = 0; i < pts.length; i += 2) {
    minX = Math.min(minX, pts[i]);
    maxX = Math.max(maxX, pts[i]);
    minY = Math.min(minY, pts[i + 1]);
    maxY = Math.max(maxY, pts[i + 1]);
  }
  const x0 = Math.max(0, Math.floor(minX - radius));
  const y0 = Math.max(0, Math.floor(minY - radius));
  const x1 = Math.min(w - 1, Math.ceil(maxX + radius));
  const y1 = Math.min(h - 1, Math.ceil(maxY + radius));
  if (x1 < x0 || y1 < y0) return null;
  const bw = x1 - x0 + 1;
  const bh = y1 - y0 + 1;
  const zone = new Uint8Array(bw * bh);
  const r2 = radius * radius;
  const c2 = core * core;
  const n = pts.length / 2;
  for (let k = 0; k < n; k++) {
    const ax = pts[2 * k];
    const ay = pts[2 * k + 1];
    const bx = k + 1 < n ? pts[2 * k + 2] : ax;
    const by = k + 1 < n ? pts[2 * k + 3] : ay;
    const sx0 = Math.max(x0, Math.floor(Math.min(ax, bx) - radius));
    const sx1 = Math.min(x1, Math.ceil(Math.max(ax, bx) + radius));
    const sy0 = Math.max(y0, Math.floor(Math.min(ay, by) - radius));
    const sy1 = Math.min(y1, Math.ceil(Math.max(ay, by) + radius));
    for (let y = sy0; y <= sy1; y++) {
      const row = (y - y0) * bw - x0;
      for (let x = sx0; x <= sx1; x++) {
        if (zone[row + x] === 2) continue;
        // Pixel centres: the pixel (x, y) covers x..x+1.
        const d2 = segmentDist2(x + 0.5, y + 0.5, ax, ay, bx, by);
        if (d2 <= c2) zone[row + x] = 2;
        else if (d2 <= r2) zone[row + x] = 1;
      }
    }
  }
  return { x0, y0, bw, bh, zone };
}

// Lays strokes (as `strokesFor` gives them) on the alpha of a w × h RGBA picture, in order. The
// map each stroke is judged by is the alpha as it was before the first stroke. Returns how many
// alphas changed.
export function applyStrokes(data, w, h, strokes, { tol = BRUSH_TOLERANCE } = {}) {
  if (!strokes || !strokes.length || w < 1 || h < 1) return 0;
  const map = new Uint8Array(w * h);
  for (let p = 0; p < w * h; p++) map[p] = data[p * 4 + 3];
  const long = Math.max(w, h);
  let changed = 0;
  for (const s of strokes) {
    const pts = [];
    for (let i = 0; i + 1 < s.pts.length; i += 2) pts.push(s.pts[i] * w, s.pts[i + 1] * h);
    if (!pts.length) continue;
    const radius = Math.max(0.75, s.r * long);
    const z = strokeZone(pts, radius, w, h);
    if (!z) continue;
    changed += spread(data, map, w, z, s.erase ? 0 : 255, tol);
  }
  return changed;
}

// The spread inside one stroke's zone from its core, breadth first: each pixel that joins carries
// the colour and map value of the core pixel it came from. Sets the alpha of every pixel reached.
function spread(data, map, w, z, alpha, tol) {
  const { x0, y0, bw, bh, zone } = z;
  const n = bw * bh;
  const reached = new Uint8Array(n);
  const seedOf = new Int32Array(n); // the index (in the picture) of the core pixel it came from
  const queue = new Int32Array(n);
  let head = 0;
  let tail = 0;
  for (let i = 0; i < n; i++) {
    if (zone[i] !== 2) continue;
    reached[i] = 1;
    seedOf[i] = (y0 + Math.floor(i / bw)) * w + x0 + (i % bw);
    queue[tail++] = i;
  }
  const inv = 1 / Math.max(1, tol);
  while (head < tail) {
    const i = queue[head++];
    const bx = i % bw;
    const by = (i - bx) / bw;
    const seed = seedOf[i];
    const sr = data[seed * 4];
    const sg = data[seed * 4 + 1];
    const sb = data[seed * 4 + 2];
    const sm = map[seed];
    for (let k = 0; k < 4; k++) {
      const nx = k === 0 ? bx - 1 : k === 1 ? bx + 1 : bx;
      const ny = k === 2 ? by - 1 : k === 3 ? by + 1 : by;
      if (nx < 0 || ny < 0 || nx >= bw || ny >= bh) continue;
      const j = ny * bw + nx;
      if (reached[j] || zone[j] === 0) continue;
      const q = (y0 + ny) * w + x0 + nx;
      const dr = data[q * 4] - sr;
      const dg = data[q * 4 + 1] - sg;
      const db = data[q * 4 + 2] - sb;
      const cost = Math.sqrt(dr * dr + dg * dg + db * db) * inv + Math.abs(map[q] - sm) / 255;
      if (cost > 1) continue;
      reached[j] = 1;
      seedOf[j] = seed;
      queue[tail++] = j;
    }
  }
  let changed = 0;
  for (let t = 0; t < tail; t++) {
    const i = queue[t];
    const q = ((y0 + Math.floor(i / bw)) * w + x0 + (i % bw)) * 4 + 3;
    if (data[q] !== alpha) {
      data[q] = alpha;
      changed++;
    }
  }
  return changed;
}

// The brush radius in pixels of the photo as imported, for a brush `size` in pixels of a view
// that shows `shownW` pixels of the photo's (turned) width over `viewW` pixels.
export function strokeRadius(size, viewW, shownW) {
  return Math.max(0.5, round(((Number(size) || 0) / 2 / Math.max(1e-9, viewW)) * shownW * 100) / 100);
}
