import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { tmpDir } from '../lib/tmp.mjs';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { crc32, makeZip } from '../../web/js/core/zip.js';

const utf8 = (s) => new TextEncoder().encode(s);

test('crc32 of known vectors', () => {
  const all = Uint8Array.from({ length: 256 }, (_, i) => i);
  const cases = [
    [new Uint8Array(0), 0],
    [utf8('a'), 0xe8b7be43],
    [utf8('123456789'), 0xcbf43926],
    [utf8('The quick brown fox jumps over the lazy dog'), 0x414fa339],
    [all, 0x29058c73],
    [new Uint8Array(1000).fill(0xff), zlib.crc32(Buffer.alloc(1000, 0xff))],
  ];
  for (const [bytes, want] of cases) assert.equal(crc32(bytes), want >>> 0, `crc32 of ${bytes.length} bytes`);
  const big = crypto.randomBytes(1 << 20);
  assert.equal(crc32(big), zlib.crc32(big));
});

test('an empty list gives exactly the 22-byte end record', () => {
  const z = makeZip([], new Date(2024, 2, 5, 14, 7, 9));
  assert.deepEqual([...z], [0x50, 0x4b, 5, 6, ...new Array(18).fill(0)]);
});

// Reads every field of the three records of a one-entry archive.
function fieldsOfOne(z) {
  const v = new DataView(z.buffer, z.byteOffset, z.byteLength);
  const u16 = (o) => v.getUint16(o, true);
  const u32 = (o) => v.getUint32(o, true);
  const n = u16(26);
  const c = 30 + n + u32(18);
  const e = c + 46 + u16(c + 28);
  return {
    local: [u32(0), u16(4), u16(6), u16(8), u16(10), u16(12), u32(14), u32(18), u32(22), u16(26), u16(28)],
    central: [u32(c), u16(c + 4), u16(c + 6), u16(c + 8), u16(c + 10), u16(c + 12), u16(c + 14), u32(c + 16), u32(c + 20),
      u32(c + 24), u16(c + 28), u16(c + 30), u16(c + 32), u16(c + 34), u16(c + 36), u32(c + 38), u32(c + 42)],
    end: [u32(e), u16(e + 4), u16(e + 6), u16(e + 8), u16(e + 10), u32(e + 12), u32(e + 16), u16(e + 20)],
    localName: z.slice(30, 30 + n), centralName: z.slice(c + 46, c + 46 + n), data: z.slice(30 + n, c), length: z.length, endAt: e,
  };
}

test('one entry of 3 bytes: 111 bytes with every field as laid out', () => {
  const data = Uint8Array.of(1, 2, 3);
  const z = makeZip([{ name: 'a.jpg', data }], new Date(2024, 2, 5, 14, 7, 9));
  const f = fieldsOfOne(z);
  const crc = zlib.crc32(data);
  assert.equal(f.length, 111);
  assert.deepEqual(f.local, [0x04034b50, 20, 0x0800, 0, 0x70e4, 0x5865, crc, 3, 3, 5, 0]);
  assert.deepEqual(f.central, [0x02014b50, 20, 20, 0x0800, 0, 0x70e4, 0x5865, crc, 3, 3, 5, 0, 0, 0, 0, 0, 0]);
  assert.deepEqual(f.end, [0x06054b50, 0, 0, 1, 1, 51, 38, 0]);
  assert.equal(f.endAt, 89);
  assert.deepEqual([...f.localName], [...utf8('a.jpg')]);
  assert.deepEqual([...f.centralName], [...utf8('a.jpg')]);
  assert.deepEqual([...f.data], [1, 2, 3]);
});

test('DOS time and date: two-second resolution, 1979 as 1980, the 7-bit year wraps', () => {
  const cases = [
    [new Date(2024, 2, 5, 14, 7, 9), 0x70e4, 0x5865],
    [new Date(2024, 2, 5, 14, 7, 8), 0x70e4, 0x5865],
    [new Date(1979, 5, 15, 23, 59, 59), (23 << 11) | (59 << 5) | 29, (0 << 9) | (6 << 5) | 15],
    [new Date(1980, 0, 1, 0, 0, 0), 0, (1 << 5) | 1],
    [new Date(2107, 11, 31, 1, 2, 3), (1 << 11) | (2 << 5) | 1, (127 << 9) | (12 << 5) | 31],
    [new Date(2108, 0, 1, 0, 0, 0), 0, (1 << 5) | 1],
    [new Date(2024, 2, 5, 14, 7, 9).getTime(), 0x70e4, 0x5865],
  ];
  for (const [d, time, date] of cases) {
    const f = fieldsOfOne(makeZip([{ name: 'x', data: new Uint8Array(1) }], d));
    assert.deepEqual([f.local[4], f.local[5], f.central[5], f.central[6]], [time, date, time, date], d.toString());
  }
});

test('without a date the current local time is used, one stamp for every entry', () => {
  const before = Date.now();
  const z = makeZip(Array.from({ length: 50 }, (_, i) => ({ name: 'f' + i, data: new Uint8Array(i) })));
  const v = new DataView(z.buffer);
  const stamps = new Set();
  for (let p = 0; v.getUint32(p, true) !== 0x06054b50;) {
    const sig = v.getUint32(p, true);
    if (sig === 0x04034b50) {
      stamps.add(v.getUint32(p + 10, true));
      p += 30 + v.getUint16(p + 26, true) + v.getUint32(p + 18, true);
    } else {
      assert.equal(sig, 0x02014b50);
      stamps.add(v.getUint32(p + 12, true));
      p += 46 + v.getUint16(p + 28, true);
    }
  }
  assert.equal(stamps.size, 1);
  const [stamp] = stamps;
  const d = new Date(before);
  assert.equal(stamp >>> 16 >> 9, d.getFullYear() - 1980);
});

test('UTF-8 names: byte lengths, and a lone surrogate becomes U+FFFD', () => {
  const f = fieldsOfOne(makeZip([{ name: '商品主图.jpg', data: new Uint8Array(0) }]));
  assert.equal(f.local[9], 16);
  assert.equal(f.central[10], 16);
  assert.equal(f.local[2] & 0x0800, 0x0800);
  assert.equal(Buffer.from(f.localName).toString('utf8'), '商品主图.jpg');
  const g = fieldsOfOne(makeZip([{ name: 'a\ud800b', data: new Uint8Array(0) }]));
  assert.deepEqual([...g.localName], [0x61, 0xef, 0xbf, 0xbd, 0x62]);
});

test('entry data may be any byte view or buffer', () => {
  const bytes = Uint8Array.of(9, 8, 7, 6);
  for (const data of [bytes.buffer.slice(0), new DataView(bytes.buffer), Buffer.from(bytes), [9, 8, 7, 6]]) {
    const f = fieldsOfOne(makeZip([{ name: 'd', data }]));
    assert.deepEqual([...f.data], [9, 8, 7, 6]);
    assert.equal(f.local[6], zlib.crc32(Buffer.from(bytes)));
  }
});

test('more entries or bytes than the format holds are refused with a clear error', () => {
  const many = (n) => Array.from({ length: n }, (_, i) => ({ name: String(i), data: new Uint8Array(0) }));
  const ok = makeZip(many(65535));
  assert.equal(new DataView(ok.buffer).getUint16(ok.length - 14, true), 65535);
  assert.throws(() => makeZip(many(65536)), /at most 65,535 entries/);
  // The sizes are checked before any byte is read or written, so claimed lengths suffice here.
  const huge = (len) => ({ name: 'big.bin', data: { length: len } });
  assert.throws(() => makeZip([huge(2 ** 31), huge(2 ** 31)]), /under 4 GiB/);
  assert.throws(() => makeZip([huge(2 ** 32 - 60)]), /under 4 GiB/);
});

// ---- the archives in real extractors ----
// Info-ZIP unzip 6.0 on Linux decodes the names of entries made on MS-DOS hosts (the header's
// "version made by" 20) as an OEM code page even with the UTF-8 flag set, so it prints Chinese
// names garbled; Python's zipfile, 7-Zip and Windows' own extractor honour the flag. So unzip
// checks the archive, the stored method, CRCs, sizes and bytes in entry order, and zipfile checks
// the names, flags and stamps and extracts by name.

const ENV = { ...process.env, LC_ALL: 'C.UTF-8', LANG: 'C.UTF-8' };
const BIG = 1 << 28;
const PY_READ = `
import json, os, sys, zipfile, zlib
out = []
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    z.extractall(sys.argv[2])
    for i in z.infolist():
        data = z.read(i)
        out.append([i.filename, i.compress_type, i.CRC, zlib.crc32(data), i.file_size, i.flag_bits,
                    i.create_system, i.create_version, i.extract_version, list(i.date_time)])
print(json.dumps(out))
`;

function writeTmp(bytes) {
  const dir = tmpDir('lorvanta-zip-');
  const file = path.join(dir, 'out.zip');
  fs.writeFileSync(file, bytes);
  return { dir, file };
}

function run(cmd, args, encoding = 'utf8') {
  const r = spawnSync(cmd, args, { env: ENV, encoding, maxBuffer: BIG });
  assert.equal(r.status, 0, `${cmd} ${args.join(' ')}: ${r.stderr}`);
  return r.stdout;
}

function checkWithExtractors(entries, when) {
  const { dir, file } = writeTmp(makeZip(entries, when));
  try {
    const tested = run('unzip', ['-t', file]);
    assert.match(tested, /No errors detected/);
    assert.equal((tested.match(/^\s+testing: .* OK$/gm) || []).length, entries.length);

    // unzip -v: one row per entry, in order, stored, with its length and CRC
    const rows = run('unzip', ['-v', file])
      .split('\n')
      .map((l) => l.match(/^\s*(\d+)\s+(\S+)\s+(\d+)\s+\S+\s+\S+\s+\S+\s+([0-9a-f]{8})\s/))
      .filter(Boolean);
    assert.equal(rows.length, entries.length);
    rows.forEach(([, len, method, size, crc], i) => {
      const d = entries[i].data;
      assert.deepEqual([Number(len), method, Number(size), crc], [d.length, 'Stored', d.length, zlib.crc32(d).toString(16).padStart(8, '0')]);
    });
    // unzip -p writes every entry's bytes in archive order
    const piped = run('unzip', ['-p', file], 'buffer');
    assert.ok(piped.equals(Buffer.concat(entries.map((e) => Buffer.from(e.data)))), 'unzip -p gives the entries back byte for byte');

    const x = path.join(dir, 'x');
    const read = JSON.parse(run('/usr/bin/python3', ['-c', PY_READ, file, x]));
    assert.deepEqual(read.map((r) => r[0]), entries.map((e) => e.name));
    read.forEach(([, method, crc, crcOfData, size, flags, system, made, needed, dt], i) => {
      const d = entries[i].data;
      assert.deepEqual([method, crc, crcOfData, size, flags, system, made, needed], [0, zlib.crc32(d), zlib.crc32(d), d.length, 0x0800, 0, 20, 20]);
      if (when) assert.deepEqual(dt, [when.getFullYear(), when.getMonth() + 1, when.getDate(), when.getHours(), when.getMinutes(), when.getSeconds() & ~1]);
    });
    assert.equal(fs.readdirSync(x).length, entries.length);
    for (const e of entries) assert.ok(Buffer.from(e.data).equals(fs.readFileSync(path.join(x, e.name))), e.name);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('unzip and Python zipfile read Chinese, emoji and empty entries as written', () => {
  const names = ['商品主图_01.jpg', '😀 smile-🎉.png', '空文件.webp', 'empty.jpg', 'A&B (x).jpg', 'Ünïcödé.png', 'ok.jpg'];
  const entries = names.map((name, i) => ({ name, data: i === 2 || i === 3 ? new Uint8Array(0) : crypto.randomBytes(50 + i * 997) }));
  checkWithExtractors(entries, new Date(2024, 2, 5, 14, 7, 9));
});

test('4,500 entries, some empty, pass unzip -t and extract to the same bytes', () => {
  const entries = Array.from({ length: 4500 }, (_, i) => ({
    name: `款式${Math.floor(i / 9)}-${(i % 9) + 1}.jpg`,
    data: i % 500 === 0 ? new Uint8Array(0) : crypto.randomBytes(1 + (i % 400)),
  }));
  checkWithExtractors(entries);
});
