// HEIC/HEIF: which files are such photographs, the orientation a decoded one still needs, and
// the transform that draws a stored picture upright.

const HEIF_NAME_RE = /\.(heic|heif)$/i;

// iPhone photographs by name or type (many systems report no type for them).
export function isHeifFile(file) {
  if (!file) return false;
  const type = typeof file.type === 'string' ? file.type.toLowerCase() : '';
  return type === 'image/heic' || type === 'image/heif' || type === 'image/heic-sequence' || type === 'image/heif-sequence' || HEIF_NAME_RE.test(String(file.name || ''));
}

// The child boxes of bytes[start, end): { type, start (of the payload), end }. A box that runs
// past its parent ends the list (a broken file is then read as far as it goes).
function heifBoxes(bytes, start, end) {
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const out = [];
  let at = start;
  while (at + 8 <= end) {
    let size = dv.getUint32(at);
    const type = String.fromCharCode(bytes[at + 4], bytes[at + 5], bytes[at + 6], bytes[at + 7]);
    let head = 8;
    if (size === 1) {
      if (at + 16 > end) break;
      size = dv.getUint32(at + 8) * 4294967296 + dv.getUint32(at + 12);
      head = 16;
    } else if (size === 0) size = end - at;
    if (size < head || at + size > end) break;
    out.push({ type, start: at + head, end: at + size });
    at += size;
  }
  return out;
}

function heifUint(dv, at, bytes) {
  if (bytes === 0) return 0;
  if (bytes === 1) return dv.getUint8(at);
  if (bytes === 2) return dv.getUint16(at);
  if (bytes === 4) return dv.getUint32(at);
  return dv.getUint32(at) * 4294967296 + dv.getUint32(at + 4);
}

// What the file's top-level meta box says about its primary picture: { primary (item id),
// transformed (a rotation or mirror property is attached, which the decoder applies itself),
// exif (the bytes of the Exif item describing it, or null) }. Null when there is no meta box.
export function heifPrimaryInfo(bytes) {
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const meta = heifBoxes(bytes, 0, bytes.length).find((b) => b.type === 'meta');
  if (!meta) return null;
  const kids = heifBoxes(bytes, meta.start + 4, meta.end); // meta is a full box
  const find = (t) => kids.find((b) => b.type === t);
  const pitm = find('pitm');
  if (!pitm) return null;
  const primary = bytes[pitm.start] === 0 ? dv.getUint16(pitm.start + 4) : dv.getUint32(pitm.start + 4);

  let transformed = false;
  const iprp = find('iprp');
  if (iprp) {
    const parts = heifBoxes(bytes, iprp.start, iprp.end);
    const ipco = parts.find((b) => b.type === 'ipco');
    const props = ipco ? heifBoxes(bytes, ipco.start, ipco.end) : [];
    for (const ipma of parts.filter((b) => b.type === 'ipma')) {
      const version = bytes[ipma.start];
      const wide = (bytes[ipma.start + 3] & 1) === 1;
      let at = ipma.start + 4;
      const count = dv.getUint32(at);
      at += 4;
      for (let e = 0; e < count && at < ipma.end; e++) {
        const item = version < 1 ? dv.getUint16(at) : dv.getUint32(at);
        at += version < 1 ? 2 : 4;
        const n = bytes[at++];
        for (let k = 0; k < n; k++) {
          const index = wide ? dv.getUint16(at) & 0x7fff : bytes[at] & 0x7f;
          at += wide ? 2 : 1;
          const prop = props[index - 1];
          if (item === primary && prop && (prop.type === 'irot' || prop.type === 'imir')) transformed = true;
        }
      }
    }
  }
  return { primary, transformed, exif: heifExifOf(bytes, kids, primary) };
}

// The Exif item that describes the primary picture (through a "cdsc" reference), else the
// file's first Exif item; its bytes as stored, or null.
function heifExifOf(bytes, kids, primary) {
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const iinf = kids.find((b) => b.type === 'iinf');
  const iloc = kids.find((b) => b.type === 'iloc');
  if (!iinf || !iloc) return null;
  const exifIds = [];
  const v = bytes[iinf.start];
  for (const infe of heifBoxes(bytes, iinf.start + 4 + (v === 0 ? 2 : 4), iinf.end)) {
    if (infe.type !== 'infe' || bytes[infe.start] < 2) continue;
    const wideId = bytes[infe.start] >= 3;
    const id = wideId ? dv.getUint32(infe.start + 4) : dv.getUint16(infe.start + 4);
    const typeAt = infe.start + 4 + (wideId ? 4 : 2) + 2;
    const type = String.fromCharCode(bytes[typeAt], bytes[typeAt + 1], bytes[typeAt + 2], bytes[typeAt + 3]);
    if (type === 'Exif') exifIds.push(id);
  }
  if (!exifIds.length) return null;
  let chosen = exifIds[0];
  const iref = kids.find((b) => b.type === 'iref');
  if (iref) {
    const wide = bytes[iref.start] !== 0;
    for (const ref of heifBoxes(bytes, iref.start + 4, iref.end)) {
      if (ref.type !== 'cdsc') continue;
      let at = ref.start;
      const from = wide ? dv.getUint32(at) : dv.getUint16(at);
      at += wide ? 4 : 2;
      const n = dv.getUint16(at);
      at += 2;
      for (let k = 0; k < n; k++, at += wide ? 4 : 2) {
        const to = wide ? dv.getUint32(at) : dv.getUint16(at);
        if (to === primary && exifIds.includes(from)) chosen = from;
      }
    }
  }
  return heifItemBytes(bytes, kids, iloc, chosen);
}

// An item's bytes from its iloc entry: stored in the file (construction method 0) or in the
// meta box's idat (method 1), extents joined. Null when missing or out of range.
function heifItemBytes(bytes, kids, iloc, id) {
  const dv = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const version = bytes[iloc.start];
  let at = iloc.start + 4;
  const offsetSize = bytes[at] >> 4;
  const lengthSize = bytes[at] & 15;
  const baseSize = bytes[at + 1] >> 4;
  const indexSize = version >= 1 ? bytes[at + 1] & 15 : 0;
  at += 2;
  const count = version < 2 ? dv.getUint16(at) : dv.getUint32(at);
  at += version < 2 ? 2 : 4;
  for (let i = 0; i < count && at < iloc.end; i++) {
    const item = version < 2 ? dv.getUint16(at) : dv.getUint32(at);
    at += version < 2 ? 2 : 4;
    const method = version >= 1 ? dv.getUint16(at) & 15 : 0;
    if (version >= 1) at += 2;
    at += 2; // data reference index
    const base = heifUint(dv, at, baseSize);
    at += baseSize;
    const extents = dv.getUint16(at);
    at += 2;
    const pieces = [];
    for (let k = 0; k < extents; k++) {
      at += indexSize;
      const off = heifUint(dv, at, offsetSize);
      at += offsetSize;
      const len = heifUint(dv, at, lengthSize);
      at += lengthSize;
      pieces.push([base + off, len]);
    }
    if (item !== id) continue;
    let origin = 0;
    let limit = bytes.length;
    if (method === 1) {
      const idat = kids.find((b) => b.type === 'idat');
      if (!idat) return null;
      origin = idat.start;
      limit = idat.end;
    } else if (method !== 0) return null;
    const total = pieces.reduce((s, p) => s + p[1], 0);
    const out = new Uint8Array(total);
    let w = 0;
    for (const [off, len] of pieces) {
      if (origin + off + len > limit) return null;
      out.set(bytes.subarray(origin + off, origin + off + len), w);
      w += len;
    }
    return out;
  }
  return null;
}

// The orientation tag (1 to 8) of a HEIF Exif item: four bytes giving the offset of the TIFF
// header, then the TIFF data. 1 when absent or unreadable.
export function exifOrientation(exif) {
  if (!exif || exif.length < 12) return 1;
  const dv = new DataView(exif.buffer, exif.byteOffset, exif.byteLength);
  const tiff = 4 + dv.getUint32(0);
  if (tiff + 8 > exif.length) return 1;
  const little = exif[tiff] === 0x49 && exif[tiff + 1] === 0x49;
  if (!little && !(exif[tiff] === 0x4d && exif[tiff + 1] === 0x4d)) return 1;
  const ifd = tiff + dv.getUint32(tiff + 4, little);
  if (ifd + 2 > exif.length) return 1;
  const n = dv.getUint16(ifd, little);
  for (let k = 0; k < n; k++) {
    const e = ifd + 2 + k * 12;
    if (e + 12 > exif.length) return 1;
    if (dv.getUint16(e, little) === 0x0112) {
      const o = dv.getUint16(e + 8, little);
      return o >= 1 && o <= 8 ? o : 1;
    }
  }
  return 1;
}

// The orientation still to apply to the decoder's picture. The decoder applies the file's own
// rotation and mirror properties; a file that has those (as an iPhone writes them) may also
// repeat the turn in its Exif tag, which must not be applied a second time. Only a file without
// them (as some converters write them) is turned by its Exif tag.
export function heifOrientation(bytes) {
  const info = heifPrimaryInfo(bytes);
  if (!info || info.transformed) return 1;
  return exifOrientation(info.exif);
}

// How to draw a stored w × h picture upright for an Exif orientation: the upright size and the
// canvas transform [a, b, c, d, e, f] (x' = a x + c y + e, y' = b x + d y + f).
export function orientationTransform(orientation, w, h) {
  switch (orientation) {
    case 2:
      return { w, h, m: [-1, 0, 0, 1, w, 0] };
    case 3:
      return { w, h, m: [-1, 0, 0, -1, w, h] };
    case 4:
      return { w, h, m: [1, 0, 0, -1, 0, h] };
    case 5:
      return { w: h, h: w, m: [0, 1, 1, 0, 0, 0] };
    case 6:
      return { w: h, h: w, m: [0, 1, -1, 0, h, 0] };
    case 7:
      return { w: h, h: w, m: [0, -1, -1, 0, h, w] };
    case 8:
      return { w: h, h: w, m: [0, -1, 1, 0, 0, w] };
    default:
      return { w, h, m: [1, 0, 0, 1, 0, 0] };
  }
}
