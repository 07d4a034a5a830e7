// Output quality: 4000 x 3000 photographs reduced to 800 px must not alias. Measured against
// libvips' Lanczos reduction of the same files (SSIM >= 0.995 on each), both when the page draws
// the decoded image itself and when it draws a rotated copy.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { suiteApp } from './harness.mjs';
import { importFiles, setControls, processAndWait, downloadResult, outDir } from './lib/mainjob-app.mjs';
import { largePhotos, readPixels, ssim, vips, vipsReference } from './lib/mainjob-photos.mjs';

let page;
let photos;
const work = outDir('quality');

const app = suiteApp({ locale: 'en-US' });

before(async () => {
  photos = largePhotos(6);
  ({ page } = await app.ready);
  await importFiles(page, photos);
});

const cases = [
  // rotate, output size, libvips turn of the reference (none when the page draws the image itself)
  ['0', [800, 600], null],
  ['180', [800, 600], 'd180'],
  ['90', [600, 800], 'd90'],
];

for (const [rotate, [w, h], turn] of cases) {
  test(`reduced ${rotate === '0' ? 'from the decoded image' : `through a ${rotate}° copy`}: SSIM >= 0.995 against Lanczos`, async () => {
    await setControls(page, { preset: 'custom', customW: String(w), customH: String(h), fit: 'cover', bg: 'white', format: 'png', rotate, flip: false, smartCrop: false, brightness: '0', contrast: '0', saturation: '0' });
    await processAndWait(page);
    const scores = [];
    for (const [k, src] of photos.entries()) {
      const out = readPixels((await downloadResult(page, k)).file);
      assert.deepEqual([out.w, out.h], [w, h]);
      // The reference is reduced from the file itself (so libvips decodes it as the browser
      // does) and then turned: a quarter or half turn commutes with the resampling.
      let ref = vipsReference(src, turn === 'd90' ? h : w, turn === 'd90' ? w : h, path.join(work, `ref-${rotate}-${k}.png`));
      if (turn) {
        const turned = path.join(work, `ref-${rotate}-${k}-turned.png`);
        vips('rot', ref, turned, turn);
        ref = turned;
      }
      ref = readPixels(ref);
      scores.push(ssim(out, ref));
    }
    process.stdout.write(`# rotate ${rotate}: SSIM ${scores.map((s) => s.toFixed(4)).join(' ')}\n`);
    for (const [k, s] of scores.entries()) assert.ok(s >= 0.995, `photo ${k + 1}: SSIM ${s.toFixed(4)}`);
  });
}

