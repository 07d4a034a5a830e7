// The per-image pipeline on real photographs: sizes, placement, backgrounds, rotation, colour
// presets and smart centering, checked on the downloaded files.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { suiteApp, waitToast } from './harness.mjs';
import { importFiles, clearLibrary, setControls, processAndWait, downloadResult } from './lib/mainjob-app.mjs';
import { realPhotos, derivedPhoto, readPixels, pixelAt } from './lib/mainjob-photos.mjs';

const app = suiteApp({ locale: 'en-US' });
let page;
let photos;

before(async () => {
  photos = realPhotos();
  ({ page } = await app.ready);
});

const PATH_PHOTO = () => photos[1]; // forest path, 2560 x 1600, no magenta or pure green in it
const DEFAULTS = { preset: 'taobao', fit: 'cover', bg: 'white', format: 'jpg', rotate: '0', flip: false, smartCrop: false, targetKB: '0' };

// Imports `file` alone, applies the controls over the defaults, runs the job, opens the output.
async function processFile(file, controls = {}) {
  await clearLibrary(page);
  await importFiles(page, [file]);
  await setControls(page, { ...DEFAULTS, ...controls });
  await processAndWait(page);
  const dl = await downloadResult(page, 0);
  return { ...readPixels(dl.file), name: dl.name };
}

const dist = (px, rgb) => Math.hypot(px[0] - rgb[0], px[1] - rgb[1], px[2] - rgb[2]);

test('every preset gives its size', async () => {
  const cases = [
    ['taobao', {}, 800, 800],
    ['pdd', {}, 750, 750],
    ['jd', {}, 800, 800],
    ['douyin', {}, 800, 800],
    ['xhs', {}, 1080, 1440],
    ['xianyu', {}, 1080, 1080],
    ['detail', {}, 750, 469], // 1600 x 750 / 2560 = 468.75
    ['original', {}, 2560, 1600],
    ['custom', { customW: '640', customH: '360.5' }, 640, 361],
  ];
  await clearLibrary(page);
  await importFiles(page, [PATH_PHOTO()]);
  for (const [preset, extra, w, h] of cases) {
    await setControls(page, { ...DEFAULTS, preset, ...extra });
    await processAndWait(page);
    const out = readPixels((await downloadResult(page, 0)).file);
    assert.deepEqual([out.w, out.h], [w, h], preset);
  }
});

test('a detail source over 26.67 times taller than wide fills a 750 x 20000 canvas, squeezed', async () => {
  // The photograph stacked 48 times: 800 x 24000.
  const strip = derivedPhoto('strip.jpg', PATH_PHOTO(), [
    ['thumbnail', 'IN', 'OUT', '800', '--height', '500', '--size', 'force'],
    ['replicate', 'IN', 'OUT', '1', '48'],
  ]);
  const out = await processFile(strip, { preset: 'detail', fit: 'contain' });
  assert.deepEqual([out.w, out.h], [750, 20000]);
  // Whole image over the whole canvas: no white margin at either end or side.
  for (const [x, y] of [[375, 2], [375, 19997], [2, 10000], [747, 10000]]) {
    assert.ok(Math.hypot(...pixelAt(out, x, y).map((v) => 255 - v)) > 30, `photo at ${x},${y}`);
  }
});

test('cover, contain and stretch place the picture where fitCalc says', async () => {
  // The photograph in a 40-pixel magenta frame, so each edge of the drawn picture can be found.
  const framed = derivedPhoto('framed.png', PATH_PHOTO(), [
    ['embed', 'IN', 'OUT', '40', '40', '2640', '1680', '--extend', 'background', '--background', '255 0 255'],
  ]);
  const MAGENTA = [255, 0, 255];
  for (const mode of ['cover', 'contain', 'stretch']) {
    const out = await processFile(framed, { fit: mode, format: 'png' });
    const fc = await page.evaluate((m) => fitCalc(2640, 1680, 800, 800, m), mode);
    const frame = Math.max(1, Math.floor((40 * fc.dw) / 2640)); // frame width on the output
    const probes = [
      // [x, y of a pixel just inside each edge of the drawn rectangle, and just outside it]
      ['left', [fc.dx + 2, 400], [fc.dx - 3, 400]],
      ['right', [fc.dx + fc.dw - 3, 400], [fc.dx + fc.dw + 2, 400]],
      ['top', [400, fc.dy + 2], [400, fc.dy - 3]],
      ['bottom', [400, fc.dy + fc.dh - 3], [400, fc.dy + fc.dh + 2]],
    ];
    const inCanvas = ([x, y]) => x >= 0 && y >= 0 && x < 800 && y < 800;
    for (const [side, inside, outside] of probes) {
      if (inCanvas(inside)) {
        assert.ok(dist(pixelAt(out, ...inside), MAGENTA) < 60, `${mode} ${side}: frame just inside the edge`);
        if (inCanvas(outside)) assert.ok(dist(pixelAt(out, ...outside), [255, 255, 255]) < 10, `${mode} ${side}: white outside`);
      } else {
        // The edge lies beyond the canvas: its frame is cropped away, the canvas edge shows the photo.
        const edge = { left: [1, 400], right: [798, 400], top: [400, 1], bottom: [400, 798] }[side];
        assert.ok(dist(pixelAt(out, ...edge), MAGENTA) > 100, `${mode} ${side}: cropped`);
      }
    }
    if (mode === 'contain') assert.ok(fc.dy > frame, 'contain leaves margins above and below');
  }
});

test('transparent background: PNG keeps the margins transparent, JPG paints them white', async () => {
  const png = await processFile(PATH_PHOTO(), { fit: 'contain', bg: 'transparent', format: 'png' });
  assert.equal(png.bands, 4);
  assert.equal(pixelAt(png, 400, 20)[3], 0);
  assert.equal(pixelAt(png, 400, 400)[3], 255);
  const jpg = await processFile(PATH_PHOTO(), { fit: 'contain', bg: 'transparent', format: 'jpg' });
  assert.equal(jpg.bands, 3);
  assert.ok(dist(pixelAt(jpg, 400, 20), [255, 255, 255]) < 6, `JPG margin ${pixelAt(jpg, 400, 20)}`);
});

test('custom colour fills the margins; the gradient runs from bgColor2 at the top to bgColor at the bottom', async () => {
  const custom = await processFile(PATH_PHOTO(), { fit: 'contain', bg: 'custom', bgColor: '#00ff00', format: 'png' });
  assert.ok(dist(pixelAt(custom, 400, 10), [0, 255, 0]) < 3);
  const g = await processFile(PATH_PHOTO(), { fit: 'contain', bg: 'gradient', bgColor2: '#ff0000', bgColor: '#0000ff', format: 'png' });
  const top = pixelAt(g, 400, 0);
  const bottom = pixelAt(g, 400, 799);
  assert.ok(top[0] > 245 && top[2] < 10, `top ${top}`);
  assert.ok(bottom[2] > 245 && bottom[0] < 10, `bottom ${bottom}`);
  // In between it blends: red falls and blue rises down the top margin.
  const mid = pixelAt(g, 400, 140);
  assert.ok(mid[0] < top[0] && mid[2] > top[2], `y=140 ${mid}`);
});

test('rotation and mirroring: the source right edge goes where the turn puts it', async () => {
  // The photograph with a green strip on its right edge.
  const marked = derivedPhoto('green-right.png', PATH_PHOTO(), [
    ['embed', 'IN', 'OUT', '0', '0', '2660', '1600', '--extend', 'background', '--background', '0 255 0'],
  ]);
  const GREEN = [0, 255, 0];
  const cases = [
    // rotate, flip, output size, a pixel inside the strip, the opposite edge (not green)
    ['90', false, [1600, 2660], [800, 2640], [800, 10]],
    ['90', true, [1600, 2660], [800, 10], [800, 2640]],
    ['180', true, [2660, 1600], [2650, 800], [10, 800]],
    ['270', false, [1600, 2660], [800, 10], [800, 2640]],
  ];
  for (const [rotate, flip, size, strip, opposite] of cases) {
    const out = await processFile(marked, { preset: 'original', rotate, flip, format: 'png' });
    const label = `rotate ${rotate}${flip ? ' + flip' : ''}`;
    assert.deepEqual([out.w, out.h], size, label);
    assert.ok(dist(pixelAt(out, ...strip), GREEN) < 20, `${label}: strip`);
    assert.ok(dist(pixelAt(out, ...opposite), GREEN) > 100, `${label}: opposite edge`);
  }
});

test('a colour preset sets sliders and filter; moving a slider keeps its sepia; reset clears all', async () => {
  await page.click('#colorPresetBtns [data-preset="warm"]');
  assert.equal(await waitToast(page, /preset/), 'Color preset applied');
  const state = () =>
    page.evaluate(() => ({
      sliders: ['brightness', 'contrast', 'saturation'].map((id) => $(id).value),
      filter: adjustmentFilter(getSettings()),
      label: $('saturationVal').textContent,
    }));
  const warm = await state();
  assert.deepEqual(warm.sliders, ['6', '4', '22']);
  assert.equal(warm.filter, 'brightness(106%) contrast(104%) saturate(122%) sepia(35%)');
  assert.match(warm.label, /22/);

  // The filter reaches the pixels: sepia warms the black-and-white photograph.
  const grey = photos[6];
  const warmOut = await processFile(grey, { format: 'png' });
  await setControls(page, { brightness: '-100' });
  assert.equal(await page.evaluate(() => adjustmentFilter(getSettings())), 'brightness(0%) contrast(104%) saturate(122%) sepia(35%)');
  const black = await processFile(grey, { format: 'png' });
  assert.deepEqual(pixelAt(black, 400, 400).slice(0, 3), [0, 0, 0]);

  await page.click('#resetAdjustBtn');
  await setControls(page, { rotate: '90', flip: true });
  await page.click('#resetAdjustBtn');
  const reset = await state();
  assert.deepEqual(reset.sliders, ['0', '0', '0']);
  assert.equal(reset.filter, 'brightness(100%) contrast(100%) saturate(100%)');
  assert.deepEqual(await page.evaluate(() => [$('rotate').value, $('flip').checked]), ['0', false]);
  const plainOut = await processFile(grey, { format: 'png' });
  const warmth = (img) => {
    let s = 0;
    for (let i = 0; i < img.w * img.h; i++) s += img.data[i * img.bands] - img.data[i * img.bands + 2];
    return s / (img.w * img.h);
  };
  assert.ok(warmth(warmOut) > warmth(plainOut) + 10, `warm ${warmth(warmOut)} vs plain ${warmth(plainOut)}`);
  // The saved settings carry the cleared filter too.
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem(SETTINGS_KEY)).colorExtraFilter), '');
});

test('smart centering moves the cover crop toward an off-centre subject', async () => {
  // Fog over water (a real photograph, smooth) with a patch of a busy photograph at the far right.
  const patch = derivedPhoto('cups-patch.png', photos[0], [['thumbnail', 'IN', 'OUT', '440', '--height', '440', '--crop', 'centre']]);
  const scene = derivedPhoto('fog-with-cups.png', photos[10], [
    ['crop', 'IN', 'OUT', '0', '0', '2560', '1000'],
    ['insert', 'IN', patch, 'OUT', '2080', '280'],
  ]);
  // Share of pixels on a strong edge: the cups are full of them, the fog has none.
  const busyShare = (img) => {
    const g = (x, y) => img.data[(y * img.w + x) * img.bands + 1];
    let n = 0;
    for (let y = 1; y < img.h - 1; y++) {
      for (let x = 1; x < img.w - 1; x++) if (Math.hypot(g(x + 1, y) - g(x - 1, y), g(x, y + 1) - g(x, y - 1)) > 24) n++;
    }
    return n / (img.w * img.h);
  };
  const plain = await processFile(scene, { format: 'png', smartCrop: false });
  const smart = await processFile(scene, { format: 'png', smartCrop: true });
  assert.ok(busyShare(plain) < 0.01, `plain crop shows the patch: ${busyShare(plain)}`);
  assert.ok(busyShare(smart) > 0.02, `smart crop misses the patch: ${busyShare(smart)}`);
  // In contain mode the setting has no effect.
  const a = await processFile(scene, { format: 'png', fit: 'contain', smartCrop: false });
  const b = await processFile(scene, { format: 'png', fit: 'contain', smartCrop: true });
  assert.ok(a.data.equals(b.data));
});
