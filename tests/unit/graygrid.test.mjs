import test from 'node:test';
import assert from 'node:assert/strict';
import { areaGrayGrid } from '../../web/js/core/graygrid.js';
import { dHashFromGray, hammingDistance } from '../../web/js/core/plans.js';


function image(w, h, f) {
  const d = new Uint8ClampedArray(w * h * 4);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const [r, g, b, a = 255] = f(x, y);
      d.set([r, g, b, a], (y * w + x) * 4);
    }
  }
  return d;
}

// Plain averaging of the cell's pixels, for sizes that divide evenly.
function naive(data, w, h) {
  const out = [];
  for (let cy = 0; cy < 8; cy++) {
    for (let cx = 0; cx < 9; cx++) {
      let s = 0;
      for (let y = (cy * h) / 8; y < ((cy + 1) * h) / 8; y++) {
        for (let x = (cx * w) / 9; x < ((cx + 1) * w) / 9; x++) {
          const p = (y * w + x) * 4;
          s += (data[p] + data[p + 1] + data[p + 2]) / 3;
        }
      }
      out.push(s / ((w / 9) * (h / 8)));
    }
  }
  return out;
}

const close = (a, b, eps, what) => {
  assert.equal(a.length, b.length);
  for (let i = 0; i < a.length; i++) assert.ok(Math.abs(a[i] - b[i]) <= eps, `${what}: cell ${i} ${a[i]} vs ${b[i]}`);
};

test('areaGrayGrid is the mean grey of each cell, also when pixels straddle cell borders', () => {
  const f = (x, y) => [(x * 7 + y * 3) % 256, (x * x + y) % 256, (y * 11) % 256];
  const d = image(90, 80, f);
  close(Array.from(areaGrayGrid(d, 90, 80)), naive(d, 90, 80), 1e-9, 'even');
  // A 1-pixel column of 255 at x = 4 in a 9-cell split of 10 px: the pixel spans [4, 5), cell 3 is
  // [3.33, 4.44) and cell 4 is [4.44, 5.56); 0.444 of it falls in cell 3, 0.556 in cell 4.
  const line = image(10, 8, (x) => (x === 4 ? [255, 255, 255] : [0, 0, 0]));
  const g = areaGrayGrid(line, 10, 8);
  const cellW = 10 / 9;
  assert.ok(Math.abs(g[3] - (255 * (4 + 4 / 9 - 4)) / cellW) < 1e-9, String(g[3]));
  assert.ok(Math.abs(g[4] - (255 * (5 - (4 + 4 / 9))) / cellW) < 1e-9, String(g[4]));
  const total = Array.from(g.slice(0, 9)).reduce((s, v) => s + v * cellW, 0);
  assert.ok(Math.abs(total - 255) < 1e-9, 'the column adds up to one pixel of white in a row');
});

test('areaGrayGrid: pictures smaller than the grid, and alpha counting as black', () => {
  const one = areaGrayGrid(image(1, 1, () => [30, 60, 90]), 1, 1);
  assert.equal(one.length, 72);
  for (const v of one) assert.ok(Math.abs(v - 60) < 1e-9);
  const half = areaGrayGrid(image(18, 8, (x) => [200, 200, 200, x < 9 ? 0 : 255]), 18, 8);
  assert.ok(Math.abs(half[0]) < 1e-9 && Math.abs(half[8] - 200) < 1e-9);
  assert.ok(Math.abs(half[4] - 100) < 1e-9, 'the middle cell straddles transparent and opaque halves');
});

test('the hash of an area grid stays put when the picture is shrunk by box averaging', () => {
  const f = (x, y) => {
    const v = 128 + 100 * Math.sin(x / 37) * Math.cos(y / 23) + 20 * Math.sin((x + y) / 5);
    return [v, v * 0.8, v * 0.6];
  };
  const W = 900, H = 810;
  const big = image(W, H, f);
  const small = new Uint8ClampedArray((W / 3) * (H / 3) * 4);
  for (let y = 0; y < H / 3; y++) {
    for (let x = 0; x < W / 3; x++) {
      for (let c = 0; c < 4; c++) {
        let s = 0;
        for (let dy = 0; dy < 3; dy++) for (let dx = 0; dx < 3; dx++) s += big[((y * 3 + dy) * W + x * 3 + dx) * 4 + c];
        small[(y * (W / 3) + x) * 4 + c] = Math.round(s / 9);
      }
    }
  }
  const a = dHashFromGray(Array.from(areaGrayGrid(big, W, H)));
  const b = dHashFromGray(Array.from(areaGrayGrid(small, W / 3, H / 3)));
  assert.ok(hammingDistance(a, b) <= 1, `${a}\n${b}`);
});
