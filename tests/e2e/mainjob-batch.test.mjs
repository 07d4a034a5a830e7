// The batch runner behind "Start processing": progress, the busy lock, failure rows, size ceilings,
// extension fix-ups, result rows, single downloads and the ZIP, on real photographs.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, openApp, captureDownload, waitToast, advanceClock, batchEnded } from './harness.mjs';
import { importFiles, clearLibrary, setControls, processAndWait, downloadResult, resultNames, outDir } from './lib/mainjob-app.mjs';
import { realPhotos, largePhotos, derivedPhoto, readPixels } from './lib/mainjob-photos.mjs';

let browser;
let page;
let photos;
const work = outDir('batch');

const app = suiteApp({ locale: 'en-US' });

before(async () => {
  photos = realPhotos();
  ({ browser, page } = await app.ready);
  // Every toast text, in order, so messages that are quickly replaced can still be checked.
  await page.evaluate(() => {
    window.toasts = [];
    const el = document.getElementById('toast');
    new MutationObserver(() => window.toasts.push(el.textContent)).observe(el, { childList: true, characterData: true, subtree: true });
  });
});

const DEFAULTS = { preset: 'taobao', fit: 'cover', bg: 'white', format: 'jpg', targetKB: '0', pattern: '{sku}_{n}', sku: '', bgRemove: false };

// The default pattern {sku}_{n} with no SKU: the source name stands in front of the bare number.
function defaultName(file, i, ext = 'jpg') {
  return path.basename(file).replace(/\.[^.]*$/, '') + '_' + String(i + 1).padStart(2, '0') + '.' + ext;
}

async function freshLibrary(files, controls = {}) {
  await clearLibrary(page);
  await importFiles(page, files);
  await setControls(page, { ...DEFAULTS, ...controls });
  await page.evaluate(() => {
    window.toasts = [];
  });
}

// Makes the encoder deliver no file for the k-th 800-pixel-wide output canvas (counting from 1),
// on every try the size search makes.
async function failNthOutputEncode(ks) {
  await page.evaluate((fails) => {
    let seen = 0;
    lorvantaHooks.encodeRule = (w) => (w === 800 && fails.includes(++seen) ? { fail: true } : null);
    window.restoreToBlob = () => {
      lorvantaHooks.encodeRule = null;
    };
  }, ks);
}

test('a batch of four: progress 0/25/50/75/100 %, buttons disabled exactly while it runs, Done three times', async () => {
  await freshLibrary(photos.slice(0, 4));
  await page.evaluate(() => {
    const ids = [...ACTION_BTN_IDS, 'dupBtn', 'sampleBtn'];
    const snap = () => ({
      width: $('progressBar').style.width,
      text: $('progressText').textContent,
      disabled: Object.fromEntries(ids.map((id) => [id, $(id).disabled])),
      label: $('processBtn').textContent,
      processing,
    });
    window.steps = [];
    new MutationObserver(() => window.steps.push(snap())).observe($('progressText'), { childList: true, characterData: true, subtree: true });
  });
  const before = await page.evaluate(() => ACTION_BTN_IDS.map((id) => $(id).disabled));
  assert.deepEqual(before, [false, false, false, false, false, false, false]);
  await processAndWait(page);
  const steps = await page.evaluate(() => window.steps);
  const names = photos.slice(0, 4).map((p, i) => defaultName(p, i));
  assert.deepEqual(
    steps.map((s) => [s.width, s.text]),
    [
      ['0%', `Processing 1/4: ${names[0]}`],
      ['25%', `Processing 2/4: ${names[1]}`],
      ['50%', `Processing 3/4: ${names[2]}`],
      ['75%', `Processing 4/4: ${names[3]}`],
      ['100%', 'Done: 4 succeeded, 0 failed'],
    ],
  );
  // The last step is observed once the batch has ended and re-enabled the buttons.
  for (const s of steps.slice(0, -1)) {
    for (const id of ['processBtn', 'tplBtn', 'detailBtn', 'nineBtn', 'skuBtn', 'idSheetBtn', 'zipBtn']) assert.equal(s.disabled[id], true, `${id} at ${s.width}`);
    assert.equal(s.disabled.dupBtn, false);
    assert.equal(s.disabled.sampleBtn, false);
    assert.equal(s.label, 'Processing…');
    assert.equal(s.processing, true);
  }
  assert.equal(steps.at(-1).processing, false);
  const after = await page.evaluate(() => ({
    disabled: ACTION_BTN_IDS.map((id) => $(id).disabled),
    info: $('resultInfo').textContent,
    zipHidden: $('zipBtn').hidden,
    label: $('processBtn').textContent,
    rows: $('results').querySelectorAll('.result').length,
  }));
  assert.deepEqual(after, { disabled: [false, false, false, false, false, false, false], info: 'Done: 4 succeeded, 0 failed', zipHidden: false, label: 'Start processing', rows: 4 });
  assert.ok((await page.evaluate(() => window.toasts)).includes('Done: 4 succeeded, 0 failed'));
  assert.deepEqual(await resultNames(page), names);
});

test('while a batch runs a second start, Clear and the ZIP are refused with busy', async () => {
  await freshLibrary(photos.slice(0, 3));
  const seen = await page.evaluate(async () => {
    const lastToast = () => document.getElementById('toast').textContent;
    $('processBtn').click();
    const out = {};
    out.second = await runBatch([{ name: 'x.jpg', beforeSize: 1, beforeWH: '1×1', run: async () => ({}) }]);
    out.secondToast = lastToast();
    toast('');
    await processAll();
    out.processAllToast = lastToast();
    toast('');
    $('clearBtn').click();
    out.clearToast = lastToast();
    out.imagesLeft = images.length;
    toast('');
    await downloadZip();
    out.zipToast = lastToast();
    return out;
  });
  const busy = 'Processing in progress, please wait for this batch';
  assert.deepEqual(seen, { second: false, secondToast: busy, processAllToast: busy, clearToast: busy, imagesLeft: 3, zipToast: busy });
  await batchEnded(page);
  assert.equal(await page.evaluate(() => results.length), 3);
});

test('a failing item becomes a failure row; the others succeed; the ZIP holds exactly the successes', async () => {
  await freshLibrary(photos.slice(4, 7), { pattern: '{n}-shot', sku: '' });
  await failNthOutputEncode([2]);
  try {
    await processAndWait(page);
  } finally {
    await page.evaluate(() => window.restoreToBlob());
  }
  const rows = await page.evaluate(() =>
    [...document.querySelectorAll('#results .result')].map((r) => ({ text: r.textContent, img: !!r.querySelector('img'), button: !!r.querySelector('button'), err: r.querySelector('.err')?.textContent })),
  );
  assert.equal(rows.length, 3);
  assert.deepEqual(rows[1], { text: '02-shot.jpgFailed: encode failed', img: false, button: false, err: 'Failed: encode failed' });
  assert.ok(rows[0].img && rows[0].button && rows[2].img && rows[2].button);
  assert.equal(await page.evaluate(() => $('resultInfo').textContent), 'Done: 2 succeeded, 1 failed');

  // Single downloads carry the row's name; the ZIP holds those very bytes under those names.
  const singles = [await downloadResult(page, 0), await downloadResult(page, 2)];
  assert.deepEqual(singles.map((d) => d.name), ['01-shot.jpg', '03-shot.jpg']);
  for (const d of singles) assert.deepEqual([readPixels(d.file).w, readPixels(d.file).h], [800, 800]);
  const zip = await captureDownload(page, () => page.click('#zipBtn'));
  assert.match(zip.name, /^images-\d{4}-\d{2}-\d{2}_\d{6}\.zip$/);
  assert.ok((await page.evaluate(() => window.toasts)).includes('ZIP created, download starting'));
  execFileSync('unzip', ['-tq', zip.file]);
  const listed = execFileSync('unzip', ['-Z1', zip.file]).toString().trim().split('\n');
  assert.deepEqual(listed, ['01-shot.jpg', '03-shot.jpg']);
  for (const d of singles) assert.ok(execFileSync('unzip', ['-p', zip.file, d.name], { maxBuffer: 1 << 28 }).equals(d.buffer), d.name);
  assert.equal(await page.evaluate(() => $('zipBtn').disabled), false);
});

test('a batch where every item fails lists only failure rows and hides the ZIP button', async () => {
  await freshLibrary(photos.slice(0, 2));
  await failNthOutputEncode([1, 2]);
  try {
    await processAndWait(page);
  } finally {
    await page.evaluate(() => window.restoreToBlob());
  }
  const state = await page.evaluate(() => ({ rows: document.querySelectorAll('#results .result .err').length, imgs: document.querySelectorAll('#results img').length, zipHidden: $('zipBtn').hidden, info: $('resultInfo').textContent }));
  assert.deepEqual(state, { rows: 2, imgs: 0, zipHidden: true, info: 'Done: 0 succeeded, 2 failed' });
});

test('size ceiling: phone photos at 200 KB come out at or under it; an unreachable ceiling is flagged', async () => {
  const big = largePhotos(4);
  await freshLibrary(big, { targetKB: '200' });
  await processAndWait(page);
  const rows = await page.evaluate(() => results.map((r) => ({ size: r.afterSize, over: r.over, before: r.beforeSize, wh: r.afterWH })));
  for (const r of rows) {
    assert.ok(r.size <= 200 * 1024, `${r.size} bytes`);
    assert.equal(r.over, false);
    assert.equal(r.wh, '800×800');
  }
  // The row says how much smaller, rounded half up, and shows before and after.
  const first = await page.evaluate(() => document.querySelector('#results .result .info').textContent);
  const p = Math.floor((Math.abs(rows[0].size - rows[0].before) / rows[0].before) * 100 + 0.5);
  assert.ok(first.includes(`${p}% smaller`), first);
  assert.match(first, /Before 4000×3000 · [\d.]+ MB → After 800×800 · [\d.]+ KB/);

  await setControls(page, { targetKB: '1' });
  await processAndWait(page);
  const over = await page.evaluate(() => results.map((r) => r.over));
  assert.deepEqual(over, [true, true, true, true]);
  const warn = await page.evaluate(() => [...document.querySelectorAll('#results .badge.warn')].map((b) => b.textContent));
  assert.equal(warn.filter((t) => t === 'Still over the limit at lowest quality').length, 4);
});

test('twenty phone photos, Taobao, 200 KB: the ZIP holds twenty named 800x800 JPEGs under the ceiling', async () => {
  const big = largePhotos(20);
  await freshLibrary(big, { preset: 'taobao', targetKB: '200', pattern: '{sku}_{n}', sku: 'SHOE' });
  await processAndWait(page);
  assert.equal(await page.evaluate(() => $('resultInfo').textContent), 'Done: 20 succeeded, 0 failed');
  const zip = await captureDownload(page, () => page.click('#zipBtn'));
  const names = execFileSync('unzip', ['-Z1', zip.file]).toString().trim().split('\n');
  const want = Array.from({ length: 20 }, (_, i) => `SHOE_${String(i + 1).padStart(2, '0')}.jpg`);
  assert.deepEqual(names, want);
  const dir = path.join(work, 'unzipped');
  execFileSync('unzip', ['-q', '-o', zip.file, '-d', dir]);
  for (const name of names) {
    const file = path.join(dir, name);
    assert.ok(fs.statSync(file).size <= 200 * 1024, `${name}: ${fs.statSync(file).size} bytes`);
    const px = readPixels(file);
    assert.deepEqual([px.w, px.h, px.bands], [800, 800, 3], name);
  }
  process.stdout.write(`# twenty outputs in ${dir}\n`);
});

test('WebP answered with PNG data is named .png; clashes that creates are separated', async () => {
  const png = derivedPhoto('x.png', photos[2], [['copy', 'IN', 'OUT']]);
  const jpg = path.join(work, 'x.jpg');
  fs.copyFileSync(photos[3], jpg);
  await freshLibrary([jpg, png], { format: 'webp', pattern: '{name}' });
  await page.evaluate(() => {
    lorvantaHooks.encodeRule = () => ({ webpAs: 'image/png' });
    window.restoreToBlob = () => {
      lorvantaHooks.encodeRule = null;
    };
  });
  try {
    assert.deepEqual(await page.evaluate(() => plannedNames(selectedImages(), getSettings())), ['x.webp', 'x-2.webp']);
    await processAndWait(page);
  } finally {
    await page.evaluate(() => window.restoreToBlob());
  }
  assert.deepEqual(await resultNames(page), ['x.png', 'x-2.png']);
  for (const k of [0, 1]) {
    const d = await downloadResult(page, k);
    assert.equal(d.name, ['x.png', 'x-2.png'][k]);
    assert.deepEqual([...d.buffer.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
  }
});

test('runBatch: extension fix-ups and the final de-duplication, as other tools call it', async () => {
  const cases = [
    // planned names, extensions the outcomes report -> final names
    [['a.png', 'a.webp'], ['png', 'png'], ['a.png', 'a-2.png']],
    [['a.jpg', 'a.webp'], ['jpg', 'png'], ['a.jpg', 'a-2.png']],
    [['Shot.JPG', 'b.webp'], ['jpg', undefined], ['Shot.JPG', 'b.webp']],
    [['.png', 'noext'], ['png', 'png'], ['.png', 'noext.png']],
  ];
  for (const [names, exts, want] of cases) {
    const got = await page.evaluate(
      async ([names, exts]) => {
        const blob = new Blob([new Uint8Array(10)], { type: 'image/png' });
        await runBatch(names.map((name, i) => ({ name, beforeSize: 10, beforeWH: '1×1', run: async () => ({ blob, w: 1, h: 1, over: false, ext: exts[i] }) })));
        return results.map((r) => r.name);
      },
      [names, exts],
    );
    assert.deepEqual(got, want, names.join(', '));
  }
  // Same size before and after reads 0 % smaller; 100 KB to 150 KB reads 50 % larger in orange.
  const badges = await page.evaluate(async () => {
    const mk = (n) => new Blob([new Uint8Array(n)], { type: 'image/jpeg' });
    await runBatch([
      { name: 'same.jpg', beforeSize: 1000, beforeWH: '1×1', run: async () => ({ blob: mk(1000), w: 1, h: 1, over: false, ext: 'jpg' }) },
      { name: 'big.jpg', beforeSize: 102400, beforeWH: '1×1', run: async () => ({ blob: mk(153600), w: 1, h: 1, over: false, ext: 'jpg' }) },
    ]);
    return [...document.querySelectorAll('#results .result')].map((r) => [...r.querySelectorAll('.badge')].map((b) => [b.className, b.textContent]));
  });
  assert.deepEqual(badges, [[['badge', '0% smaller']], [['badge warn', '50% larger']]]);
});

test('single downloads revoke their URL after 4 s; a new batch revokes the previous results', async () => {
  // A page of its own, whose delays run on the test's clock.
  const { context, page } = await openApp(browser, { locale: 'en-US', clock: true });
  await importFiles(page, photos.slice(0, 1));
  await setControls(page, DEFAULTS);
  await page.evaluate(() => {
    window.urlLog = [];
    const create = URL.createObjectURL;
    const revoke = URL.revokeObjectURL;
    URL.createObjectURL = (b) => {
      const u = create(b);
      window.urlLog.push(['create', u]);
      return u;
    };
    URL.revokeObjectURL = (u) => {
      window.urlLog.push(['revoke', u]);
      revoke(u);
    };
  });
  await processAndWait(page);
  const resultUrl = await page.evaluate(() => results[0].url);
  const d = await downloadResult(page, 0);
  assert.equal(d.name, defaultName(photos[0], 0));
  const log = () => page.evaluate(() => window.urlLog);
  const dlUrl = (await log()).filter(([k, u]) => k === 'create' && u !== resultUrl).at(-1)[1];
  const revoked = async (u) => (await log()).some(([k, v]) => k === 'revoke' && v === u);
  await advanceClock(page, 3990);
  assert.equal(await revoked(dlUrl), false, 'the download URL lives for 4 s');
  await advanceClock(page, 20);
  assert.equal(await revoked(dlUrl), true, 'and is revoked then');
  assert.equal(await revoked(resultUrl), false, 'result URL kept while shown');
  await processAndWait(page);
  assert.equal(await revoked(resultUrl), true, 'the next batch lets the previous results go');
  await context.close();
});

test('PNG with a ceiling says how it is met and meets it; a missing scene stops a single-backdrop cutout batch', async () => {
  await freshLibrary(photos.slice(0, 1), { format: 'png', targetKB: '100' });
  await processAndWait(page);
  const toasts = await page.evaluate(() => window.toasts);
  assert.ok(toasts.includes('A PNG over the max file size is reduced to at most 256 colours to meet it'));
  assert.deepEqual(await resultNames(page), [defaultName(photos[0], 0, 'png')]);
  assert.deepEqual(await page.evaluate(() => [results[0].blob.type, results[0].afterSize <= 102400, results[0].over]), ['image/png', true, false]);

  await setControls(page, { format: 'jpg', targetKB: '0', bgRemove: true, matteMode: 'classic', matteType: 'scene', matteBatch: 'single' });
  await page.evaluate(() => {
    window.toasts = [];
    forgetScene();
  });
  await page.click('#processBtn');
  assert.equal(await waitToast(page, /scene/), 'Please upload a scene image first');
  assert.deepEqual(await page.evaluate(() => [processing, results.length]), [false, 1]);
  // With the rotating backdrop the batch starts.
  await setControls(page, { matteBatch: 'rotate' });
  await processAndWait(page);
  assert.equal(await page.evaluate(() => results.filter((r) => r.blob).length), 1);
});

test('an AI cutout batch shows the AI progress line for each picture', async () => {
  await freshLibrary(photos.slice(0, 2), { bgRemove: true, matteMode: 'ai', matteType: 'white', matteBatch: 'single' });
  await page.evaluate(() => {
    window.lines = [];
    new MutationObserver(() => window.lines.push($('progressText').textContent)).observe($('progressText'), { childList: true, characterData: true, subtree: true });
  });
  await processAndWait(page);
  const lines = await page.evaluate(() => window.lines);
  const names = await page.evaluate(() => images.map((im) => im.name));
  for (const [k, name] of names.entries()) assert.ok(lines.includes(`AI cutout ${k + 1}/2: ${name}`), lines.join(' | '));
  // Landscapes hold no product: a cut-out the network doubts is counted apart from the plain
  // successes, and the line ends on the summary of both.
  const sum = await page.evaluate(() => ({ ok: results.filter((r) => r.blob && !r.check).length, check: results.filter((r) => r.check).length }));
  assert.equal(sum.ok + sum.check, 2);
  assert.equal(lines.at(-1), `Done: ${sum.ok} succeeded, 0 failed` + (sum.check ? ` · ${sum.check} to check` : ''));
});

test('screenshot of the results list', async () => {
  await setControls(page, { bgRemove: false });
  await freshLibrary(photos.slice(0, 4), { targetKB: '60' });
  await failNthOutputEncode([3]);
  try {
    await processAndWait(page);
  } finally {
    await page.evaluate(() => window.restoreToBlob());
  }
  // The bar's width transition ends before the picture is taken.
  await page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));
  const file = path.join(work, 'results.png');
  await page.locator('#results').locator('xpath=..').screenshot({ path: file });
  process.stdout.write(`# results list screenshot: ${file}\n`);
  const rows = await page.evaluate(() => [...document.querySelectorAll('#results .result')].map((r) => !!r.querySelector('img')));
  assert.deepEqual(rows, [true, true, false, true]);
});
