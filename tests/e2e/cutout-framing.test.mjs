// Cut-outs a seller can ship, on the real launcher: the product framed by its own box, clean edges
// measured against a known foreground, brush repairs kept per photo, the preview drawn as the
// batch draws, ID photos resting on the bottom edge, and what the AI modes say about their model.
import test, { before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { suiteApp, openApp, tmpDir, pagePixels, pageBytes, BATCH_MS } from './harness.mjs';
import { drawPng, importFiles, clearLibrary, setControls, runAndWait, waitPreview, hex, near, shotsDir } from './lib/cutout.mjs';
import { makeShot, edgeError, encodePng, paleRim } from './lib/shots.mjs';
import { largeCoffeePhoto, portraitCrop, assertIdFraming } from './lib/portrait.mjs';

const NAVY = hex('#1e2a60');
const DARK = '#18181c';

let browser;
let page;
const dir = tmpDir('lorvanta-framing-');
const shots = shotsDir();

const app = suiteApp({ locale: 'en-US' });

before(async () => {
  ({ browser, page } = await app.ready);
});

// Every pixel of result i as { w, h, data } (RGBA bytes).
function resultImage(page, i) {
  return pagePixels(page, (i) => results[i].blob, i);
}

async function saveResultPng(page, i, name) {
  fs.writeFileSync(path.join(shots, name), await pageBytes(page, (i) => results[i].blob, i));
}

// Box of the pixels that differ from `ground` by more than `tol` in any channel (or, with ground
// null, of alpha ≥ 21).
function boxOf(img, ground, tol = 24) {
  let x0 = img.w;
  let y0 = img.h;
  let x1 = -1;
  let y1 = -1;
  for (let y = 0; y < img.h; y++) {
    for (let x = 0; x < img.w; x++) {
      const o = (y * img.w + x) * 4;
      const on = ground ? [0, 1, 2].some((c) => Math.abs(img.data[o + c] - ground[c]) > tol) : img.data[o + 3] >= 21;
      if (!on) continue;
      x0 = Math.min(x0, x);
      x1 = Math.max(x1, x);
      y0 = Math.min(y0, y);
      y1 = Math.max(y1, y);
    }
  }
  return x1 < 0 ? null : { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}

const COMMON = { bgRemove: true, bgBlur: false, matteMode: 'classic', matteBatch: 'single', fxShadow: false, fxReflect: false, fxOutline: 0 };

test('framing: the product, not the photo, spans the subject size; off places it as before', async () => {
  for (const mode of ['classic', 'aihq']) await framingCase(mode);
});

async function framingCase(mode) {
  await clearLibrary(page);
  // An 800 × 600 shot on white with a navy box of 200 × 150 at (100, 300): a quarter of the width.
  const shot = await drawPng(page, dir, 'mug.png', 800, 600, '#ffffff', [{ fill: '#1e2a60', rect: [100, 300, 200, 150] }]);
  await importFiles(page, [shot]);
  await setControls(page, { ...COMMON, matteMode: mode, preset: 'custom', customW: 800, customH: 800, fit: 'contain', subjectScale: 92, format: 'png', matteType: 'white' });

  await setControls(page, { frameProduct: true });
  await runAndWait(page);
  await saveResultPng(page, 0, `framed-${mode}-on-white.png`);
  let img = await resultImage(page, 0);
  let box = boxOf(img, [255, 255, 255]);
  // The longer side spans 92 % of 800 = 736, centred both ways.
  assert.ok(Math.abs(box.w - 736) <= 2, `${mode}: framed width ${box.w}`);
  assert.ok(Math.abs(box.h - 552) <= 2, `${mode}: framed height ${box.h}`);
  assert.ok(Math.abs(box.x + box.w / 2 - 400) <= 1.5 && Math.abs(box.y + box.h / 2 - 400) <= 1.5, `${mode}: ${JSON.stringify(box)}`);
  assert.ok(near(img.data.slice((400 * 800 + 400) * 4, (400 * 800 + 400) * 4 + 3), NAVY, 6));

  // With the reflection the product rises by 12 % of its height, its mirror below it.
  await setControls(page, { fxReflect: true });
  await runAndWait(page);
  img = await resultImage(page, 0);
  const top = boxOf(img, [255, 255, 255], 60);
  assert.ok(Math.abs(top.y - (400 - 552 * 0.12 - 276)) <= 2, `${mode}: raised top ${top.y}`);
  await setControls(page, { fxReflect: false });

  // Off: the whole photo is contained at 92 % (736 × 552 at (32, 124)), so the box is 184 × 138
  // at (32 + 100·0.92, 124 + 300·0.92).
  await setControls(page, { frameProduct: false });
  await runAndWait(page);
  img = await resultImage(page, 0);
  box = boxOf(img, [255, 255, 255]);
  assert.ok(Math.abs(box.w - 184) <= 2 && Math.abs(box.h - 138) <= 2, `${mode}: ${JSON.stringify(box)}`);
  assert.ok(Math.abs(box.x - 124) <= 2 && Math.abs(box.y - 400) <= 2, `${mode}: ${JSON.stringify(box)}`);
  await setControls(page, { frameProduct: true });
}

// A batch cuts a large photo out at the size its output shows it, not at the photo's own: the
// output must look as the photo's whole cut-out (the templates' cutout, at the photo's size) placed
// by hand would: the same box, the same pixels within a level or two, as sharp.
test('a large photo\'s cut-out, made at the output\'s size, matches its whole-size cut-out placed by hand, framed and not', async () => {
  await clearLibrary(page);
  await importFiles(page, [largeCoffeePhoto()]);
  await setControls(page, { ...COMMON, matteMode: 'ai', preset: 'custom', customW: 800, customH: 800, fit: 'contain', subjectScale: 92, format: 'png', matteType: 'white' });
  for (const frame of [true, false]) {
    await setControls(page, { frameProduct: frame });
    await runAndWait(page);
    const out = await resultImage(page, 0);
    await saveResultPng(page, 0, `large-coffee-${frame ? 'framed' : 'whole'}.png`);
    const ref = await pagePixels(
      page,
      async (frame) => {
        const im = images[0];
        const cut = await makeCutout({ photo: im, s: getSettings(), edits: currentCutoutEdits(im) });
        const c = document.createElement('canvas');
        c.width = 800;
        c.height = 800;
        const g = c.getContext('2d');
        g.fillStyle = '#fff';
        g.fillRect(0, 0, 800, 800);
        g.imageSmoothingQuality = 'high';
        const b = frame ? cut.subjectBox : { x: 0, y: 0, w: cut.width, h: cut.height };
        const k = Math.min(800 / b.w, 800 / b.h) * 0.92;
        g.drawImage(cut, b.x, b.y, b.w, b.h, 400 - (b.w * k) / 2, 400 - (b.h * k) / 2, b.w * k, b.h * k);
        return c;
      },
      frame,
    );
    const what = frame ? 'framed' : 'whole';
    const a = boxOf(out, [255, 255, 255]);
    const r = boxOf(ref, [255, 255, 255]);
    for (const key of ['x', 'y', 'w', 'h']) assert.ok(Math.abs(a[key] - r[key]) <= 3, `${what}: box ${JSON.stringify(a)} against ${JSON.stringify(r)}`);
    let diff = 0;
    let sharpOut = 0;
    let sharpRef = 0;
    for (let y = 0; y < 800; y++) {
      for (let x = 0; x < 800; x++) {
        const o = (y * 800 + x) * 4;
        for (let ch = 0; ch < 3; ch++) {
          diff += Math.abs(out.data[o + ch] - ref.data[o + ch]);
          if (x > 0) {
            sharpOut += Math.abs(out.data[o + ch] - out.data[o + ch - 4]);
            sharpRef += Math.abs(ref.data[o + ch] - ref.data[o + ch - 4]);
          }
        }
      }
    }
    const mean = diff / (800 * 800 * 3);
    assert.ok(mean < 2, `${what}: mean difference ${mean.toFixed(2)} levels`);
    assert.ok(sharpOut > 0.9 * sharpRef, `${what}: detail ${sharpOut} against ${sharpRef}`);
  }
});

// Edge errors of one mode on the made-up shot: { before, after } for the transparent cutout
// (colour error against the true foreground) and over the dark backdrop (composite error).
async function edgeErrors(page, mode) {
  const shot = makeShot(320, 320);
  const file = path.join(dir, 'shot-' + mode + '.png');
  fs.writeFileSync(file, encodePng(shot.w, shot.h, shot.rgba));
  await clearLibrary(page);
  await importFiles(page, [file]);
  await setControls(page, { ...COMMON, matteMode: mode, preset: 'original', subjectScale: 100, frameProduct: false, format: 'png', matteColor: DARK });
  const out = {};
  for (const clean of [false, true]) {
    await setControls(page, { cleanEdges: clean, matteType: 'transparent' });
    await runAndWait(page);
    const cut = await resultImage(page, 0);
    await setControls(page, { matteType: 'custom' });
    await runAndWait(page);
    await saveResultPng(page, 0, `edges-${mode}-${clean ? 'clean' : 'raw'}-on-dark.png`);
    const comp = await resultImage(page, 0);
    // The composite is opaque: edgeError compares it with the true subject over the backdrop.
    const D = hex(DARK);
    out[clean ? 'after' : 'before'] = { colour: edgeError(cut.data, shot, D).colour, composite: edgeError(comp.data, shot, D).composite, pale: paleRim(comp.data, shot, D) };
  }
  return out;
}

test('clean edges: the edge colour error on a known foreground shot on white falls by at least half, and on a dark backdrop no pale rim is left', async () => {
  const figures = {};
  for (const mode of ['classic', 'ai', 'aihq']) {
    const e = await edgeErrors(page, mode);
    figures[mode] = e;
    assert.ok(e.before.colour > 10, `${mode}: the uncleaned edge carries the white (${e.before.colour})`);
    assert.ok(e.after.colour <= e.before.colour / 2, `${mode}: colour error ${e.before.colour.toFixed(1)} → ${e.after.colour.toFixed(1)}`);
    assert.ok(e.after.pale <= 0.05, `${mode}: pale rim over ${(e.after.pale * 100).toFixed(1)} % of the edge band`);
  }
  process.stdout.write(`# edge colour error (before → after): ${JSON.stringify(figures)}\n`);
});

// Paints one brush dab at a point of the preview's 360 × 360 buffer.
async function dab(page, x, y) {
  await waitPreview(page);
  await page.locator('#mattePreviewCanvas').scrollIntoViewIfNeeded();
  const box = await page.locator('#mattePreviewCanvas').boundingBox();
  await page.mouse.move(box.x + (x / 360) * box.width, box.y + (y / 360) * box.height);
  await page.mouse.down();
  await page.mouse.up();
}

test('repairs kept per photo: two photos, two sets of edits, each output carries its own', async () => {
  await clearLibrary(page);
  // Two 400 × 300 shots on white, a navy block filling the middle of each.
  const a = await drawPng(page, dir, 'a.png', 400, 300, '#ffffff', [{ fill: '#1e2a60', rect: [50, 50, 300, 200] }]);
  const b = await drawPng(page, dir, 'b.png', 400, 300, '#ffffff', [{ fill: '#1e2a60', rect: [50, 50, 300, 200] }]);
  await importFiles(page, [a, b]);
  await setControls(page, { ...COMMON, preset: 'original', subjectScale: 100, frameProduct: false, format: 'png', matteType: 'white', showEffects: false, brushMode: 'erase', brushSize: 40 });
  // 400 × 300 shows 360 × 270 from y = 45: erase the block's top-left corner on a, its
  // bottom-right corner on b.
  const ids = await page.evaluate(() => images.map((im) => im.id));
  await setControls(page, { mattePreviewPick: ids[0] });
  await dab(page, 90, 135);
  await setControls(page, { mattePreviewPick: ids[1] });
  await dab(page, 270, 225);
  // Back and forth: a's edit is still there, and the chooser marks both photos.
  await setControls(page, { mattePreviewPick: ids[0] });
  await waitPreview(page);
  const marks = await page.$$eval('#mattePreviewPick option', (os) => os.map((o) => o.textContent));
  assert.equal(marks.length, 2);
  for (const m of marks) assert.match(m, /✎/, m);

  const rows = await runAndWait(page);
  assert.equal(rows.length, 2);
  const [ra, rb] = [await resultImage(page, 0), await resultImage(page, 1)];
  const px = (img, x, y) => img.data.slice((y * img.w + x) * 4, (y * img.w + x) * 4 + 3);
  // (100, 100) is a's erased corner, (300, 200) b's: white there, navy at the other's spot.
  assert.ok(near(px(ra, 100, 100), [255, 255, 255], 4), `a at its edit: ${px(ra, 100, 100)}`);
  assert.ok(near(px(ra, 300, 200), NAVY, 6), `a at b's edit: ${px(ra, 300, 200)}`);
  assert.ok(near(px(rb, 300, 200), [255, 255, 255], 4), `b at its edit: ${px(rb, 300, 200)}`);
  assert.ok(near(px(rb, 100, 100), NAVY, 6), `b at a's edit: ${px(rb, 100, 100)}`);

  // "Clear brush" clears the previewed photo's edits only; deleting a photo drops its own.
  await page.click('#brushClearBtn');
  await page.waitForFunction(() => !maskEditOf(images[0]) && !!maskEditOf(images[1]));
  await waitPreview(page);
  const left = await page.$$eval('#mattePreviewPick option', (os) => os.map((o) => /✎/.test(o.textContent)));
  assert.deepEqual(left, [false, true]);
});

test('the preview draws the result as the batch does: backdrop, shadow, reflection, outline, size', async () => {
  await clearLibrary(page);
  const shot = await drawPng(page, dir, 'bottle.png', 400, 300, '#ffffff', [
    { fill: '#c01818', rect: [150, 60, 100, 180] },
    { fill: '#1e2a60', rect: [180, 30, 40, 30] },
  ]);
  await importFiles(page, [shot]);
  await setControls(page, {
    ...COMMON,
    preset: 'custom', customW: 360, customH: 360, fit: 'contain', subjectScale: 80, format: 'png', matteType: 'gradient',
    fxShadow: true, fxReflect: true, fxOutline: 6, frameProduct: true, cleanEdges: true, showEffects: true,
  });
  await waitPreview(page);
  await page.locator('#mattePreviewCanvas').screenshot({ path: path.join(shots, 'preview-effects.png') });
  const preview = (await pagePixels(page, () => document.getElementById('mattePreviewCanvas'))).data;
  await runAndWait(page);
  await saveResultPng(page, 0, 'batch-effects.png');
  const out = await resultImage(page, 0);
  assert.equal(out.w, 360);
  let off = 0;
  let worst = 0;
  for (let i = 0; i < preview.length; i += 4) {
    const d = Math.max(...[0, 1, 2].map((c) => Math.abs(preview[i + c] - out.data[i + c])));
    worst = Math.max(worst, d);
    if (d > 3) off++;
  }
  assert.ok(off <= 360 * 360 * 0.002, `${off} pixels differ by more than 3 (worst ${worst})`);

  // Show effects off: the bare matte over the backdrop, filling the frame, for brushing.
  await setControls(page, { showEffects: false });
  await waitPreview(page);
  const bare = await page.evaluate(() => document.getElementById('mattePreviewCanvas')._view);
  assert.deepEqual(bare, { dx: 0, dy: 45, dw: 360, dh: 270 });
});

test('ID photo: a real portrait framed by the head: 55–75 % of the width, the crown 5–12 % down, the shoulders on the bottom edge', async () => {
  await clearLibrary(page);
  await importFiles(page, [portraitCrop()]);
  await setControls(page, {
    ...COMMON, frameProduct: true, cleanEdges: true, bgTol: 35, feather: 15, idSize: 'one', idBg: 'blue', format: 'png',
    showEffects: false, brushMode: 'pick', brushSize: 40,
  });
  // The 240 × 512 crop shows 168.75 × 360 from x = 95.625: a picture point in the canvas.
  const at = ([x, y]) => [95.625 + x * (168.75 / 240), y * (360 / 512)];
  // The seller picks the studio backdrop above the head, then erases the mottled leftovers the
  // key keeps along the top corners and the sides, as the brush is meant for.
  const canvasBox = async () => {
    await waitPreview(page);
    await page.locator('#mattePreviewCanvas').scrollIntoViewIfNeeded();
    return page.locator('#mattePreviewCanvas').boundingBox();
  };
  let box = await canvasBox();
  const screen = ([x, y]) => [box.x + (x / 360) * box.width, box.y + (y / 360) * box.height];
  await page.mouse.click(...screen(at([120, 6])));
  await setControls(page, { brushMode: 'erase' });
  box = await canvasBox();
  for (const line of [[[14, 190], [14, 14], [50, 14]], [[190, 14], [226, 14], [226, 190]]]) {
    await page.mouse.move(...screen(at(line[0])));
    await page.mouse.down();
    for (let k = 1; k < line.length; k++) await page.mouse.move(...screen(at(line[k])), { steps: 12 });
    await page.mouse.up();
  }
  await waitPreview(page);
  await page.locator('#mattePreviewCanvas').screenshot({ path: path.join(shots, 'id-portrait-matte.png') });

  await page.click('#idApplyBtn');
  const rows = await runAndWait(page, '#idSheetBtn');
  assert.equal(rows[0].error, null);
  await saveResultPng(page, 0, 'id-sheet-portrait.png');
  const sheet = await resultImage(page, 0);
  // The first copy sits at (115, 175), 295 × 413, on blue.
  const BLUE = hex('#2b6fd9');
  const copy = { w: 295, h: 413, at: (x, y) => sheet.data.slice(((175 + y) * 1800 + 115 + x) * 4, ((175 + y) * 1800 + 115 + x) * 4 + 3) };
  assertIdFraming(copy, BLUE, 'sheet', 1);

  // "Start processing" after "Apply ID size" makes the same single ID photo.
  const main = await runAndWait(page);
  assert.equal(main[0].error, null);
  const one = await resultImage(page, 0);
  assert.deepEqual([one.w, one.h], [295, 413]);
  await saveResultPng(page, 0, 'id-one-portrait.png');
  assertIdFraming({ w: 295, h: 413, at: (x, y) => one.data.slice((y * 295 + x) * 4, (y * 295 + x) * 4 + 3) }, BLUE, 'single photo', 0);
});

// What the AI modes say about the model they run: with the stand-ins of a build that had no
// networks (made here by their generator and served in place of the embedded files), and with
// the networks this build embeds.
function standInModels() {
  const out = tmpDir('lorvanta-standins-');
  execFileSync('/usr/bin/python3', [path.join(import.meta.dirname, '../../tools/gen-models.py'), out]);
  return Object.fromEntries(['u2netp.onnx', 'birefnet-lite-512-fp16.onnx'].map((f) => [f, fs.readFileSync(path.join(out, f))]));
}

test('stand-in models: the menu recommends neither mode, the status line and the hint say so; the embedded networks show none of it and recommend AI HQ', async () => {
  const standIns = standInModels();
  const fresh = await browser.newContext({ locale: 'en-US' });
  const p = await fresh.newPage();
  try {
    await p.route(/\/assets\/[^/?]+\.onnx(\?.*)?$/, (route) => route.fulfill({ body: standIns[path.basename(new URL(route.request().url()).pathname)], contentType: 'application/octet-stream' }));
    await p.goto('http://127.0.0.1:17655/');
    await p.waitForFunction(() => aiStandIn.size === 2, null, { timeout: BATCH_MS });
    const label = () => p.$eval('#matteMode option[value="ai"]', (o) => o.textContent);
    assert.equal(await label(), 'AI cutout (local model)');
    assert.equal(await p.$eval('#matteMode option[value="aihq"]', (o) => o.textContent), 'AI HQ cutout (local model, slower)');
    const hint = () => p.$eval('#bgRemoveHint', (el) => el.textContent);
    const en = await p.evaluate(() => I18N.en);
    for (const mode of ['ai', 'aihq']) {
      await setControls(p, { matteMode: mode });
      assert.equal(await hint(), en.aiStandInHint, `${mode}: one hint, about the basic model`);
      assert.doesNotMatch(await hint(), /README/, 'nothing a user of the program cannot open');
    }
    await setControls(p, { matteMode: 'ai' });
    await p.evaluate(() => getAiSession('ai'));
    assert.equal(await p.$eval('#aiStatus', (el) => el.textContent), 'Basic AI model ready (plain backgrounds only)');
    await setControls(p, { matteMode: 'classic' });
    assert.equal(await hint(), en.bgRemoveHint);
    // The notes follow the language.
    await p.selectOption('#langSel', 'fr');
    assert.notEqual(await label(), 'AI cutout (local model)');
  } finally {
    await fresh.close();
  }

  // This build's own networks are no stand-ins: the page shows none of the notes.
  const pub = await openApp(browser, { locale: 'en-US' });
  const q = pub.page;
  try {
    await q.waitForFunction(() => aiStandIn.size === 2, null, { timeout: BATCH_MS });
    assert.equal(await q.evaluate(() => [...aiStandIn.values()].join()), 'false,false');
    // The embedded networks measure more accurate in "AI HQ": that one is recommended.
    assert.equal(await q.$eval('#matteMode option[value="ai"]', (o) => o.textContent), 'AI cutout (faster, local model)');
    assert.equal(await q.$eval('#matteMode option[value="aihq"]', (o) => o.textContent), 'AI HQ cutout (recommended: more accurate, slower)');
    await setControls(q, { matteMode: 'ai' });
    await q.evaluate(() => getAiSession('ai'));
    assert.equal(await q.$eval('#aiStatus', (el) => el.textContent), 'AI model ready (local inference, no upload)');
    assert.equal(await q.$eval('#bgRemoveHint', (el) => el.textContent), await q.evaluate(() => I18N.en.bgRemoveHintAI));
  } finally {
    await pub.context.close();
  }
});

test('an already transparent PNG through AI HQ gets no dark fringe on white', async () => {
  await clearLibrary(page);
  // A red disc, anti-aliased, on nothing: its transparent pixels hold black colour bytes.
  const disc = await drawPng(page, dir, 'disc.png', 320, 320, null, [{ fill: '#c81e1e', circle: [160, 160, 90] }]);
  await importFiles(page, [disc]);
  await setControls(page, { ...COMMON, matteMode: 'aihq', preset: 'original', subjectScale: 100, frameProduct: false, cleanEdges: false, matteType: 'white', format: 'png' });
  await runAndWait(page);
  await saveResultPng(page, 0, 'transparent-aihq-on-white.png');
  const img = await resultImage(page, 0);
  // Every pixel from 4 px inside the rim to 8 px outside lies on the way from red to white; a
  // black fringe would pull it off that line.
  const R = hex('#c81e1e');
  let worst = 0;
  for (let y = 0; y < 320; y++) {
    for (let x = 0; x < 320; x++) {
      const d = Math.hypot(x + 0.5 - 160, y + 0.5 - 160);
      if (d < 86 || d > 98) continue;
      const p = img.data.slice((y * 320 + x) * 4, (y * 320 + x) * 4 + 3);
      // Distance of p from the segment red → white.
      const v = [0, 1, 2].map((c) => 255 - R[c]);
      const tt = Math.max(0, Math.min(1, [0, 1, 2].reduce((a, c) => a + (p[c] - R[c]) * v[c], 0) / v.reduce((a, c) => a + c * c, 0)));
      worst = Math.max(worst, Math.hypot(...[0, 1, 2].map((c) => p[c] - (R[c] + tt * v[c]))));
    }
  }
  assert.ok(worst < 24, `a rim pixel lies ${worst.toFixed(1)} off the red-to-white line`);
});
