// A large import starts its decodes a chunk per task: every file across the chunk boundaries must
// still land in drop order, be counted once (added or failed) and leave no object URL behind.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, openApp, tmpDir, recordToastsAndUrls } from './harness.mjs';
import { writePicture, noiseJpeg } from './lib/library-files.mjs';

let browser;
let dir;

const app = suiteApp();

before(async () => {
  ({ browser } = await app.ready);
  dir = tmpDir('lorvanta-import-chunks-');
  const paint = (x, y) => [(x * 40) % 256, (y * 60) % 256, 128];
  for (let k = 0; k < 6; k++) writePicture(dir, `small-${k}.png`, 5 + k, 4 + 2 * k, paint);
  // Much larger than the rest, so it finishes after files dropped long after it.
  noiseJpeg(dir, 'big.jpg', 3000, 2000);
  fs.writeFileSync(path.join(dir, 'broken.jpg'), Buffer.from('not a picture at all '.repeat(40)));
});

test('65 files over four chunks keep drop order, count every failure once and revoke failed URLs', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  await recordToastsAndUrls(page);

  // Broken files on both sides of the chunk edges (19 | 20, 39 | 40), the big one first.
  const broken = new Set([19, 20, 39, 40, 64]);
  const files = [];
  const expected = [];
  for (let i = 0; i < 65; i++) {
    const src = i === 0 ? 'big.jpg' : broken.has(i) ? 'broken.jpg' : `small-${i % 6}.png`;
    const name = `f${String(i).padStart(2, '0')}${path.extname(src)}`;
    files.push({ name, mimeType: i === 0 || broken.has(i) ? 'image/jpeg' : 'image/png', buffer: fs.readFileSync(path.join(dir, src)) });
    if (!broken.has(i)) expected.push({ name, src });
  }
  await page.setInputFiles('#fileInput', files);
  await page.waitForFunction(() => window.__toasts.length >= 2);

  const recs = await page.evaluate(() => images.map((im) => ({ name: im.name, w: im.w, h: im.h, url: im.url })));
  assert.deepEqual(
    recs.map((r) => r.name),
    expected.map((e) => e.name),
  );
  expected.forEach((e, k) => {
    const want = e.src === 'big.jpg' ? [3000, 2000] : [5 + Number(e.src[6]), 4 + 2 * Number(e.src[6])];
    assert.deepEqual([recs[k].w, recs[k].h], want, e.name);
  });
  assert.deepEqual(await page.evaluate(() => window.__toasts), ['Imported 60 images', 'Failed to read 5 images: f19.jpg, f20.jpg, f39.jpg and 2 more']);

  const urls = await page.evaluate(() => window.__urls);
  assert.equal(urls.made.length, 65);
  const kept = new Set(recs.map((r) => r.url));
  assert.equal(kept.size, 60);
  assert.deepEqual(
    urls.made.filter((u) => !kept.has(u)).sort(),
    [...urls.revoked].sort(),
    'every URL of a failed file is revoked, and only those',
  );
  await context.close();
});
