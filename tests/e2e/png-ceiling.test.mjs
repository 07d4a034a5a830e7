// PNG under a size ceiling: real photographs and a real colour-key cut-out through the main job,
// the downloads opened again with libvips and compared with the full-colour files.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp } from './harness.mjs';
import { importFiles, clearLibrary, setControls, processAndWait, downloadResult, outDir } from './lib/mainjob-app.mjs';
import { realPhotos, readPixels, ssim, vips } from './lib/mainjob-photos.mjs';
import { productPhotoOnWhite } from './lib/cutout.mjs';

const app = suiteApp({ locale: 'en-US' });
let page;
const work = outDir('png-ceiling');

before(async () => {
  ({ page } = await app.ready);
});

const PHOTO = { preset: 'taobao', fit: 'cover', bg: 'white', format: 'png', pattern: '{n}', sku: '', bgRemove: false };

// Runs the batch with this ceiling and saves every result: [{ file, size, over }].
async function runWith(targetKB, tag) {
  await setControls(page, { targetKB: String(targetKB) });
  await processAndWait(page);
  const n = await page.evaluate(() => results.length);
  const out = [];
  for (let k = 0; k < n; k++) {
    const d = await downloadResult(page, k);
    const file = path.join(work, `${tag}-${d.name}`);
    fs.writeFileSync(file, d.buffer);
    out.push({ file, size: d.buffer.length, over: await page.evaluate((i) => results[i].over, k), bytes: d.buffer });
  }
  return out;
}

// PNG colour type (byte 25 of the file) and, for a palette file, the number of entries.
function pngKind(bytes) {
  const type = bytes[25];
  const at = bytes.indexOf('PLTE', 0, 'latin1');
  return { type, entries: at > 0 ? bytes.readUInt32BE(at - 4) / 3 : 0 };
}

test('photos: the full-colour PNG when it fits, else a palette file under the ceiling that looks the same', async () => {
  const photos = realPhotos();
  await clearLibrary(page);
  // Two photographs of fine detail and soft light (a path in a forest, a field).
  await importFiles(page, [photos[1], photos[2]]);
  await setControls(page, PHOTO);
  const full = await runWith(0, 'full');
  for (const f of full) assert.equal(pngKind(f.bytes).type, 6, 'without a ceiling: the browser full-colour file');

  // A ceiling above the full file changes nothing.
  const roomy = await runWith(Math.ceil(Math.max(...full.map((f) => f.size)) / 1024) + 1, 'roomy');
  roomy.forEach((f, k) => assert.deepEqual(f.bytes, full[k].bytes));

  // 60 % of the smaller full file: both must be reduced.
  const kb = Math.floor((0.6 * Math.min(...full.map((f) => f.size))) / 1024);
  const reduced = await runWith(kb, 'reduced');
  for (const [k, f] of reduced.entries()) {
    assert.ok(f.size <= kb * 1024, `photo ${k}: ${f.size} bytes over ${kb} KB`);
    assert.equal(f.over, false);
    const kind = pngKind(f.bytes);
    assert.equal(kind.type, 3, 'a palette PNG');
    assert.ok(kind.entries > 128 && kind.entries <= 256, `${kind.entries} colours`);
    const score = ssim(readPixels(full[k].file), readPixels(f.file));
    assert.ok(score >= 0.97, `photo ${k}: SSIM ${score.toFixed(4)} against the full-colour PNG`);
  }

  // A tight ceiling: fewer colours, still under it; an impossible one: flagged, as for JPEG.
  const tight = await runWith(150, 'tight');
  for (const f of tight) {
    assert.ok(f.size <= 150 * 1024 && !f.over, `${f.size} bytes`);
    assert.ok(pngKind(f.bytes).entries < 128);
  }
  const impossible = await runWith(1, 'impossible');
  for (const f of impossible) assert.equal(f.over, true);
  assert.equal(await page.locator('#results .result .badge.warn', { hasText: 'Still over the limit' }).count(), 2);
});

test('a smooth photograph (sky and still water at dusk): 256 colours under the ceiling, no dither noise on the gradients', async () => {
  const photos = realPhotos();
  await clearLibrary(page);
  await importFiles(page, [photos[9]]);
  await setControls(page, PHOTO);
  const [full] = await runWith(0, 'smooth-full');
  const kb = Math.floor((0.6 * full.size) / 1024);
  const [reduced] = await runWith(kb, 'smooth-reduced');
  assert.ok(reduced.size <= kb * 1024 && !reduced.over, `${reduced.size} bytes for ${kb} KB`);
  const kind = pngKind(reduced.bytes);
  assert.equal(kind.type, 3, 'a palette PNG');
  assert.equal(kind.entries, 256, 'room for the largest palette');
  const a = readPixels(full.file);
  const b = readPixels(reduced.file);
  const score = ssim(a, b);
  assert.ok(score >= 0.97, `SSIM ${score.toFixed(4)} against the full-colour PNG`);
  // Dither noise on the sky would show as a rough surface: neighbouring pixels of the reduced sky
  // differ hardly more than those of the full-colour one. The top tenth of the picture is sky.
  const roughness = (img) => {
    let sum = 0;
    let count = 0;
    for (let y = 0; y < img.h / 10; y++) {
      for (let x = 1; x < img.w; x++) {
        for (let c = 0; c < 3; c++) sum += Math.abs(img.data[(y * img.w + x) * img.bands + c] - img.data[(y * img.w + x - 1) * img.bands + c]);
        count++;
      }
    }
    return sum / count;
  };
  assert.ok(roughness(b) < roughness(a) + 0.4, `sky: ${roughness(b).toFixed(2)} between neighbours, full colour ${roughness(a).toFixed(2)}`);
});

test('a transparent cut-out: the margin stays exactly transparent, the subject opaque and unchanged to the eye', async () => {
  await clearLibrary(page);
  await importFiles(page, [productPhotoOnWhite()]);
  await setControls(page, { ...PHOTO, preset: 'original', bgRemove: true, matteMode: 'classic', matteType: 'transparent' });
  const [full] = await runWith(0, 'cut-full');
  const kb = Math.floor((0.5 * full.size) / 1024);
  const [cut] = await runWith(kb, 'cut-reduced');
  assert.ok(cut.size <= kb * 1024 && !cut.over, `${cut.size} bytes for ${kb} KB`);
  assert.equal(pngKind(cut.bytes).type, 3);

  const a = readPixels(full.file);
  const b = readPixels(cut.file);
  assert.equal(a.bands, 4);
  assert.equal(b.bands, 4);
  let clear = 0;
  for (let i = 0; i < a.w * a.h; i++) {
    const alphaA = a.data[i * 4 + 3];
    const alphaB = b.data[i * 4 + 3];
    if (alphaA === 0) {
      clear++;
      assert.equal(alphaB, 0, `pixel ${i % a.w},${Math.floor(i / a.w)} of the margin`);
    } else if (alphaA === 255) assert.equal(alphaB, 255, `subject pixel ${i % a.w},${Math.floor(i / a.w)}`);
    else assert.ok(alphaB > 0, 'a soft edge does not vanish');
  }
  assert.ok(clear > a.w * a.h * 0.3, `the cut-out has a real margin (${clear} transparent pixels)`);
  // Both over white, as a shop page shows them.
  const flat = (file, tag) => {
    const out = path.join(work, `${tag}-flat.png`);
    vips('flatten', file, out, '--background', '255');
    return readPixels(out);
  };
  const score = ssim(flat(full.file, 'a'), flat(cut.file, 'b'));
  assert.ok(score >= 0.97, `SSIM ${score.toFixed(4)} over white`);
});
