// Import checks on a file's own bytes: incompleteKind, headerSize, jpegOrientation, reducedSize,
// nameList.
//
// A photo cut short by an interrupted copy or download still decodes in the browser: the missing
// part simply comes out blank (grey or transparent), and nothing tells the seller. The three
// formats below end in a way that can be checked, so a missing end is caught before the picture is
// processed. GIF and BMP are not checked.

import { round } from './base.js';
import { exifOrientation } from './heif-boxes.js';
import { READ, settingEntry } from './settings-schema.js';

// '' when the file is whole (or of a format not checked here), else the format whose end is
// missing: 'jpeg' (no end-of-image marker after the scan data), 'png' (no IEND chunk, or a chunk
// running past the end), 'webp' (the RIFF length runs past the end of the file).
export function incompleteKind(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (b.length >= 3 && b[0] === 0xff && b[1] === 0xd8 && b[2] === 0xff) return jpegComplete(b) ? '' : 'jpeg';
  if (b.length >= 8 && PNG_SIG.every((v, i) => b[i] === v)) return pngComplete(b) ? '' : 'png';
  if (b.length >= 12 && ascii4(b, 0) === 'RIFF' && ascii4(b, 8) === 'WEBP') {
    const riffLen = (b[4] | (b[5] << 8) | (b[6] << 16) | (b[7] << 24)) >>> 0;
    return 8 + riffLen > b.length ? 'webp' : '';
  }
  return '';
}

// The size a file's header gives ({ w, h } as stored, before any EXIF turn), read without decoding
// it, or null when the header is not one of PNG, JPEG, GIF, BMP or WebP or says nothing. The
// import sizes up a picture before any decoder allocates it.
export function headerSize(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const be16 = (i) => (b[i] << 8) | b[i + 1];
  const le16 = (i) => b[i] | (b[i + 1] << 8);
  const le24 = (i) => b[i] | (b[i + 1] << 8) | (b[i + 2] << 16);
  const be32 = (i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
  if (b.length >= 24 && PNG_SIG.every((v, i) => b[i] === v)) return headerDims(be32(16), be32(20));
  if (b.length >= 10 && ascii4(b, 0).startsWith('GIF8')) return headerDims(le16(6), le16(8));
  if (b.length >= 26 && b[0] === 0x42 && b[1] === 0x4d) return headerDims(Math.abs(b[18] | (b[19] << 8) | (b[20] << 16) | (b[21] << 24)), Math.abs(b[22] | (b[23] << 8) | (b[24] << 16) | (b[25] << 24)));
  if (b.length >= 30 && ascii4(b, 0) === 'RIFF' && ascii4(b, 8) === 'WEBP') {
    const chunk = ascii4(b, 12);
    if (chunk === 'VP8 ') return headerDims(le16(26) & 0x3fff, le16(28) & 0x3fff);
    if (chunk === 'VP8L') return headerDims(1 + (((b[22] & 0x3f) << 8) | b[21]), 1 + (((b[24] & 0x0f) << 10) | (b[23] << 2) | ((b[22] & 0xc0) >> 6)));
    if (chunk === 'VP8X') return headerDims(1 + le24(24), 1 + le24(27));
    return null;
  }
  if (b.length >= 4 && b[0] === 0xff && b[1] === 0xd8) {
    // The frame header (SOF0 to SOF15, less DHT, JPG and DAC) carries the size; the segments
    // before it are walked by their lengths.
    let i = 2;
    while (i + 9 < b.length) {
      if (b[i] !== 0xff) return null;
      const m = b[i + 1];
      if (m === 0xff) {
        i++;
        continue;
      }
      if (m === 0x01 || (m >= 0xd0 && m <= 0xd8)) {
        i += 2;
        continue;
      }
      if (m >= 0xc0 && m <= 0xcf && m !== 0xc4 && m !== 0xc8 && m !== 0xcc) return headerDims(be16(i + 7), be16(i + 5));
      if (m === 0xda || m === 0xd9) return null;
      i += 2 + be16(i + 2);
    }
  }
  return null;
}

function headerDims(w, h) {
  return w > 0 && h > 0 ? { w, h } : null;
}

// The pixel count of headerSize, 0 when the header says nothing.
export function headerPixels(bytes) {
  const size = headerSize(bytes);
  return size ? size.w * size.h : 0;
}

// The EXIF orientation (1 to 8) of a JPEG file, from its APP1 "Exif" segment; 1 when there is
// none or it cannot be read, and for other formats. A phone photo taken upright is often stored
// turned, with orientation 6: its upright size is the stored size turned.
export function jpegOrientation(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  if (!(b.length >= 4 && b[0] === 0xff && b[1] === 0xd8)) return 1;
  let i = 2;
  while (i + 4 <= b.length && b[i] === 0xff) {
    const m = b[i + 1];
    if (m === 0xda || m === 0xd9) break; // the picture data starts: no EXIF before it
    const len = (b[i + 2] << 8) | b[i + 3];
    if (m === 0xe1 && len >= 16 && i + 2 + len <= b.length && ascii4(b, i + 4) === 'Exif') {
      // exifOrientation reads a 4-byte offset to the TIFF header first, as HEIF stores it.
      const tiff = b.subarray(i + 10, i + 2 + len);
      const item = new Uint8Array(4 + tiff.length);
      item.set(tiff, 4);
      return exifOrientation(item);
    }
    i += 2 + len;
  }
  return 1;
}

// The size a picture of w x h is decoded at to hold at most maxPixels: the same shape, as large as
// fits, the height following the width as a browser rounds it.
export function reducedSize(w, h, maxPixels) {
  if (w * h <= maxPixels) return { w, h };
  const heightAt = (rw) => Math.max(1, round((h * rw) / w));
  // The square root lands within a pixel or two of the answer; the rounded height decides.
  let rw = Math.max(1, Math.floor(w * Math.sqrt(maxPixels / (w * h))));
  while (rw > 1 && rw * heightAt(rw) > maxPixels) rw--;
  while ((rw + 1) * heightAt(rw + 1) <= maxPixels) rw++;
  return { w: rw, h: heightAt(rw) };
}


const PNG_SIG = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

function ascii4(b, at) {
  return String.fromCharCode(b[at], b[at + 1], b[at + 2], b[at + 3]);
}

// Walks the marker segments. Searching the whole file for FF D9 would be fooled by the EXIF
// thumbnail, which is a complete JPEG of its own inside the APP1 segment; inside scan data every
// FF byte of the picture is followed by 00 (or is a restart marker), so the first other marker
// after a scan is the real next segment.
function jpegComplete(b) {
  let i = 2;
  while (i + 1 < b.length) {
    if (b[i] !== 0xff) {
      // Bytes outside any segment (a wrong segment length): decoders skip to the next marker,
      // and so does this walk.
      i++;
      continue;
    }
    const m = b[i + 1];
    if (m === 0xff) {
      i++; // fill byte before a marker
      continue;
    }
    if (m === 0xd9) return true;
    if (m === 0x01 || (m >= 0xd0 && m <= 0xd7)) {
      i += 2; // markers without a length
      continue;
    }
    if (i + 3 >= b.length) return false;
    const len = (b[i + 2] << 8) | b[i + 3];
    if (len < 2) return false;
    i += 2 + len;
    if (i > b.length) return false;
    if (m === 0xda) {
      // Scan data runs to the next marker that is neither stuffing (FF 00) nor a restart.
      while (i + 1 < b.length) {
        if (b[i] === 0xff) {
          const n = b[i + 1];
          if (n !== 0x00 && !(n >= 0xd0 && n <= 0xd7) && n !== 0xff) break;
          i += n === 0xff ? 1 : 2;
        } else i++;
      }
    }
  }
  return false;
}

function pngComplete(b) {
  let i = 8;
  while (i + 8 <= b.length) {
    const len = ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
    const end = i + 12 + len;
    if (end > b.length) return false;
    if (ascii4(b, i + 4) === 'IEND') return true;
    i = end;
  }
  return false;
}

// The first `max` names joined by ", " and how many more there are, for toasts that name files:
// nameList(['a.jpg', 'b.jpg', 'c.jpg', 'd.jpg', 'e.jpg']) -> { shown: 'a.jpg, b.jpg, c.jpg', more: 2 }.
export function nameList(names, max = 3) {
  const list = Array.from(names || [], (n) => String(n));
  return { shown: list.slice(0, max).join(', '), more: Math.max(0, list.length - max) };
}

// A custom width or height as typed: the value the job uses (rounded), or null when there is none
// to use (empty, not a number, zero or negative, above the table's maximum), which the page
// refuses where it is typed instead of quietly making other files. The settings record reads the
// field by the same rule.
const CUSTOM_DIM = settingEntry('customW');

export function customDim(text) {
  return READ.pixels(text, CUSTOM_DIM);
}

// How much a result was enlarged: the larger of the two output-to-source ratios when the source is
// smaller than the output in either direction, else null. Its text has one decimal, or two where
// one would read as 1.0.
export function enlargement(sw, sh, ow, oh) {
  if (!(sw > 0 && sh > 0) || (ow <= sw && oh <= sh)) return null;
  return Math.max(ow / sw, oh / sh);
}

export function factorText(f) {
  const one = round(f * 10) / 10;
  return one > 1 ? one.toFixed(1) : (round(f * 100) / 100).toFixed(2);
}
