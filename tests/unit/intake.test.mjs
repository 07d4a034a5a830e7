import test from 'node:test';
import assert from 'node:assert/strict';
import zlib from 'node:zlib';
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { tmpDir } from '../lib/tmp.mjs';
import { customDim, enlargement, factorText, headerPixels, headerSize, incompleteKind, jpegOrientation, nameList, reducedSize } from '../../web/js/core/intake.js';


const u8 = (...parts) => Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...Buffer.from(p, 'latin1')] : p)));
const seg = (marker, body) => [0xff, marker, (body.length + 2) >> 8, (body.length + 2) & 255, ...body];

// A baseline-shaped JPEG: SOI, an APP1 holding a whole thumbnail JPEG of its own (with its own
// EOI), a scan whose data holds stuffed FF 00 bytes and a restart marker, then EOI.
const thumb = [0xff, 0xd8, ...seg(0xda, [1, 2, 3]), 0x11, 0x22, 0xff, 0xd9];
const scan = [...seg(0xda, [1, 1, 0, 0, 63, 0]), 0x12, 0xff, 0x00, 0x34, 0xff, 0xd0, 0x56, 0xff, 0x00];
const jpeg = u8([0xff, 0xd8], seg(0xe1, [...Buffer.from('Exif\0\0'), ...thumb]), seg(0xdb, new Array(65).fill(1)), scan, [0xff, 0xd9]);
// Progressive: two scans with a table segment between them.
const progressive = u8([0xff, 0xd8], scan, seg(0xc4, [0, 1, 2]), scan, [0xff, 0xd9]);

function pngChunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  return [...len, ...Buffer.from(type, 'latin1'), ...data, 0, 0, 0, 0];
}
const SIG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
const png = u8(SIG, pngChunk('IHDR', new Array(13).fill(0)), pngChunk('IDAT', [...zlib.deflateSync(Buffer.alloc(40))]), pngChunk('IEND', []));

function webp(riffLenDelta = 0) {
  const body = [...Buffer.from('WEBPVP8L', 'latin1'), 5, 0, 0, 0, 0x2f, 0, 0, 0, 0];
  const len = Buffer.alloc(4);
  len.writeUInt32LE(body.length + riffLenDelta);
  return u8('RIFF', [...len], body);
}

test('incompleteKind: whole files pass, cut ones name their format', () => {
  const cases = [
    ['whole jpeg', jpeg, ''],
    ['jpeg cut in the scan', jpeg.slice(0, jpeg.length - 6), 'jpeg'],
    ['jpeg without its last EOI (thumbnail EOI does not count)', jpeg.slice(0, jpeg.length - 2), 'jpeg'],
    ['jpeg cut inside the APP1 segment', jpeg.slice(0, 12), 'jpeg'],
    ['jpeg with bytes after EOI', u8(jpeg, [0, 0, 0x41]), ''],
    ['progressive jpeg', progressive, ''],
    ['progressive cut before the second scan', progressive.slice(0, scan.length + 9), 'jpeg'],
    ['whole png', png, ''],
    ['png without IEND', png.slice(0, png.length - 12), 'png'],
    ['png cut inside IDAT', png.slice(0, 40), 'png'],
    ['png signature only', png.slice(0, 8), 'png'],
    ['whole webp', webp(), ''],
    ['webp with padding after RIFF', u8(webp(), [0, 0]), ''],
    ['webp whose RIFF length runs past the end', webp(100), 'webp'],
    ['webp cut short', webp().slice(0, 20), 'webp'],
    ['gif is not checked', u8('GIF89a', [1, 0, 1, 0]), ''],
    ['bmp is not checked', u8('BM', [0, 0, 0, 0]), ''],
    ['empty', new Uint8Array(0), ''],
  ];
  for (const [what, bytes, want] of cases) assert.equal(incompleteKind(bytes), want, what);
  assert.equal(incompleteKind(png.buffer), '', 'an ArrayBuffer is read too');
});

test('nameList: first three names, then how many more', () => {
  assert.deepEqual(nameList([]), { shown: '', more: 0 });
  assert.deepEqual(nameList(['a.jpg']), { shown: 'a.jpg', more: 0 });
  assert.deepEqual(nameList(['a', 'b', 'c']), { shown: 'a, b, c', more: 0 });
  assert.deepEqual(nameList(['a', 'b', 'c', 'd', 'e']), { shown: 'a, b, c', more: 2 });
  assert.deepEqual(nameList(['a', 'b', 'c'], 1), { shown: 'a', more: 2 });
});

test('customDim: the value used, or null for empty, zero, negative, too large and non-numbers', async () => {
  const cases = [
    ['800', 800], [' 1200 ', 1200], ['20000', null], ['99999', null], ['10001', null], ['10000', 10000], ['1', 1], ['0.5', 1], ['99.5', 100],
    ['0', null], ['0.4', null], ['-50', null], ['', null], ['   ', null], ['abc', null], [undefined, null], ['1e3', 1000],
  ];
  for (const [text, want] of cases) assert.equal(customDim(text), want, JSON.stringify(text));
});

test('enlargement: the larger ratio when the source is smaller in either direction', async () => {
  assert.equal(enlargement(800, 800, 800, 800), null);
  assert.equal(enlargement(1200, 1000, 800, 800), null);
  assert.equal(enlargement(500, 500, 900, 900), 1.8);
  assert.equal(enlargement(1000, 500, 800, 800), 1.6, 'taller than the source only');
  assert.equal(enlargement(0, 0, 800, 800), null);
  const texts = [[1.8, '1.8'], [1.75, '1.8'], [2, '2.0'], [1.04, '1.04'], [1.001, '1.00'], [1.06, '1.1'], [12.345, '12.3']];
  for (const [f, want] of texts) assert.equal(factorText(f), want, String(f));
});

test('incompleteKind skips stray bytes to the next marker, as decoders do', () => {
  // An APP1 whose length says two bytes more than it holds: the walk lands inside APP0 and must
  // find its way to the scan and the end marker.
  const bad = u8([0xff, 0xd8, 0xff, 0xe1, 0x00, 0x12], 'Exif\0\0MM\0\x2a\x7f\xff\xff\xf0', seg(0xe0, [...Buffer.from('JFIF\0'), 1, 1, 0, 0, 1, 0, 1, 0, 0]), scan, [0xff, 0xd9]);
  assert.equal(incompleteKind(bad), '');
  assert.equal(incompleteKind(bad.slice(0, bad.length - 2)), 'jpeg');
});

test('headerSize: the size the header of each format gives, files written by ImageMagick', () => {
  const dir = tmpDir('lorvanta-header-');
  // 37 x 23: odd sizes, neither a power of two nor square, so a swapped or misread field shows.
  const cases = [
    ['png', 'a.png', []],
    ['baseline jpeg', 'a.jpg', []],
    ['progressive jpeg', 'p.jpg', ['-interlace', 'JPEG']],
    ['gif', 'a.gif', []],
    ['bmp', 'a.bmp', []],
    ['lossy webp', 'a.webp', []],
    ['lossless webp', 'l.webp', ['-define', 'webp:lossless=true']],
    ['webp with alpha (extended header)', 'x.webp', ['-alpha', 'set', '-channel', 'A', '-evaluate', 'set', '50%', '+channel']],
  ];
  for (const [what, name, opts] of cases) {
    const file = path.join(dir, name);
    execFileSync('convert', ['-size', '37x23', 'gradient:red-blue', ...opts, file]);
    assert.deepEqual(headerSize(fs.readFileSync(file)), { w: 37, h: 23 }, what);
  }
  // The frame header of the photo, not that of the EXIF thumbnail (8 x 8) inside APP1 before it.
  const sof = (w, h) => seg(0xc0, [8, h >> 8, h & 255, w >> 8, w & 255, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]);
  const withThumb = u8([0xff, 0xd8], seg(0xe1, [...Buffer.from('Exif\0\0'), 0xff, 0xd8, ...sof(8, 8), 0xff, 0xd9]), sof(4000, 3000), scan, [0xff, 0xd9]);
  assert.deepEqual(headerSize(withThumb), { w: 4000, h: 3000 }, 'jpeg with an EXIF thumbnail');
  // A 12000 x 9000 picture is measured from its first bytes alone, before any pixel data.
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(12000, 0);
  ihdr.writeUInt32BE(9000, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  assert.equal(headerPixels(u8(SIG, pngChunk('IHDR', [...ihdr]))), 12000 * 9000);
  for (const [what, bytes] of [
    ['empty', new Uint8Array(0)],
    ['text', u8('hello, world')],
    ['jpeg cut before its frame', jpeg.slice(0, 8)],
  ]) {
    assert.equal(headerPixels(bytes), 0, what);
    assert.equal(headerSize(bytes), null, what);
  }
});

test('jpegOrientation: the EXIF tag of the JPEG, 1 without one or for another format', () => {
  // An APP1 "Exif" segment whose TIFF IFD holds the one Orientation entry, in either byte order.
  const exif = (n, little) => {
    const w16 = (v) => (little ? [v & 255, v >> 8] : [v >> 8, v & 255]);
    const w32 = (v) => (little ? [v & 255, (v >> 8) & 255, (v >> 16) & 255, v >>> 24] : [v >>> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255]);
    const tiff = [...(little ? [0x49, 0x49] : [0x4d, 0x4d]), ...w16(42), ...w32(8), ...w16(1), ...w16(0x0112), ...w16(3), ...w32(1), ...w16(n), 0, 0, ...w32(0)];
    return seg(0xe1, [...Buffer.from('Exif\0\0'), ...tiff]);
  };
  const sof = seg(0xc0, [8, 0, 30, 0, 40, 1, 1, 0x11, 0]);
  const cases = [
    ['orientation 6, big-endian', u8([0xff, 0xd8], exif(6, false), sof, scan, [0xff, 0xd9]), 6],
    ['orientation 8, little-endian', u8([0xff, 0xd8], exif(8, true), sof, scan, [0xff, 0xd9]), 8],
    ['after a JFIF segment', u8([0xff, 0xd8], seg(0xe0, [...Buffer.from('JFIF\0'), 1, 1, 0, 0, 1, 0, 1, 0, 0]), exif(3, false), sof, scan, [0xff, 0xd9]), 3],
    ['out of range', u8([0xff, 0xd8], exif(9, false), sof, scan, [0xff, 0xd9]), 1],
    ['no EXIF', u8([0xff, 0xd8], sof, scan, [0xff, 0xd9]), 1],
    ['a PNG', u8(SIG, pngChunk('IHDR', new Array(13).fill(1))), 1],
    ['cut inside its segment', u8([0xff, 0xd8], exif(6, false)).slice(0, 14), 1],
  ];
  for (const [what, bytes, want] of cases) assert.equal(jpegOrientation(bytes), want, what);
});

test('reducedSize: the same shape, as large as holds at most the limit', () => {
  const M = 100000000;
  const cases = [
    [11904, 9000, M],
    [9000, 11904, M],
    [16330, 12250, M],
    [15811, 15811, M],
    [40000, 6250, M],
    [10001, 10000, M],
    [7, 3, 20],
  ];
  for (const [w, h, max] of cases) {
    const r = reducedSize(w, h, max);
    assert.ok(r.w * r.h <= max, `${w}x${h}: ${r.w}x${r.h} holds at most ${max}`);
    assert.ok((r.w + 1) * Math.round((h * (r.w + 1)) / w) > max, `${w}x${h}: ${r.w}x${r.h} is the largest width that fits`);
    assert.ok(Math.abs(r.w / r.h - w / h) <= w / h / r.h, `${w}x${h}: ${r.w}x${r.h} keeps the shape`);
  }
  assert.deepEqual(reducedSize(10000, 10000, M), { w: 10000, h: 10000 }, 'at the limit: as it is');
  assert.deepEqual(reducedSize(11904, 9000, M), { w: 11500, h: 8695 });
});
