import test from 'node:test';
import assert from 'node:assert/strict';
import { exifOrientation, heifOrientation, heifPrimaryInfo, isHeifFile, orientationTransform } from '../../web/js/core/heif-boxes.js';


const u32 = (v) => [(v >>> 24) & 255, (v >>> 16) & 255, (v >>> 8) & 255, v & 255];
const u16 = (v) => [(v >>> 8) & 255, v & 255];
const str = (s) => [...s].map((c) => c.charCodeAt(0));
const box = (type, ...parts) => {
  const body = parts.flat();
  return [...u32(8 + body.length), ...str(type), ...body];
};
const full = (type, version, flags, ...parts) => box(type, version, ...u32(flags).slice(1), ...parts);

// A TIFF block with one IFD entry: the orientation tag, in either byte order.
function exifItem(orientation, little) {
  const w16 = (v) => (little ? u16(v).reverse() : u16(v));
  const w32 = (v) => (little ? u32(v).reverse() : u32(v));
  const tiff = [...(little ? str('II') : str('MM')), ...w16(42), ...w32(8), ...w16(1), ...w16(0x0112), ...w16(3), ...w32(1), ...w16(orientation), 0, 0, ...w32(0)];
  return [...u32(6), ...str('Exif'), 0, 0, ...tiff];
}

// A HEIF file as a phone or a converter writes one: picture item 1 (primary), an Exif item 2
// describing it (stored in mdat, found through iloc), and optionally an irot property on item 1.
// A decoy Exif item 3 describes nothing and says 8.
function heif({ orientation, little = false, irot = false, imir = false }) {
  const exif = exifItem(orientation, little);
  const decoy = exifItem(8, false);
  const props = [box('ispe', 0, 0, 0, 0, ...u32(640), ...u32(400))];
  if (irot) props.push(box('irot', 1));
  if (imir) props.push(box('imir', 0));
  const assoc = props.map((_, k) => 0x80 | (k + 1));
  const build = (mdatAt) =>
    full(
      'meta',
      0,
      0,
      full('hdlr', 0, 0, ...u32(0), ...str('pict'), ...u32(0), ...u32(0), ...u32(0), 0),
      full('pitm', 0, 0, ...u16(1)),
      full('iinf', 0, 0, ...u16(3), full('infe', 2, 0, ...u16(1), ...u16(0), ...str('hvc1'), 0), full('infe', 2, 0, ...u16(3), ...u16(0), ...str('Exif'), 0), full('infe', 2, 0, ...u16(2), ...u16(0), ...str('Exif'), 0)),
      full('iref', 0, 0, box('cdsc', ...u16(2), ...u16(1), ...u16(1))),
      box('iprp', box('ipco', ...props), full('ipma', 0, 0, ...u32(1), ...u16(1), assoc.length, ...assoc)),
      // iloc v1: offsets and lengths of 4 bytes, no base offset; item 3 first, then item 2
      full('iloc', 1, 0, 0x44, 0x00, ...u16(2), ...u16(3), ...u16(0), ...u16(0), ...u16(1), ...u32(mdatAt + 8), ...u32(decoy.length), ...u16(2), ...u16(0), ...u16(0), ...u16(1), ...u32(mdatAt + 8 + decoy.length), ...u32(exif.length)),
    );
  const ftyp = box('ftyp', ...str('heic'), ...u32(0), ...str('mif1'), ...str('heic'));
  const metaLen = build(0).length;
  const mdatAt = ftyp.length + metaLen;
  return new Uint8Array([...ftyp, ...build(mdatAt), ...box('mdat', ...decoy, ...exif)]);
}

test('heifOrientation: the Exif tag of the primary picture unless the file rotates or mirrors it itself', () => {
  const cases = [
    [{ orientation: 6 }, 6],
    [{ orientation: 6, little: true }, 6],
    [{ orientation: 3 }, 3],
    [{ orientation: 1 }, 1],
    // the decoder applies irot/imir: the Exif tag (which an iPhone repeats) must not turn it again
    [{ orientation: 6, irot: true }, 1],
    [{ orientation: 2, imir: true }, 1],
  ];
  for (const [spec, want] of cases) assert.equal(heifOrientation(heif(spec)), want, JSON.stringify(spec));
  const info = heifPrimaryInfo(heif({ orientation: 6, irot: true }));
  assert.equal(info.primary, 1);
  assert.equal(info.transformed, true);
});

test('heifOrientation: broken or foreign bytes give 1 and never throw', () => {
  const good = heif({ orientation: 6 });
  const inputs = [new Uint8Array(0), new Uint8Array(7), good.subarray(0, 40), good.subarray(0, good.length - 20), new Uint8Array(200).fill(255)];
  for (let cut = 0; cut < good.length; cut += 7) inputs.push(good.subarray(0, cut));
  for (const b of inputs) assert.ok([1, 6].includes(heifOrientation(b)), `length ${b.length}`);
  assert.equal(exifOrientation(null), 1);
  assert.equal(exifOrientation(new Uint8Array([0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8])), 1);
});

test('orientationTransform puts the stored corners where the Exif orientation says', () => {
  // Stored 4 x 2. Where the stored top-left pixel's corner (0, 0) and the stored top-right corner
  // (4, 0) end up in the upright picture.
  const apply = (m, x, y) => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];
  const cases = [
    [1, 4, 2, [0, 0], [4, 0]],
    [2, 4, 2, [4, 0], [0, 0]],
    [3, 4, 2, [4, 2], [0, 2]],
    [4, 4, 2, [0, 2], [4, 2]],
    [5, 2, 4, [0, 0], [0, 4]],
    [6, 2, 4, [2, 0], [2, 4]],
    [7, 2, 4, [2, 4], [2, 0]],
    [8, 2, 4, [0, 4], [0, 0]],
  ];
  for (const [o, w, h, tl, tr] of cases) {
    const t = orientationTransform(o, 4, 2);
    assert.deepEqual([t.w, t.h], [w, h], `orientation ${o}: size`);
    assert.deepEqual(apply(t.m, 0, 0).map((v) => v + 0), tl, `orientation ${o}: top-left`);
    assert.deepEqual(apply(t.m, 4, 0).map((v) => v + 0), tr, `orientation ${o}: top-right`);
  }
});

test('isHeifFile: by type or by name', () => {
  const cases = [
    [{ name: 'IMG_0001.HEIC', type: '' }, true],
    [{ name: 'x.heif', type: 'application/octet-stream' }, true],
    [{ name: 'photo', type: 'image/heic' }, true],
    [{ name: 'photo', type: 'image/heif-sequence' }, true],
    [{ name: 'a.jpg', type: 'image/jpeg' }, false],
    [{ name: 'heic.txt', type: 'text/plain' }, false],
    [null, false],
  ];
  for (const [f, want] of cases) assert.equal(isHeifFile(f), want, JSON.stringify(f));
});
