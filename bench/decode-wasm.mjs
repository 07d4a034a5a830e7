// A WebAssembly JPEG decoder that shrinks while it decodes (libvips' jpegload with `shrink`, on a
// libjpeg-turbo-derived decoder, with lcms for embedded profiles), measured beside the browser's
// createImageBitmap in dedicated workers of the real page, on the bench photos in the same run:
//  - ms per photo from the file to RGBA bytes at the size the Lanczos step would start from
//    (shrunk by 1/2, 1/4 or 1/8 only while at least twice the 800 x 800 cover target remains),
//    one worker alone and six at once;
//  - SSIM of that picture after the page's own Lanczos to the 800 x 800 cover crop, against
//    native `vips thumbnail` of the same file cut at the same place;
//  - CIE76 ΔE against <img> + canvas on Display P3, Adobe RGB and CMYK JPEGs made here, and the
//    upright picture for all eight EXIF orientations;
//  - the module's size, its start-up in a worker, and memory per worker.
// The decoder is the wasm-vips development package; the page's own code is not touched: the
// bench hands the module's files to the page as files and starts its workers from blob URLs.
//
//   unshare -n sh -c 'ip link set lo up && LORVANTA_BIN=<build>/lorvanta node bench/decode-wasm.mjs'
//
// BENCH_RUNS (default 3) repetitions of the throughput runs; medians are reported.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';
import * as esbuild from 'esbuild';
import { startLauncher, stopLauncher, ROOT } from '../tests/e2e/harness.mjs';
import { launchBenchBrowser, openBenchPage, handFiles, browserPss } from './lib/app.mjs';
import { mainPhotos, sourcePhotos } from './lib/inputs.mjs';
import { CACHE, freshDir, mkdirp, median, run, vips } from './lib/common.mjs';
import { jpegIn, cmykJpeg, deltaE } from '../tests/e2e/lib/colour-files.mjs';
import { largePhotos, ssim } from '../tests/e2e/lib/mainjob-photos.mjs';
import { quadFile, withOrientation, STORE_FOR_ORIENTATION } from '../tests/e2e/lib/reliability-files.mjs';

const RUNS = Math.max(1, Number(process.env.BENCH_RUNS) || 3);
const T = 800; // the cover target, Taobao's main image
const PARALLEL = 6;

const require = createRequire(import.meta.url);
const vipsLib = path.dirname(require.resolve('wasm-vips/vips.wasm'));
const VIPS_JS = path.join(vipsLib, 'vips.js');
const VIPS_WASM = path.join(vipsLib, 'vips.wasm');

const photos = mainPhotos();
// The largest wallpaper (6028 x 3391): the only photo here whose short side leaves twice the
// target after halving, so the only one the rule lets the decoder shrink.
const bigPhoto = sourcePhotos()[4];
const colourDir = mkdirp(path.join(CACHE, 'colour'));
const base = largePhotos(1, { w: 2000, h: 1500 })[0];
const colourFiles = [
  ['sRGB, no profile', base],
  ['Display P3', jpegIn('p3', base, path.join(colourDir, 'p3.jpg'))],
  ['Adobe RGB', jpegIn('adobe', base, path.join(colourDir, 'adobe.jpg'))],
  ['CMYK, no profile', cmykJpeg(base, path.join(colourDir, 'cmyk.jpg'))],
];
const orientDir = mkdirp(path.join(CACHE, 'orient'));
const orientFiles = [1, 2, 3, 4, 5, 6, 7, 8].map((n) => {
  const file = path.join(orientDir, `orient-${n}.jpg`);
  if (!fs.existsSync(file)) fs.writeFileSync(file, withOrientation(quadFile(orientDir, `stored-${n}.jpg`, 1200, 800, [...STORE_FOR_ORIENTATION[n], '-quality', '95']), n));
  return file;
});
const all = [...photos, bigPhoto, ...colourFiles.map((c) => c[1]), ...orientFiles];
const at = { photos: 0, big: photos.length, colour: photos.length + 1, orient: photos.length + 1 + colourFiles.length };

// Runs in each worker. `init` loads the module; `wasm` and `bitmap` decode one file to RGBA at
// the size the reduction would start from, and hand the bytes back only when asked.
/* global reduce -- the reduction module, which the worker's script defines ahead of this */
function decodeWorkerMain() {
  let vips = null;
  let memory = null;
  // The shrink-on-load factor (1, 2, 4 or 8) that still leaves `factor` times the cover target.
  const shrinkFor = (w, h, tw, th, factor) => {
    if (!tw || !th) return 1;
    const scale = Math.max(tw / w, th / h);
    let s = 1;
    while (s < 8 && Math.floor(w / (2 * s)) >= factor * w * scale && Math.floor(h / (2 * s)) >= factor * h * scale) s *= 2;
    return s;
  };
  const wasmDecode = async (m) => {
    const t0 = performance.now();
    const buf = new Uint8Array(await m.file.arrayBuffer());
    const made = [];
    const keep = (im) => (made.push(im), im);
    try {
      // The header alone first: the factor depends on the upright size.
      const head = keep(vips.Image.newFromBuffer(buf, '', { access: 'sequential' }));
      const orient = head.getTypeof('orientation') ? head.getInt('orientation') : 1;
      const quarter = orient >= 5 && orient <= 8;
      const shrink = shrinkFor(quarter ? head.height : head.width, quarter ? head.width : head.height, m.tw, m.th, m.factor);
      let im = keep(vips.Image.newFromBuffer(buf, `shrink=${shrink}`, { access: orient > 1 ? 'random' : 'sequential' }));
      if (orient > 1) im = keep(im.autorot());
      let colour = 'none';
      if (im.interpretation === 'cmyk') {
        const embedded = !!im.getTypeof('icc-profile-data');
        if (embedded || m.cmyk === 'profile') {
          colour = embedded ? 'CMYK, its profile' : "CMYK, libvips' fallback profile";
          im = keep(im.iccTransform('srgb', { embedded: true, input_profile: 'cmyk' }));
        } else {
          // No profile: the plain arithmetic a browser uses, R = (1 - C)(1 - K) and so on.
          colour = 'CMYK, plain arithmetic';
          const inv = keep(im.invert());
          const k = keep(inv.extractBand(3));
          const rgb = keep(inv.extractBand(0, { n: 3 }));
          im = keep(keep(rgb.multiply(k)).linear(1 / 255, 0.5, { uchar: true }));
        }
      } else if (im.getTypeof('icc-profile-data')) {
        colour = 'profile';
        im = keep(im.iccTransform('srgb', { embedded: true }));
      }
      if (im.bands < 3) im = keep(im.colourspace('srgb'));
      if (im.bands === 3) im = keep(im.bandjoin(255));
      let px = im.writeToMemory();
      // Bytes in the module's own memory cannot be handed on: copy them out.
      if (px.buffer instanceof SharedArrayBuffer || (memory && px.buffer === memory.buffer)) px = new Uint8ClampedArray(px);
      else px = new Uint8ClampedArray(px.buffer, px.byteOffset, px.length);
      const ms = performance.now() - t0;
      return { ms, w: im.width, h: im.height, fw: head.width, fh: head.height, shrink, colour, pixels: px };
    } finally {
      for (const im of made) im.delete();
    }
  };
  // The photo workers' own decode: createImageBitmap, then (given a target) their exact canvas
  // halvings while four times the target remains, then the pixels.
  const bitmapDecode = async (m) => {
    const t0 = performance.now();
    const bmp = await createImageBitmap(m.file, { imageOrientation: 'from-image' });
    if (m.tw) {
      const bw = bmp.width;
      const scale = Math.max(m.tw / bw, m.th / bmp.height);
      const half = reduce.halvedPixels(bmp, Math.round(bw * scale), Math.round(bmp.height * scale), { closeSource: true });
      return { ms: performance.now() - t0, w: half.w, h: half.h, shrink: Math.round(bw / half.w), colour: 'browser', pixels: half.pixels };
    }
    const c = new OffscreenCanvas(bmp.width, bmp.height);
    const ctx = c.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(bmp, 0, 0);
    bmp.close();
    const px = ctx.getImageData(0, 0, c.width, c.height).data;
    const ms = performance.now() - t0;
    const out = { ms, w: c.width, h: c.height, shrink: 1, colour: 'browser', pixels: px };
    c.width = 0;
    return out;
  };
  // vips' own complete thumbnail (shrink-on-load, its Lanczos, the centre crop) for comparison.
  const wasmThumb = async (m) => {
    const t0 = performance.now();
    const buf = new Uint8Array(await m.file.arrayBuffer());
    const im = vips.Image.thumbnailBuffer(buf, m.tw, { height: m.th, crop: 'centre' });
    const px = im.writeToMemory();
    const ms = performance.now() - t0;
    const out = { ms, w: im.width, h: im.height, pixels: null, bytes: px.length };
    im.delete();
    return out;
  };
  onmessage = async (e) => {
    const m = e.data;
    try {
      if (m.op === 'init') {
        const t0 = performance.now();
        // The module makes a pool of max(hardwareConcurrency, 6) threads and offers no setting
        // for it: a smaller pool is asked for by what the worker reports.
        if (m.threads) Object.defineProperty(self.navigator, 'hardwareConcurrency', { value: m.threads });
        // Keeps hold of the module's memory (made by its script, not exported) to read its size.
        const Memory = WebAssembly.Memory;
        WebAssembly.Memory = class extends Memory {
          constructor(desc) {
            super(desc);
            if (!memory) memory = this;
          }
        };
        self.importScripts(m.js);
        // eslint-disable-next-line no-undef
        vips = await Vips({ dynamicLibraries: [], mainScriptUrlOrBlob: m.js, locateFile: (p) => (p.endsWith('.wasm') ? m.wasm : p) });
        vips.Cache.max(0); // no operation cache: every decode lets go of its pixels
        postMessage({ id: m.id, ms: performance.now() - t0, version: vips.version(), concurrency: vips.concurrency() });
        return;
      }
      if (m.op === 'memory') {
        postMessage({ id: m.id, bytes: memory ? memory.buffer.byteLength : NaN });
        return;
      }
      const r = await (m.op === 'wasm' ? wasmDecode(m) : m.op === 'thumb' ? wasmThumb(m) : bitmapDecode(m));
      const pixels = m.read ? r.pixels : null;
      postMessage({ id: m.id, ...r, pixels }, pixels ? [pixels.buffer] : []);
    } catch (err) {
      postMessage({ id: m.id, error: (err && err.message) || String(err) });
    }
  };
}

function b64ToBytes(s) {
  return new Uint8Array(Buffer.from(s, 'base64'));
}

const launcher = await startLauncher();
const browser = await launchBenchBrowser();
const rows = [];
const say = (s) => {
  rows.push(s);
  process.stderr.write(s + '\n');
};
// web/js/mainjob/reduce.js bundled as a script that defines `reduce`, its exports.
async function reductionScript() {
  const r = await esbuild.build({ entryPoints: [path.join(ROOT, 'web/js/mainjob/reduce.js')], bundle: true, format: 'iife', globalName: 'reduce', write: false });
  return r.outputFiles[0].text;
}

try {
  // A page of its own (its own renderer process) with the files and the helpers; the memory
  // runs each get one, so no worker of an earlier run is still counted.
  const preparePage = async () => {
    const { context, page } = await openBenchPage(browser);
    if (!(await page.evaluate(() => crossOriginIsolated))) throw new Error('the page is not cross-origin isolated: no SharedArrayBuffer for the decoder');
    await handFiles(page, [VIPS_JS, VIPS_WASM, ...all]);
    await page.evaluate(([src, reduction]) => {
      const [js, wasm, ...rest] = window.benchFiles;
      window.benchFiles = rest;
      window.vipsUrls = { js: URL.createObjectURL(js), wasm: URL.createObjectURL(wasm) };
      window.vipsWasmFile = wasm;
      // The page's own reduction module goes along (as `reduce`), as the photo workers have it.
      window.workerUrl = URL.createObjectURL(new Blob([`${reduction}\n(${src})()`], { type: 'text/javascript' }));
      let id = 0;
      window.ask = (w, msg, transfer = []) =>
        new Promise((resolve, reject) => {
          const my = ++id;
          const on = (e) => {
            if (e.data.id !== my) return;
            w.removeEventListener('message', on);
            if (e.data.error) reject(new Error(e.data.error));
            else resolve(e.data);
          };
          w.addEventListener('message', on);
          w.postMessage({ ...msg, id: my }, transfer);
        });
      window.startWorkers = async (k, withVips, threads) => {
        const ws = Array.from({ length: k }, () => new Worker(window.workerUrl));
        const init = withVips ? await Promise.all(ws.map((w) => window.ask(w, { op: 'init', ...window.vipsUrls, threads }))) : [];
        return { ws, init, threads, restarts: 0, most: 0 };
      };
      // The module's memory only grows (freed pictures leave it fragmented, and it runs out near
      // 2 GiB after some hundred decodes): a worker past 1 GiB is replaced by a fresh one.
      window.roomy = async (pool) => {
        for (let i = 0; i < pool.ws.length; i++) {
          const bytes = (await window.ask(pool.ws[i], { op: 'memory' })).bytes;
          pool.most = Math.max(pool.most, bytes);
          if (bytes > 1 << 30) {
            pool.ws[i].terminate();
            pool.ws[i] = new Worker(window.workerUrl);
            await window.ask(pool.ws[i], { op: 'init', ...window.vipsUrls, threads: pool.threads });
            pool.restarts++;
          }
        }
      };
      // <img> + canvas at full size: the library's own path, the reference for colour.
      window.viaImg = async (f) => {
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
        URL.revokeObjectURL(url);
        return { w: c.width, h: c.height, pixels: ctx.getImageData(0, 0, c.width, c.height).data };
      };
      window.toB64 = (bytes) => {
        let bin = '';
        for (let i = 0; i < bytes.length; i += 32768) bin += String.fromCharCode(...bytes.subarray(i, i + 32768));
        return btoa(bin);
      };
    }, [decodeWorkerMain.toString(), await reductionScript()]);
    return { context, page };
  };
  const { page } = await preparePage();

  // The module: its size, compiling it on the page, and start-up in a fresh worker.
  const wasmBytes = fs.statSync(VIPS_WASM).size;
  const jsBytes = fs.statSync(VIPS_JS).size;
  const gz = (f) => zlib.gzipSync(fs.readFileSync(f), { level: 9 }).length;
  const mod = await page.evaluate(async () => {
    const bytes = await window.vipsWasmFile.arrayBuffer();
    const t0 = performance.now();
    await WebAssembly.compile(bytes);
    const compileMs = performance.now() - t0;
    const starts = [];
    const starts6 = [];
    for (let r = 0; r < 3; r++) {
      for (const [threads, into] of [[0, starts], [6, starts6]]) {
        const { ws, init } = await window.startWorkers(1, true, threads);
        into.push(init[0].ms);
        ws[0].terminate();
      }
    }
    return { compileMs, starts, starts6, version: await (async () => {
      const { ws, init } = await window.startWorkers(1, true);
      ws[0].terminate();
      return init[0];
    })() };
  });
  say(`module: wasm-vips (libvips ${mod.version.version}, ${mod.version.concurrency} threads per operation), vips.wasm ${(wasmBytes / 1048576).toFixed(2)} MiB (${(gz(VIPS_WASM) / 1048576).toFixed(2)} MiB gzip), vips.js ${(jsBytes / 1024).toFixed(0)} KiB (${(gz(VIPS_JS) / 1024).toFixed(0)} KiB gzip)`);
  say(`  WebAssembly.compile on the page ${mod.compileMs.toFixed(0)} ms; start-up in a fresh worker (load, compile, instantiate, thread pool) ${mod.starts.map((v) => v.toFixed(0)).join(' / ')} ms, with a pool of 6 threads ${mod.starts6.map((v) => v.toFixed(0)).join(' / ')} ms`);

  // Per photo, one worker each path, alternating so both see the same machine load.
  const single = await page.evaluate(
    async ({ n, T, runs }) => {
      const files = window.benchFiles.slice(0, n + 1);
      const bw = await window.startWorkers(1, false);
      const vw = await window.startWorkers(1, true);
      const out = { bitmap: [], wasm: [], wasm1: [], thumb: [], sizes: [], halved: [], shrink: [], shrink1: [] };
      for (const f of files) {
        await window.ask(bw.ws[0], { op: 'bitmap', file: f, tw: T, th: T });
        await window.ask(vw.ws[0], { op: 'wasm', file: f, tw: T, th: T, factor: 2 });
      }
      const mid = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
      for (const f of files) {
        const t = { bitmap: [], wasm: [], wasm1: [], thumb: [] };
        let b;
        let v;
        let v1;
        for (let r = 0; r < runs; r++) {
          await window.roomy(vw);
          b = await window.ask(bw.ws[0], { op: 'bitmap', file: f, tw: T, th: T });
          v = await window.ask(vw.ws[0], { op: 'wasm', file: f, tw: T, th: T, factor: 2 });
          v1 = await window.ask(vw.ws[0], { op: 'wasm', file: f, tw: T, th: T, factor: 1 });
          const th = await window.ask(vw.ws[0], { op: 'thumb', file: f, tw: T, th: T });
          t.bitmap.push(b.ms);
          t.wasm.push(v.ms);
          t.wasm1.push(v1.ms);
          t.thumb.push(th.ms);
        }
        for (const k of Object.keys(t)) out[k].push(mid(t[k]));
        out.sizes.push([v.fw, v.fh]);
        out.halved.push(b.shrink);
        out.shrink.push(v.shrink);
        out.shrink1.push(v1.shrink);
      }
      await window.roomy(vw);
      out.heap = vw.most;
      out.restarts = vw.restarts;
      bw.ws[0].terminate();
      vw.ws[0].terminate();
      return out;
    },
    { n: photos.length, T, runs: RUNS },
  );
  const n = photos.length;
  const mp = single.sizes.map(([w, h]) => (w * h) / 1e6);
  const stats = (xs) => {
    const v = xs.slice(0, n);
    return `${median(v).toFixed(1).padStart(7)} ms  ${median(v.map((x, i) => x / mp[i])).toFixed(2)} ms/MP`;
  };
  const shrinks = (xs) => [...new Set(xs.slice(0, n))].join(', ');
  say(`\nper photo, one worker, ${n} bench photos ${Math.min(...mp.slice(0, n)).toFixed(1)}-${Math.max(...mp.slice(0, n)).toFixed(1)} MP (median; file -> RGBA bytes in the worker):`);
  say(`  createImageBitmap + the workers' halvings + getImageData        ${stats(single.bitmap)}   (halved by ${shrinks(single.halved)})`);
  say(`  wasm jpegload, shrink leaving >= 2x target (factor ${shrinks(single.shrink)})            ${stats(single.wasm)}`);
  say(`  wasm jpegload, shrink leaving >= 1x target (factor ${shrinks(single.shrink1)})            ${stats(single.wasm1)}`);
  say(`  wasm vips thumbnail to 800 x 800 (its own reduction and crop)   ${stats(single.thumb)}`);
  const [bw, bh] = single.sizes[n];
  say(`  ${path.basename(bigPhoto)} ${bw} x ${bh}: createImageBitmap (halved by ${single.halved[n]}) ${single.bitmap[n].toFixed(0)} ms; wasm shrink ${single.shrink[n]} ${single.wasm[n].toFixed(0)} ms, shrink ${single.shrink1[n]} ${single.wasm1[n].toFixed(0)} ms, thumbnail ${single.thumb[n].toFixed(0)} ms`);
  say(`  the worker's WebAssembly memory: up to ${(single.heap / 1048576).toFixed(0)} MiB; fresh workers needed on the way (past 1 GiB): ${single.restarts} for ${(n + 1) * (2 + 3 * RUNS)} decodes`);

  // Throughput and memory: the twenty photos over k workers at once.
  // The browser's PSS once the workers of the run before have let go of their memory.
  const settledPss = async (page) => {
    let last = await browserPss(browser);
    for (let i = 0; i < 30; i++) {
      await page.evaluate(() => window.gc && window.gc());
      await new Promise((r) => setTimeout(r, 500));
      const now = await browserPss(browser);
      if (Math.abs(now - last) < 8 * 1048576) return now;
      last = now;
    }
    return last;
  };
  const through = async (k, op, threads) => {
    const { context, page } = await preparePage();
    const baseline = await settledPss(page);
    await page.evaluate(
      async ({ k, op, threads }) => {
        window.pool = await window.startWorkers(k, op === 'wasm', threads);
      },
      { k, op, threads },
    );
    const started = await browserPss(browser);
    let peak = started;
    let stop = false;
    const sampler = (async () => {
      while (!stop) {
        peak = Math.max(peak, await browserPss(browser));
        await new Promise((r) => setTimeout(r, 100));
      }
    })();
    const per = [];
    try {
      // One untimed pass first, so each worker has met the photos' sizes once.
      for (let r = 0; r < 2; r++) {
        if (op === 'wasm') await page.evaluate(() => window.roomy(window.pool));
        per.push(
          await page.evaluate(
            async ({ n, T, op }) => {
              const files = window.benchFiles.slice(0, n);
              const t0 = performance.now();
              let next = 0;
              await Promise.all(
                window.pool.ws.map(async (w) => {
                  while (next < files.length) await window.ask(w, { op, file: files[next++], tw: T, th: T, factor: 2 });
                }),
              );
              return (performance.now() - t0) / files.length;
            },
            { n, T, op },
          ),
        );
      }
    } finally {
      stop = true;
      await sampler;
    }
    const heaps = await page.evaluate(async () => {
      const out = [];
      for (const w of window.pool.ws) out.push((await window.ask(w, { op: 'memory' })).bytes);
      for (const w of window.pool.ws) w.terminate();
      const restarts = window.pool.restarts;
      window.pool = null;
      return { out, restarts };
    });
    await context.close();
    return { ms: per[1], startMiB: (started - baseline) / k / 1048576, peakMiB: (peak - baseline) / k / 1048576, heapMiB: median(heaps.out) / 1048576, restarts: heaps.restarts };
  };
  say(`\nthroughput, ${n} photos over k workers at once (ms per photo, median of ${RUNS} rounds taken in turns; memory: PSS of all browser processes over the page alone, per worker, median idle and highest peak):`);
  const tp = {};
  const variants = [
    ['bitmap1', 1, 'bitmap', 0, 'createImageBitmap (+ halvings) x 1'],
    ['wasm1', 1, 'wasm', 0, 'wasm jpegload (>= 2x target) x 1'],
    ['bitmap6', PARALLEL, 'bitmap', 0, `createImageBitmap (+ halvings) x ${PARALLEL}`],
    ['wasm6', PARALLEL, 'wasm', 0, `wasm jpegload (>= 2x target) x ${PARALLEL}`],
    ['wasm6small', PARALLEL, 'wasm', 6, `  the same, thread pool of 6 per worker`],
  ];
  // The variants take turns, BENCH_RUNS rounds, so a change in the machine's load meets them all.
  const got = {};
  for (let round = 0; round < RUNS; round++) {
    for (const [key, k, op, threads] of variants) (got[key] = got[key] || []).push(await through(k, op, threads));
  }
  for (const [key, , op, , label] of variants) {
    const mid = (f) => median(got[key].map(f));
    const r = { ms: mid((x) => x.ms), startMiB: mid((x) => x.startMiB), peakMiB: Math.max(...got[key].map((x) => x.peakMiB)), heapMiB: Math.max(...got[key].map((x) => x.heapMiB)), restarts: got[key].reduce((a, x) => a + x.restarts, 0) };
    tp[key] = r;
    const heap = op === 'wasm' ? `, WebAssembly memory ${r.heapMiB.toFixed(0)} MiB${r.restarts ? `, ${r.restarts} fresh workers between runs` : ''}` : '';
    say(`  ${label}`.padEnd(48) + `${r.ms.toFixed(1).padStart(7)} ms   per worker: ${r.startMiB.toFixed(0)} MiB idle, ${r.peakMiB.toFixed(0)} MiB peak${heap}`);
  }

  // Quality: each path's picture reduced by the page's own Lanczos to the 800 x 800 cover crop,
  // against native libvips' thumbnail of the same file cut at the same place.
  const qdir = freshDir(path.join(CACHE, 'work', 'decode-wasm-ssim'));
  const scores = { bitmap: [], wasm: [], wasm1: [] };
  const qfiles = [...photos, bigPhoto];
  for (const [k, src] of qfiles.entries()) {
    const got = await page.evaluate(
      async ({ k, T }) => {
        const f = window.benchFiles[k];
        const ws = window.qws || (window.qws = { b: await window.startWorkers(1, false), v: await window.startWorkers(1, true) });
        await window.roomy(ws.v);
        const want = [
          ['bitmap', ws.b.ws[0], { op: 'bitmap' }],
          ['wasm', ws.v.ws[0], { op: 'wasm', factor: 2 }],
          ['wasm1', ws.v.ws[0], { op: 'wasm', factor: 1 }],
        ];
        const out = {};
        const full = await window.ask(ws.b.ws[0], { op: 'bitmap', file: f });
        const W = full.w;
        const H = full.h;
        const fc = fitCalc(W, H, T, T, 'cover');
        for (const [name, w, msg] of want) {
          const r = await window.ask(w, { ...msg, file: f, tw: T, th: T, read: true });
          const job = lanczosJob(r.pixels, r.w, r.h, fc.dw, fc.dh, -fc.dx, -fc.dy, T, T);
          const px = new Uint8ClampedArray(T * T * 4);
          lanczosBand(r.pixels, r.w, r.h, job, 0, T, px, null);
          out[name] = window.toB64(px);
        }
        return { W, H, fc, out };
      },
      { k, T },
    );
    const full = path.join(qdir, `ref-${k}.v`);
    vips('thumbnail', src, full, String(got.fc.dw), '--height', String(got.fc.dh), '--size', 'force');
    const crop = path.join(qdir, `ref-${k}-crop.v`);
    vips('extract_area', full, crop, String(-got.fc.dx), String(-got.fc.dy), String(T), String(T));
    const refRaw = path.join(qdir, `ref-${k}.raw`);
    vips('rawsave', crop, refRaw);
    const bands = Number(run('vipsheader', ['-f', 'bands', crop]).toString().trim());
    const ref = { w: T, h: T, bands, data: fs.readFileSync(refRaw) };
    for (const f of [full, crop, refRaw]) fs.rmSync(f, { force: true });
    for (const name of Object.keys(scores)) scores[name].push(ssim({ w: T, h: T, bands: 4, data: b64ToBytes(got.out[name]) }, ref));
  }
  const sline = (xs) => `min ${Math.min(...xs.slice(0, n)).toFixed(4)}, median ${median(xs.slice(0, n)).toFixed(4)}; ${path.basename(bigPhoto)} ${xs[n].toFixed(4)}`;
  say(`\nSSIM after the page's Lanczos to the 800 x 800 cover crop, against native vips thumbnail (${n} bench photos):`);
  say(`  createImageBitmap + workers' halvings    ${sline(scores.bitmap)}`);
  say(`  wasm, shrink leaving >= 2x target        ${sline(scores.wasm)}`);
  say(`  wasm, shrink leaving >= 1x target        ${sline(scores.wasm1)}`);

  // Colour and orientation against <img> + canvas, all at full size.
  const sample = async (k, cmyk = '') =>
    page.evaluate(async ({ k, cmyk }) => {
      const f = window.benchFiles[k];
      const ws = window.qws;
      await window.roomy(ws.v);
      const pick = (px) => window.toB64(px.filter((_, i) => i % 64 < 4));
      const img = await window.viaImg(f);
      const b = await window.ask(ws.b.ws[0], { op: 'bitmap', file: f, read: true });
      let v;
      try {
        v = await window.ask(ws.v.ws[0], { op: 'wasm', file: f, tw: 0, th: 0, factor: 2, cmyk, read: true });
      } catch (e) {
        v = { error: String(e) };
      }
      return {
        img: { w: img.w, h: img.h, px: pick(img.pixels) },
        bitmap: { w: b.w, h: b.h, px: pick(b.pixels) },
        wasm: v.error ? v : { w: v.w, h: v.h, colour: v.colour, px: pick(v.pixels) },
      };
    }, { k, cmyk });
  const cmp = (a, b) => {
    if (a.error) return { text: `failed: ${a.error}`, ok: false };
    if (a.w !== b.w || a.h !== b.h) return { text: `${a.w} x ${a.h} instead of ${b.w} x ${b.h}`, ok: false };
    const d = deltaE(b64ToBytes(a.px), b64ToBytes(b.px));
    return { text: `${d.mean.toFixed(2)} / ${d.p99.toFixed(2)} / ${d.max.toFixed(1)}`, ok: d.p99 <= 2, d };
  };
  say(`\ncolour, CIE76 ΔE against <img> + canvas (every 16th pixel; mean / 99th percentile / max):`);
  const srgbRef = await sample(at.colour);
  for (const [j, [label]] of colourFiles.entries()) {
    const s = j === 0 ? srgbRef : await sample(at.colour + j);
    const v = cmp(s.wasm, s.img);
    const b = cmp(s.bitmap, s.img);
    const vsOrig = cmp(s.img, srgbRef.img);
    say(`  ${label.padEnd(18)} wasm ${v.text.padEnd(24)} (${s.wasm.colour || ''}); createImageBitmap ${b.text}; <img> vs the sRGB original ${vsOrig.text}`);
    if (j === colourFiles.length - 1) {
      const p = await sample(at.colour + j, 'profile');
      say(`  ${''.padEnd(18)} wasm ${cmp(p.wasm, p.img).text.padEnd(24)} (${p.wasm.colour})`);
    }
  }
  const orientOk = [];
  for (let j = 0; j < orientFiles.length; j++) {
    const s = await sample(at.orient + j);
    const v = cmp(s.wasm, s.img);
    orientOk.push(`${j + 1}: ${v.ok ? 'right' : `wrong (${v.text})`}`);
  }
  say(`EXIF orientation, wasm against <img> (upright 1200 x 800 quadrants): ${orientOk.join(', ')}`);

  // Per photo at six workers against one, and the summary the choice rests on.
  const gain = tp.bitmap6.ms - tp.wasm6.ms;
  say(`\nsummary: six workers, createImageBitmap ${tp.bitmap6.ms.toFixed(1)} ms/photo against wasm ${tp.wasm6.ms.toFixed(1)} ms/photo (${gain >= 0 ? 'wasm faster' : 'wasm slower'} by ${Math.abs(gain).toFixed(1)} ms/photo)`);
  const text = rows.join('\n');
  process.stdout.write(text + '\n');
  fs.writeFileSync(path.join(CACHE, 'decode-wasm.txt'), text + '\n');
} finally {
  await browser.close();
  await stopLauncher(launcher);
}
