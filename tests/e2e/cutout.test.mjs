// Cutout in the main batch on the real launcher: the colour key on a real photograph, every
// backdrop kind and the rotating batch, the subject effects at their places, blurred backdrop.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, captureDownload, waitToast, tmpDir } from './harness.mjs';
import { readyText } from './lib/ai.mjs';
import {
  productPhoto,
  productPhotoOnWhite,
  SWEETS,
  PHOTO_BACKGROUND,
  drawPng,
  importFiles,
  clearLibrary,
  setControls,
  clickPreview,
  waitPreview,
  runAndWait,
  resultPixels,
  filePixels,
  saveResult,
  hex,
  near,
  shotsDir,
} from './lib/cutout.mjs';

const RED = hex('#d92b2b');
const BLUE = hex('#2b6fd9');
const GRAY = hex('#9aa3ad');
const WHITE = [255, 255, 255];

let page;
const dir = tmpDir('lorvanta-cutout-');
const shots = shotsDir();

const app = suiteApp({ locale: 'en-US' });

before(async () => {
  ({ page } = await app.ready);
});

// Output = the cutout itself: original size, stretched over the whole canvas.
// Placement by the whole photo, as these cases measure it (framing by the product has its own file).
const AS_CUTOUT = { preset: 'original', subjectScale: 100, frameProduct: false, format: 'png', matteType: 'transparent' };

test('the colour key cuts a real photograph of sweets on white out cleanly', async () => {
  await clearLibrary(page);
  await importFiles(page, [productPhoto()]);
  await setControls(page, { bgRemove: false, matteMode: 'classic', brushMode: 'pick', ...AS_CUTOUT });
  // A sweet sits in the bottom-left corner, so the corner mean is no background colour: the user
  // picks the white in the preview (413 × 356 shows 360 × 310 from y = 25), which turns the
  // cutout on.
  await clickPreview(page, 180, 60);
  assert.equal(await page.$eval('#pickedInfo', (el) => el.textContent), 'Picked background color: rgb(255,255,255)');
  assert.equal(await page.$eval('#bgRemove', (el) => el.checked), true);
  const rows = await runAndWait(page);
  assert.deepEqual(rows, [{ name: rows[0].name, error: null, wh: '413×356' }]);

  // The real download, opened again.
  const dl = await captureDownload(page, () => page.locator('#results .result').nth(0).locator('button.download').click());
  assert.match(dl.name, /\.png$/);
  fs.writeFileSync(path.join(shots, 'key-sweets.png'), dl.buffer);
  const got = await filePixels(page, dl.buffer, [...SWEETS, ...PHOTO_BACKGROUND, [0, 355]]);
  assert.equal(got.w, 413);
  assert.equal(got.h, 356);
  const sweets = got.px.slice(0, SWEETS.length);
  const background = got.px.slice(SWEETS.length, SWEETS.length + PHOTO_BACKGROUND.length);
  for (const [k, px] of sweets.entries()) assert.equal(px[3], 255, `sweet ${SWEETS[k]} stays opaque: ${px}`);
  for (const [k, px] of background.entries()) assert.equal(px[3], 0, `background ${PHOTO_BACKGROUND[k]} is removed: ${px}`);
  // The bottom corners hold sweets cut by the border: the flood does not eat into them.
  const bl = got.px[got.px.length - 1];
  assert.equal(bl[3], 255, 'the green sweet in the bottom-left corner stays');

  // Judged against the photograph: almost all of its white is gone, almost none of the sweets.
  const stats = await page.evaluate(async (b64) => {
    const read = async (blob) => {
      const bmp = await createImageBitmap(blob, { premultiplyAlpha: 'none' });
      const c = new OffscreenCanvas(bmp.width, bmp.height);
      const g = c.getContext('2d');
      g.drawImage(bmp, 0, 0);
      return g.getImageData(0, 0, bmp.width, bmp.height).data;
    };
    const src = await read(new Blob([Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0))]));
    const out = await read(results[0].blob);
    let whiteKept = 0;
    let colourLost = 0;
    let white = 0;
    let colour = 0;
    for (let i = 0; i < src.length; i += 4) {
      const lo = Math.min(src[i], src[i + 1], src[i + 2]);
      const hi = Math.max(src[i], src[i + 1], src[i + 2]);
      if (lo > 235) {
        white++;
        if (out[i + 3] > 0) whiteKept++;
      }
      if (hi - lo > 150) {
        colour++;
        if (out[i + 3] < 255) colourLost++;
      }
    }
    return { whiteKept, colourLost, white, colour };
  }, fs.readFileSync(productPhoto()).toString('base64'));
  assert.ok(stats.white > 60000 && stats.colour > 20000, JSON.stringify(stats));
  assert.ok(stats.whiteKept < stats.white * 0.01, `white left: ${JSON.stringify(stats)}`);
  assert.ok(stats.colourLost < stats.colour * 0.02, `sweets lost: ${JSON.stringify(stats)}`);
});

test('each backdrop kind, and a rotating batch of eight', async () => {
  await clearLibrary(page);
  // A red-brown box on white, eight times under different names.
  const files = [];
  for (let i = 1; i <= 8; i++) files.push(await drawPng(page, dir, `box-${i}.png`, 300, 200, '#ffffff', [{ fill: '#7a3b10', rect: [100, 60, 100, 80] }]));
  await importFiles(page, files);
  await setControls(page, {
    bgRemove: true,
    matteMode: 'classic',
    preset: 'custom',
    customW: 300,
    customH: 200,
    fit: 'contain',
    subjectScale: 100,
    frameProduct: false,
    format: 'png',
    matteColor: '#10a060',
    bgColor2: '#2040f0',
    matteBatch: 'rotate',
    matteType: 'transparent', // a rotation never uses it
  });
  await runAndWait(page);
  const pts = [
    [0, 0],
    [299, 0],
    [0, 199],
    [150, 100],
  ];
  const want = ['white', 'red', 'blue', 'gray', 'custom', 'gradient', 'white', 'red'];
  const colourOf = { white: WHITE, red: RED, blue: BLUE, gray: GRAY, custom: hex('#10a060') };
  for (let i = 0; i < 8; i++) {
    const r = await resultPixels(page, i, pts);
    await saveResult(page, i, path.join(shots, `rotate-${i + 1}-${want[i]}.png`));
    assert.ok(near(r.px[3], hex('#7a3b10'), 2), `subject kept in ${i}`);
    if (want[i] === 'gradient') {
      // Top row is the top colour, the bottom row the matte colour.
      assert.ok(near(r.px[0], hex('#2040f0'), 3), `gradient top ${r.px[0]}`);
      assert.ok(near(r.px[2], hex('#10a060'), 3), `gradient bottom ${r.px[2]}`);
    } else {
      for (const px of r.px.slice(0, 3)) assert.ok(near(px, colourOf[want[i]], 1) && px[3] === 255, `item ${i} ${want[i]}: ${px}`);
    }
  }

  // Single kind: transparent keeps alpha in PNG and is white in JPEG.
  await clearLibrary(page);
  await importFiles(page, [files[0]]);
  await setControls(page, { matteBatch: 'single', matteType: 'transparent' });
  await runAndWait(page);
  assert.equal((await resultPixels(page, 0, [[0, 0]])).px[0][3], 0);
  await setControls(page, { format: 'jpg' });
  await runAndWait(page);
  assert.ok(near((await resultPixels(page, 0, [[0, 0]])).px[0], WHITE, 2));

  // A scene: refused while none is loaded, then painted to cover.
  await setControls(page, { format: 'png', matteType: 'scene' });
  await page.click('#processBtn');
  assert.equal(await waitToast(page, /scene/), 'Please upload a scene image first');
  assert.equal(await page.evaluate(() => processing), false);
  // Left half orange, right half teal; 600 × 200 covers 300 × 200 exactly with x from -150.
  const scene = await drawPng(page, dir, 'scene.png', 600, 200, '#e07020', [{ fill: '#20a0a0', rect: [300, 0, 300, 200] }]);
  await page.setInputFiles('#sceneInput', scene);
  assert.equal(await waitToast(page, /Scene/), 'Scene image loaded');
  assert.equal(await page.$eval('#sceneName', (el) => el.textContent), 'scene.png');
  assert.equal(await page.$eval('#matteType', (el) => el.value), 'scene');
  await runAndWait(page);
  const sc = await resultPixels(page, 0, [
    [10, 10],
    [140, 190],
    [160, 10],
    [290, 190],
  ]);
  await saveResult(page, 0, path.join(shots, 'scene.png'));
  assert.ok(near(sc.px[0], hex('#e07020'), 2) && near(sc.px[1], hex('#e07020'), 2), `scene left ${sc.px.slice(0, 2)}`);
  assert.ok(near(sc.px[2], hex('#20a0a0'), 2) && near(sc.px[3], hex('#20a0a0'), 2), `scene right ${sc.px.slice(2)}`);

  // A file that does not decode leaves the loaded scene in place.
  const bad = path.join(dir, 'broken.png');
  fs.writeFileSync(bad, 'not a picture');
  await page.setInputFiles('#sceneInput', bad);
  assert.equal(await waitToast(page, /Failed/), 'Failed to read image');
  assert.equal(await page.$eval('#sceneName', (el) => el.textContent), 'scene.png');
  await runAndWait(page);
  assert.ok(near((await resultPixels(page, 0, [[10, 10]])).px[0], hex('#e07020'), 2));
});

// A dark blue square (20..380) on a 400 × 400 white picture; the output 800 × 800 on red with the
// subject at half its contained size: rect 400 × 400, effects at scale 0.5.
async function effectsSetup(extra) {
  await clearLibrary(page);
  const f = await drawPng(page, dir, 'square.png', 400, 400, '#ffffff', [{ fill: '#202080', rect: [20, 20, 360, 360] }]);
  await importFiles(page, [f]);
  await setControls(page, {
    bgRemove: true,
    bgBlur: false,
    matteMode: 'classic',
    matteBatch: 'single',
    matteType: 'red',
    preset: 'custom',
    customW: 800,
    customH: 800,
    fit: 'contain',
    subjectScale: 50,
    frameProduct: false,
    format: 'png',
    fxShadow: false,
    fxReflect: false,
    fxOutline: 0,
    shadowBlur: 0,
    shadowOpacity: 90,
    shadowAngle: 0,
    ...extra,
  });
  await runAndWait(page);
}

const SQUARE = hex('#202080');

test('white outline: sixteen copies r·scale out round the subject', async () => {
  // Outline 10 at scale 0.5: 5 pixels. The rect is 200..600, the square 220..580.
  await effectsSetup({ fxOutline: 10 });
  await saveResult(page, 0, path.join(shots, 'outline.png'));
  const r = await resultPixels(page, 0, [
    [217, 400], // 3 left of the square: outline
    [400, 217], // 3 above: outline
    [582, 400], // 3 right
    [400, 582], // 3 below
    [212, 400], // 8 left: backdrop
    [400, 400], // subject
  ]);
  for (const px of r.px.slice(0, 4)) assert.ok(near(px, WHITE, 2), `outline ${px}`);
  assert.ok(near(r.px[4], RED, 2), `beyond the outline ${r.px[4]}`);
  assert.ok(near(r.px[5], SQUARE, 2), `subject ${r.px[5]}`);
});

test('drop shadow falls in the direction of its angle, 16·scale away', async (t) => {
  // Offset 8 at scale 0.5, no blur: a band 8 wide beside the square on the far side only.
  const cases = [
    { angle: 0, shadow: [584, 400], clear: [216, 400] },
    { angle: 90, shadow: [400, 584], clear: [400, 216] },
    { angle: 180, shadow: [216, 400], clear: [584, 400] },
  ];
  for (const c of cases) {
    await t.test(`${c.angle}°`, async () => {
      await effectsSetup({ fxShadow: true, shadowAngle: c.angle });
      await saveResult(page, 0, path.join(shots, `shadow-${c.angle}.png`));
      const r = await resultPixels(page, 0, [c.shadow, c.clear, [400, 400]]);
      // 90% black over red: about a tenth of the red left.
      assert.ok(r.px[0][0] < 40 && r.px[0][3] === 255, `shadow at ${c.shadow}: ${r.px[0]}`);
      assert.ok(near(r.px[1], RED, 2), `no shadow on the near side: ${r.px[1]}`);
      assert.ok(near(r.px[2], SQUARE, 2), `subject unshadowed: ${r.px[2]}`);
    });
  }
});

test('reflection: the subject mirrored just below its rectangle, fading out', async () => {
  // Reflection lifts the rect by 12% of its height: y 152..552; the square 172..532. The
  // reflection (128 rows from 552) shows the 20 transparent rows first, then the square.
  await effectsSetup({ fxReflect: true });
  await saveResult(page, 0, path.join(shots, 'reflection.png'));
  const r = await resultPixels(page, 0, [
    [400, 175], // subject top, lifted
    [400, 150], // above the lifted subject: backdrop
    [400, 560], // mirror of the transparent strip: backdrop
    [400, 576], // just into the mirrored square: strong
    [400, 660], // far down: faint
    [400, 690], // past the 128 rows: backdrop
    [190, 600], // beside the rect: backdrop
  ]);
  assert.ok(near(r.px[0], SQUARE, 2), `lifted subject ${r.px[0]}`);
  assert.ok(near(r.px[1], RED, 2), `${r.px[1]}`);
  assert.ok(near(r.px[2], RED, 2), `${r.px[2]}`);
  // 35% at the top fading linearly: at row 24 of 128 about 28% of the square over red.
  assert.ok(r.px[3][0] < RED[0] - 40 && r.px[3][2] > RED[2] + 10, `strong reflection ${r.px[3]}`);
  assert.ok(r.px[4][0] < RED[0] - 3 && r.px[4][0] > r.px[3][0], `fading reflection ${r.px[4]}`);
  assert.ok(near(r.px[5], RED, 2), `${r.px[5]}`);
  assert.ok(near(r.px[6], RED, 2), `${r.px[6]}`);
});

test('blurred backdrop: the photo itself, blurred, behind the sharp subject', async () => {
  await clearLibrary(page);
  // Light green ground with a dark square; the matte kind (red) is not used in this mode.
  const f = await drawPng(page, dir, 'green.png', 400, 400, '#c8f0c8', [{ fill: '#202080', rect: [100, 100, 200, 200] }]);
  await importFiles(page, [f]);
  await setControls(page, {
    bgRemove: true,
    bgBlur: true,
    matteMode: 'classic',
    matteType: 'red',
    preset: 'custom',
    customW: 600,
    customH: 600,
    fit: 'contain',
    subjectScale: 50,
    fxReflect: true,
    format: 'png',
    fxShadow: false,
    fxOutline: 0,
  });
  await runAndWait(page);
  await saveResult(page, 0, path.join(shots, 'blur.png'));
  const r = await resultPixels(page, 0, [
    [30, 30],
    [570, 570],
    [300, 300],
    [160, 160],
    [145, 300],
  ]);
  for (const px of r.px.slice(0, 2)) assert.ok(near(px, hex('#c8f0c8'), 4), `blurred ground at the corner ${px}`);
  // The subject is contained in the whole canvas (no subject size, no lift): the square 150..450.
  assert.ok(near(r.px[2], SQUARE, 2) && near(r.px[3], SQUARE, 2), `sharp subject ${r.px.slice(2, 4)}`);
  // Just outside the square the backdrop is the blurred square bleeding into green, not red.
  assert.ok(!near(r.px[4], RED, 40) && !near(r.px[4], hex('#c8f0c8'), 4), `blurred edge ${r.px[4]}`);
});

test('makeCutout: working size, untouched source, AI softness and fallback, edits of its own picture only', async () => {
  const r = await page.evaluate(async () => {
    const canvasOf = (w, h, draw) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const g = c.getContext('2d', { willReadFrequently: true });
      g.fillStyle = '#ffffff';
      g.fillRect(0, 0, w, h);
      g.fillStyle = '#3050a0';
      g.fillRect(w / 4, h / 4, w / 2, h / 2);
      if (draw) draw(g);
      return c;
    };
    const alpha = (c, x, y) => c.getContext('2d').getImageData(x, y, 1, 1).data[3];
    const s = { ...getSettings(), matteMode: 'classic', bgTol: 40, feather: 30, edgeAdjust: 0 };
    const out = {};

    const wide = await makeCutout({ picture: canvasOf(5000, 2500), s });
    const square = await makeCutout({ picture: canvasOf(4096, 4096), s });
    out.sizes = [wide.width, wide.height, square.width, square.height];

    const src = canvasOf(40, 30);
    const before = Array.from(src.getContext('2d').getImageData(0, 0, 40, 30).data);
    const cut = await makeCutout({ picture: src, s });
    out.untouched = before.every((v, i) => v === src.getContext('2d').getImageData(0, 0, 40, 30).data[i]);
    out.keyed = [alpha(cut, 0, 0), alpha(cut, 20, 15)];

    // Brush edits of image 7 (a 40 × 30 photo): an erase stroke on the blue square, a restore
    // stroke on the keyed white ground in the bottom right corner.
    const brush = { strokes: [{ erase: true, r: 4, pts: [15, 10] }, { erase: false, r: 4, pts: [37, 27] }] };
    const photo7 = { id: 7, w: 40, h: 30, edits: { brush } };
    const own = await makeCutout({ picture: src, s, photo: { id: 7 }, edits: currentCutoutEdits(photo7) });
    const other = await makeCutout({ picture: src, s, photo: { id: 8 }, edits: currentCutoutEdits(photo7) });
    const none = await makeCutout({ picture: src, s });
    out.edits = [alpha(own, 15, 10), alpha(own, 38, 28), alpha(other, 15, 10), alpha(other, 38, 28), alpha(none, 15, 10)];

    // AI: the map goes through the softness curve and replaces the source's alpha; a failing or
    // misshapen map falls back to the colour key with one toast per page life.
    const toasts = [];
    const seen = new MutationObserver((records) => {
      for (const rec of records) for (const n of rec.addedNodes) if (n.nodeType === 3) toasts.push(n.data);
    });
    seen.observe(document.getElementById('toast'), { childList: true });
    try {
      lorvantaHooks.aiMask = async (c) => new Float32Array(c.width * c.height).fill(128 / 255);
      const soft = await makeCutout({ picture: src, s: { ...s, matteMode: 'ai' } });
      out.soft = [alpha(soft, 0, 0), alpha(soft, 20, 15)];
      forgetAiFailure();
      lorvantaHooks.aiMask = async () => {
        throw new Error('model fetch 404');
      };
      const fb1 = await makeCutout({ picture: src, s: { ...s, matteMode: 'aihq' } });
      lorvantaHooks.aiMask = async () => new Float32Array(3);
      const fb2 = await makeCutout({ picture: src, s: { ...s, matteMode: 'ai' } });
      out.fallback = [alpha(fb1, 0, 0), alpha(fb1, 20, 15), alpha(fb2, 0, 0), alpha(fb2, 20, 15)];
      toasts.push(...seen.takeRecords().flatMap((rec) => [...rec.addedNodes].filter((n) => n.nodeType === 3).map((n) => n.data)));
      out.toasts = toasts.slice();
      out.failedFlag = aiFailed;
    } finally {
      lorvantaHooks.aiMask = null;
      seen.disconnect();
    }
    return out;
  });
  assert.deepEqual(r.sizes, [4096, 2048, 4096, 4096]);
  assert.equal(r.untouched, true);
  assert.deepEqual(r.keyed, [0, 255]);
  // Own picture: erased square transparent, restored ground opaque; others: no edits.
  assert.deepEqual(r.edits, [0, 255, 255, 0, 255]);
  assert.deepEqual(r.soft, [129, 129]);
  assert.deepEqual(r.fallback, [0, 255, 0, 255]);
  assert.deepEqual(r.toasts, ['AI model failed to load; using fast removal instead']);
  assert.equal(r.failedFlag, true);
});

test('a user batch: the AI model cuts the sweets out onto red, a gradient and a scene, with shadow and reflection', async () => {
  await clearLibrary(page);
  await page.evaluate(() => setPickedColor(null));
  await importFiles(page, [productPhotoOnWhite()]);
  await setControls(page, {
    bgRemove: true,
    bgBlur: false,
    matteMode: 'ai',
    matteBatch: 'single',
    matteType: 'red',
    preset: 'custom',
    customW: 800,
    customH: 800,
    fit: 'contain',
    subjectScale: 92,
    frameProduct: false,
    format: 'png',
    fxShadow: true,
    fxReflect: true,
    fxOutline: 0,
    shadowAngle: 45,
    shadowBlur: 18,
    shadowOpacity: 35,
    matteColor: '#f5f0e6',
    bgColor2: '#dbeafe',
  });
  // 593 × 536 contained at 92%: 736 × 665.3 at x 32, its centre lifted by 12% of its height for
  // the reflection (y from -12.5); the photograph sits at (90, 90) of it.
  const k = 736 / 593;
  const out = (x, y) => [Math.round(32 + (x + 90) * k), Math.round(-12.5 + (y + 90) * k)];
  // Two sweets near the middle: the network keeps those whatever it makes of the far ones (the
  // published u2netp finds the far left one, and the refinement drops it as a second thing away
  // from the subject; the photo is then flagged for a check).
  const ORANGE = SWEETS[4];
  const GREEN = SWEETS[2];
  const pts = [[0, 0], [799, 0], out(...ORANGE), out(...GREEN), out(200, 40), out(100, 120)];
  const scene = await drawPng(page, dir, 'table.png', 800, 800, '#c8a070', [{ fill: '#e8e0d0', rect: [0, 0, 800, 500] }]);
  const kinds = [
    ['red', RED, RED],
    ['gradient', hex('#dbeafe'), null],
    ['scene', hex('#e8e0d0'), hex('#e8e0d0')],
  ];
  for (const [kind, corner, ground] of kinds) {
    if (kind === 'scene') {
      await page.setInputFiles('#sceneInput', scene);
      await waitToast(page, /Scene image loaded/);
    } else {
      await setControls(page, { matteType: kind });
    }
    const rows = await runAndWait(page);
    assert.equal(rows[0].error, null);
    assert.equal(await page.$eval('#aiStatus', (el) => el.textContent), readyText());
    await saveResult(page, 0, path.join(shots, `ai-batch-${kind}.png`));
    const r = await resultPixels(page, 0, pts);
    assert.ok(near(r.px[0], corner, 3) && near(r.px[1], corner, 3), `${kind} corners ${r.px.slice(0, 2)}`);
    assert.ok(near(r.px[2], [245, 75, 0], 30), `${kind}: the orange sweet ${r.px[2]}`);
    assert.ok(near(r.px[3], [0, 255, 51], 30), `${kind}: the green sweet ${r.px[3]}`);
    // Where the photo's white ground was, the new backdrop shows.
    if (ground) for (const px of r.px.slice(4)) assert.ok(near(px, ground, 8), `${kind}: ground replaced ${px}`);
    else for (const px of r.px.slice(4)) assert.ok(!near(px, WHITE, 12), `${kind}: ground replaced ${px}`);
  }
  await waitPreview(page);
  await page.locator('#mattePreviewCanvas').scrollIntoViewIfNeeded();
  await page.screenshot({ path: path.join(shots, 'ai-card.png') });
});
