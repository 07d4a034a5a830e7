// Matte refinement: box means, the guided filter that moves a blurred network matte onto the
// photo's own edge, agreement with the colour key on plain backdrops, and keeping the subject when
// the matte takes a far-away second thing along.
import test from 'node:test';
import assert from 'node:assert/strict';
import { boxMean, guidedMatte, guidedPlan, keyAgreement, mattePieces, keepSubject, refineMatte } from '../../web/js/core/matte.js';
import { photo } from './lib/photos.mjs';

const plane = (w, h, f) => Float32Array.from({ length: w * h }, (_, i) => f(i % w, Math.floor(i / w)));

test('box means equal the plain definition, windows clipped at the borders', () => {
  let seed = 5;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) % 1000) / 1000;
  for (const [w, h, r] of [[7, 5, 0], [7, 5, 1], [9, 4, 2], [6, 6, 10], [1, 8, 3], [13, 1, 2]]) {
    const src = Float32Array.from({ length: w * h }, rnd);
    const got = boxMean(src, w, h, r);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        let sum = 0;
        let n = 0;
        for (let yy = Math.max(0, y - r); yy <= Math.min(h - 1, y + r); yy++) {
          for (let xx = Math.max(0, x - r); xx <= Math.min(w - 1, x + r); xx++) {
            sum += src[yy * w + xx];
            n++;
          }
        }
        assert.ok(Math.abs(got[y * w + x] - sum / n) < 1e-5, `${w}×${h} r=${r} at ${x},${y}`);
      }
    }
  }
});

// Where a matte turns from below to above one half along row y.
const crossing = (alpha, w, y) => [...Array(w).keys()].find((x) => alpha[y * w + x] >= 0.5);

test('the guided filter pulls a blurred matte toward the photo edge and steps it there, at full size and reduced', () => {
  // A red product on a grey ground, its edge at x = 60; the network's matte is a ramp 10 pixels
  // wide that crosses one half 5 pixels too far right, as a coarse map upscaled 3 times does.
  const w = 120;
  const h = 40;
  const rgba = photo(w, h, (x) => (x < 60 ? [200, 30, 30] : [120, 120, 120]));
  const p = plane(w, h, (x) => Math.min(1, Math.max(0, (70 - x) / 10)));
  const at = (a, x) => a[20 * w + x];
  assert.equal(crossing(p.map((v) => 1 - v), w, 20), 65);
  for (const step of [1, 2, 3]) {
    const q = guidedMatte(rgba, p, w, h, { r: 8, eps: 1e-3, step });
    // The crossing moves toward the edge, and the matte drops at the edge itself: the subject's
    // side is surer than before, the ground's side less sure.
    const c = crossing(q.map((v) => 1 - v), w, 20);
    assert.ok(c < 65 && c >= 59, `step ${step}: crossing at ${c}`);
    assert.ok(at(q, 58) - at(q, 61) > 0.15, `step ${step}: a step at the edge (${at(q, 58)} → ${at(q, 61)})`);
    assert.ok(at(q, 57) > 0.95 && at(q, 62) < at(p, 62) - 0.1, `step ${step}: ${at(q, 57)}, ${at(q, 62)}`);
    assert.ok(q.every((v) => v >= 0 && v <= 1));
  }
});

test('the guided filter invents no edge where the photo has none, and leaves sure areas alone', () => {
  const w = 80;
  const h = 30;
  // A flat photo: nothing to follow, so the ramp stays a ramp (only smoothed by the window).
  const flat = photo(w, h, () => [90, 140, 200]);
  const ramp = plane(w, h, (x) => Math.min(1, Math.max(0, (x - 20) / 40)));
  const q = guidedMatte(flat, ramp, w, h, { r: 4, eps: 1e-3 });
  for (let x = 26; x < 54; x++) assert.ok(Math.abs(q[15 * w + x] - ramp[15 * w + x]) < 0.02, `x = ${x}`);
  // A busy photo with a matte that is 1 everywhere stays 1: no hole where the colours change.
  const busy = photo(w, h, (x, y) => [(x * 37) % 256, (y * 91) % 256, ((x + y) * 53) % 256]);
  assert.ok(guidedMatte(busy, new Float32Array(w * h).fill(1), w, h, { r: 4, eps: 1e-3 }).every((v) => v === 1));
});

test('the reduction step follows the photo size', () => {
  const plan = (w, h, o) => {
    const { step, r } = guidedPlan(w, h, o);
    return [step, r];
  };
  assert.deepEqual(plan(500, 300), [1, 4]);
  assert.deepEqual(plan(4096, 3072), [8, 32]);
  assert.deepEqual(plan(300, 1200, { work: 1024, radius: 8 }), [1, 8]);
});

test('key agreement: on a plain backdrop the key clears the ghost of a shadow; on a busy photo nothing changes', () => {
  const w = 50;
  const h = 50;
  const inSubject = (x, y) => x >= 15 && x < 35 && y >= 10 && y < 35;
  const inShadow = (x, y) => x >= 12 && x < 38 && y >= 35 && y < 38;
  // The network: subject, plus a grey ghost (0.6) of the shadow under it.
  const net = plane(w, h, (x, y) => (inSubject(x, y) ? 1 : inShadow(x, y) ? 0.6 : 0));
  // The key on a plain sweep: the backdrop and the light shadow flood from the border.
  const plainKey = plane(w, h, (x, y) => (inSubject(x, y) ? 1 : 0));
  const plain = keyAgreement(net, plainKey);
  assert.equal(plain.agreed, true);
  assert.equal(plain.alpha[36 * w + 25], 0, 'the shadow ghost is gone');
  assert.equal(plain.alpha[20 * w + 25], 1, 'the subject stays');
  // A dark contact shadow the key keeps as subject: the network's no-subject there wins.
  const keyWithShadow = plane(w, h, (x, y) => (inSubject(x, y) || inShadow(x, y) ? 1 : 0));
  const shadowNet = plane(w, h, (x, y) => (inSubject(x, y) ? 1 : 0));
  assert.equal(keyAgreement(shadowNet, keyWithShadow).alpha[36 * w + 25], 0);
  // A busy photo: the key's flood stops near the border and explains little of the background.
  const busyKey = plane(w, h, (x, y) => (x < 3 || y < 3 ? 0 : 1));
  const busy = keyAgreement(net, busyKey);
  assert.equal(busy.agreed, false);
  assert.equal(busy.alpha, net);
  // A key that clears part of what the network sees as subject is not trusted either.
  const eatingKey = plane(w, h, (x, y) => (inSubject(x, y) && x < 25 ? 1 : 0));
  assert.equal(keyAgreement(net, eatingKey).agreed, false);
});

test('pieces are 8-connected areas at the level', () => {
  const w = 6;
  const h = 4;
  const a = plane(w, h, (x, y) => ([[0, 0], [1, 1], [4, 0], [5, 3]].some(([px, py]) => px === x && py === y) ? 1 : 0.2));
  const { pieces } = mattePieces(a, w, h, 0.5);
  assert.deepEqual(pieces.map((p) => [p.area, p.x0, p.y0, p.x1, p.y1]), [[2, 0, 0, 1, 1], [1, 4, 0, 4, 0], [1, 5, 3, 5, 3]]);
});

test('keeping the subject: a small thing far away goes with its rim; close parts and equals stay', () => {
  const w = 200;
  const h = 100;
  const disc = (cx, cy, r) => (x, y) => Math.hypot(x - cx, y - cy) <= r;
  const soft = (inside) => plane(w, h, (x, y) => (inside(x, y) ? 1 : [[1, 0], [-1, 0], [0, 1], [0, -1]].some(([dx, dy]) => inside(x + dx, y + dy)) ? 0.3 : 0));
  const product = disc(50, 50, 30);
  const cases = [
    // what, second thing, kept?
    ['a small thing far away', disc(170, 20, 8), false],
    ['a small part close by (a cap beside its bottle)', disc(88, 50, 5), true],
    ['an equal far away (a pair)', disc(150, 50, 30), true],
  ];
  for (const [what, other, kept] of cases) {
    const a = soft((x, y) => product(x, y) || other(x, y));
    const out = keepSubject(a, w, h);
    let otherLeft = 0;
    let rimLeft = 0;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        if (other(x, y) && !product(x, y)) otherLeft += out[y * w + x];
        else if (a[y * w + x] === 0.3 && Math.hypot(x - 50, y - 50) > 35) rimLeft += out[y * w + x];
      }
    }
    if (kept) assert.ok(otherLeft > 0, `${what}: kept`);
    else assert.equal(otherLeft + rimLeft, 0, `${what}: gone, rim and all`);
    assert.equal(out[50 * w + 50], 1, `${what}: the product stays`);
  }
  // One piece alone is returned as it is.
  const one = soft(product);
  assert.equal(keepSubject(one, w, h), one);
  // The same scene judged on a reduced copy (as for a large photo): the far thing still goes,
  // rim and all, and the product keeps every pixel.
  const both = soft((x, y) => product(x, y) || disc(170, 20, 8)(x, y));
  const coarse = keepSubject(both, w, h, { work: 50 });
  for (let i = 0; i < w * h; i++) {
    const x = i % w;
    const y = Math.floor(i / w);
    if (Math.hypot(x - 50, y - 50) <= 31) assert.equal(coarse[i], both[i], `product pixel ${x},${y}`);
    else assert.equal(coarse[i], 0, `pixel ${x},${y}`);
  }
});

test('keeping the subject: the product in the middle wins over a bigger thing at the side, and a thing reaching round it is judged by its true distance', () => {
  const w = 200;
  const h = 100;
  const disc = (cx, cy, r) => (x, y) => Math.hypot(x - cx, y - cy) <= r;
  const product = disc(100, 50, 25);
  const cases = [
    // what, second thing, kept?
    ['a bird at the side, larger than the product', disc(18, 50, 30), false],
    ['a lamp and its cord round the product: boxes overlap, the pieces are far apart', (x, y) => (x >= 20 && x <= 23 && y <= 99) || (y >= 2 && y <= 5 && x >= 20 && x <= 140), false],
    ['the same cord touching the product', (x, y) => (x >= 20 && x <= 23 && y <= 99) || (y >= 48 && y <= 51 && x >= 20 && x <= 100), true],
    ['a twin of the product beside it', disc(160, 50, 25), true],
  ];
  for (const [what, other, kept] of cases) {
    const a = plane(w, h, (x, y) => (product(x, y) || other(x, y) ? 1 : 0));
    const out = keepSubject(a, w, h);
    let otherLeft = 0;
    let productLeft = 0;
    for (let i = 0; i < w * h; i++) {
      const x = i % w;
      const y = Math.floor(i / w);
      if (product(x, y)) productLeft += out[i];
      else if (other(x, y)) otherLeft += out[i];
    }
    assert.equal(otherLeft > 0, kept, `${what}: ${kept ? 'kept' : 'dropped'}`);
    assert.equal(productLeft, plane(w, h, (x, y) => (product(x, y) ? 1 : 0)).reduce((s, v) => s + v, 0), `${what}: the product stays whole`);
  }
});

test('the whole refinement: a blurred matte of a product with a far-away speck comes back right and alone', () => {
  const w = 300;
  const h = 200;
  const inside = (x, y) => Math.hypot(x - 100, y - 100) <= 50;
  const speck = (x, y) => Math.hypot(x - 270, y - 30) <= 8;
  const rgba = photo(w, h, (x, y) => (inside(x, y) ? [30, 80, 200] : [235, 235, 230]));
  // The network's map: the disc and the speck, each blurred over about 8 pixels.
  const blurred = boxMean(plane(w, h, (x, y) => (inside(x, y) || speck(x, y) ? 1 : 0)), w, h, 4);
  const out = refineMatte(rgba, blurred, w, h);
  let wrong = 0;
  let speckLeft = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const a = out[y * w + x];
      if (speck(x, y)) speckLeft += a;
      else if (Math.abs(Math.hypot(x - 100, y - 100) - 50) > 1.5 && (a >= 0.5) !== inside(x, y)) wrong++;
    }
  }
  assert.equal(speckLeft, 0);
  assert.equal(wrong, 0);
});
