// Which colour quantiser reduces a PNG best: the page's reduction (image-q's NeuQuant, k-means,
// dithering by local contrast) and variations of it on real photographs at 800 x 800, with
// pngquant (libimagequant) as the reference. For each: time per reduction, SSIM against the
// full-colour picture (worst and median over the photographs), and the file size; then the page's
// SSIM per photograph, and its time at 1600 x 1600.
//   node bench/quantise.mjs            (BENCH_PHOTOS = how many photographs, default all 16)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { PALETTE_METHOD, pngIndexed, reducePalette } from '../web/js/core/palette.js';
import { createRequire } from 'node:module';
import { realPhotos, readPixels, ssim } from '../tests/e2e/lib/mainjob-photos.mjs';
import { CACHE, ensurePackages, median, mkdirp, run, vips } from './lib/common.mjs';

ensurePackages(['pngquant', 'libvips-tools']);
const iq = createRequire(import.meta.url)('image-q');
const work = mkdirp(path.join(CACHE, 'quantise'));
const deflate = async (b) => new Uint8Array(zlib.deflateSync(b));
const PAGE = PALETTE_METHOD;

const METHODS = [
  ['the page', PAGE],
  ['the page without k-means', { ...PAGE, rounds: 0, learn: PAGE.sample }],
  ['the page, Floyd–Steinberg × 0.5 everywhere', { ...PAGE, dither: 0.5, flat: 0, busy: 0 }],
  ['the page without k-means, Floyd–Steinberg × 0.5 everywhere', { ...PAGE, rounds: 0, learn: PAGE.sample, dither: 0.5, flat: 0, busy: 0 }],
  ['the page without dithering', { ...PAGE, dither: 0, floor: 0 }],
  ['the page, Wu start instead of NeuQuant', { ...PAGE, palette: 'wuquant' }],
];
const COLOURS = [256, 64];

// A photograph cut to size x size as RGBA, with its full-colour PNG and decoded pixels (grey
// photographs widened to RGB, as the page's canvas does).
function input(src, k, size) {
  const png = path.join(work, `photo-${k}-${size}.png`);
  if (!fs.existsSync(png)) vips('thumbnail', src, png, String(size), '--height', String(size), '--crop', 'centre', '--export-profile', 'srgb');
  const px = readPixels(png);
  const rgb = Buffer.alloc(size * size * 3);
  const rgba = new Uint8Array(size * size * 4);
  for (let i = 0; i < size * size; i++) {
    for (let c = 0; c < 3; c++) rgb[i * 3 + c] = px.data[i * px.bands + (px.bands >= 3 ? c : 0)];
    rgba.set(rgb.subarray(i * 3, i * 3 + 3), i * 4);
    rgba[i * 4 + 3] = 255;
  }
  return { name: path.basename(src.includes('/contents/') ? src.split('/contents/')[0] : src, '.jpg'), png, px: { ...px, bands: 3, data: rgb }, rgba, fullSize: fs.statSync(png).size };
}

async function reduce(inp, size, colours, method, tag) {
  const t0 = performance.now();
  const r = reducePalette(iq, inp.rgba, size, size, colours, method);
  const bytes = await pngIndexed(size, size, r.indices, r.palette, deflate);
  const ms = performance.now() - t0;
  const out = path.join(work, `q-${tag}.png`);
  fs.writeFileSync(out, bytes);
  return { ms, out, size: bytes.length / inp.fullSize };
}

const photos = realPhotos().slice(0, Number(process.env.BENCH_PHOTOS) || 16);
const inputs = photos.map((src, k) => input(src, k, 800));

const rows = [];
const pageScores = {};
for (const colours of COLOURS) {
  for (const [label, m] of METHODS) {
    const times = [];
    const scores = [];
    const sizes = [];
    for (const [k, inp] of inputs.entries()) {
      const r = await reduce(inp, 800, colours, m, k);
      times.push(r.ms);
      scores.push(ssim(inp.px, readPixels(r.out)));
      sizes.push(r.size);
    }
    if (m === PAGE) pageScores[colours] = scores;
    rows.push({ colours, method: label, ms: median(times), worst: Math.min(...scores), median: median(scores), size: median(sizes) });
  }
  const times = [];
  const scores = [];
  const sizes = [];
  for (const [k, inp] of inputs.entries()) {
    const out = path.join(work, `pq-${k}.png`);
    const t0 = performance.now();
    run('pngquant', ['--force', '--speed', '3', '--output', out, String(colours), inp.png]);
    times.push(performance.now() - t0);
    scores.push(ssim(inp.px, readPixels(out)));
    sizes.push(fs.statSync(out).size / inp.fullSize);
  }
  if (colours === 256) pageScores.pngquant = scores;
  rows.push({ colours, method: 'pngquant (libimagequant, native)', ms: median(times), worst: Math.min(...scores), median: median(scores), size: median(sizes) });
}

console.log(`| colours | quantiser | ms per 800×800 (median) | SSIM worst of ${inputs.length} | SSIM median | size / full-colour PNG |`);
console.log('|---|---|---|---|---|---|');
for (const r of rows) console.log(`| ${r.colours} | ${r.method} | ${r.ms.toFixed(0)} | ${r.worst.toFixed(4)} | ${r.median.toFixed(4)} | ${r.size.toFixed(2)} |`);

console.log('\n| photograph | the page, 256 | the page, 64 | pngquant, 256 |');
console.log('|---|---|---|---|');
inputs.forEach((inp, k) => console.log(`| ${inp.name} | ${pageScores[256][k].toFixed(4)} | ${pageScores[64][k].toFixed(4)} | ${pageScores.pngquant[k].toFixed(4)} |`));

const big = photos.slice(0, 4).map((src, k) => input(src, k, 1600));
const times = [];
for (const [k, inp] of big.entries()) times.push((await reduce(inp, 1600, 256, PAGE, `big-${k}`)).ms);
console.log(`\nThe page at 256 colours, 1600 × 1600: ${median(times).toFixed(0)} ms (median of ${big.length}); at 800 × 800: ${rows[0].ms.toFixed(0)} ms.`);
