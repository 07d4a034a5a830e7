// Colour-managed JPEGs made at test time: matrix/curve ICC profiles for sRGB, Display P3 and
// Adobe RGB (1998) written here from their published primaries (no profile file is needed from
// anywhere), pictures converted into those spaces by ImageMagick's colour engine with the profile
// embedded, a CMYK JPEG, and colour distances for comparing what the browser made of them.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

// Debian's ImageMagick by its full path: a `convert` earlier on PATH may be something else.
const CONVERT = '/usr/bin/convert';

const D65 = [0.3127, 0.329];
const SPACES = {
  srgb: { name: 'sRGB (test)', primaries: [[0.64, 0.33], [0.3, 0.6], [0.15, 0.06]], trc: 'srgb' },
  p3: { name: 'Display P3 (test)', primaries: [[0.68, 0.32], [0.265, 0.69], [0.15, 0.06]], trc: 'srgb' },
  adobe: { name: 'Adobe RGB 1998 compatible (test)', primaries: [[0.64, 0.33], [0.21, 0.71], [0.15, 0.06]], trc: 563 / 256 },
};

const xyz = ([x, y]) => [x / y, 1, (1 - x - y) / y];

function mul(a, b) {
  return a.map((row) => b[0].map((_, j) => row.reduce((s, v, k) => s + v * b[k][j], 0)));
}

function inv3(m) {
  const [[a, b, c], [d, e, f], [g, h, i]] = m;
  const A = e * i - f * h;
  const B = f * g - d * i;
  const C = d * h - e * g;
  const det = a * A + b * B + c * C;
  return [
    [A / det, (c * h - b * i) / det, (b * f - c * e) / det],
    [B / det, (a * i - c * g) / det, (c * d - a * f) / det],
    [C / det, (b * g - a * h) / det, (a * e - b * d) / det],
  ];
}

// RGB -> XYZ (D65) from the primaries, then Bradford-adapted to the D50 connection space.
export function rgbToXyzD50(space) {
  const p = SPACES[space].primaries.map(xyz);
  const P = [0, 1, 2].map((r) => p.map((c) => c[r]));
  const W = xyz(D65);
  const S = mul(inv3(P), W.map((v) => [v]));
  const M = P.map((row) => row.map((v, j) => v * S[j][0]));
  const brad = [
    [0.8951, 0.2664, -0.1614],
    [-0.7502, 1.7135, 0.0367],
    [0.0389, -0.0685, 1.0296],
  ];
  const D50 = [0.9642, 1, 0.8249];
  const src = mul(brad, W.map((v) => [v]));
  const dst = mul(brad, D50.map((v) => [v]));
  const scale = [0, 1, 2].map((i) => [0, 1, 2].map((j) => (i === j ? dst[i][0] / src[i][0] : 0)));
  const adapt = mul(mul(inv3(brad), scale), brad);
  return mul(adapt, M);
}

function s15(v) {
  const b = Buffer.alloc(4);
  b.writeInt32BE(Math.round(v * 65536));
  return b;
}

function pad4(b) {
  return b.length % 4 ? Buffer.concat([b, Buffer.alloc(4 - (b.length % 4))]) : b;
}

function xyzTag(v) {
  return Buffer.concat([Buffer.from('XYZ \0\0\0\0', 'latin1'), ...v.map(s15)]);
}

function curveTag(trc) {
  if (typeof trc === 'number') {
    const b = Buffer.alloc(14);
    b.write('curv', 0, 'latin1');
    b.writeUInt32BE(1, 8);
    b.writeUInt16BE(Math.round(trc * 256), 12);
    return b;
  }
  const n = 1024;
  const b = Buffer.alloc(12 + 2 * n);
  b.write('curv', 0, 'latin1');
  b.writeUInt32BE(n, 8);
  for (let i = 0; i < n; i++) {
    const x = i / (n - 1);
    const y = x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
    b.writeUInt16BE(Math.round(y * 65535), 12 + 2 * i);
  }
  return b;
}

function descTag(text) {
  const ascii = Buffer.from(text + '\0', 'latin1');
  const head = Buffer.alloc(12);
  head.write('desc', 0, 'latin1');
  head.writeUInt32BE(ascii.length, 8);
  // Unicode language and count (0), ScriptCode code, count and its 67 bytes.
  return Buffer.concat([head, ascii, Buffer.alloc(4 + 4 + 2 + 1 + 67)]);
}

function textTag(text) {
  return Buffer.concat([Buffer.from('text\0\0\0\0', 'latin1'), Buffer.from(text + '\0', 'latin1')]);
}

// An ICC v2 display profile (matrix and three curves) of one of SPACES, as bytes.
export function iccProfile(space) {
  const sp = SPACES[space];
  const m = rgbToXyzD50(space);
  const col = (j) => [m[0][j], m[1][j], m[2][j]];
  const trc = curveTag(sp.trc);
  const tags = [
    ['desc', descTag(sp.name)],
    ['cprt', textTag('No copyright, made by the test suite')],
    ['wtpt', xyzTag([0.9642, 1, 0.8249])],
    ['rXYZ', xyzTag(col(0))],
    ['gXYZ', xyzTag(col(1))],
    ['bXYZ', xyzTag(col(2))],
    ['rTRC', trc],
    ['gTRC', trc],
    ['bTRC', trc],
  ];
  const tableLen = 4 + 12 * tags.length;
  let offset = 128 + tableLen;
  const table = Buffer.alloc(tableLen);
  table.writeUInt32BE(tags.length, 0);
  const bodies = [];
  const seen = new Map();
  tags.forEach(([sig, data], k) => {
    let at = seen.get(data);
    if (at === undefined) {
      at = offset;
      seen.set(data, at);
      const padded = pad4(data);
      bodies.push(padded);
      offset += padded.length;
    }
    table.write(sig, 4 + 12 * k, 'latin1');
    table.writeUInt32BE(at, 8 + 12 * k);
    table.writeUInt32BE(data.length, 12 + 12 * k);
  });
  const header = Buffer.alloc(128);
  header.writeUInt32BE(offset, 0);
  header.writeUInt32BE(0x02100000, 8);
  header.write('mntrRGB XYZ ', 12, 'latin1');
  header.writeUInt16BE(2026, 24);
  header.writeUInt16BE(1, 26);
  header.writeUInt16BE(1, 28);
  header.write('acsp', 36, 'latin1');
  s15(0.9642).copy(header, 68);
  s15(1).copy(header, 72);
  s15(0.8249).copy(header, 76);
  return Buffer.concat([header, table, ...bodies]);
}

export function profileFile(dir, space) {
  const file = path.join(dir, `${space}.icc`);
  if (!fs.existsSync(file)) fs.writeFileSync(file, iccProfile(space));
  return file;
}

// `src` (an sRGB picture without a profile) converted into `space` with that profile embedded:
// the same colours, other numbers in the file. A browser that honours the profile shows it as
// it shows `src`.
export function jpegIn(space, src, out, quality = 95) {
  const dir = path.dirname(out);
  execFileSync(CONVERT, [src, '-profile', profileFile(dir, 'srgb'), '-profile', profileFile(dir, space), '-quality', String(quality), out], { stdio: ['ignore', 'pipe', 'pipe'] });
  return out;
}

// A CMYK JPEG (Adobe's inverted convention, as ImageMagick writes it) of an sRGB picture.
export function cmykJpeg(src, out, quality = 95) {
  execFileSync(CONVERT, [src, '-colorspace', 'CMYK', '-quality', String(quality), out], { stdio: ['ignore', 'pipe', 'pipe'] });
  return out;
}

// sRGB 8-bit -> CIE Lab (D65 reference white).
export function srgbToLab(r, g, b) {
  const lin = (v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const R = lin(r);
  const G = lin(g);
  const B = lin(b);
  const X = (0.4124564 * R + 0.3575761 * G + 0.1804375 * B) / 0.95047;
  const Y = 0.2126729 * R + 0.7151522 * G + 0.072175 * B;
  const Z = (0.0193339 * R + 0.119192 * G + 0.9503041 * B) / 1.08883;
  const f = (t) => (t > 216 / 24389 ? Math.cbrt(t) : (t * 24389) / 27 / 116 + 16 / 116);
  return [116 * f(Y) - 16, 500 * (f(X) - f(Y)), 200 * (f(Y) - f(Z))];
}

// Mean and largest CIE76 colour distance of two RGBA pixel arrays of the same size (every
// `step`-th pixel), and the 99th percentile.
export function deltaE(a, b, step = 1) {
  if (a.length !== b.length) throw new Error(`sizes differ: ${a.length} vs ${b.length}`);
  const d = [];
  for (let i = 0; i < a.length; i += 4 * step) {
    const p = srgbToLab(a[i], a[i + 1], a[i + 2]);
    const q = srgbToLab(b[i], b[i + 1], b[i + 2]);
    d.push(Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]));
  }
  d.sort((x, y) => x - y);
  const mean = d.reduce((s, v) => s + v, 0) / d.length;
  return { mean, p99: d[Math.floor(d.length * 0.99)], max: d[d.length - 1] };
}
