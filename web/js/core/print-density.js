// Print resolution written into encoded files: withPrintDensity(bytes, mime, dpi) and one writer
// per format. Byte-level and pure, so the size ceiling's search can count what they add.
//
// The browser's encoders say nothing useful about resolution (JPEG's JFIF header carries "no
// unit", PNG and WebP nothing), so a print shop reads 72 dpi and prints an ID photo the size of a
// stamp. Each format has its own place for it:
//   JPEG  the JFIF APP0 header: unit 1 (dots per inch), X and Y density; patched in place, or an
//         18-byte header put right after the start marker when there is none.
//   PNG   a pHYs chunk (pixels per metre, unit 1) right after IHDR; 21 bytes, an old one replaced.
//   WebP  an EXIF chunk with XResolution, YResolution and ResolutionUnit (inch), which needs the
//         extended layout: a VP8X header is put in front of a simple file's image chunk.

import { crc32 } from './zip.js';

export const PRINT_DPI = 300;

// The file with its print resolution set, for the types the encoder makes; other bytes as given.
export function withPrintDensity(bytes, mime, dpi) {
  if (mime === 'image/jpeg') return withJpegDensity(bytes, dpi);
  if (mime === 'image/png') return withPngDensity(bytes, dpi);
  if (mime === 'image/webp') return withWebpResolution(bytes, dpi);
  return bytes;
}

const be16 = (v) => [(v >>> 8) & 255, v & 255];
const be32 = (v) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
const le24 = (v) => [v & 255, (v >>> 8) & 255, (v >>> 16) & 255];
const le32 = (v) => [v & 255, (v >>> 8) & 255, (v >>> 16) & 255, (v >>> 24) & 255];
const ascii = (s) => [...s].map((c) => c.charCodeAt(0));

function joined(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function isJfifAt(b, at) {
  return b[at] === 0xff && b[at + 1] === 0xe0 && b.length >= at + 18 && String.fromCharCode(...b.subarray(at + 4, at + 9)) === 'JFIF\0';
}

// JPEG: the JFIF header's density in dots per inch. A file that does not start with the start
// marker is no JPEG and is left alone.
export function withJpegDensity(bytes, dpi) {
  if (bytes.length < 4 || bytes[0] !== 0xff || bytes[1] !== 0xd8) return bytes;
  const d = Math.max(1, Math.min(65535, Math.round(dpi)));
  if (isJfifAt(bytes, 2)) {
    const out = bytes.slice();
    out[13] = 1; // 2 (SOI) + 2 (marker) + 2 (length) + 5 ("JFIF\0") + 2 (version)
    out.set([...be16(d), ...be16(d)], 14);
    return out;
  }
  const app0 = Uint8Array.from([0xff, 0xe0, 0, 16, ...ascii('JFIF'), 0, 1, 1, 1, ...be16(d), ...be16(d), 0, 0]);
  return joined([bytes.subarray(0, 2), app0, bytes.subarray(2)]);
}

const PNG_SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10];

function pngChunk(type, data) {
  const body = Uint8Array.from([...ascii(type), ...data]);
  return joined([Uint8Array.from(be32(data.length)), body, Uint8Array.from(be32(crc32(body)))]);
}

// PNG: a pHYs chunk after IHDR (an earlier pHYs dropped). A file without the signature and IHDR
// first is left alone.
export function withPngDensity(bytes, dpi) {
  if (bytes.length < 33 || PNG_SIGNATURE.some((v, i) => bytes[i] !== v) || String.fromCharCode(...bytes.subarray(12, 16)) !== 'IHDR') return bytes;
  const perMetre = Math.round(dpi / 0.0254);
  const phys = pngChunk('pHYs', [...be32(perMetre), ...be32(perMetre), 1]);
  const parts = [bytes.subarray(0, 33), phys];
  let at = 33;
  while (at + 12 <= bytes.length) {
    const len = ((bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]) >>> 0;
    const end = at + 12 + len;
    if (end > bytes.length) break;
    if (String.fromCharCode(...bytes.subarray(at + 4, at + 8)) !== 'pHYs') parts.push(bytes.subarray(at, end));
    at = end;
  }
  if (at < bytes.length) parts.push(bytes.subarray(at)); // whatever trails a damaged chunk stays
  return joined(parts);
}

// The TIFF structure of an EXIF block holding only the resolution: big-endian, one IFD of three
// entries, the two rationals after it.
function exifResolution(dpi) {
  const d = Math.max(1, Math.round(dpi));
  const RATIONALS = 8 + 2 + 3 * 12 + 4;
  return Uint8Array.from([
    ...ascii('MM'), 0, 42, ...be32(8),
    ...be16(3),
    ...be16(0x011a), ...be16(5), ...be32(1), ...be32(RATIONALS), // XResolution
    ...be16(0x011b), ...be16(5), ...be32(1), ...be32(RATIONALS + 8), // YResolution
    ...be16(0x0128), ...be16(3), ...be32(1), ...be16(2), 0, 0, // ResolutionUnit: inch
    ...be32(0), // no next IFD
    ...be32(d), ...be32(1),
    ...be32(d), ...be32(1),
  ]);
}

function riffChunk(type, data) {
  const pad = data.length % 2 ? [0] : [];
  return joined([Uint8Array.from([...ascii(type), ...le32(data.length)]), data, Uint8Array.from(pad)]);
}

const VP8X_EXIF = 0x08;
const VP8X_ALPHA = 0x10;

// The chunks of a WebP file: [{ type, start, end }] with end past any padding, or null when the
// bytes are no RIFF WebP or a chunk runs past the end.
function webpChunks(b) {
  if (b.length < 20 || String.fromCharCode(...b.subarray(0, 4)) !== 'RIFF' || String.fromCharCode(...b.subarray(8, 12)) !== 'WEBP') return null;
  const out = [];
  let at = 12;
  while (at + 8 <= b.length) {
    const len = (b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (b[at + 7] << 24)) >>> 0;
    const end = at + 8 + len + (len % 2);
    if (at + 8 + len > b.length) return null;
    out.push({ type: String.fromCharCode(...b.subarray(at, at + 4)), start: at, end: Math.min(end, b.length) });
    at = end;
  }
  return out;
}

// The canvas size and alpha of a simple WebP's image chunk, or null.
function simpleWebpFeatures(b, c) {
  const d = c.start + 8;
  if (c.type === 'VP8 ' && b[d + 3] === 0x9d && b[d + 4] === 0x01 && b[d + 5] === 0x2a) {
    return { w: (b[d + 6] | (b[d + 7] << 8)) & 0x3fff, h: (b[d + 8] | (b[d + 9] << 8)) & 0x3fff, alpha: false };
  }
  if (c.type === 'VP8L' && b[d] === 0x2f) {
    const bits = (b[d + 1] | (b[d + 2] << 8) | (b[d + 3] << 16) | (b[d + 4] << 24)) >>> 0;
    return { w: (bits & 0x3fff) + 1, h: ((bits >>> 14) & 0x3fff) + 1, alpha: ((bits >>> 28) & 1) === 1 };
  }
  return null;
}

// WebP: an EXIF chunk with the resolution (an earlier one replaced), the VP8X header saying so.
// Bytes that are no WebP this can read are left alone.
export function withWebpResolution(bytes, dpi) {
  const chunks = webpChunks(bytes);
  if (!chunks || !chunks.length) return bytes;
  const exif = riffChunk('EXIF', exifResolution(dpi));
  let head;
  let rest;
  if (chunks[0].type === 'VP8X') {
    head = bytes.slice(chunks[0].start, chunks[0].end);
    head[8] |= VP8X_EXIF;
    rest = chunks.slice(1);
  } else {
    const f = simpleWebpFeatures(bytes, chunks[0]);
    if (!f) return bytes;
    head = riffChunk('VP8X', Uint8Array.from([VP8X_EXIF | (f.alpha ? VP8X_ALPHA : 0), 0, 0, 0, ...le24(f.w - 1), ...le24(f.h - 1)]));
    rest = chunks;
  }
  // EXIF goes after the image data and before XMP.
  const kept = rest.filter((c) => c.type !== 'EXIF');
  const xmp = kept.findIndex((c) => c.type === 'XMP ');
  const before = (xmp < 0 ? kept : kept.slice(0, xmp)).map((c) => bytes.subarray(c.start, c.end));
  const after = (xmp < 0 ? [] : kept.slice(xmp)).map((c) => bytes.subarray(c.start, c.end));
  const body = joined([Uint8Array.from(ascii('WEBP')), head, ...before, exif, ...after]);
  return joined([Uint8Array.from([...ascii('RIFF'), ...le32(body.length)]), body]);
}
