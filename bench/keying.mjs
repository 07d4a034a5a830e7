// Benchmark of the colour key and the edge shrink/grow on a 4096 × 4096 picture, timed in the real
// page on the real launcher (the cutout's working size is capped at 4096). The peer of the edge
// filter is its plain definition (every position of the square window), run on the same matte in
// the same page; the two must agree exactly.
//
//   LORVANTA_BIN=<build>/lorvanta node bench/keying.mjs
//
// Exits non-zero when radius 5 costs more than 1.5 times radius 1, or the results differ.
import { startLauncher, stopLauncher, launchBrowser, openApp } from '../tests/e2e/harness.mjs';

const SIDE = 4096;
const RUNS = 5;

const launcher = await startLauncher();
const browser = await launchBrowser();
let failed = false;
try {
  const { page } = await openApp(browser, { locale: 'en-US' });
  const r = await page.evaluate(
    ({ SIDE, RUNS }) => {
      const w = SIDE;
      const h = SIDE;
      // A product photo stand-in: a noisy off-white ground with a red bottle-like shape and a
      // soft edge, so the key floods most of the picture and stops at a real outline.
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const g = c.getContext('2d', { willReadFrequently: true });
      g.fillStyle = '#f6f6f4';
      g.fillRect(0, 0, w, h);
      g.filter = 'blur(3px)';
      g.fillStyle = '#b02a20';
      g.beginPath();
      g.ellipse(w / 2, h * 0.58, w * 0.22, h * 0.3, 0, 0, Math.PI * 2);
      g.fill();
      g.fillRect(w * 0.45, h * 0.12, w * 0.1, h * 0.2);
      g.filter = 'none';
      const base = g.getImageData(0, 0, w, h);
      let seed = 1;
      for (let i = 0; i < base.data.length; i += 4) {
        seed = (seed * 1664525 + 1013904223) >>> 0;
        const n = (seed >>> 28) - 8; // -8..7
        base.data[i] = Math.max(0, Math.min(255, base.data[i] + n));
        base.data[i + 1] = Math.max(0, Math.min(255, base.data[i + 1] + n));
        base.data[i + 2] = Math.max(0, Math.min(255, base.data[i + 2] + n));
      }

      const median = (xs) => xs.slice().sort((a, b) => a - b)[xs.length >> 1];
      const time = (fn) => {
        const t = [];
        for (let k = 0; k < RUNS; k++) {
          const d = new Uint8ClampedArray(base.data);
          const t0 = performance.now();
          fn(d);
          t.push(performance.now() - t0);
        }
        return median(t);
      };

      const key = time((d) => removeBgData(d, w, h, 40, 30, null));
      // The edge filter works on a keyed matte, as in makeCutout.
      const matte = new Uint8ClampedArray(base.data);
      const keyed = removeBgData(matte, w, h, 40, 30, null);
      const timeAdjust = (amount) => {
        const t = [];
        for (let k = 0; k < RUNS; k++) {
          const d = new Uint8ClampedArray(matte);
          const t0 = performance.now();
          adjustMaskAlpha(d, w, h, amount);
          t.push(performance.now() - t0);
        }
        return median(t);
      };
      const grow1 = timeAdjust(1);
      const grow5 = timeAdjust(5);
      const shrink1 = timeAdjust(-1);
      const shrink5 = timeAdjust(-5);

      // The plain definition, once per radius, as the peer and as the check.
      const plain = (d, amount) => {
        const r = Math.abs(amount);
        const a = new Uint8Array(w * h);
        for (let p = 0; p < w * h; p++) a[p] = d[p * 4 + 3];
        for (let y = 0; y < h; y++) {
          const y0 = Math.max(0, y - r);
          const y1 = Math.min(h - 1, y + r);
          for (let x = 0; x < w; x++) {
            const x0 = Math.max(0, x - r);
            const x1 = Math.min(w - 1, x + r);
            let best = amount > 0 ? 0 : 255;
            for (let yy = y0; yy <= y1; yy++) {
              const row = yy * w;
              for (let xx = x0; xx <= x1; xx++) {
                const v = a[row + xx];
                if (amount > 0 ? v > best : v < best) best = v;
              }
            }
            d[(y * w + x) * 4 + 3] = best;
          }
        }
      };
      const peer = {};
      let same = true;
      for (const amount of [1, 5, -5]) {
        const fast = new Uint8ClampedArray(matte);
        adjustMaskAlpha(fast, w, h, amount);
        const ref = new Uint8ClampedArray(matte);
        const t0 = performance.now();
        plain(ref, amount);
        peer[amount] = performance.now() - t0;
        for (let i = 3; i < ref.length; i += 4) {
          if (ref[i] !== fast[i]) {
            same = false;
            break;
          }
        }
      }
      return { key, keyed, grow1, grow5, shrink1, shrink5, peer, same };
    },
    { SIDE, RUNS },
  );

  const ms = (v) => `${v.toFixed(0)} ms`;
  const ratioGrow = r.grow5 / r.grow1;
  const ratioShrink = r.shrink5 / r.shrink1;
  console.log(`picture ${SIDE} × ${SIDE}, median of ${RUNS} runs, in Chromium`);
  console.log(`removeBgData (tol 40, feather 30): ${ms(r.key)} (${r.keyed} pixels keyed)`);
  console.log(`adjustMaskAlpha grow   r=1: ${ms(r.grow1)}   r=5: ${ms(r.grow5)}   r5/r1 = ${ratioGrow.toFixed(2)}`);
  console.log(`adjustMaskAlpha shrink r=1: ${ms(r.shrink1)}   r=5: ${ms(r.shrink5)}   r5/r1 = ${ratioShrink.toFixed(2)}`);
  console.log(
    `plain square window (peer)  r=1: ${ms(r.peer[1])}   r=5: ${ms(r.peer[5])}   ` +
      `running max is ${(r.peer[5] / r.grow5).toFixed(1)}× faster at r=5`,
  );
  console.log(`results identical to the plain definition: ${r.same ? 'yes' : 'NO'}`);
  if (!r.same || ratioGrow > 1.5 || ratioShrink > 1.5) failed = true;
} finally {
  await browser.close();
  await stopLauncher(launcher);
}
if (failed) {
  console.log('FAILED: radius 5 must cost at most 1.5 × radius 1, with identical results');
  process.exit(1);
}
