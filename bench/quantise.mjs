// Which colour quantiser reduces a PNG best: image-q's palette builders, distances and dithering
// kernels on real photographs at 800 x 800, with pngquant (libimagequant) as the reference.
// For each: time per reduction, SSIM against the full-colour picture, and the file size.
//   node bench/quantise.mjs            (BENCH_PHOTOS = how many photographs, default 4)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';
import { loadScripts } from '../tests/unit/harness.mjs';
import { realPhotos, readPixels, ssim } from '../tests/e2e/lib/mainjob-photos.mjs';
import { CACHE, ensurePackages, median, mkdirp, run, vips } from './lib/common.mjs';

ensurePackages(['pngquant', 'libvips-tools']);
const iq = createRequire(import.meta.url)('image-q');
const core = loadScripts(['core/base.js', 'core/zip.js', 'core/palette.js']);
const work = mkdirp(path.join(CACHE, 'quantise'));
const deflate = async (b) => new Uint8Array(zlib.deflateSync(b));

const METHODS = [
  { palette: 'neuquant', sample: 65536, dither: 0.5 }, // what the page uses
  { palette: 'neuquant', sample: 65536, dither: 1 },
  { palette: 'neuquant', sample: 65536, dither: 0 },
  { palette: 'wuquant', sample: 65536, dither: 0.5 },
  { palette: 'wuquant', sample: 1 << 30, dither: 0.5 },
  { palette: 'rgbquant', sample: 65536, dither: 0.5 },
];
const COLOURS = [256, 64];

const photos = realPhotos().slice(0, Number(process.env.BENCH_PHOTOS) || 4);
const inputs = photos.map((src, k) => {
  const png = path.join(work, `photo-${k}.png`);
  if (!fs.existsSync(png)) vips('thumbnail', src, png, '800', '--height', '800', '--crop', 'centre');
  const px = readPixels(png);
  const rgba = new Uint8Array(800 * 800 * 4);
  for (let i = 0; i < 800 * 800; i++) {
    rgba.set(px.data.subarray(i * px.bands, i * px.bands + 3), i * 4);
    rgba[i * 4 + 3] = 255;
  }
  return { png, px, rgba, fullSize: fs.statSync(png).size };
});

const rows = [];
for (const colours of COLOURS) {
  for (const m of METHODS) {
    const times = [];
    const scores = [];
    const sizes = [];
    for (const [k, inp] of inputs.entries()) {
      const t0 = performance.now();
      const r = core.reducePalette(iq, inp.rgba, 800, 800, colours, m);
      const bytes = await core.pngIndexed(800, 800, r.indices, r.palette, deflate);
      times.push(performance.now() - t0);
      const out = path.join(work, `q-${k}.png`);
      fs.writeFileSync(out, bytes);
      scores.push(ssim(inp.px, readPixels(out)));
      sizes.push(bytes.length / inp.fullSize);
    }
    rows.push({ colours, method: `image-q ${m.palette} (${m.sample < 1e9 ? m.sample + '-pixel sample' : 'every pixel'}), Floyd–Steinberg × ${m.dither}`, ms: median(times), ssim: Math.min(...scores), size: median(sizes) });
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
  rows.push({ colours, method: 'pngquant (libimagequant, native)', ms: median(times), ssim: Math.min(...scores), size: median(sizes) });
}

console.log(`| colours | quantiser | ms per 800×800 (median) | SSIM (worst of ${inputs.length}) | size / full-colour PNG |`);
console.log('|---|---|---|---|---|');
for (const r of rows) console.log(`| ${r.colours} | ${r.method} | ${r.ms.toFixed(0)} | ${r.ssim.toFixed(4)} | ${r.size.toFixed(2)} |`);
