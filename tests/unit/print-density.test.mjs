// Print resolution in encoded files, read back by the system's own image tools (ImageMagick's
// identify and convert, libvips' vipsheader): the density they report, the pixels unchanged, and
// the bytes added, which the size ceiling counts.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { PRINT_DPI, withPrintDensity } from '../../web/js/core/print-density.js';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lorvanta-dpi-'));
let serial = 0;

// A small picture made by ImageMagick: 7 × 5, a gradient with a dot, in the format of `ext`.
function made(ext, args = []) {
  const f = path.join(dir, `in-${serial++}.${ext}`);
  execFileSync('convert', ['-size', '7x5', 'gradient:red-blue', '-fill', 'yellow', '-draw', 'point 3,2', ...args, f]);
  return new Uint8Array(fs.readFileSync(f));
}

function written(bytes, ext) {
  const f = path.join(dir, `out-${serial++}.${ext}`);
  fs.writeFileSync(f, bytes);
  return f;
}

const pixels = (f) => execFileSync('convert', [f, '-depth', '8', 'rgba:-']);
const identify = (f, fmt) => execFileSync('identify', ['-units', 'PixelsPerInch', '-format', fmt, f]).toString().trim();

// The JPEG's bytes without its JFIF header (as some encoders write them): SOI, then the rest.
function withoutJfif(b) {
  assert.deepEqual([b[2], b[3]], [0xff, 0xe0]);
  const len = (b[4] << 8) | b[5];
  return Uint8Array.from([...b.subarray(0, 2), ...b.subarray(4 + len)]);
}

test('300 dpi written into JPEG, PNG and WebP: the tools read it, the pixels stay, the bytes added are few', () => {
  const cases = [
    // [label, bytes, mime, ext, bytes added]
    ['JPEG with a JFIF header of no unit', made('jpg'), 'image/jpeg', 'jpg', 0],
    ['JPEG with 72 dpi', made('jpg', ['-units', 'PixelsPerInch', '-density', '72']), 'image/jpeg', 'jpg', 0],
    ['JPEG without a JFIF header', withoutJfif(made('jpg')), 'image/jpeg', 'jpg', 18],
    ['PNG', made('png'), 'image/png', 'png', 21],
    ['PNG with its own pHYs', made('png', ['-units', 'PixelsPerCentimeter', '-density', '28']), 'image/png', 'png', 0],
    ['lossy WebP', made('webp'), 'image/webp', 'webp', 18 + 74],
    ['lossless WebP', made('webp', ['-define', 'webp:lossless=true']), 'image/webp', 'webp', 18 + 74],
    ['WebP with alpha', made('webp', ['-alpha', 'set', '-channel', 'A', '-evaluate', 'set', '50%']), 'image/webp', 'webp', null],
  ];
  for (const [label, bytes, mime, ext, added] of cases) {
    const before = written(bytes, ext);
    const out = withPrintDensity(bytes, mime, PRINT_DPI);
    const after = written(out, ext);
    assert.deepEqual(pixels(after), pixels(before), `${label}: same pixels`);
    assert.equal(identify(after, '%w×%h'), '7×5', label);
    if (added !== null) assert.equal(out.length - bytes.length, added, `${label}: bytes added`);
    if (ext === 'webp') {
      const header = execFileSync('vipsheader', ['-a', after]).toString();
      assert.match(header, /exif-ifd0-XResolution: 300\/1/, label);
      assert.match(header, /exif-ifd0-YResolution: 300\/1/, label);
      assert.match(header, /exif-ifd0-ResolutionUnit: 2 \(Inch/, label);
      assert.equal(identify(after, '%A'), identify(before, '%A'), `${label}: alpha kept`);
    } else {
      const [x, y] = identify(after, '%x %y').split(' ').map(Number);
      assert.ok(Math.abs(x - 300) < 0.01 && Math.abs(y - 300) < 0.01, `${label}: ${x} × ${y} dpi`);
    }
    // Written twice, the file is the same: the second pass replaces, never adds.
    assert.deepEqual(withPrintDensity(out, mime, PRINT_DPI), out, `${label}: idempotent`);
  }
});

test('bytes that are not the format named are handed back untouched', () => {
  const png = made('png');
  const jpg = made('jpg');
  const cases = [
    ['PNG bytes called JPEG', png, 'image/jpeg'],
    ['JPEG bytes called PNG', jpg, 'image/png'],
    ['JPEG bytes called WebP', jpg, 'image/webp'],
    ['a truncated WebP', made('webp').subarray(0, 30), 'image/webp'],
    ['an unknown type', png, 'image/gif'],
    ['nothing', new Uint8Array(0), 'image/png'],
  ];
  for (const [label, bytes, mime] of cases) assert.deepEqual(withPrintDensity(bytes, mime, PRINT_DPI), bytes, label);
});
