// crc32 and makeZip: a stored ZIP archive with UTF-8 names.

let crcTableCache = null; // eight tables of 256 entries of the reflected polynomial, built on first use

// Table 0 is the classic byte table; table k gives the effect of a byte followed by k zero bytes,
// so eight bytes can be folded in with eight independent lookups (slicing by eight).
function crcTables() {
  if (crcTableCache) return crcTableCache;
  const tables = [];
  const t0 = new Int32Array(256); // signed: lookups stay small integers, no boxed doubles
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t0[n] = c;
  }
  tables.push(t0);
  for (let k = 1; k < 8; k++) {
    const prev = tables[k - 1];
    const t = new Int32Array(256);
    for (let n = 0; n < 256; n++) t[n] = (prev[n] >>> 8) ^ t0[prev[n] & 0xff];
    tables.push(t);
  }
  crcTableCache = tables;
  return tables;
}

// CRC-32 as ZIP, gzip and PNG use it; the empty input gives 0. Eight bytes a step (the archive
// of a large batch is hundreds of megabytes), the last few one by one.
export function crc32(bytes) {
  const [t0, t1, t2, t3, t4, t5, t6, t7] = crcTables();
  const n = bytes.length;
  let c = -1;
  let i = 0;
  // Only byte arrays take the wide steps; other array-likes go byte by byte, masked as before.
  const wide = bytes instanceof Uint8Array || bytes instanceof Uint8ClampedArray;
  for (const end = wide ? n - 7 : 0; i < end; i += 8) {
    const a = c ^ (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24));
    c =
      t7[a & 0xff] ^
      t6[(a >>> 8) & 0xff] ^
      t5[(a >>> 16) & 0xff] ^
      t4[a >>> 24] ^
      t3[bytes[i + 4]] ^
      t2[bytes[i + 5]] ^
      t1[bytes[i + 6]] ^
      t0[bytes[i + 7]];
  }
  for (; i < n; i++) c = t0[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}

const ZIP_LOCAL = 30;
const ZIP_CENTRAL = 46;
const ZIP_END = 22;
const ZIP_MAX_ENTRIES = 0xffff;
const ZIP_MAX_BYTES = 0xffffffff; // every size and offset field is 32 bits; there is no ZIP64 here
const ZIP_UTF8 = 0x0800;

// DOS time and date of a local moment (a Date or a time in ms; none or an invalid one means now):
// two-second resolution, years clamped below at 1980.
function dosDateTime(date) {
  let d = date === undefined || date === null ? new Date() : new Date(date instanceof Date ? date.getTime() : date);
  if (Number.isNaN(d.getTime())) d = new Date();
  const time = ((d.getHours() & 31) << 11) | ((d.getMinutes() & 63) << 5) | (Math.floor(d.getSeconds() / 2) & 31);
  const day = (((Math.max(1980, d.getFullYear()) - 1980) & 127) << 9) | (((d.getMonth() + 1) & 15) << 5) | (d.getDate() & 31);
  return { time, date: day };
}

function bytesOf(data) {
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (data && typeof data.length === 'number') return data; // array-likes of byte values
  return new Uint8Array(0);
}

// A stored (uncompressed) archive of files [{ name, data }] in list order, all stamped with one
// DOS time. The whole archive is laid out first and written into one buffer. More entries or
// bytes than the 16- and 32-bit fields hold are refused rather than written as a broken archive.
export function makeZip(files, date) {
  const list = files || [];
  if (list.length > ZIP_MAX_ENTRIES) {
    throw new Error(`Too many files for one ZIP archive: ${list.length}; at most 65,535 entries fit`);
  }
  const { time, date: day } = dosDateTime(date);
  const enc = new TextEncoder(); // lone surrogates become U+FFFD
  const names = new Array(list.length);
  const datas = new Array(list.length);
  let dataEnd = 0;
  let centralSize = 0;
  for (let i = 0; i < list.length; i++) {
    names[i] = enc.encode(String(list[i].name ?? ''));
    datas[i] = bytesOf(list[i].data);
    if (names[i].length > 0xffff) throw new Error(`ZIP entry name too long: ${list[i].name}`);
    dataEnd += ZIP_LOCAL + names[i].length + datas[i].length;
    centralSize += ZIP_CENTRAL + names[i].length;
  }
  const total = dataEnd + centralSize + ZIP_END;
  if (total > ZIP_MAX_BYTES) {
    throw new Error(`ZIP archive too large: ${total} bytes; it must stay under 4 GiB`);
  }

  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  const crcs = new Uint32Array(list.length);
  const offsets = new Array(list.length);
  let p = 0;
  for (let i = 0; i < list.length; i++) {
    const name = names[i];
    const data = datas[i];
    crcs[i] = crc32(data);
    offsets[i] = p;
    view.setUint32(p, 0x04034b50, true);
    view.setUint16(p + 4, 20, true);
    view.setUint16(p + 6, ZIP_UTF8, true);
    view.setUint16(p + 8, 0, true);
    view.setUint16(p + 10, time, true);
    view.setUint16(p + 12, day, true);
    view.setUint32(p + 14, crcs[i], true);
    view.setUint32(p + 18, data.length, true);
    view.setUint32(p + 22, data.length, true);
    view.setUint16(p + 26, name.length, true);
    view.setUint16(p + 28, 0, true);
    out.set(name, p + ZIP_LOCAL);
    out.set(data, p + ZIP_LOCAL + name.length);
    p += ZIP_LOCAL + name.length + data.length;
  }
  for (let i = 0; i < list.length; i++) {
    const name = names[i];
    const len = datas[i].length;
    view.setUint32(p, 0x02014b50, true);
    view.setUint16(p + 4, 20, true);
    view.setUint16(p + 6, 20, true);
    view.setUint16(p + 8, ZIP_UTF8, true);
    view.setUint16(p + 10, 0, true);
    view.setUint16(p + 12, time, true);
    view.setUint16(p + 14, day, true);
    view.setUint32(p + 16, crcs[i], true);
    view.setUint32(p + 20, len, true);
    view.setUint32(p + 24, len, true);
    view.setUint16(p + 28, name.length, true);
    view.setUint16(p + 30, 0, true); // extra field length
    view.setUint16(p + 32, 0, true); // file comment length
    view.setUint16(p + 34, 0, true); // disk number start
    view.setUint16(p + 36, 0, true); // internal attributes
    view.setUint32(p + 38, 0, true); // external attributes
    view.setUint32(p + 42, offsets[i], true);
    out.set(name, p + ZIP_CENTRAL);
    p += ZIP_CENTRAL + name.length;
  }
  view.setUint32(p, 0x06054b50, true);
  view.setUint16(p + 4, 0, true); // this disk
  view.setUint16(p + 6, 0, true); // disk of the central directory
  view.setUint16(p + 8, list.length, true);
  view.setUint16(p + 10, list.length, true);
  view.setUint32(p + 12, centralSize, true);
  view.setUint32(p + 16, dataEnd, true);
  view.setUint16(p + 20, 0, true); // comment length
  return out;
}
