// Real photographs for the main-job tests and benchmark, from Debian's wallpaper packages (fetched
// by `make fixtures`, nothing large is committed), pictures made from them, pixel access through
// vips and an SSIM measure.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { debianFiles, madeFile } from '../../lib/fixtures.mjs';
import { tmpDir } from '../../lib/tmp.mjs';

function run(cmd, args, opts = {}) {
  return execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30, ...opts });
}

function vips(...args) {
  // vips warns about odd EXIF units on some of these files; the pixels are what matter.
  return run('vips', args, { env: { ...process.env, VIPS_WARNING: '0' } });
}

// The 16 photographs, 2560 x 1600 (a few are a little different).
export function realPhotos() {
  return debianFiles('wallpapers');
}

// n phone-sized photographs of w x h (default 4000 x 3000): each a 2 x 2 mosaic of four different
// photographs at their own resolution (no upscaling, so fine texture stays), cut to size at an
// offset that differs per image, saved as a JPEG by libvips. Made once per checkout.
export function largePhotos(n, { w = 4000, h = 3000 } = {}) {
  const photos = realPhotos();
  const out = [];
  for (let i = 0; i < n; i++) {
    const name = `large-${w}x${h}/photo-${String(i + 1).padStart(2, '0')}.jpg`;
    out.push(
      madeFile(name, (file) => {
        const work = tmpDir('lorvanta-mosaic-');
        const tiles = [0, 1, 2, 3].map((k) => {
          const src = photos[(i * 3 + k * 5) % photos.length];
          const t = path.join(work, `tile-${k}.v`);
          vips('thumbnail', src, t, '2560', '--height', '1600', '--size', 'force');
          return t;
        });
        const mosaic = path.join(work, 'mosaic.v');
        vips('arrayjoin', tiles.join(' '), mosaic, '--across', '2');
        const left = (i * 97) % (5120 - w + 1);
        const top = (i * 41) % (3200 - h + 1);
        // No colour profile: the browser would apply one and libvips' reference would not.
        vips('crop', mosaic, file + '[Q=92,strip]', String(left), String(top), String(w), String(h));
        fs.rmSync(work, { recursive: true, force: true });
      }),
    );
  }
  return out;
}

// A real photograph changed with vips: `ops` is a list of vips commands that take "IN" and "OUT".
// Made afresh in this process's own folder.
let derivedDir;
export function derivedPhoto(name, src, ops) {
  derivedDir ??= tmpDir('lorvanta-derived-');
  let cur = src;
  ops.forEach((op, k) => {
    const last = k === ops.length - 1;
    const next = last ? path.join(derivedDir, name) : path.join(derivedDir, `${name}.${k}.v`);
    vips(...op.map((a) => (a === 'IN' ? cur : a === 'OUT' ? next : a)));
    cur = next;
  });
  return cur;
}

// Decoded pixels of an image file: { w, h, bands, data } (8-bit, interleaved).
export function readPixels(file) {
  const w = Number(run('vipsheader', ['-f', 'width', file]).toString().trim());
  const h = Number(run('vipsheader', ['-f', 'height', file]).toString().trim());
  const bands = Number(run('vipsheader', ['-f', 'bands', file]).toString().trim());
  const raw = path.join(tmpDir('lorvanta-raw-'), 'p.raw');
  vips('rawsave', file, raw);
  const data = fs.readFileSync(raw);
  fs.rmSync(path.dirname(raw), { recursive: true, force: true });
  return { w, h, bands, data };
}

export function pixelAt(img, x, y) {
  const o = (y * img.w + x) * img.bands;
  return Array.from(img.data.subarray(o, o + img.bands));
}

// Mean structural similarity of two RGB(A) pictures of the same size over R, G and B: an 11-tap
// Gaussian window with sigma 1.5, K1 0.01, K2 0.03, L 255 (the usual definition).
export function ssim(a, b) {
  if (a.w !== b.w || a.h !== b.h) throw new Error(`size differs: ${a.w}x${a.h} vs ${b.w}x${b.h}`);
  const { w, h } = a;
  const kernel = [];
  for (let i = -5; i <= 5; i++) kernel.push(Math.exp(-(i * i) / (2 * 1.5 * 1.5)));
  const ks = kernel.reduce((x, y) => x + y, 0);
  for (let i = 0; i < kernel.length; i++) kernel[i] /= ks;
  const blur = (src) => {
    const tmp = new Float64Array(w * h);
    const out = new Float64Array(w * h);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        let s = 0;
        for (let k = -5; k <= 5; k++) s += kernel[k + 5] * src[y * w + Math.min(w - 1, Math.max(0, x + k))];
        tmp[y * w + x] = s;
      }
    }
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        let s = 0;
        for (let k = -5; k <= 5; k++) s += kernel[k + 5] * tmp[Math.min(h - 1, Math.max(0, y + k)) * w + x];
        out[y * w + x] = s;
      }
    }
    return out;
  };
  const C1 = (0.01 * 255) ** 2;
  const C2 = (0.03 * 255) ** 2;
  let total = 0;
  for (let c = 0; c < 3; c++) {
    const x = new Float64Array(w * h);
    const y = new Float64Array(w * h);
    for (let i = 0; i < w * h; i++) {
      x[i] = a.data[i * a.bands + c];
      y[i] = b.data[i * b.bands + c];
    }
    const xx = x.map((v) => v * v);
    const yy = y.map((v) => v * v);
    const xy = x.map((v, i) => v * y[i]);
    const [mx, my, sxx, syy, sxy] = [x, y, xx, yy, xy].map(blur);
    // Skip a 5-pixel rim where the window runs off the picture.
    let sum = 0;
    let count = 0;
    for (let r = 5; r < h - 5; r++) {
      for (let q = 5; q < w - 5; q++) {
        const i = r * w + q;
        const vx = sxx[i] - mx[i] * mx[i];
        const vy = syy[i] - my[i] * my[i];
        const cov = sxy[i] - mx[i] * my[i];
        sum += ((2 * mx[i] * my[i] + C1) * (2 * cov + C2)) / ((mx[i] * mx[i] + my[i] * my[i] + C1) * (vx + vy + C2));
        count++;
      }
    }
    total += sum / count;
  }
  return total / 3;
}

// libvips' Lanczos reduction of a file to exactly w x h (the reference the page is measured by).
export function vipsReference(src, w, h, outFile) {
  vips('thumbnail', src, outFile, String(w), '--height', String(h), '--size', 'force');
  return outFile;
}

export { vips };
