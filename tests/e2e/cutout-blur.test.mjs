// The blurred backdrop in place: the photo behind its own cut-out, blurred, lies exactly under the
// sharp product, so a landscape photo in a square output shows the product once. Checked on the
// downloaded file of a real photograph (a cup on a wooden table, cut out by the network) against
// the photo itself, on the cutout preview against the download, with framing by the product on a
// drawn photo; and the blur box never does nothing silently.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { suiteApp, tmpDir, captureDownload, waitToast } from './harness.mjs';
import { drawPng, importFiles, clearLibrary, setControls, runAndWait, waitPreview, hex, near, filePixels, shotsDir } from './lib/cutout.mjs';
import { coffeePhoto } from './lib/portrait.mjs';
import fs from 'node:fs';

const app = suiteApp({ locale: 'en-US' });
let page;
const dir = tmpDir('lorvanta-cutout-blur-');
const shots = shotsDir();

before(async () => {
  ({ page } = await app.ready);
});

const BLUR = { bgRemove: true, bgBlur: true, preset: 'custom', customW: 600, customH: 600, format: 'png', matteBatch: 'single', fxShadow: false, fxReflect: false, fxOutline: 0, edgeAdjust: 0, rotate: '0', flip: false };
const BLOCK = 30; // side of the blocks compared, in output pixels (three times the 10 px blur)

// The first row's file, downloaded through its button and written where a person can look at it.
async function download(name) {
  const dl = await captureDownload(page, () => page.locator('#results .result').nth(0).locator('button.download').click());
  fs.writeFileSync(path.join(shots, name), dl.buffer);
  return dl.buffer;
}

// Mean RGB of each BLOCK × BLOCK block of rows y0..y1 of a picture `side` wide, for the downloaded
// file (`b64`), the preview canvas scaled to the same grid, or the library's photo drawn where the
// contained whole photo goes ({ x, y, w, h }); decoded without colour conversion.
function blockMeans(page, what) {
  return page.evaluate(async ({ what, BLOCK }) => {
    const side = what.side;
    const c = new OffscreenCanvas(side, side);
    const g = c.getContext('2d', { willReadFrequently: true });
    if (what.b64) {
      const bytes = Uint8Array.from(atob(what.b64), (ch) => ch.charCodeAt(0));
      g.drawImage(await createImageBitmap(new Blob([bytes]), { colorSpaceConversion: 'none' }), 0, 0);
    } else if (what.preview) {
      // The preview's 360 × 360 frame, brought to the output's grid.
      g.drawImage(document.getElementById('mattePreviewCanvas'), 0, 0, side, side);
    } else {
      const bmp = await createImageBitmap(images[0].file, { colorSpaceConversion: 'none' });
      g.drawImage(bmp, what.at.x, what.at.y, what.at.w, what.at.h);
    }
    const d = g.getImageData(0, 0, side, side).data;
    const out = [];
    for (let by = what.y0; by + BLOCK <= what.y1; by += BLOCK) {
      for (let bx = 0; bx + BLOCK <= side; bx += BLOCK) {
        const m = [0, 0, 0];
        for (let y = by; y < by + BLOCK; y++) for (let x = bx; x < bx + BLOCK; x++) for (let k = 0; k < 3; k++) m[k] += d[(y * side + x) * 4 + k];
        out.push(m.map((v) => v / (BLOCK * BLOCK)));
      }
    }
    return out;
  }, { what, BLOCK });
}

const blockDiffs = (a, b) => a.map((m, i) => Math.max(...[0, 1, 2].map((k) => Math.abs(m[k] - b[i][k]))));

// Whichever fit mode: the 600 × 400 photo goes into the square whole, at (0, 100), and its cut-out
// exactly over it. The product drawn twice (the photo cover-fitted at 1.5× behind the contained
// cup) puts a cup-coloured blur where the table is, a block mean off by tens of levels.
test('blurred backdrop, landscape photo into a square: the cup lies on its own blurred copy, in the download and the preview', async () => {
  await clearLibrary(page);
  await importFiles(page, [coffeePhoto()]);
  const at = { x: 0, y: 100, w: 600, h: 400 };
  const photo = await blockMeans(page, { side: 600, at, y0: 100, y1: 500 });
  for (const fit of ['cover', 'contain']) {
    await setControls(page, { ...BLUR, matteMode: 'aihq', fit, subjectScale: 92, frameProduct: false, showEffects: true });
    const rows = await runAndWait(page);
    assert.equal(rows[0].error, null);
    assert.equal(await page.evaluate(() => aiFailed), false, 'the network ran');
    const file = await download(`blur-in-place-${fit}.png`);
    assert.deepEqual((await filePixels(page, file, [])).w, 600);
    const out = await blockMeans(page, { side: 600, b64: file.toString('base64'), y0: 100, y1: 500 });
    const diffs = blockDiffs(out, photo);
    const mean = diffs.reduce((a, b) => a + b, 0) / diffs.length;
    // Blocks on the cup's outline mix its colours into the blurred table around it, as any blur of
    // the photo would; a doubled cup moves whole blocks of the table.
    const off = diffs.filter((d) => d > 16).length / diffs.length;
    assert.ok(mean <= 8 && off <= 0.15, `${fit}: the output is the photo in place (block means off by ${mean.toFixed(1)} on average, ${(off * 100).toFixed(1)} % of the blocks by more than 16)`);
    // Above and below the photo, its own edge drawn on outwards and blurred: the table's colour,
    // not an empty band.
    const [top] = await blockMeans(page, { side: 600, b64: file.toString('base64'), y0: 30, y1: 60 });
    assert.ok(Math.max(...[0, 1, 2].map((k) => Math.abs(top[k] - photo[0][k]))) <= 25, `${fit}: the band above the photo continues its top edge (${top.map(Math.round)} against ${photo[0].map(Math.round)})`);
    // The preview's effects frame is the download at its own scale.
    await waitPreview(page);
    const shown = await blockMeans(page, { side: 600, preview: true, y0: 100, y1: 500 });
    const pdiffs = blockDiffs(shown, out);
    const pmean = pdiffs.reduce((a, b) => a + b, 0) / pdiffs.length;
    assert.ok(pmean <= 6, `${fit}: the preview agrees with the download (off by ${pmean.toFixed(1)} on average)`);
  }
});

// Framed by the product, the 160 × 160 square fills 92 % of the 600 × 600 output, centred: the
// blurred photo is scaled with it, so around the sharp square there is only the ground's colour.
test('blurred backdrop framed by the product: the photo is scaled and placed with its product', async () => {
  await clearLibrary(page);
  const GROUND = '#c8e0f0';
  const SQUARE = '#203060';
  const f = await drawPng(page, dir, 'square-on-blue.png', 800, 500, GROUND, [{ fill: SQUARE, rect: [100, 170, 160, 160] }]);
  await importFiles(page, [f]);
  await setControls(page, { ...BLUR, matteMode: 'classic', fit: 'cover', subjectScale: 92, frameProduct: true, showEffects: false });
  const rows = await runAndWait(page);
  assert.equal(rows[0].error, null);
  const file = await download('blur-framed.png');
  // The square spans 24..576 both ways; the ground from just outside it (past the blur's halo).
  const inside = [[40, 40], [300, 300], [560, 560], [40, 560], [560, 40]];
  const outside = [[5, 300], [595, 300], [300, 5], [300, 595], [3, 3]];
  const r = await filePixels(page, file, [...inside, ...outside]);
  assert.deepEqual([r.w, r.h], [600, 600]);
  for (const [i, px] of r.px.slice(0, inside.length).entries()) assert.ok(near(px, hex(SQUARE), 6), `the sharp square at ${inside[i]}: ${px}`);
  for (const [i, px] of r.px.slice(inside.length).entries()) assert.ok(near(px, hex(GROUND), 24), `the blurred ground at ${outside[i]}: ${px}`);
});

// Ticking the blur with the cut-out off turns the cut-out on and says so; unticking the cut-out
// afterwards leaves a note in the box, gone again once the cut-out is back.
test('the blur box never does nothing silently', async () => {
  await setControls(page, { bgRemove: false, bgBlur: false });
  await page.locator('#bgBlur').check();
  await waitToast(page, /needs the product cut out/);
  assert.equal(await page.locator('#bgRemove').isChecked(), true, 'the cut-out was turned on');
  assert.equal(await page.locator('#bgBlurNote').isVisible(), false);
  await page.locator('#bgRemove').uncheck();
  assert.equal(await page.locator('#bgBlurNote').isVisible(), true);
  assert.match(await page.locator('#bgBlurNote').textContent(), /works only with/);
  await page.locator('#bgRemove').check();
  assert.equal(await page.locator('#bgBlurNote').isVisible(), false);
});
