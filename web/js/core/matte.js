// Matte refinement: turns the network's coarse alpha map, upscaled to the photo, into a matte that
// follows the photo's own edges. Every function is pure: Float32Array mattes with values 0..1,
// row-major, one per pixel; RGBA bytes as a canvas gives them. Nothing here touches a document.
//
// Why each step exists:
// - The networks see the photo at 320 or 512 pixels, so their map, stretched to a 3000-pixel photo,
//   is a blur several pixels wide around the true outline. A guided filter (He, Sun and Tang) fits
//   the matte, in every window, as a linear function of the photo's colours: where subject and
//   background differ in colour the edge snaps to the photo's edge; inside flat areas the matte
//   stays as it was. It runs on a reduced copy (the "fast guided filter"): the linear coefficients
//   are smooth, so computing them at about 1000 pixels and applying them at full size costs little
//   and loses nothing.
// - On a plain backdrop the colour key knows exactly which pixels are the backdrop: everything
//   joined to the border in the backdrop's colour. Where key and network agree on the scene (the
//   key explains nearly all of what the network calls background) the key's backdrop is taken as
//   background, which removes the network's grey ghosts of shadows and fills nothing it invents.
// - In a busy photograph the network sometimes takes a second salient thing along, apart from the
//   product. Pieces of the matte that weigh much less than the main one (by area, the middle of
//   the photo counting most) and lie well apart from it go.

// ---- Box means -----------------------------------------------------------------------------------

// Mean of `src` over the (2r+1)² window around each pixel, clipped at the borders (each mean is
// over the pixels that exist). Two running-sum passes: O(w·h) whatever r.
export function boxMean(src, w, h, r, out = new Float32Array(w * h)) {
  const tmp = new Float32Array(w * h);
  // 1 / (number of positions of the clipped window) along each axis.
  const inv = (len) => {
    const k = new Float32Array(len);
    for (let x = 0; x < len; x++) k[x] = 1 / (Math.min(len - 1, x + r) - Math.max(0, x - r) + 1);
    return k;
  };
  const kx = inv(w);
  const ky = inv(h);
  // Rows.
  for (let y = 0; y < h; y++) {
    const row = y * w;
    let sum = 0;
    const right = Math.min(w - 1, r);
    for (let x = 0; x <= right; x++) sum += src[row + x];
    for (let x = 0; x < w; x++) {
      tmp[row + x] = sum * kx[x];
      if (x + r + 1 < w) sum += src[row + x + r + 1];
      if (x - r >= 0) sum -= src[row + x - r];
    }
  }
  // Columns, on the row means: the mean of means over a clipped rectangle is its mean.
  const col = new Float64Array(w);
  const bottom = Math.min(h - 1, r);
  for (let y = 0; y <= bottom; y++) for (let x = 0, o = y * w; x < w; x++, o++) col[x] += tmp[o];
  for (let y = 0; y < h; y++) {
    const k = ky[y];
    const row = y * w;
    for (let x = 0; x < w; x++) out[row + x] = col[x] * k;
    if (y + r + 1 < h) for (let x = 0, o = (y + r + 1) * w; x < w; x++, o++) col[x] += tmp[o];
    if (y - r >= 0) for (let x = 0, o = (y - r) * w; x < w; x++, o++) col[x] -= tmp[o];
  }
  return out;
}

// ---- Guided filter --------------------------------------------------------------------------------

// Area means over s × s blocks of the photo's red, green, blue (scaled to 0..1) and of the matte:
// four planes of the reduced copy, in one pass over the photo.
function shrinkGuide(rgba, p, w, h, s) {
  const sw = Math.ceil(w / s);
  const sh = Math.ceil(h / s);
  const n = sw * sh;
  const R = new Float32Array(n);
  const G = new Float32Array(n);
  const B = new Float32Array(n);
  const P = new Float32Array(n);
  const cnt = new Float32Array(n);
  for (let y = 0; y < h; y++) {
    const ro = ((y / s) | 0) * sw;
    for (let x = 0, i = y * w, j = i * 4; x < w; x++, i++, j += 4) {
      const o = ro + ((x / s) | 0);
      R[o] += rgba[j];
      G[o] += rgba[j + 1];
      B[o] += rgba[j + 2];
      P[o] += p[i];
      cnt[o]++;
    }
  }
  for (let o = 0; o < n; o++) {
    const k = 1 / cnt[o];
    R[o] *= k / 255;
    G[o] *= k / 255;
    B[o] *= k / 255;
    P[o] *= k;
  }
  return { sw, sh, R, G, B, P };
}

// Bilinear sampling positions of a reduced axis: photo pixel x lies at (x + 0.5) / s - 0.5 in the
// reduced copy; index of the left cell and weight of the right one.
function axisTaps(len, cells, s) {
  const at = new Int32Array(len);
  const wt = new Float32Array(len);
  for (let x = 0; x < len; x++) {
    if (cells === 1) continue;
    const u = Math.min(cells - 1, Math.max(0, (x + 0.5) / s - 0.5));
    const i = Math.min(cells - 2, u | 0);
    at[x] = i;
    wt[x] = u - i;
  }
  return { at, wt };
}

// The colour guided filter of the matte `p` by the photo `rgba` (bytes), with window radius r
// (photo pixels) and regulariser eps (on colours scaled to 0..1: how much colour variance a window
// needs before its edge is followed). The linear coefficients are computed on a copy reduced by
// `step` and applied at full size. Pixels whose whole neighbourhood is sure (the matte is 0 or 1
// all round) keep their value: there the filter has nothing to follow, and skipping them keeps the
// full-size work to the band around the outline. Returns a new matte, clamped to 0..1.
export function guidedMatte(rgba, p, w, h, { r, eps, step = 1 }) {
  const s = Math.max(1, Math.floor(step));
  const { sw, sh, R, G, B, P } = shrinkGuide(rgba, p, w, h, s);
  const n = sw * sh;
  const rr = Math.max(1, Math.round(r / s));
  const box = (a) => boxMean(a, sw, sh, rr);
  const prod = (a, b) => {
    const o = new Float32Array(n);
    for (let i = 0; i < n; i++) o[i] = a[i] * b[i];
    return o;
  };
  const mR = box(R);
  const mG = box(G);
  const mB = box(B);
  const mP = box(P);
  const mRP = box(prod(R, P));
  const mGP = box(prod(G, P));
  const mBP = box(prod(B, P));
  const mRR = box(prod(R, R));
  const mRG = box(prod(R, G));
  const mRB = box(prod(R, B));
  const mGG = box(prod(G, G));
  const mGB = box(prod(G, B));
  const mBB = box(prod(B, B));

  const A0 = new Float32Array(n);
  const A1 = new Float32Array(n);
  const A2 = new Float32Array(n);
  const C = new Float32Array(n);
  for (let i = 0; i < n; i++) {
    const m0 = mR[i];
    const m1 = mG[i];
    const m2 = mB[i];
    const mp = mP[i];
    // Covariance of colour with the matte, and the regularised colour covariance (symmetric).
    const c0 = mRP[i] - m0 * mp;
    const c1 = mGP[i] - m1 * mp;
    const c2 = mBP[i] - m2 * mp;
    const s00 = mRR[i] - m0 * m0 + eps;
    const s01 = mRG[i] - m0 * m1;
    const s02 = mRB[i] - m0 * m2;
    const s11 = mGG[i] - m1 * m1 + eps;
    const s12 = mGB[i] - m1 * m2;
    const s22 = mBB[i] - m2 * m2 + eps;
    // Solve Σ·a = c by the adjugate (Σ is positive definite thanks to eps).
    const i00 = s11 * s22 - s12 * s12;
    const i01 = s02 * s12 - s01 * s22;
    const i02 = s01 * s12 - s02 * s11;
    const i11 = s00 * s22 - s02 * s02;
    const i12 = s01 * s02 - s00 * s12;
    const i22 = s00 * s11 - s01 * s01;
    const det = s00 * i00 + s01 * i01 + s02 * i02;
    const a0 = (i00 * c0 + i01 * c1 + i02 * c2) / det;
    const a1 = (i01 * c0 + i11 * c1 + i12 * c2) / det;
    const a2 = (i02 * c0 + i12 * c1 + i22 * c2) / det;
    A0[i] = a0;
    A1[i] = a1;
    A2[i] = a2;
    C[i] = mp - a0 * m0 - a1 * m1 - a2 * m2;
  }
  const mA0 = box(A0);
  const mA1 = box(A1);
  const mA2 = box(A2);
  const mC = box(C);
  // A reduced cell is sure when the matte is 0 or 1 everywhere within two windows of it.
  const settled = boxMean(mP, sw, sh, rr);
  const SURE = 1e-4;

  const q = new Float32Array(w * h);
  const X = axisTaps(w, sw, s);
  const Y = axisTaps(h, sh, s);
  for (let y = 0; y < h; y++) {
    const r0 = Y.at[y] * sw;
    const r1 = sh === 1 ? r0 : r0 + sw;
    const fy = Y.wt[y];
    const gy = 1 - fy;
    const cellRow = ((y / s) | 0) * sw;
    for (let x = 0, i = y * w, j = i * 4; x < w; x++, i++, j += 4) {
      const m = settled[cellRow + ((x / s) | 0)];
      if (m <= SURE || m >= 1 - SURE) {
        q[i] = p[i];
        continue;
      }
      const c0 = r0 + X.at[x];
      const c1 = sw === 1 ? c0 : c0 + 1;
      const d0 = r1 + X.at[x];
      const d1 = sw === 1 ? d0 : d0 + 1;
      const fx = X.wt[x];
      const gx = 1 - fx;
      const w00 = gx * gy;
      const w01 = fx * gy;
      const w10 = gx * fy;
      const w11 = fx * fy;
      const a0 = mA0[c0] * w00 + mA0[c1] * w01 + mA0[d0] * w10 + mA0[d1] * w11;
      const a1 = mA1[c0] * w00 + mA1[c1] * w01 + mA1[d0] * w10 + mA1[d1] * w11;
      const a2 = mA2[c0] * w00 + mA2[c1] * w01 + mA2[d0] * w10 + mA2[d1] * w11;
      const b = mC[c0] * w00 + mC[c1] * w01 + mC[d0] * w10 + mC[d1] * w11;
      const v = (a0 * rgba[j] + a1 * rgba[j + 1] + a2 * rgba[j + 2]) / 255 + b;
      q[i] = v < 0 ? 0 : v > 1 ? 1 : v;
    }
  }
  return q;
}

// The reduction step and window for a photo: the coefficients are computed at about `work`
// pixels on the longer side, in windows of `radius` pixels of that reduced copy. The defaults are
// the bench's best on real photographs (the networks' own maps are 320 and 512 pixels, so a finer
// copy adds time and no accuracy); eps 1e-3 follows colour steps of about 8 levels and more.
export function guidedPlan(w, h, { work = 512, radius = 4, eps = 1e-3 } = {}) {
  const step = Math.max(1, Math.round(Math.max(w, h) / work));
  return { step, r: radius * step, eps };
}

// ---- Agreement with the colour key ---------------------------------------------------------------

// Where the colour key (`key`, alphas 0..1 of the same photo keyed on its border colour) and the
// network (`alpha`) describe the same scene, the key's sure backdrop is background: the result is
// the key's value there (the key's soft band along the outline is no verdict, and is left to the
// network), the network's matte elsewhere. They agree when the key's backdrop
// (key at most `sure`) covers at least `agree` of what the network calls background (below one
// half), and would clear at most `clear` of what it calls subject: a ghost of a shadow is a small
// share, a white product on white that the key floods into is not. On a busy photograph the key's
// flood stops near the border and nothing changes. Returns { alpha, agreed }.
export function keyAgreement(alpha, key, { agree = 0.6, sure = 0.02, clear = 0.2 } = {}) {
  let netBg = 0;
  let netFg = 0;
  let both = 0;
  let cleared = 0;
  for (let i = 0; i < alpha.length; i++) {
    const kb = key[i] <= sure;
    if (alpha[i] < 0.5) {
      netBg++;
      if (kb) both++;
    } else {
      netFg++;
      if (kb) cleared++;
    }
  }
  const agreed = netBg > 0 && both >= agree * netBg && cleared <= clear * netFg;
  if (!agreed) return { alpha, agreed: false };
  const out = Float32Array.from(alpha);
  for (let i = 0; i < out.length; i++) if (key[i] <= sure && key[i] < out[i]) out[i] = key[i];
  return { alpha: out, agreed: true };
}

// ---- Keeping the subject ---------------------------------------------------------------------------

// Every n-th pixel of every n-th row of a w × h matte: { a, gw, gh }, a[gy·gw + gx] the alpha at
// pixel (gx·n, gy·n).
export function sampledMatte(alpha, w, h, n) {
  const gw = Math.ceil(w / n);
  const gh = Math.ceil(h / n);
  const a = new Float32Array(gw * gh);
  for (let gy = 0; gy < gh; gy++) {
    const row = gy * n * w;
    for (let gx = 0; gx < gw; gx++) a[gy * gw + gx] = alpha[row + gx * n];
  }
  return { a, gw, gh };
}

// Pieces of the matte (8-connected areas of alpha ≥ `level`) as a label per pixel (0 = none) and
// per piece its area and bounding box.
export function mattePieces(alpha, w, h, level = 0.5) {
  const label = new Int32Array(w * h);
  const pieces = [null];
  const stack = new Int32Array(w * h);
  for (let start = 0; start < w * h; start++) {
    if (label[start] !== 0 || alpha[start] < level) continue;
    const id = pieces.length;
    const piece = { id, area: 0, x0: w, y0: h, x1: -1, y1: -1 };
    let top = 0;
    stack[top++] = start;
    label[start] = id;
    while (top > 0) {
      const p = stack[--top];
      const x = p % w;
      const y = (p - x) / w;
      piece.area++;
      if (x < piece.x0) piece.x0 = x;
      if (x > piece.x1) piece.x1 = x;
      if (y < piece.y0) piece.y0 = y;
      if (y > piece.y1) piece.y1 = y;
      for (let dy = -1; dy <= 1; dy++) {
        const ny = y + dy;
        if (ny < 0 || ny >= h) continue;
        for (let dx = -1; dx <= 1; dx++) {
          const nx = x + dx;
          if (nx < 0 || nx >= w) continue;
          const q = ny * w + nx;
          if (label[q] === 0 && alpha[q] >= level) {
            label[q] = id;
            stack[top++] = q;
          }
        }
      }
    }
    pieces.push(piece);
  }
  return { label, pieces: pieces.slice(1) };
}

// Chamfer distance of every cell to the cells labelled `id`, in cells (steps of 1 along an axis and
// 4/3 along a diagonal: within a tenth of the straight-line distance).
function distanceFrom(label, id, w, h) {
  const d = new Float32Array(w * h);
  for (let i = 0; i < d.length; i++) d[i] = label[i] === id ? 0 : 1e9;
  const A = 1;
  const B = 4 / 3;
  for (let y = 0; y < h; y++) {
    for (let x = 0, i = y * w; x < w; x++, i++) {
      let v = d[i];
      if (x > 0 && d[i - 1] + A < v) v = d[i - 1] + A;
      if (y > 0) {
        if (d[i - w] + A < v) v = d[i - w] + A;
        if (x > 0 && d[i - w - 1] + B < v) v = d[i - w - 1] + B;
        if (x < w - 1 && d[i - w + 1] + B < v) v = d[i - w + 1] + B;
      }
      d[i] = v;
    }
  }
  for (let y = h - 1; y >= 0; y--) {
    for (let x = w - 1, i = y * w + x; x >= 0; x--, i--) {
      let v = d[i];
      if (x < w - 1 && d[i + 1] + A < v) v = d[i + 1] + A;
      if (y < h - 1) {
        if (d[i + w] + A < v) v = d[i + w] + A;
        if (x < w - 1 && d[i + w + 1] + B < v) v = d[i + w + 1] + B;
        if (x > 0 && d[i + w - 1] + B < v) v = d[i + w - 1] + B;
      }
      d[i] = v;
    }
  }
  return d;
}

// Drops the far-away second things: the pieces that weigh less than `small` times the main piece
// and lie farther than `far` times the photo's diagonal from it (the parts of one product lie close
// together; a second thing in the scene does not). A piece weighs its area under a centre prior, a
// Gaussian of `centre` times the photo's width and height around the middle: photos for a listing
// put the product in the middle, while the backdrop's own salient things (a lamp, a bird, a
// rocket) lie anywhere, and may be as large as the product. The main piece is the heaviest. The
// gap is the true distance between the pieces (a bounding box says little about a lamp's cord or a
// bird's wing reaching round the product). A piece is found at alpha ≥ `level` and dropped with its
// soft rim (the pixels below the level that are nearer to it than to any kept piece are cleared
// too, up to `rim` pixels out). The pieces are found on a copy reduced to about `work` pixels on
// the longer side: what is dropped is far from what is kept, so the coarse outline loses nothing,
// and a 4096-pixel photo costs no more than a small one.
export function keepSubject(alpha, w, h, { small = 0.5, far = 0.04, centre = 0.25, level = 0.5, rim = 6, work = 512 } = {}) {
  const s = Math.max(1, Math.round(Math.max(w, h) / work));
  const sw = Math.ceil(w / s);
  const sh = Math.ceil(h / s);
  const m = s === 1 ? alpha : shrinkGuide(new Uint8Array(w * h * 4), alpha, w, h, s).P;
  const { label, pieces } = mattePieces(m, sw, sh, level);
  if (pieces.length < 2) return alpha;
  const weight = new Float64Array(pieces.length + 1);
  const gx = new Float32Array(sw);
  for (let x = 0; x < sw; x++) gx[x] = Math.exp(-0.5 * (((x + 0.5) / sw - 0.5) / centre) ** 2);
  for (let y = 0; y < sh; y++) {
    const gy = Math.exp(-0.5 * (((y + 0.5) / sh - 0.5) / centre) ** 2);
    for (let x = 0, i = y * sw; x < sw; x++, i++) if (label[i]) weight[label[i]] += gx[x] * gy;
  }
  const main = pieces.reduce((a, b) => (weight[b.id] > weight[a.id] ? b : a));
  const dist = distanceFrom(label, main.id, sw, sh);
  const gap = new Float32Array(pieces.length + 1).fill(Infinity);
  for (let i = 0; i < label.length; i++) if (label[i] && dist[i] < gap[label[i]]) gap[label[i]] = dist[i];
  const diag = Math.hypot(sw, sh);
  const drop = new Uint8Array(pieces.length + 1);
  let any = false;
  for (const p of pieces) {
    if (p !== main && weight[p.id] < small * weight[main.id] && gap[p.id] > far * diag) {
      drop[p.id] = 1;
      any = true;
    }
  }
  if (!any) return alpha;
  // Grow the labels into the soft rim (nearest piece wins, breadth first), then clear every
  // pixel that belongs to a dropped piece.
  let front = [];
  for (let i = 0; i < label.length; i++) if (label[i] !== 0) front.push(i);
  const rings = s === 1 ? rim : Math.ceil(rim / s) + 1;
  for (let step = 0; step < rings && front.length; step++) {
    const next = [];
    for (const p of front) {
      const x = p % sw;
      const y = (p - x) / sw;
      const id = label[p];
      for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
        const nx = x + dx;
        const ny = y + dy;
        if (nx < 0 || ny < 0 || nx >= sw || ny >= sh) continue;
        const q = ny * sw + nx;
        if (label[q] === 0 && m[q] > 0) {
          label[q] = id;
          next.push(q);
        }
      }
    }
    front = next;
  }
  const out = Float32Array.from(alpha);
  for (let y = 0; y < h; y++) {
    const row = ((y / s) | 0) * sw;
    for (let x = 0, i = y * w; x < w; x++, i++) if (drop[label[row + ((x / s) | 0)]]) out[i] = 0;
  }
  return out;
}

// ---- The whole refinement -------------------------------------------------------------------------

// The network's matte at the photo's size, refined: onto the photo's edges, then without far-away
// second things. (The colour key's agreement is measured in the bench but not used: on real
// products it clears as much subject, where a product's edge is near the backdrop's colour, as
// shadow ghost.)
export function refineMatte(rgba, alpha, w, h) {
  return keepSubject(guidedMatte(rgba, alpha, w, h, guidedPlan(w, h)), w, h);
}
