// crc32 takes eight bytes a step: it must agree with the plain bit-by-bit definition for every
// length (the tail of fewer than eight bytes included), every alignment and every kind of input.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { crc32 } from '../../web/js/core/zip.js';


function crcBitwise(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) {
    c ^= bytes[i] & 0xff;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

function noise(n, seed) {
  const out = new Uint8Array(n);
  let x = seed >>> 0 || 1;
  for (let i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out[i] = x & 0xff;
  }
  return out;
}

test('the check value of the standard test string', () => {
  assert.equal(crc32(new TextEncoder().encode('123456789')), 0xcbf43926);
  assert.equal(crc32(new Uint8Array(0)), 0);
});

test('every length from 0 to 70 at every offset within a word agrees with the bitwise CRC', () => {
  const buf = noise(100, 7);
  for (let off = 0; off < 8; off++) {
    for (let len = 0; len <= 70; len++) {
      const part = buf.subarray(off, off + len);
      assert.equal(crc32(part), crcBitwise(part), `offset ${off}, length ${len}`);
    }
  }
});

test('large buffers, all-zero and all-0xff runs agree with the bitwise CRC', () => {
  for (const b of [noise(100003, 11), new Uint8Array(4099), new Uint8Array(4101).fill(0xff)]) {
    assert.equal(crc32(b), crcBitwise(b));
  }
});

test('clamped byte arrays and plain arrays of byte values give the same CRC as bytes', () => {
  const b = noise(37, 5);
  assert.equal(crc32(new Uint8ClampedArray(b)), crcBitwise(b));
  assert.equal(crc32(Array.from(b)), crcBitwise(b));
});
