// Benchmark inputs, made at bench time and cached: real photographs from Debian's wallpaper
// packages (fetched by `tools/fixtures.mjs --bench`, nothing large is committed) and pictures
// derived from them or drawn with ImageMagick.
import fs from 'node:fs';
import path from 'node:path';
import { debianFiles } from '../../tests/lib/fixtures.mjs';
import { CACHE, CONVERT, mkdirp, run, vips } from './common.mjs';

const MEGA = 1e6;

function header(file, field) {
  return Number(run('vipsheader', ['-f', field, file]).toString().trim());
}

// The photographs of 10 to 20 megapixels in two wallpaper packages (the rest are renders or
// smaller): 4352 x 2448, 4224 x 3168, 5312 x 2988, 4272 x 2848 and 6028 x 3391.
export function sourcePhotos() {
  return debianFiles('benchPhotos');
}

// Twenty photographs of 9 to 16 megapixels: four per source, cut at decreasing sizes (never
// enlarged) and different offsets, every other one mirrored so no two files share their pixels.
// A source that already fits is used as Debian ships it.
export function mainPhotos() {
  const dir = mkdirp(path.join(CACHE, 'photos-20-420'));
  const targets = [16, 13, 11, 9.2].map((m) => m * MEGA);
  const out = [];
  sourcePhotos().forEach((src, s) => {
    const W = header(src, 'width');
    const H = header(src, 'height');
    targets.forEach((target, k) => {
      const file = path.join(dir, `photo-${String(s * 4 + k + 1).padStart(2, '0')}.jpg`);
      out.push(file);
      if (fs.existsSync(file)) return;
      // Each variant a little smaller than the one before, even where the target exceeds the source.
      const c = Math.min(1 - 0.015 * k, Math.sqrt(target / (W * H)));
      const w = Math.floor(W * c);
      const h = Math.floor(H * c);
      const mirror = k % 2 === 1;
      if (k === 0 && c === 1) {
        fs.copyFileSync(src, file);
        return;
      }
      const left = Math.floor(((W - w) * (k + 1)) / 5);
      const top = Math.floor(((H - h) * (4 - k)) / 5);
      const tmp = file + '.v';
      vips('crop', src, tmp, String(left), String(top), String(w), String(h));
      // 4:2:0 chroma, as phone cameras write it (libvips would keep full chroma at Q 90).
      const save = file + '[Q=90,subsample-mode=on]';
      if (mirror) vips('flip', tmp, save, 'horizontal');
      else vips('copy', tmp, save);
      fs.rmSync(tmp, { force: true });
    });
  });
  return out;
}

// n files cycling through the twenty photographs under their own names (hard links: the same
// bytes on disk, separate files for the page).
export function photoLibrary(n) {
  const photos = mainPhotos();
  const dir = mkdirp(path.join(CACHE, `library-420-${n}`));
  const out = [];
  for (let i = 0; i < n; i++) {
    const file = path.join(dir, `item-${String(i + 1).padStart(3, '0')}.jpg`);
    if (!fs.existsSync(file)) fs.linkSync(photos[i % photos.length], file);
    out.push(file);
  }
  return out;
}

// n pictures of 1200 x 900 for the duplicate check, each a different crop of the photographs;
// every 25th is a re-encoded copy of the one before it, so there are groups to find.
export function dupPictures(n) {
  const photos = mainPhotos();
  const dir = mkdirp(path.join(CACHE, `dup-${n}`));
  const out = [];
  for (let i = 0; i < n; i++) {
    const file = path.join(dir, `pic-${String(i + 1).padStart(3, '0')}.jpg`);
    out.push(file);
    if (fs.existsSync(file)) continue;
    if (i % 25 === 24) {
      vips('copy', out[i - 1], file + '[Q=75]');
      continue;
    }
    const src = photos[i % photos.length];
    const W = header(src, 'width');
    const H = header(src, 'height');
    const scale = 0.25 + ((i * 7) % 10) * 0.05; // how much of the photo the crop covers
    const cw = Math.floor(W * scale);
    const ch = Math.floor((cw * 3) / 4);
    const left = Math.floor(((W - cw) * ((i * 13) % 17)) / 16);
    const top = Math.floor((Math.max(0, H - ch) * ((i * 5) % 11)) / 10);
    const tmp = file + '.v';
    vips('crop', src, tmp, String(left), String(top), String(cw), String(Math.min(ch, H - top)));
    vips('thumbnail', tmp, file + '[Q=85]', '1200', '--height', '900', '--size', 'force');
    fs.rmSync(tmp, { force: true });
  }
  return out;
}

// A phone's 200-megapixel photo (16330 x 12250, its 4:3 mode): the largest of the photographs
// scaled up by libvips, a JPEG at Q 90 with 4:2:0 chroma as phones write it.
export function phone200() {
  const file = path.join(mkdirp(path.join(CACHE, 'phone-200mp')), 'phone-16330x12250.jpg');
  if (!fs.existsSync(file)) {
    vips('thumbnail', sourcePhotos()[4], file + '[Q=90,subsample-mode=on,strip]', '16330', '--height', '12250', '--size', 'force');
  }
  return file;
}

// A 4096 x 4096 product shot: one of the photographs, contained in 2800 x 2800, in the middle of
// a near-white studio backdrop with a little sensor noise. PNG, so page and peers see the same
// pixels.
export function productShot4096() {
  const file = path.join(mkdirp(path.join(CACHE, 'keying-420')), 'product-4096.png');
  if (!fs.existsSync(file)) {
    const photo = mainPhotos()[1];
    run(CONVERT, [
      '-size', '4096x4096', 'xc:#f6f6f4',
      '-seed', '7', '-attenuate', '0.15', '+noise', 'Gaussian',
      '(', photo, '-resize', '2800x2800', ')',
      '-gravity', 'center', '-composite', '-alpha', 'set', '-depth', '8', file,
    ]);
  }
  return file;
}

// The same picture as raw RGBA bytes, for the ImageMagick peers.
export function rawOf(png) {
  const file = png.replace(/\.png$/, '.rgba');
  if (!fs.existsSync(file)) run(CONVERT, [png, '-depth', '8', `rgba:${file}`]);
  return file;
}
