// iPhone-style HEIC photographs through the real file input: made at test time with Debian's
// heif-enc from real photographs (one with EXIF orientation 6, one file holding two pictures,
// one cut short), decoded by the page's libheif worker under cross-origin isolation, processed
// and downloaded, and compared with the same photographs decoded by libvips.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, recordToastsAndUrls, waitImported } from './harness.mjs';
import { clearLibrary, setControls, processAndWait, downloadResult, outDir } from './lib/mainjob-app.mjs';
import { realPhotos, readPixels, ssim, vips } from './lib/mainjob-photos.mjs';

let page;
const work = outDir('heic');
const files = {};

const app = suiteApp({ locale: 'en-US' });

before(async () => {
  const photos = realPhotos();
  const jpg = (name, src, w, h) => {
    const f = path.join(work, name);
    vips('thumbnail', src, f + '[Q=95]', String(w), '--height', String(h), '--size', 'force');
    return f;
  };
  files.plainJpg = jpg('cups.jpg', photos[0], 1200, 750);
  files.secondJpg = jpg('path.jpg', photos[1], 640, 480);
  // The same photograph stored sideways with EXIF orientation 6, as a phone held upright does.
  files.o6Jpg = path.join(work, 'o6.jpg');
  execFileSync('/usr/bin/convert', [files.plainJpg, '-rotate', '-90', '-orient', 'RightTop', files.o6Jpg]);
  const heic = (name, ...inputs) => {
    const f = path.join(work, name);
    execFileSync('heif-enc', ['-q', '90', ...inputs, '-o', f], { stdio: 'ignore' });
    return f;
  };
  files.plain = heic('IMG_0001.HEIC', files.plainJpg);
  files.o6 = heic('IMG_0002.heic', files.o6Jpg);
  // Two pictures in one file: the first one written is the primary.
  files.multi = heic('IMG_0003.heic', files.secondJpg, files.plainJpg);
  files.broken = path.join(work, 'IMG_0004.heic');
  fs.writeFileSync(files.broken, fs.readFileSync(files.plain).subarray(0, 2000));
  assert.match(execFileSync('heif-info', [files.multi]).toString(), /640x480 \(id=\d+\), primary/);

  ({ page } = await app.ready);
  await recordToastsAndUrls(page);
});

test('HEIC photos import upright, the primary picture of a multi-picture file, a broken one fails alone', async () => {
  assert.equal(await page.evaluate(() => self.crossOriginIsolated), true);
  await clearLibrary(page);
  await page.evaluate(() => (window.__toasts.length = 0));
  await page.setInputFiles('#fileInput', [files.plain, files.broken, files.o6, files.multi, files.secondJpg]);
  await waitImported(page, 4);
  const recs = await page.evaluate(() => images.map((im) => [im.name, im.w, im.h, im.img instanceof ImageBitmap]));
  assert.deepEqual(recs, [
    ['IMG_0001.HEIC', 1200, 750, true],
    ['IMG_0002.heic', 1200, 750, true], // stored 750 x 1200, turned by its orientation
    ['IMG_0003.heic', 640, 480, true],
    ['path.jpg', 640, 480, false],
  ]);
  await page.waitForFunction(() => window.__toasts.some((t) => /^Failed to read /.test(t)));
  const toasts = await page.evaluate(() => window.__toasts);
  assert.ok(toasts.includes('Imported 4 images'), toasts.join(' | '));
  // The failure names the file.
  assert.ok(toasts.includes('Failed to read 1 image: IMG_0004.heic'), toasts.join(' | '));
  // The thumbnails show (a HEIC is no picture the browser can show itself).
  const shown = await page.$$eval('#thumbs .thumb img', (els) => Promise.all(els.map((el) => el.decode().then(() => el.naturalWidth > 0, () => false))));
  assert.deepEqual(shown, [true, true, true, true]);
  await page.screenshot({ path: path.join(work, 'heic-library.png') });

  // Processed at their own size and downloaded: each matches its photograph as libvips reads it.
  await setControls(page, { preset: 'original', format: 'png', targetKB: '0', bgRemove: false, rotate: '0', pattern: '{name}', sku: '' });
  await processAndWait(page);
  const refs = [files.plainJpg, files.plainJpg, files.secondJpg];
  for (let k = 0; k < 3; k++) {
    const d = await downloadResult(page, k);
    const out = path.join(work, `out-${k}.png`);
    fs.writeFileSync(out, d.buffer);
    const got = readPixels(out);
    const want = readPixels(refs[k]);
    const score = ssim(got, want);
    assert.ok(score > 0.9, `${d.name}: SSIM ${score.toFixed(3)} against the photograph`);
  }
});
