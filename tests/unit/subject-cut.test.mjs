// The colour cut round the seller's click: the minimum cut it rests on, and what it separates from
// the product (a larger thing of another colour the network joined to it) and what it must leave
// (the product's own parts of other colours, a product whose colours the backdrop shares).
import test from 'node:test';
import assert from 'node:assert/strict';
import { gridMinCut } from '../../web/js/core/maxflow.js';
import { clickCut, fitColours, colourLogLik } from '../../web/js/core/clickcut.js';
import { subjectMatte } from '../../web/js/core/subject.js';
import { photo } from './lib/photos.mjs';

// A small deterministic generator, so that every run sees the same grids and textures.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const STEPS = [
  [1, 0],
  [0, 1],
  [1, 1],
  [-1, 1],
];

// The energy of a labelling (1 = the source's side): what each pixel pays for its label, and each
// pair of neighbours that differ.
function energy(w, h, source, sink, edges, side) {
  let e = 0;
  for (let p = 0; p < w * h; p++) e += side[p] ? sink[p] : source[p];
  STEPS.forEach(([dx, dy], k) => {
    for (let y = 0; y + dy < h; y++) {
      for (let x = 0; x < w; x++) {
        const nx = x + dx;
        if (nx < 0 || nx >= w) continue;
        if (side[y * w + x] !== side[(y + dy) * w + nx]) e += edges[k][y * w + x];
      }
    }
  });
  return e;
}

test('the grid cut finds the least energy of every labelling, on random small grids', () => {
  const rnd = random(7);
  for (let t = 0; t < 400; t++) {
    const w = 1 + Math.floor(rnd() * 4);
    const h = 1 + Math.floor(rnd() * 4);
    const n = w * h;
    const value = (zero, top) => Int32Array.from({ length: n }, () => (rnd() < zero ? 0 : Math.floor(rnd() * top)));
    const source = value(0.3, 20);
    const sink = value(0.3, 20);
    const edges = STEPS.map(() => value(0.2, 15));
    let least = Infinity;
    for (let m = 0; m < 1 << n; m++) {
      const side = Array.from({ length: n }, (_, i) => (m >> i) & 1);
      least = Math.min(least, energy(w, h, source, sink, edges, side));
    }
    const cut = gridMinCut(w, h, source, sink, edges);
    const label = `case ${t}: ${w} × ${h}`;
    assert.equal(cut.flow, least, label);
    assert.equal(energy(w, h, source, sink, edges, cut.side), least, label);
  }
});

test('the grid cut follows a strong edge between two strongly held regions', () => {
  // Left half wants the source, right half the sink, weakly except at the ends; the pairs across
  // the middle column are cheap: the cut runs there and nowhere else.
  const w = 40;
  const h = 30;
  const source = new Int32Array(w * h);
  const sink = new Int32Array(w * h);
  const edges = STEPS.map(() => new Int32Array(w * h).fill(50));
  for (let y = 0; y < h; y++) {
    source[y * w] = 1 << 20;
    sink[y * w + w - 1] = 1 << 20;
    for (let x = 0; x < w; x++) {
      if (x === 19) for (const e of edges) e[y * w + x] = 1;
      if (x === 20) edges[3][y * w + x] = 1; // the down-left step from x = 20 crosses too
    }
  }
  const { side } = gridMinCut(w, h, source, sink, edges);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) assert.equal(side[y * w + x], x < 20 ? 1 : 0, `${x},${y}`);
});

test('a colour model prefers the colours it was learnt from', () => {
  const rgb = new Float32Array([200, 160, 40, 205, 150, 50, 30, 140, 40, 20, 150, 30]);
  const gold = fitColours(rgb, new Float32Array([1, 1, 0, 0]), { k: 2 });
  const green = fitColours(rgb, new Float32Array([0, 0, 1, 1]), { k: 2 });
  assert.ok(colourLogLik(gold, 202, 155, 45) > colourLogLik(green, 202, 155, 45));
  assert.ok(colourLogLik(green, 25, 145, 35) > colourLogLik(gold, 25, 145, 35));
  assert.equal(fitColours(rgb, new Float32Array(4)), null);
});

// A busy backdrop: brown-grey noise in blocks, like gravel or a table.
function backdrop(rnd, w, h) {
  const cells = Array.from({ length: Math.ceil(w / 4) * Math.ceil(h / 4) }, () => 90 + rnd() * 60);
  return (x, y) => {
    const v = cells[Math.floor(y / 4) * Math.ceil(w / 4) + Math.floor(x / 4)];
    return [v, v * 0.9, v * 0.75];
  };
}

const inEllipse = (x, y, e) => ((x - e.cx) / e.rx) ** 2 + ((y - e.cy) / e.ry) ** 2 <= 1;
const inRect = (x, y, r) => x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;

// The share of the cells where `want` holds that the matte keeps (at one half), and the share of
// the cells where it does not that the matte keeps too.
function score(alpha, w, h, want) {
  let hit = 0;
  let wanted = 0;
  let extra = 0;
  let others = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const a = alpha[y * w + x] >= 0.5;
      if (want(x, y)) {
        wanted++;
        if (a) hit++;
      } else {
        others++;
        if (a) extra++;
      }
    }
  }
  return { kept: hit / wanted, extra: extra / others };
}

test('the cut separates a product from a larger thing of another colour joined to it', () => {
  const w = 200;
  const h = 150;
  // A golden fruit before a green truck, on a busy backdrop, the network's map covering both.
  const cases = [
    { name: 'in front of its middle', truck: { x0: 20, y0: 25, x1: 185, y1: 125 }, fruit: { cx: 90, cy: 75, rx: 28, ry: 20 } },
    { name: 'over its edge', truck: { x0: 70, y0: 20, x1: 195, y1: 130 }, fruit: { cx: 70, cy: 80, rx: 26, ry: 24 } },
    { name: 'a small one at its corner', truck: { x0: 40, y0: 10, x1: 190, y1: 110 }, fruit: { cx: 45, cy: 110, rx: 18, ry: 16 } },
  ];
  for (const { name, truck, fruit } of cases) {
    const rnd = random(11);
    const ground = backdrop(rnd, w, h);
    const rgba = photo(w, h, (x, y) => {
      if (inEllipse(x, y, fruit)) return [210 + rnd() * 20, 160 + rnd() * 20, 40 + rnd() * 20];
      if (inRect(x, y, truck)) return [40 + rnd() * 20, 150 + rnd() * 30, 50 + rnd() * 20];
      return ground(x, y);
    });
    const map = new Float32Array(w * h);
    for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) map[y * w + x] = inEllipse(x, y, fruit) || inRect(x, y, truck) ? 0.97 : 0.02;
    const { alpha } = clickCut(rgba, map, w, h, { x: fruit.cx, y: fruit.cy });
    const got = score(alpha, w, h, (x, y) => inEllipse(x, y, fruit));
    assert.ok(got.kept > 0.95, `${name}: keeps ${got.kept.toFixed(3)} of the fruit`);
    assert.ok(got.extra < 0.01, `${name}: keeps ${got.extra.toFixed(3)} of the rest`);
  }
});

test('the cut leaves the product whole where the network did not join anything to it', () => {
  const w = 200;
  const h = 150;
  const body = { x0: 50, y0: 60, x1: 150, y1: 120 };
  const cases = [
    {
      // A red fire engine with white windows inside its outline and a dark ladder along its top:
      // colours unlike the click's, all of them the product's own.
      name: 'a product of several colours',
      inside: (x, y) => inRect(x, y, body) || inRect(x, y, { x0: 60, y0: 52, x1: 140, y1: 60 }),
      colour: (rnd, x, y) => {
        if (inRect(x, y, { x0: 60, y0: 52, x1: 140, y1: 60 })) return [30, 30, 35];
        if (inRect(x, y, { x0: 65, y0: 70, x1: 85, y1: 90 }) || inRect(x, y, { x0: 110, y0: 70, x1: 130, y1: 90 })) return [235, 240, 245];
        return [200 + rnd() * 20, 30 + rnd() * 15, 30 + rnd() * 15];
      },
      click: { x: 100, y: 105 },
    },
    {
      // A grey stone on grey gravel: the colours cannot tell, the network's map must stand.
      name: 'a product in the backdrop\'s colours',
      inside: (x, y) => inEllipse(x, y, { cx: 100, cy: 75, rx: 45, ry: 30 }),
      colour: (rnd) => {
        const v = 90 + rnd() * 60;
        return [v, v * 0.9, v * 0.75];
      },
      click: { x: 100, y: 75 },
    },
  ];
  for (const { name, inside, colour, click } of cases) {
    const rnd = random(5);
    const ground = backdrop(rnd, w, h);
    const rgba = photo(w, h, (x, y) => (inside(x, y) ? colour(rnd, x, y) : ground(x, y)));
    const map = new Float32Array(w * h);
    for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) map[y * w + x] = inside(x, y) ? 0.97 : 0.02;
    const { alpha } = clickCut(rgba, map, w, h, click);
    const got = score(alpha, w, h, inside);
    assert.ok(got.kept > 0.97, `${name}: keeps ${got.kept.toFixed(3)} of the product`);
    assert.ok(got.extra < 0.01, `${name}: keeps ${got.extra.toFixed(3)} of the rest`);
  }
});

test('the pick-product decision refines what the colour cut returns for the chosen pass', async () => {
  const w = 40;
  const h = 30;
  const coarse = new Float32Array(w * h).fill(0);
  for (let y = 5; y < 25; y++) for (let x = 5; x < 35; x++) coarse[y * w + x] = 1;
  const seen = [];
  const cut = (map, point) => {
    seen.push({ length: map.length, point, sum: map.reduce((a, b) => a + b, 0) });
    // Keep the left half of the piece only.
    return map.map((v, i) => (i % w < 20 ? v : 0));
  };
  const r = await subjectMatte(coarse, w, h, { x: 10, y: 15 }, { pass: async () => null, refine: (m) => m, cut, plan: { shares: [1], tight: 0, merged: 0.2 } });
  assert.equal(seen.length, 1);
  assert.deepEqual(seen[0], { length: w * h, point: { x: 10, y: 15 }, sum: 600 });
  assert.equal(r.found, true);
  assert.equal(r.alpha[15 * w + 10], 1);
  assert.equal(r.alpha[15 * w + 30], 0);
});
