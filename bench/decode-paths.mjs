// The ways the page can decode a photograph, measured side by side on the bench photos in the
// real page: the <img> element drawn on the page's thread (what the library holds),
// createImageBitmap of the file in a worker at full size and asked for a smaller size (does the
// browser shrink while decoding, as libjpeg's scaled IDCT allows?), several workers at once, and
// how each path manages the colours of Display P3, Adobe RGB and CMYK JPEGs made here.
//
//   unshare -n sh -c 'ip link set lo up && LORVANTA_BIN=<build>/lorvanta node bench/decode-paths.mjs'
import fs from 'node:fs';
import path from 'node:path';
import { startLauncher, stopLauncher } from '../tests/e2e/harness.mjs';
import { launchBenchBrowser, openBenchPage, handFiles } from './lib/app.mjs';
import { mainPhotos } from './lib/inputs.mjs';
import { CACHE, mkdirp, median } from './lib/common.mjs';
import { jpegIn, cmykJpeg, deltaE } from '../tests/e2e/lib/colour-files.mjs';
import { largePhotos } from '../tests/e2e/lib/mainjob-photos.mjs';

const photos = mainPhotos();
const colourDir = mkdirp(path.join(CACHE, 'colour'));
const base = largePhotos(1, { w: 2000, h: 1500 })[0];
const colourFiles = {
  srgb: base,
  p3: jpegIn('p3', base, path.join(colourDir, 'p3.jpg')),
  adobe: jpegIn('adobe', base, path.join(colourDir, 'adobe.jpg')),
  cmyk: cmykJpeg(base, path.join(colourDir, 'cmyk.jpg')),
};

// Runs in the worker: decodes one file the asked way and reads its pixels back.
function decodeWorkerMain() {
  onmessage = async (e) => {
    const { id, file, opts, read } = e.data;
    try {
      const t0 = performance.now();
      const bmp = await createImageBitmap(file, opts || {});
      const t1 = performance.now();
      let pixels = null;
      if (read) {
        const c = new OffscreenCanvas(bmp.width, bmp.height);
        const ctx = c.getContext('2d', { willReadFrequently: true });
        ctx.drawImage(bmp, 0, 0);
        pixels = ctx.getImageData(0, 0, bmp.width, bmp.height).data;
      }
      const t2 = performance.now();
      postMessage({ id, w: bmp.width, h: bmp.height, decodeMs: t1 - t0, readMs: t2 - t1, pixels });
      bmp.close();
    } catch (err) {
      postMessage({ id, error: String(err) });
    }
  };
}

const launcher = await startLauncher();
const browser = await launchBenchBrowser();
try {
  const { page } = await openBenchPage(browser);
  await handFiles(page, [...photos, ...Object.values(colourFiles)]);
  await page.evaluate((src) => {
    const url = URL.createObjectURL(new Blob([`(${src})()`], { type: 'text/javascript' }));
    window.decWorkers = Array.from({ length: 8 }, () => new Worker(url));
    let id = 0;
    window.decodeIn = (w, file, opts, read) =>
      new Promise((resolve, reject) => {
        const my = ++id;
        const on = (e) => {
          if (e.data.id !== my) return;
          w.removeEventListener('message', on);
          if (e.data.error) reject(new Error(e.data.error));
          else resolve(e.data);
        };
        w.addEventListener('message', on);
        w.postMessage({ id: my, file, opts, read });
      });
    // The library's path: <img>, then the first draw decodes it on this thread.
    window.imgDecode = async (file, scale) => {
      const url = URL.createObjectURL(file);
      const img = new Image();
      await new Promise((r, j) => {
        img.onload = r;
        img.onerror = j;
        img.src = url;
      });
      const w = img.naturalWidth;
      const h = img.naturalHeight;
      const c = document.createElement('canvas');
      c.width = Math.floor(w * scale);
      c.height = Math.floor(h * scale);
      const t0 = performance.now();
      c.getContext('2d').drawImage(img, 0, 0, c.width, c.height);
      c.getContext('2d').getImageData(0, 0, 1, 1);
      const ms = performance.now() - t0;
      URL.revokeObjectURL(url);
      return { w, h, ms };
    };
  }, decodeWorkerMain.toString());

  const n = photos.length;
  const rows = [];
  const res = await page.evaluate(async (n) => {
    const files = window.benchFiles.slice(0, n);
    const w0 = window.decWorkers[0];
    const out = { img: [], full: [], fullRead: [], quarter: [], quarterLow: [], half: [], sizes: [] };
    for (const f of files) {
      // First an untimed round so every path starts warm.
      await window.decodeIn(w0, f, {}, false);
    }
    for (const f of files) {
      const im = await window.imgDecode(f, 0.5);
      out.img.push(im.ms);
      out.sizes.push([im.w, im.h]);
      const full = await window.decodeIn(w0, f, {}, true);
      out.full.push(full.decodeMs);
      out.fullRead.push(full.readMs);
      const q = { resizeWidth: Math.round(im.w / 4), resizeHeight: Math.round(im.h / 4) };
      out.quarter.push((await window.decodeIn(w0, f, { ...q, resizeQuality: 'high' }, false)).decodeMs);
      out.quarterLow.push((await window.decodeIn(w0, f, { ...q, resizeQuality: 'pixelated' }, false)).decodeMs);
      out.half.push((await window.decodeIn(w0, f, { resizeWidth: Math.round(im.w / 2), resizeHeight: Math.round(im.h / 2), resizeQuality: 'high' }, false)).decodeMs);
    }
    // Throughput: all photos over k workers at once.
    out.parallel = {};
    for (const k of [1, 2, 4, 6, 8]) {
      const t0 = performance.now();
      let next = 0;
      await Promise.all(
        window.decWorkers.slice(0, k).map(async (w) => {
          while (next < files.length) await window.decodeIn(w, files[next++], {}, true);
        }),
      );
      out.parallel[k] = (performance.now() - t0) / files.length;
    }
    return out;
  }, n);
  const mp = res.sizes.map(([w, h]) => (w * h) / 1e6);
  const perMp = (xs) => median(xs.map((v, i) => v / mp[i]));
  rows.push(`photos: ${n}, ${Math.min(...mp).toFixed(1)} to ${Math.max(...mp).toFixed(1)} MP (median per photo, and per megapixel)`);
  const line = (label, xs) => rows.push(`  ${label.padEnd(64)} ${median(xs).toFixed(1).padStart(6)} ms  ${perMp(xs).toFixed(2)} ms/MP`);
  line('<img> first draw at half size, page thread', res.img);
  line('createImageBitmap(file), worker', res.full);
  line('  + draw and getImageData of the full picture, worker', res.fullRead);
  line('createImageBitmap(file, resize to 1/2, high), worker', res.half);
  line('createImageBitmap(file, resize to 1/4, high), worker', res.quarter);
  line('createImageBitmap(file, resize to 1/4, pixelated), worker', res.quarterLow);
  for (const [k, v] of Object.entries(res.parallel)) rows.push(`  ${`${k} workers at once, decode + read, per photo`.padEnd(64)} ${v.toFixed(1).padStart(6)} ms`);

  // Colour: the same file through <img> + canvas and through the worker, against the sRGB original.
  const colour = await page.evaluate(async () => {
    const files = window.benchFiles.slice(-4);
    const viaImg = async (f) => {
      const url = URL.createObjectURL(f);
      const img = new Image();
      await new Promise((r, j) => {
        img.onload = r;
        img.onerror = j;
        img.src = url;
      });
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext('2d', { willReadFrequently: true });
      ctx.drawImage(img, 0, 0);
      return Array.from(ctx.getImageData(0, 0, c.width, c.height).data.filter((_, i) => i % 64 < 4));
    };
    const out = [];
    for (const f of files) {
      const a = await viaImg(f);
      const b = await window.decodeIn(window.decWorkers[0], f, {}, true);
      out.push({ name: f.name, img: a, worker: Array.from(b.pixels.filter((_, i) => i % 64 < 4)) });
    }
    return out;
  });
  const ref = colour[0].img;
  rows.push('colour (CIE76 ΔE, every 16th pixel; mean / 99th percentile / max):');
  for (const c of colour) {
    const d1 = deltaE(c.img, ref);
    const d2 = deltaE(c.worker, c.img);
    rows.push(`  ${c.name.padEnd(20)} <img> vs sRGB original ${d1.mean.toFixed(2)} / ${d1.p99.toFixed(2)} / ${d1.max.toFixed(1)};  worker vs <img> ${d2.mean.toFixed(2)} / ${d2.p99.toFixed(2)} / ${d2.max.toFixed(1)}`);
  }
  const text = rows.join('\n');
  process.stdout.write(text + '\n');
  fs.writeFileSync(path.join(CACHE, 'decode-paths.txt'), text + '\n');
} finally {
  await browser.close();
  await stopLauncher(launcher);
}
