// Everything built on the segmentation network's matte, on real photographs and the networks the
// build embeds: a cup of espresso cut out of its wooden table onto white, a colour and a scene;
// the table blurred behind the sharp cup; an astronaut's ID photo on blue, alone and on the 6-inch
// sheet, with the flag, the shuttle and the studio backdrop gone.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { suiteApp, tmpDir, pagePixels } from './harness.mjs';
import { drawPng, importFiles, clearLibrary, setControls, runAndWait, saveResult, hex, shotsDir } from './lib/cutout.mjs';
import { coffeePhoto, portraitPhoto } from './lib/portrait.mjs';

const app = suiteApp({ locale: 'en-US' });
let page;
const dir = tmpDir('lorvanta-cutout-photos-');
const shots = shotsDir();

before(async () => {
  ({ page } = await app.ready);
});

// Boxes [x0, y0, x1, y1) of the 600 × 400 coffee photograph: inside the cup, saucer, handle and
// spoon, and far out on the table.
const CUP = { crema: [250, 120, 330, 180], rim: [280, 28, 300, 36], saucerLeft: [95, 230, 130, 270], saucerFoot: [240, 340, 300, 370], handle: [205, 260, 235, 290], spoon: [350, 270, 380, 300] };
const TABLE = { right: [520, 100, 590, 300], topLeft: [0, 0, 50, 50], topRight: [470, 0, 600, 60], bottomLeft: [0, 340, 40, 400], bottomRight: [500, 360, 600, 400] };

// RGBA pixels of result i, or of the library's first photo as imported, as { w, h, data }.
const pixelsOf = (page, i) => pagePixels(page, (i) => (i === null ? images[0].file : results[i].blob), i);

const sourcePixels = (page) => pixelsOf(page, null);
const px = (img, x, y) => img.data.subarray((y * img.w + x) * 4, (y * img.w + x) * 4 + 4);
const close = (a, b, tol) => [0, 1, 2].every((c) => Math.abs(a[c] - b[c]) <= tol);

// Share of a box's pixels for which `ok(x, y)` holds.
function share([x0, y0, x1, y1], ok) {
  let n = 0;
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) if (ok(x, y)) n++;
  return n / ((x1 - x0) * (y1 - y0));
}

function meanColour(img, [x0, y0, x1, y1]) {
  const m = [0, 0, 0];
  for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++) for (let c = 0; c < 3; c++) m[c] += px(img, x, y)[c];
  return m.map((v) => v / ((x1 - x0) * (y1 - y0)));
}

// Mean absolute 4-neighbour Laplacian of the luminance over a box: how much fine detail it holds.
function detail(img, [x0, y0, x1, y1]) {
  const lum = (x, y) => {
    const p = px(img, x, y);
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  };
  let sum = 0;
  let n = 0;
  for (let y = Math.max(1, y0); y < Math.min(img.h - 1, y1); y++) {
    for (let x = Math.max(1, x0); x < Math.min(img.w - 1, x1); x++) {
      sum += Math.abs(4 * lum(x, y) - lum(x - 1, y) - lum(x + 1, y) - lum(x, y - 1) - lum(x, y + 1));
      n++;
    }
  }
  return sum / n;
}

// The output is the photo's own size with the cutout over all of it, so result and photo pixels
// correspond one to one.
const AS_PHOTO = { bgRemove: true, bgBlur: false, preset: 'original', subjectScale: 100, frameProduct: false, format: 'png', matteBatch: 'single', fxShadow: false, fxReflect: false, fxOutline: 0, edgeAdjust: 0 };

test('AI cut-out of a cup on a wooden table onto white, a colour and a scene: the cup whole, the table gone', async () => {
  await clearLibrary(page);
  await importFiles(page, [coffeePhoto()]);
  const photo = await sourcePixels(page);
  // A scene of two flat tones, so the backdrop expected at every pixel is known.
  const scene = await drawPng(page, dir, 'wall-and-floor.png', 600, 400, '#cfd8dc', [{ fill: '#8d6e63', rect: [0, 200, 600, 200] }]);
  await page.setInputFiles('#sceneInput', scene);
  const CUSTOM = '#3a6ea5';
  const kinds = [
    ['white', () => [255, 255, 255]],
    ['custom', () => hex(CUSTOM)],
    ['scene', (x, y) => hex(y < 200 ? '#cfd8dc' : '#8d6e63')],
  ];
  for (const mode of ['ai', 'aihq']) {
    for (const [kind, ground] of kinds) {
      await setControls(page, { ...AS_PHOTO, matteMode: mode, matteType: kind, matteColor: CUSTOM });
      const rows = await runAndWait(page);
      assert.equal(rows[0].error, null);
      assert.equal(await page.evaluate(() => aiFailed), false, 'the network ran');
      await saveResult(page, 0, path.join(shots, `coffee-${mode}-${kind}.png`));
      const out = await pixelsOf(page, 0);
      assert.deepEqual([out.w, out.h], [600, 400]);
      for (const [name, box] of Object.entries(CUP)) {
        const kept = share(box, (x, y) => close(px(out, x, y), px(photo, x, y), 6));
        assert.ok(kept >= 0.99, `${mode} on ${kind}: the cup's ${name} kept (${(kept * 100).toFixed(1)} %)`);
      }
      for (const [name, box] of Object.entries(TABLE)) {
        const gone = share(box, (x, y) => close(px(out, x, y), ground(x, y), 6));
        assert.ok(gone >= 0.99, `${mode} on ${kind}: the table at the ${name} replaced (${(gone * 100).toFixed(1)} %)`);
      }
    }
  }
});

test('background blur: the table behind the cup is blurred, the cup stays sharp', async () => {
  await clearLibrary(page);
  await importFiles(page, [coffeePhoto()]);
  const photo = await sourcePixels(page);
  await setControls(page, { ...AS_PHOTO, bgBlur: true, matteMode: 'aihq', matteType: 'white' });
  const rows = await runAndWait(page);
  assert.equal(rows[0].error, null);
  await saveResult(page, 0, path.join(shots, 'coffee-blurred-table.png'));
  const out = await pixelsOf(page, 0);
  for (const [name, box] of Object.entries(TABLE)) {
    const before = detail(photo, box);
    const afterBlur = detail(out, box);
    assert.ok(afterBlur <= before * 0.35, `the table at the ${name} blurred: detail ${before.toFixed(2)} → ${afterBlur.toFixed(2)}`);
  }
  for (const [name, box] of Object.entries(CUP)) {
    const kept = share(box, (x, y) => close(px(out, x, y), px(photo, x, y), 6));
    assert.ok(kept >= 0.99, `the cup's ${name} sharp and as photographed (${(kept * 100).toFixed(1)} %)`);
  }
  const spoonBefore = detail(photo, CUP.spoon);
  assert.ok(Math.abs(detail(out, CUP.spoon) - spoonBefore) <= spoonBefore * 0.05, 'the spoon keeps its detail');
});

// Boxes of the 512 × 512 astronaut portrait: the flag on the left, the studio backdrop above the
// shoulder, the shuttle model on the right; her face and the suit's sleeve.
const GONE = { flag: [5, 40, 70, 250], backdrop: [330, 20, 360, 80], shuttle: [395, 60, 440, 200] };
const KEPT = { face: [200, 95, 250, 140], sleeve: [60, 330, 110, 400] };
const ID_BLUE = hex('#2b6fd9');

// Contained at 100 % in 295 × 413, the square portrait is 295 × 295 at (0, 59): a photo box in
// the ID photo at (ox, oy), shrunk by a pixel on every side.
function idBox([x0, y0, x1, y1], ox = 0, oy = 0) {
  const k = 295 / 512;
  return [ox + Math.ceil(x0 * k) + 1, oy + 59 + Math.ceil(y0 * k) + 1, ox + Math.floor(x1 * k) - 1, oy + 59 + Math.floor(y1 * k) - 1];
}

function checkIdPhoto(out, photo, ox, oy, where) {
  for (const [name, box] of Object.entries(GONE)) {
    const blue = share(idBox(box, ox, oy), (x, y) => close(px(out, x, y), ID_BLUE, 10));
    assert.ok(blue >= 0.97, `${where}: the ${name} replaced by the ID blue (${(blue * 100).toFixed(1)} %)`);
  }
  for (const [name, box] of Object.entries(KEPT)) {
    const b = idBox(box, ox, oy);
    const blue = share(b, (x, y) => close(px(out, x, y), ID_BLUE, 40));
    assert.ok(blue <= 0.01, `${where}: her ${name} kept, not blue (${(blue * 100).toFixed(1)} %)`);
    const want = meanColour(photo, box);
    const got = meanColour(out, b);
    assert.ok(close(got, want, 18), `${where}: her ${name} in its own colours (${got.map(Math.round)} for ${want.map(Math.round)})`);
  }
  // The band above and below the square portrait is the ID colour too.
  for (const y of [oy + 10, oy + 400]) assert.ok(close(px(out, ox + 147, y), ID_BLUE, 2), `${where}: ID blue at row ${y - oy}`);
}

// ID photos are cut out with the better network whichever network the seller picked for products
// (in "AI" the flag stayed), and the ID row says so; the seller's own mode is left as it was.
test('ID photo of the astronaut on blue: flag, shuttle and backdrop replaced, the person kept, alone and on the 6-inch sheet, in "AI HQ" whichever network is picked', async () => {
  await clearLibrary(page);
  await importFiles(page, [portraitPhoto()]);
  const photo = await sourcePixels(page);
  for (const mode of ['aihq', 'ai']) {
    await setControls(page, { matteMode: mode, idSize: 'one', idBg: 'blue', frameProduct: false, subjectScale: 100, format: 'png', bgBlur: false, fxShadow: false, fxReflect: false, fxOutline: 0, matteBatch: 'single' });
    assert.match(await page.locator('#idModeNote').textContent(), /AI HQ/, `${mode}: the ID row names the mode its photos use`);
    await page.click('#idApplyBtn');
    assert.equal(await page.locator('#matteMode').inputValue(), mode, `${mode}: the seller's mode stays`);
    let rows = await runAndWait(page);
    assert.deepEqual(rows.map((r) => [r.error, r.wh]), [[null, '295×413']]);
    await saveResult(page, 0, path.join(shots, `astronaut-id-blue-${mode}.png`));
    checkIdPhoto(await pixelsOf(page, 0), photo, 0, 0, `${mode}, single photo`);

    rows = await runAndWait(page, '#idSheetBtn');
    assert.deepEqual(rows.map((r) => [r.error, r.wh]), [[null, '1800×1200']]);
    await saveResult(page, 0, path.join(shots, `astronaut-id-sheet-${mode}.png`));
    const sheet = await pixelsOf(page, 0);
    // Ten copies, five across and two down, from (115, 175) every 319 across and 437 down.
    for (let r = 0; r < 2; r++) for (let c = 0; c < 5; c++) checkIdPhoto(sheet, photo, 115 + c * 319, 175 + r * 437, `${mode}, sheet copy ${r * 5 + c + 1}`);
  }
  // With the colour key picked, the ID photos are keyed too: the sheet runs no network.
  await setControls(page, { matteMode: 'classic' });
  assert.match(await page.locator('#idModeNote').textContent(), /fast solid-background/);
  const runs = (await page.evaluate(() => aiRuntimeInfo())).runs;
  const rows = await runAndWait(page, '#idSheetBtn');
  assert.deepEqual(rows.map((r) => r.error), [null]);
  assert.equal((await page.evaluate(() => aiRuntimeInfo())).runs, runs, 'no network run for the keyed sheet');
});
