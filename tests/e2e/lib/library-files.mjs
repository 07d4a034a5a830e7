// Picture files for the library tests, made at test time: pixels painted here, written as PPM and
// BMP by hand, and turned into PNG, JPEG, WebP and GIF by libvips. Nothing large is committed.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

function vips(...args) {
  execFileSync('vips', args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, VIPS_WARNING: '0' } });
}

// w x h RGB bytes from paint(x, y) -> [r, g, b].
export function paintRgb(w, h, paint) {
  const rgb = Buffer.alloc(w * h * 3);
  for (let y = 0, p = 0; y < h; y++) {
    for (let x = 0; x < w; x++, p += 3) {
      const [r, g, b] = paint(x, y);
      rgb[p] = r;
      rgb[p + 1] = g;
      rgb[p + 2] = b;
    }
  }
  return rgb;
}

function ppm(w, h, rgb) {
  return Buffer.concat([Buffer.from(`P6\n${w} ${h}\n255\n`), rgb]);
}

// A 24-bit bottom-up BMP, rows padded to four bytes.
export function bmp(w, h, rgb) {
  const row = Math.ceil((w * 3) / 4) * 4;
  const out = Buffer.alloc(54 + row * h);
  out.write('BM', 0, 'latin1');
  out.writeUInt32LE(out.length, 2);
  out.writeUInt32LE(54, 10);
  out.writeUInt32LE(40, 14);
  out.writeInt32LE(w, 18);
  out.writeInt32LE(h, 22);
  out.writeUInt16LE(1, 26);
  out.writeUInt16LE(24, 28);
  out.writeUInt32LE(row * h, 34);
  for (let y = 0; y < h; y++) {
    const dst = 54 + (h - 1 - y) * row;
    for (let x = 0; x < w; x++) {
      const s = (y * w + x) * 3;
      out[dst + x * 3] = rgb[s + 2];
      out[dst + x * 3 + 1] = rgb[s + 1];
      out[dst + x * 3 + 2] = rgb[s];
    }
  }
  return out;
}

// Writes the picture as dir/name; the format follows the extension (.bmp by hand, the rest by vips).
export function writePicture(dir, name, w, h, paint, { saveOpts = '' } = {}) {
  const rgb = paintRgb(w, h, paint);
  const file = path.join(dir, name);
  if (/\.bmp$/i.test(name)) {
    fs.writeFileSync(file, bmp(w, h, rgb));
    return file;
  }
  const src = path.join(dir, `.src-${name}.ppm`);
  fs.writeFileSync(src, ppm(w, h, rgb));
  vips('copy', src, file + saveOpts);
  fs.rmSync(src);
  return file;
}

// A grey PNG of w x h, compressed to almost nothing (libvips makes it without painting in JS).
export function blankPng(dir, name, w, h) {
  const file = path.join(dir, name);
  vips('black', file, String(w), String(h));
  return file;
}

// A large, poorly compressible JPEG of noise: it takes the browser a while to load and decode.
export function noiseJpeg(dir, name, w, h) {
  const file = path.join(dir, name);
  vips('gaussnoise', file + '[Q=95]', String(w), String(h), '--sigma', '60');
  return file;
}

// The JPEG with an EXIF APP1 segment holding only the Orientation tag, put right after SOI/APP0.
export function withExifOrientation(jpeg, orientation) {
  if (jpeg[0] !== 0xff || jpeg[1] !== 0xd8) throw new Error('not a JPEG');
  // TIFF header (big-endian), one IFD entry: tag 0x0112, type SHORT, count 1, value.
  const tiff = Buffer.from([
    0x4d, 0x4d, 0x00, 0x2a, 0x00, 0x00, 0x00, 0x08,
    0x00, 0x01,
    0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, orientation, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00,
  ]);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const app1 = Buffer.concat([Buffer.from([0xff, 0xe1, (body.length + 2) >> 8, (body.length + 2) & 255]), body]);
  let at = 2;
  if (jpeg[2] === 0xff && jpeg[3] === 0xe0) at = 4 + jpeg.readUInt16BE(4);
  return Buffer.concat([jpeg.subarray(0, at), app1, jpeg.subarray(at)]);
}

// A product-shot look: a soft two-colour backdrop, a shaded round product and a stripe, varied by k.
export function productPaint(k, w, h) {
  const hue = [
    [250, 214, 165], [186, 220, 246], [214, 240, 200], [244, 200, 214], [230, 230, 236], [255, 236, 179],
    [200, 190, 240], [180, 232, 224], [250, 190, 170], [220, 220, 200], [190, 210, 255], [255, 210, 230],
  ][k % 12];
  const cx = w * (0.35 + 0.3 * ((k * 37) % 10) / 10);
  const cy = h * 0.52;
  const r = Math.min(w, h) * (0.22 + 0.02 * (k % 5));
  return (x, y) => {
    const t = y / h;
    const bg = hue.map((c) => Math.round(c * (1 - 0.25 * t) + 255 * 0.25 * t));
    const dx = x - cx;
    const dy = y - cy;
    const d = Math.sqrt(dx * dx + dy * dy);
    if (d < r) {
      const light = 0.55 + 0.45 * Math.max(0, 1 - Math.hypot(dx + r * 0.35, dy + r * 0.35) / (r * 1.6));
      const base = [[214, 64, 52], [40, 96, 200], [30, 150, 90], [240, 150, 20]][k % 4];
      return base.map((c) => Math.min(255, Math.round(c * light + 40 * light)));
    }
    if (Math.abs(y - cy - r * 1.15) < r * 0.08 && Math.abs(dx) < r * 1.2) return [60, 60, 70];
    return bg;
  };
}
