// Photos in flight: the main job decodes, reduces and encodes its photos in workers, several at
// once. What must not change for that: colours managed as the <img> path manages them (Display P3
// and Adobe RGB JPEGs made here come out in sRGB, a CMYK JPEG still works), EXIF orientation with
// the turn and mirror settings, results in item order with one row per item and the progress
// counting items as they finish in order, and a worker that dies costing no photo.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, tmpDir, batchEnded } from './harness.mjs';
import { importFiles, clearLibrary, setControls, processAndWait, downloadResult } from './lib/mainjob-app.mjs';
import { largePhotos, readPixels, ssim } from './lib/mainjob-photos.mjs';
import { jpegIn, cmykJpeg, deltaE } from './lib/colour-files.mjs';
import { QUAD, quadFile, withOrientation, STORE_FOR_ORIENTATION } from './lib/reliability-files.mjs';

const app = suiteApp({ locale: 'en-US' });
let page;
let dir;
let base;

before(async () => {
  dir = tmpDir('lorvanta-inflight-');
  base = path.join(dir, 'srgb.jpg');
  fs.copyFileSync(largePhotos(1, { w: 2000, h: 1500 })[0], base);
  ({ page } = await app.ready);
});

// Every 4th pixel of every 4th row of an RGBA picture, as a flat RGBA array.
function sample(data, w, h, bands) {
  const out = [];
  for (let y = 0; y < h; y += 4) {
    for (let x = 0; x < w; x += 4) {
      const o = (y * w + x) * bands;
      out.push(data[o], data[o + 1], data[o + 2], 255);
    }
  }
  return out;
}

// The library image k's file drawn by the browser's own <img> path on a canvas of its size,
// sampled as above.
function imgPixels(k) {
  return page.evaluate(async (k) => {
    const { img } = await decodeImage(new Blob([images[k].file]));
    const c = document.createElement('canvas');
    c.width = img.naturalWidth;
    c.height = img.naturalHeight;
    const ctx = c.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(img, 0, 0);
    const d = ctx.getImageData(0, 0, c.width, c.height).data;
    const out = [];
    for (let y = 0; y < c.height; y += 4) for (let x = 0; x < c.width; x += 4) out.push(...d.subarray((y * c.width + x) * 4, (y * c.width + x) * 4 + 4));
    return out;
  }, k);
}

test('Display P3, Adobe RGB and CMYK JPEGs come out in sRGB within ΔE 2 of the <img> path', async () => {
  const files = [
    ['p3', jpegIn('p3', base, path.join(dir, 'p3.jpg'))],
    ['adobe', jpegIn('adobe', base, path.join(dir, 'adobe.jpg'))],
    ['cmyk', cmykJpeg(base, path.join(dir, 'cmyk.jpg'))],
  ];
  await clearLibrary(page).catch(() => {});
  await importFiles(page, files.map((f) => f[1]));
  assert.equal(await page.evaluate(() => images.length), 3, 'all three import');
  await setControls(page, { preset: 'original', format: 'png', rotate: '0', flip: false, smartCrop: false, brightness: '0', contrast: '0', saturation: '0', pattern: '{name}' });
  await processAndWait(page);
  assert.equal(await page.textContent('#resultInfo'), 'Done: 3 succeeded, 0 failed');
  const srgbNumbers = readPixels(base);
  for (const [k, [space, file]] of files.entries()) {
    const out = readPixels((await downloadResult(page, k)).file);
    assert.deepEqual([out.w, out.h], [2000, 1500], space);
    const viaImg = await imgPixels(k);
    const d = deltaE(sample(out.data, out.w, out.h, out.bands), viaImg);
    process.stdout.write(`# ${space}: ΔE against <img> mean ${d.mean.toFixed(2)}, p99 ${d.p99.toFixed(2)}, max ${d.max.toFixed(1)}\n`);
    assert.ok(d.mean <= 1 && d.p99 <= 2, `${space}: ΔE mean ${d.mean.toFixed(2)}, p99 ${d.p99.toFixed(2)}`);
    // And the output is the photo's sRGB colours, not the file's raw numbers read as sRGB.
    const toOriginal = deltaE(sample(out.data, out.w, out.h, out.bands), sample(srgbNumbers.data, 2000, 1500, srgbNumbers.bands));
    assert.ok(toOriginal.mean <= 2, `${space}: ΔE to the sRGB original ${toOriginal.mean.toFixed(2)}`);
    if (space !== 'cmyk') {
      const raw = readPixels(file);
      const rawD = deltaE(sample(raw.data, raw.w, raw.h, raw.bands), viaImg);
      assert.ok(rawD.mean > 2, `${space}: the file's own numbers differ from sRGB (ΔE ${rawD.mean.toFixed(2)}), so the profile mattered`);
    }
  }
});

// Quadrant colours of the output, sampled at the centre of each quarter.
function quadrants(img) {
  const at = (fx, fy) => {
    const o = (Math.floor(img.h * fy) * img.w + Math.floor(img.w * fx)) * img.bands;
    return Array.from(img.data.subarray(o, o + 3));
  };
  return { tl: at(0.25, 0.25), tr: at(0.75, 0.25), bl: at(0.25, 0.75), br: at(0.75, 0.75) };
}

// Where each quadrant of the upright picture goes after mirroring (flip) and a clockwise turn.
function turnedQuads(turn, flip) {
  let q = flip ? { tl: 'tr', tr: 'tl', bl: 'br', br: 'bl' } : { tl: 'tl', tr: 'tr', bl: 'bl', br: 'br' };
  for (let t = 0; t < turn; t += 90) q = { tl: q.bl, tr: q.tl, br: q.tr, bl: q.br };
  return q;
}

test('EXIF orientation, then the turn and mirror settings: every quadrant lands where it belongs', async () => {
  // Stored turned, with orientation 6 saying so: upright it is 1200 x 800.
  const stored = quadFile(dir, 'stored-6.jpg', 1200, 800, [...STORE_FOR_ORIENTATION[6], '-quality', '95']);
  const file = path.join(dir, 'oriented.jpg');
  fs.writeFileSync(file, withOrientation(stored, 6));
  await clearLibrary(page).catch(() => {});
  await importFiles(page, [file]);
  assert.deepEqual(await page.evaluate(() => [images[0].w, images[0].h]), [1200, 800]);
  for (const [turn, flip] of [[0, false], [90, false], [180, true], [270, true], [90, true]]) {
    const quarter = turn % 180 !== 0;
    const [w, h] = quarter ? [200, 300] : [300, 200];
    await setControls(page, { preset: 'custom', customW: String(w), customH: String(h), fit: 'cover', format: 'png', rotate: String(turn), flip, smartCrop: false });
    await processAndWait(page);
    const out = readPixels((await downloadResult(page, 0)).file);
    assert.deepEqual([out.w, out.h], [w, h]);
    const got = quadrants(out);
    const want = turnedQuads(turn, flip);
    for (const k of ['tl', 'tr', 'bl', 'br']) {
      const c = QUAD[want[k]];
      assert.ok(got[k].every((v, i) => Math.abs(v - c[i]) <= 30), `turn ${turn}${flip ? ' mirrored' : ''}, ${k}: ${got[k]} should be ${want[k]} ${c}`);
    }
  }
});

test('results in item order, one row per item, progress counting items as they finish in order', async () => {
  // Large and small photos mixed, so later decodes finish before earlier ones.
  const big = largePhotos(4);
  const small = [0, 1, 2, 3].map((i) => {
    const f = path.join(dir, `small-${i}.jpg`);
    quadFile(dir, `small-${i}.jpg`, 400 + i * 10, 300, ['-quality', '90']);
    return f;
  });
  const files = [big[0], small[0], small[1], big[1], small[2], big[2], small[3], big[3]];
  await clearLibrary(page).catch(() => {});
  await importFiles(page, files);
  await setControls(page, { preset: 'taobao', fit: 'cover', format: 'jpg', rotate: '0', flip: false, pattern: '{name}', targetKB: '0' });
  await page.evaluate(() => {
    window.__seen = [];
    window.__rebuilt = false;
    const rows = document.getElementById('results');
    const note = () => {
      const text = document.getElementById('progressText').textContent;
      // Until the end, rows are only ever appended: the first row stays the same node.
      if (!/^Done/.test(text) && rows.children.length) {
        if (!window.__first) window.__first = rows.children[0];
        else if (rows.children[0] !== window.__first) window.__rebuilt = true;
      }
      window.__seen.push({ rows: rows.children.length, text, bar: document.getElementById('progressBar').style.width, done: results.length });
    };
    new MutationObserver(note).observe(rows, { childList: true });
    new MutationObserver(note).observe(document.getElementById('progressText'), { childList: true, characterData: true, subtree: true });
    // Where the work happens: encodes and turned copies on the page's thread would show here.
    window.__pageEncodes = 0;
    const toBlob = HTMLCanvasElement.prototype.toBlob;
    HTMLCanvasElement.prototype.toBlob = function (...a) {
      window.__pageEncodes++;
      return toBlob.apply(this, a);
    };
    window.__pageSources = 0;
    lorvantaHooks.pageSource = () => window.__pageSources++;
  });
  await processAndWait(page);
  const names = await page.evaluate(() => results.map((r) => r.name));
  assert.deepEqual(names, files.map((f) => path.basename(f)));
  assert.deepEqual(await page.evaluate(() => [window.__pageEncodes, window.__pageSources]), [0, 0], 'decoded and encoded in workers');
  const seen = await page.evaluate(() => window.__seen);
  let rows = 0;
  for (const s of seen) {
    assert.ok(s.rows >= rows, `rows never go: ${rows} then ${s.rows}`);
    rows = s.rows;
    assert.equal(s.rows, s.done, 'one row per finished item');
    if (/^Done/.test(s.text)) break;
    const m = /^Processing (\d+)\/8: (.*)$/.exec(s.text);
    assert.ok(m, s.text);
    // The line names the next item to finish; the bar counts those finished.
    assert.equal(Number(m[1]), s.done + 1, `progress line ${s.text} after ${s.done} done`);
    assert.equal(m[2], path.basename(files[s.done]));
    assert.equal(s.bar, `${Math.floor((s.done / 8) * 100 + 0.5)}%`);
  }
  assert.equal(rows, 8);
  assert.equal(await page.evaluate(() => window.__rebuilt), false, 'rows appended, not rebuilt');
  assert.equal(await page.$$eval('#results .result', (r) => r.length), 8);
});

test('Stop cancels the photo-worker jobs of the photos started after the running one: none of them starts afterwards', async () => {
  await clearLibrary(page).catch(() => {});
  const n = await page.evaluate(() => photoWorkers().size());
  const files = [];
  for (let k = 0; k < 2 * n + 2; k++) {
    files.push(path.join(dir, `stop-${k}.jpg`));
    fs.copyFileSync(base, files[k]);
  }
  // No live preview of the first photo: its source job, started late, would count as the batch's.
  await page.evaluate(() => (lorvantaHooks.holdLivePreview = true));
  await importFiles(page, files);
  await setControls(page, { preset: 'custom', customW: '800', customH: '600', fit: 'cover', format: 'jpg', rotate: '0', flip: false, pattern: '{name}', targetKB: '0', bgRemove: false });
  // Every photo job that starts in a worker is noted; until Stop each one is held at its start,
  // so every worker holds one decode and the other photos' decodes wait behind them.
  await page.evaluate(() => {
    window.__jobs = [];
    window.__held = [];
    window.__stopped = false;
    lorvantaHooks.workerJobStarted = ({ pool, op, job }) => {
      if (pool !== 'photo') return null;
      window.__jobs.push({ op, file: job.file ? job.file.name : null, afterStop: window.__stopped });
      return window.__stopped ? null : new Promise((resolve) => window.__held.push(resolve));
    };
  });
  await page.click('#processBtn');
  await page.waitForFunction((k) => window.__jobs.length === k, n, { timeout: 60000 });
  await page.evaluate(() => {
    window.__stopped = true;
    document.getElementById('stopBtn').click();
    for (const go of window.__held) go();
  });
  await batchEnded(page);
  const jobs = await page.evaluate(() => {
    lorvantaHooks.workerJobStarted = null;
    lorvantaHooks.holdLivePreview = false;
    return window.__jobs;
  });
  const first = path.basename(files[0]);
  const before = jobs.filter((j) => !j.afterStop);
  const after = jobs.filter((j) => j.afterStop);
  assert.equal(before.length, n);
  // A plain photo is made whole in one job, its decode first.
  assert.ok(before.every((j) => j.op === 'photo'), JSON.stringify(before));
  // After Stop only the running photo's own job starts (had it been one of those waiting); the
  // jobs queued for the photos after it never start.
  assert.deepEqual(after.filter((j) => j.op !== 'encode' && j.file !== first), [], JSON.stringify(after));
  assert.ok(after.filter((j) => j.op === 'encode').length <= 1, JSON.stringify(after));
  assert.deepEqual(await page.evaluate(() => results.map((r) => r.name)), [first]);
  assert.equal(await page.textContent('#resultInfo'), `Stopped: 1 of ${files.length} done`);
});

test('a worker that dies mid-batch costs no photo: its photo is made on the page thread, the rest in workers', async () => {
  const photos = largePhotos(6);
  await clearLibrary(page).catch(() => {});
  await importFiles(page, photos);
  await setControls(page, { preset: 'custom', customW: '800', customH: '600', fit: 'cover', format: 'png', rotate: '0', flip: false, pattern: '{name}', targetKB: '0' });
  // The first batch with sound workers, for comparison.
  await processAndWait(page);
  const good = [];
  for (let k = 0; k < photos.length; k++) good.push(readPixels((await downloadResult(page, k)).file));
  // Now the last worker of the pool dies on the first job it gets (on two cores the pool has one
  // worker, which is then the one that dies).
  const slots = await page.evaluate(() => {
    window.__deaths = 0;
    const last = photoWorkers().size() - 1;
    lorvantaHooks.crashWorker = ({ pool, slot }) => {
      if (pool !== 'photo' || slot !== last || window.__deaths > 0) return false;
      window.__deaths++;
      return true;
    };
    return photoWorkers().size();
  });
  await processAndWait(page);
  assert.equal(await page.evaluate(() => window.__deaths), 1, 'the worker died once');
  await page.evaluate(() => (lorvantaHooks.crashWorker = null));
  assert.equal(await page.textContent('#resultInfo'), 'Done: 6 succeeded, 0 failed');
  assert.deepEqual(await page.evaluate(() => results.map((r) => r.name)), photos.map((f) => path.basename(f).replace(/jpg$/, 'png')));
  for (let k = 0; k < photos.length; k++) {
    const out = readPixels((await downloadResult(page, k)).file);
    const score = ssim(out, good[k]);
    assert.ok(score >= 0.995, `photo ${k + 1}: SSIM ${score.toFixed(4)} against the workers' own output`);
  }
  // The dead worker was replaced: the pool is whole and works for the next batch.
  assert.equal(await page.evaluate(() => photoWorkers().size()), slots);
  await processAndWait(page);
  assert.equal(await page.textContent('#resultInfo'), 'Done: 6 succeeded, 0 failed');
});
