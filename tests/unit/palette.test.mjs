import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';
import { PALETTE_ENCODES, ditherToPalette, fitPalette, localContrast, nearestSorted, pngIndexed, reducePalette, refinePalette, sortedEntries } from '../../web/js/core/palette.js';
import { tmpDir } from '../lib/tmp.mjs';

const iq = createRequire(import.meta.url)('image-q');
const deflate = async (b) => new Uint8Array(zlib.deflateSync(b));

// An encode step whose file size is a function of the palette size (0 = full colour).
function fakeEncoder(sizeOf) {
  const calls = [];
  const encode = async (n) => {
    calls.push(n);
    return { size: sizeOf(n), blob: `file-${n}` };
  };
  return { encode, calls };
}
const grows = (n) => (n === 0 ? 100000 : 1000 + n * 100); // 2 colours: 1200 bytes, 256: 26600

test('fitPalette: the largest palette that fits, full colour first, at most nine encodes', async () => {
  const cases = [
    // [ceiling, palette chosen, over, encodes made]
    [200000, 0, false, [0]],
    [0, 0, false, [0]],
    [30000, 256, false, [0, 256]],
    // 64 fits (7400), 128 does not (13800): bisection between them with the encodes left
    [10000, 90, false, [0, 256, 128, 64, 96, 80, 88, 92, 90]],
    [1300, 2, false, [0, 256, 128, 64, 32, 16, 8, 4, 2]],
    [1000, 2, true, [0, 256, 128, 64, 32, 16, 8, 4, 2]],
  ];
  for (const [ceiling, colours, over, encodes] of cases) {
    const { encode, calls } = fakeEncoder(grows);
    const r = await fitPalette(encode, ceiling);
    assert.deepEqual(calls, encodes, `ceiling ${ceiling}: encodes`);
    assert.equal(r.colours, colours, `ceiling ${ceiling}: palette`);
    assert.equal(r.over, over, `ceiling ${ceiling}: over`);
    assert.equal(r.blob, `file-${colours}`);
    assert.equal(r.size, grows(colours));
    if (!over) assert.ok(r.size <= ceiling || ceiling === 0);
    assert.ok(calls.length <= PALETTE_ENCODES);
    assert.equal(new Set(calls).size, calls.length, 'no palette size encoded twice');
  }
});

test('fitPalette keeps the largest fitting palette when size is not monotone in the palette', async () => {
  // 96 happens to come out smaller than 80: the search still returns a file that fits and the
  // largest fitting palette it tried.
  const sizes = { 0: 99999, 256: 30000, 128: 12000, 64: 9000, 96: 9500, 112: 11000, 104: 10500, 100: 10100, 98: 9900 };
  const { encode, calls } = fakeEncoder((n) => sizes[n] ?? 99999);
  const r = await fitPalette(encode, 10000);
  assert.deepEqual(calls, [0, 256, 128, 64, 96, 112, 104, 100, 98]);
  assert.equal(r.colours, 98);
  assert.equal(r.size, 9900);
});

// Decoded by libvips (an independent PNG reader): { w, h, bands, data }.
function decodeWithVips(bytes) {
  const dir = tmpDir('lorvanta-pal-');
  const png = path.join(dir, 'p.png');
  const raw = path.join(dir, 'p.raw');
  fs.writeFileSync(png, bytes);
  const field = (f) => Number(execFileSync('vipsheader', ['-f', f, png]).toString().trim());
  const [w, h, bands] = [field('width'), field('height'), field('bands')];
  execFileSync('vips', ['rawsave', png, raw]);
  const data = fs.readFileSync(raw);
  fs.rmSync(dir, { recursive: true, force: true });
  return { w, h, bands, data };
}

// A cut-out: a soft-edged disc of smooth colour on a transparent margin whose hidden colours are
// loud (as a cutout leaves them), so a leak would show.
function cutout(w, h) {
  const px = new Uint8Array(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const o = (y * w + x) * 4;
      const d = Math.hypot(x - w / 2, y - h / 2) - w / 3;
      const a = d <= 0 ? 255 : d >= 2 ? 0 : Math.round(255 * (1 - d / 2));
      px[o] = a ? 40 + ((x * 180) / w) | 0 : 255;
      px[o + 1] = a ? 60 + ((y * 150) / h) | 0 : 0;
      px[o + 2] = a ? 120 + (((x + y) * 60) / (w + h)) | 0 : 255;
      px[o + 3] = a;
    }
  }
  return px;
}

test('reducePalette + pngIndexed: at most n colours, transparent margin exactly transparent, nothing visible lost', async () => {
  const w = 97; // odd width: packed rows end in a partial byte
  const h = 64;
  const src = cutout(w, h);
  for (const n of [256, 16, 4, 2]) {
    const r = reducePalette(iq, src, w, h, n);
    assert.ok(r.count <= n, `${n}: ${r.count} entries`);
    const png = await pngIndexed(w, h, r.indices, r.palette, deflate);
    const back = decodeWithVips(png);
    assert.equal(back.w, w);
    assert.equal(back.h, h);
    assert.equal(back.bands, 4);
    const seen = new Set();
    for (let i = 0; i < w * h; i++) {
      const a = back.data[i * 4 + 3];
      if (src[i * 4 + 3] === 0) assert.equal(a, 0, `${n}: pixel ${i} of the margin`);
      else assert.ok(a > 0, `${n}: visible pixel ${i} became transparent`);
      if (src[i * 4 + 3] === 255) assert.equal(a, 255, `${n}: opaque pixel ${i} at alpha ${a}`);
      seen.add(back.data.readUInt32LE(i * 4));
      // What the file holds is what the indices and palette say.
      const k = r.indices[i];
      assert.deepEqual([...back.data.subarray(i * 4, i * 4 + 4)], [...r.palette.subarray(k * 4, k * 4 + 4)]);
    }
    assert.ok(seen.size <= n);
  }
});

test('reducePalette: 256 colours of a smooth picture stay close to it', async () => {
  const w = 128;
  const h = 128;
  const src = new Uint8Array(w * h * 4);
  for (let i = 0; i < w * h; i++) {
    const x = i % w;
    const y = (i / w) | 0;
    src.set([(x * 2) & 255, (y * 2) & 255, ((x + y) * 3) & 255, 255], i * 4);
  }
  const r = reducePalette(iq, src, w, h, 256);
  let err = 0;
  for (let i = 0; i < w * h; i++) {
    const k = r.indices[i];
    for (let c = 0; c < 3; c++) err += Math.abs(r.palette[k * 4 + c] - src[i * 4 + c]);
  }
  assert.ok(err / (w * h * 3) < 12, `mean error ${err / (w * h * 3)}`);
  assert.ok(r.palette.every((v, j) => j % 4 !== 3 || v === 255), 'an opaque picture gets an opaque palette');
});

test('pngIndexed: a fully transparent picture and the bit depths of small palettes', async () => {
  const r = reducePalette(iq, new Uint8Array(5 * 3 * 4), 5, 3, 256);
  const back = decodeWithVips(await pngIndexed(5, 3, r.indices, r.palette, deflate));
  assert.ok(back.data.every((v, j) => j % 4 !== 3 || v === 0));
  const png = await pngIndexed(9, 1, new Uint8Array([0, 1, 2, 3, 3, 2, 1, 0, 1]), new Uint8Array([0, 0, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255]), deflate);
  assert.equal(png[24], 2, 'four entries are packed two bits a pixel');
  const px = decodeWithVips(png);
  assert.equal(px.bands, 3, 'an opaque palette has no tRNS chunk');
  const at = (x) => [...px.data.subarray(x * 3, x * 3 + 3)];
  assert.deepEqual([0, 1, 2, 3, 8].map(at), [[0, 0, 0], [255, 0, 0], [0, 255, 0], [0, 0, 255], [255, 0, 0]]);
});

// A repeatable stream of bytes (a linear congruential generator), so failures can be replayed.
function bytes(n, seed) {
  const out = new Uint8Array(n);
  let x = seed >>> 0;
  for (let i = 0; i < n; i++) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

test('localContrast: the grey standard deviation over the clipped square around each pixel', () => {
  for (const [w, h, r, seed] of [
    [13, 9, 2, 1],
    [1, 5, 2, 2],
    [6, 1, 3, 3],
    [4, 4, 5, 4],
    [20, 17, 1, 5],
  ]) {
    const px = bytes(w * h * 4, seed);
    const got = localContrast(px, w, h, r);
    const grey = (x, y) => (px[(y * w + x) * 4] + px[(y * w + x) * 4 + 1] + px[(y * w + x) * 4 + 2]) / 3;
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        const v = [];
        for (let yy = Math.max(0, y - r); yy <= Math.min(h - 1, y + r); yy++) for (let xx = Math.max(0, x - r); xx <= Math.min(w - 1, x + r); xx++) v.push(grey(xx, yy));
        const mean = v.reduce((a, b) => a + b, 0) / v.length;
        const sd = Math.sqrt(v.reduce((a, b) => a + (b - mean) ** 2, 0) / v.length);
        assert.ok(Math.abs(got[y * w + x] - sd) < 0.05, `${w}x${h} r${r} at ${x},${y}: ${got[y * w + x]} for ${sd}`);
      }
    }
  }
});

test('nearestSorted and ditherToPalette without diffusion find the exact nearest entry', () => {
  for (const [entries, seed] of [
    [1, 11],
    [2, 12],
    [7, 13],
    [256, 14],
  ]) {
    const pal = bytes(entries * 4, seed);
    for (let k = 0; k < entries; k++) pal[k * 4 + 3] = 255;
    const colours = bytes(3000 * 4, seed + 100);
    const brute = (c, withAlpha) => {
      let best = Infinity;
      for (let k = 0; k < entries; k++) {
        let d = 0;
        for (let j = 0; j < (withAlpha ? 4 : 3); j++) d += (pal[k * 4 + j] - c[j]) ** 2;
        best = Math.min(best, d);
      }
      return best;
    };
    const dist = (k, c) => (pal[k * 4] - c[0]) ** 2 + (pal[k * 4 + 1] - c[1]) ** 2 + (pal[k * 4 + 2] - c[2]) ** 2;
    const sorted = sortedEntries(pal, Array.from({ length: entries }, (_, k) => k));
    const found = new Float64Array(2);
    for (let i = 0; i < 3000; i++) {
      const c = colours.subarray(i * 4, i * 4 + 4);
      nearestSorted(pal, sorted, c[0], c[1], c[2], c[3], found);
      assert.equal(found[1], brute(c, true), `${entries} entries, colour ${[...c]}: distance`);
    }
    // The same colours as an opaque picture mapped at strength 0: each pixel on its nearest entry.
    for (let i = 0; i < 3000; i++) colours[i * 4 + 3] = 255;
    const indices = ditherToPalette(colours, 60, 50, pal, 0, 0);
    for (let i = 0; i < 3000; i++) {
      const c = colours.subarray(i * 4, i * 4 + 4);
      assert.equal(dist(indices[i], c), brute(c, false), `${entries} entries, pixel ${i} (${[...c]}) on entry ${indices[i]}`);
    }
  }
});

test('refinePalette moves each entry to the weighted mean of the points nearest to it', () => {
  // Two clusters, a point of weight 0 far out, and an entry no point is near.
  const points = new Uint8Array([10, 10, 10, 255, 20, 20, 20, 255, 200, 100, 0, 255, 210, 110, 0, 255, 0, 0, 255, 255]);
  const weights = new Float32Array([1, 3, 1, 1, 0]);
  const start = new Uint8Array([0, 0, 0, 255, 250, 120, 10, 255, 128, 255, 128, 255]);
  const out = refinePalette(start, points, weights, 3);
  assert.deepEqual([...out], [18, 18, 18, 255, 205, 105, 0, 255, 128, 255, 128, 255]);
  assert.deepEqual([...refinePalette(start, points, weights, 0)], [...start], 'no rounds: the start palette');
});

test('reducePalette: no dither noise on a calm ramp, the busy area dithered to its mean, the same result twice', () => {
  const w = 64;
  const h = 32;
  const px = new Uint8Array(w * h * 4);
  const noise = bytes(w * h, 21);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const o = (y * w + x) * 4;
      // left: a gentle grey ramp, more shades than the palette has; right: black and white at random
      const v = x < w / 2 ? 100 + Math.round((x * 24) / w) : noise[y * w + x] < 128 ? 0 : 255;
      px.set([v, v, v, 255], o);
    }
  }
  const r = reducePalette(iq, px, w, h, 6);
  // The ramp (away from the busy half, whose diffusion reaches a pixel or two in) is banded, not
  // dithered: every row the same, and along a row each entry used in one run.
  const row = (y) => [...r.indices.subarray(y * w, y * w + w / 2 - 4)];
  for (let y = 1; y < h; y++) assert.deepEqual(row(y), row(0), `row ${y} of the ramp`);
  const runs = row(0).filter((k, x, a) => x === 0 || a[x - 1] !== k).length;
  assert.equal(runs, new Set(row(0)).size, `ramp row ${row(0)}`);
  assert.ok(runs >= 2, 'the ramp needs more than one entry');
  const again = reducePalette(iq, px, w, h, 6);
  assert.deepEqual([...again.indices], [...r.indices]);
  assert.deepEqual([...again.palette], [...r.palette]);
  // The busy half keeps its average grey (within a few levels) however its pixels are mapped.
  let src = 0;
  let out = 0;
  let count = 0;
  for (let y = 0; y < h; y++) {
    for (let x = w / 2 + 4; x < w; x++) {
      const i = y * w + x;
      src += px[i * 4];
      out += r.palette[r.indices[i] * 4];
      count++;
    }
  }
  assert.ok(Math.abs(src / count - out / count) < 6, `busy half: mean ${out / count} for ${src / count}`);
});
