// Minimum cut of a pixel grid between two terminals: the labelling that a two-label energy (a cost
// per pixel for each label, a cost per pair of neighbours that take different labels) is least for.
//
// The algorithm is Boykov and Kolmogorov's (2004): two search trees, one grown from the source and
// one from the sink through arcs with capacity left; where they touch, a path is found and
// saturated; the nodes cut off from their tree by the saturation are orphans, which either find a
// new parent in their tree (one whose own chain reaches the terminal) or fall free and may be taken
// again later. On grids it is several times faster than the textbook augmenting-path methods,
// because the trees are kept between paths instead of being searched anew.
//
// The grid is 8-connected and undirected: a pair of neighbours costs the same whichever of the two
// takes the source's label. Capacities are whole numbers (Int32Array), so that saturation is exact
// (a float left at 1e-9 would keep a dead arc alive); callers scale their costs.

// Neighbour steps, in pairs whose reverse is the index with its last bit flipped (k ^ 1).
const DX = Int8Array.from([1, -1, 0, 0, 1, -1, -1, 1]);
const DY = Int8Array.from([0, 0, 1, -1, 1, -1, 1, -1]);
const K = 8;

const TERMINAL = -1; // the node's parent is its terminal itself
const ORPHAN = -2; // cut off from its tree, waiting for adoption
const FREE = 0;
const S = 1;
const T = 2;

// The cut of a w × h grid. `source[p]`: what it costs to put pixel p on the sink's side (its
// capacity from the source); `sink[p]`: what it costs on the source's side; `edges`: one
// Int32Array of w × h per forward step — right, down, down-right, down-left — the cost of that
// pair taking different labels (an edge leaving the grid is ignored). Returns a Uint8Array, 1
// where the pixel is on the source's side of a minimum cut (its residual reaches the source), 0
// elsewhere, and the cut's cost as `flow`.
export function gridMinCut(w, h, source, sink, edges) {
  const n = w * h;
  const cap = new Int32Array(n * K);
  const forward = [0, 2, 4, 6]; // right, down, down-right, down-left
  for (let e = 0; e < 4; e++) {
    const k = forward[e];
    const c = edges[e];
    if (!c) continue;
    for (let y = 0; y < h; y++) {
      const ny = y + DY[k];
      if (ny < 0 || ny >= h) continue;
      for (let x = 0; x < w; x++) {
        const nx = x + DX[k];
        if (nx < 0 || nx >= w) continue;
        const p = y * w + x;
        const v = c[p];
        if (v <= 0) continue;
        cap[p * K + k] = v;
        cap[(ny * w + nx) * K + (k ^ 1)] = v;
      }
    }
  }
  const off = Int32Array.from(DX, (dx, k) => dx + DY[k] * w);
  // Residual capacity to the terminals: positive towards the sink from the source, negative from
  // the node to the sink; the part both share is flow already and counts in the cut's cost.
  const tr = new Int32Array(n);
  let flow = 0;
  for (let p = 0; p < n; p++) {
    const a = source[p] > 0 ? source[p] : 0;
    const b = sink[p] > 0 ? sink[p] : 0;
    flow += Math.min(a, b);
    tr[p] = a - b;
  }
  const tree = new Uint8Array(n);
  const parent = new Int32Array(n); // the arc from the node to its parent, or TERMINAL / ORPHAN
  const stamp = new Int32Array(n); // when the node's distance to its terminal was last known
  const dist = new Int32Array(n);
  let time = 1;
  // Active nodes: a ring buffer, each node in it at most once.
  const queue = new Int32Array(n + 1);
  const queued = new Uint8Array(n);
  let qHead = 0;
  let qTail = 0;
  const activate = (p) => {
    if (queued[p]) return;
    queued[p] = 1;
    queue[qTail] = p;
    qTail = qTail === n ? 0 : qTail + 1;
  };
  for (let p = 0; p < n; p++) {
    if (tr[p] === 0) continue;
    tree[p] = tr[p] > 0 ? S : T;
    parent[p] = TERMINAL;
    stamp[p] = time;
    dist[p] = 1;
    activate(p);
  }
  const ok = (p, k) => {
    const x = (p % w) + DX[k];
    if (x < 0 || x >= w) return false;
    const q = p + off[k];
    return q >= 0 && q < n;
  };
  const orphans = [];

  const augment = (mid, u, v) => {
    // mid: an arc from u (source's tree) to v (sink's tree).
    let f = cap[mid];
    for (let x = u; ; ) {
      const a = parent[x];
      if (a === TERMINAL) {
        f = Math.min(f, tr[x]);
        break;
      }
      f = Math.min(f, cap[rev(a)]);
      x = head(a);
    }
    for (let x = v; ; ) {
      const a = parent[x];
      if (a === TERMINAL) {
        f = Math.min(f, -tr[x]);
        break;
      }
      f = Math.min(f, cap[a]);
      x = head(a);
    }
    cap[mid] -= f;
    cap[rev(mid)] += f;
    for (let x = u; ; ) {
      const a = parent[x];
      if (a === TERMINAL) {
        tr[x] -= f;
        if (tr[x] === 0) orphan(x);
        break;
      }
      const r = rev(a);
      cap[r] -= f;
      cap[a] += f;
      const next = head(a);
      if (cap[r] === 0) orphan(x);
      x = next;
    }
    for (let x = v; ; ) {
      const a = parent[x];
      if (a === TERMINAL) {
        tr[x] += f;
        if (tr[x] === 0) orphan(x);
        break;
      }
      cap[a] -= f;
      cap[rev(a)] += f;
      const next = head(a);
      if (cap[a] === 0) orphan(x);
      x = next;
    }
    flow += f;
  };
  const head = (a) => ((a / K) | 0) + off[a % K];
  const rev = (a) => head(a) * K + ((a % K) ^ 1);
  const orphan = (x) => {
    parent[x] = ORPHAN;
    orphans.push(x);
  };

  // A node's chain to its terminal, followed up: its length, or -1 when it ends at an orphan.
  const rootDistance = (q) => {
    let d = 0;
    for (let j = q; ; ) {
      if (stamp[j] === time) {
        d += dist[j];
        break;
      }
      const a = parent[j];
      if (a === TERMINAL) {
        stamp[j] = time;
        dist[j] = 1;
        d += 1;
        break;
      }
      if (a === ORPHAN) return -1;
      d++;
      j = head(a);
    }
    // Mark the chain with its distances, so the next search stops early.
    let dd = d;
    for (let j = q; stamp[j] !== time; j = head(parent[j])) {
      stamp[j] = time;
      dist[j] = dd--;
    }
    return d;
  };

  const adopt = () => {
    while (orphans.length) {
      const p = orphans.pop();
      const t = tree[p];
      let best = -1;
      let bestD = Infinity;
      for (let k = 0; k < K; k++) {
        if (!ok(p, k)) continue;
        const a = p * K + k;
        const q = p + off[k];
        if (tree[q] !== t) continue;
        // S: flow must come from q to p; T: from p to q.
        if ((t === S ? cap[rev(a)] : cap[a]) <= 0) continue;
        const d = rootDistance(q);
        if (d >= 0 && d < bestD) {
          bestD = d;
          best = a;
        }
      }
      if (best >= 0) {
        parent[p] = best;
        stamp[p] = time;
        dist[p] = bestD + 1;
        continue;
      }
      // No parent: p falls free; its children become orphans, and neighbours that could reach it
      // are active again, so that its place can be taken.
      for (let k = 0; k < K; k++) {
        if (!ok(p, k)) continue;
        const a = p * K + k;
        const q = p + off[k];
        if (tree[q] !== t) continue;
        if ((t === S ? cap[rev(a)] : cap[a]) > 0) activate(q);
        const pa = parent[q];
        if (pa >= 0 && head(pa) === p) orphan(q);
      }
      tree[p] = FREE;
    }
  };

  while (qHead !== qTail) {
    const p = queue[qHead];
    if (tree[p] === FREE) {
      queued[p] = 0;
      qHead = qHead === n ? 0 : qHead + 1;
      continue;
    }
    let found = false;
    const t = tree[p];
    for (let k = 0; k < K && !found; k++) {
      if (!ok(p, k)) continue;
      const a = p * K + k;
      if ((t === S ? cap[a] : cap[rev(a)]) <= 0) continue;
      const q = p + off[k];
      if (tree[q] === FREE) {
        tree[q] = t;
        parent[q] = rev(a);
        stamp[q] = stamp[p];
        dist[q] = dist[p] + 1;
        activate(q);
      } else if (tree[q] !== t) {
        if (t === S) augment(a, p, q);
        else augment(rev(a), q, p);
        found = true;
      }
    }
    if (found) {
      time++;
      adopt();
      // p may still have arcs into the other tree: it is looked at again before the next one.
      continue;
    }
    queued[p] = 0;
    qHead = qHead === n ? 0 : qHead + 1;
  }
  const side = new Uint8Array(n);
  for (let p = 0; p < n; p++) side[p] = tree[p] === S ? 1 : 0;
  return { side, flow };
}
