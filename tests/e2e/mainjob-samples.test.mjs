// The sample pictures: three records with fixed names and sizes, opaque, drawn recognisably.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, waitToast, pageBytes, waitImported } from './harness.mjs';
import { outDir } from './lib/mainjob-app.mjs';

const app = suiteApp({ locale: 'en-US' });
let page;
const shots = outDir('samples');

before(async () => {
  ({ page } = await app.ready);
});

test('one press adds the three samples in order, checked, 1200x1000, and says so', async () => {
  await page.click('#sampleBtn');
  assert.equal(await waitToast(page, /sample/), 'Generated 3 sample images');
  const recs = await page.evaluate(() => images.map((im) => ({ name: im.name, w: im.w, h: im.h, checked: im.checked, size: im.size })));
  assert.deepEqual(
    recs.map((r) => [r.name, r.w, r.h, r.checked]),
    [
      ['sample-shoe.jpg', 1200, 1000, true],
      ['sample-cup.png', 1200, 1000, true],
      ['sample-backpack.jpg', 1200, 1000, true],
    ],
  );
  // The size is that of the encoded data, and each name's encoding is what it says.
  const types = await page.evaluate(() =>
    Promise.all(images.map((im) => fetch(im.url).then((r) => r.blob()).then((b) => [b.type, b.size]))),
  );
  assert.deepEqual(types, [['image/jpeg', recs[0].size], ['image/png', recs[1].size], ['image/jpeg', recs[2].size]]);
  assert.equal(await page.locator('#thumbs .thumb').count(), 3);
});

test('the PNG sample has no transparent pixel, and each kind is drawn on its own palette', async () => {
  const info = await page.evaluate(() => {
    const read = (img) => {
      const c = document.createElement('canvas');
      c.width = img.naturalWidth;
      c.height = img.naturalHeight;
      const ctx = c.getContext('2d');
      ctx.drawImage(img, 0, 0);
      return ctx.getImageData(0, 0, c.width, c.height).data;
    };
    const d = read(images[1].img);
    let minAlpha = 255;
    for (let i = 3; i < d.length; i += 4) minAlpha = Math.min(minAlpha, d[i]);
    // The top-left corner holds the scene's light colour of each palette.
    const corner = images.map((im) => Array.from(read(im.img).slice(0, 3)));
    return { minAlpha, corner };
  });
  assert.equal(info.minAlpha, 255);
  const near = (got, want) => got.every((v, k) => Math.abs(v - want[k]) <= 6);
  assert.ok(near(info.corner[0], [0xff, 0xf4, 0xe0]), `shoe corner ${info.corner[0]}`);
  assert.ok(near(info.corner[1], [0xe6, 0xf7, 0xf1]), `cup corner ${info.corner[1]}`);
  assert.ok(near(info.corner[2], [0xe8, 0xf1, 0xff]), `bag corner ${info.corner[2]}`);
});

test('drawSample with an unknown kind draws the sneaker on the sneaker palette', async () => {
  const same = await page.evaluate(() => {
    const draw = (kind) => {
      const c = document.createElement('canvas');
      c.width = 600;
      c.height = 500;
      drawSample(c.getContext('2d'), 600, 500, kind);
      return c.toDataURL();
    };
    return draw('shoe') === draw('something-else') && draw('shoe') !== draw('cup');
  });
  assert.ok(same);
});

test('another press adds three more with new ids; samples are allowed while a batch runs', async () => {
  await page.evaluate(() => {
    window.__release = holdBatch(); // a batch holds the runner meanwhile
  });
  await page.click('#sampleBtn');
  await waitImported(page, 6);
  await page.evaluate(() => window.__release());
  const ids = await page.evaluate(() => images.map((im) => im.id));
  assert.equal(new Set(ids).size, 6);
  assert.deepEqual(await page.evaluate(() => images.slice(3).map((im) => im.name)), ['sample-shoe.jpg', 'sample-cup.png', 'sample-backpack.jpg']);
});

test('screenshots of the three samples', async () => {
  const files = await page.evaluate(() => images.slice(0, 3).map((im) => im.url));
  for (const [k, url] of files.entries()) {
    const bytes = await pageBytes(page, async (u) => (await fetch(u)).blob(), url);
    const name = ['shoe.jpg', 'cup.png', 'backpack.jpg'][k];
    fs.writeFileSync(path.join(shots, name), bytes);
  }
  await page.locator('#thumbs').screenshot({ path: path.join(shots, 'thumbs.png') });
  process.stdout.write(`# sample pictures in ${shots}\n`);
  assert.ok(fs.statSync(path.join(shots, 'cup.png')).size > 10000);
});
