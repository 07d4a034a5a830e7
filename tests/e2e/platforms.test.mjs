// Several platforms in one run on the real launcher: two real photographs for three platforms,
// progress over photo × platform, results under a heading per platform, and a ZIP of one folder
// per platform (named by its label in the page's language) opened with a real extractor.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, captureDownload, importFiles } from './harness.mjs';
import { clearLibrary, setControls, processAndWait, outDir } from './lib/mainjob-app.mjs';
import { realPhotos } from './lib/mainjob-photos.mjs';

const app = suiteApp({ locale: 'en-US' });
let page;
const work = outDir('platforms');

before(async () => {
  ({ page } = await app.ready);
});

function zipListing(file) {
  const dest = path.join(work, 'x-' + Date.now());
  fs.mkdirSync(dest);
  execFileSync('bsdtar', ['-xf', file, '-C', dest]);
  const names = execFileSync('bsdtar', ['-tf', file]).toString().trim().split('\n');
  return names.map((n) => {
    const f = path.join(dest, n);
    const dim = (k) => Number(execFileSync('vipsheader', ['-f', k, f]).toString().trim());
    return [n, dim('width'), dim('height')];
  });
}

test('three platforms: every photo for every platform, one ZIP folder each, names by the pattern', async () => {
  const photos = realPhotos();
  await clearLibrary(page);
  await importFiles(page, [photos[0], photos[1]]);
  await setControls(page, {
    preset: 'taobao',
    fit: 'cover',
    bg: 'white',
    format: 'jpg',
    targetKB: '0',
    pattern: '{sku}_{n}',
    sku: 'A1',
    bgRemove: false,
    multiPlatform: true,
    platTaobao: false,
    platPdd: true,
    platJd: false,
    platDouyin: false,
    platXhs: true,
    platXianyu: false,
    platCustom: true,
  });
  await setControls(page, { customW: '600', customH: '400' });
  assert.equal(await page.isVisible('#customSizeRow'), true, 'custom is ticked, so its size shows');
  assert.equal(await page.isDisabled('#preset'), true);

  const seen = [];
  await page.exposeFunction('__progress', (s) => seen.push(s));
  await page.evaluate(() => {
    new MutationObserver(() => window.__progress(document.getElementById('progressText').textContent)).observe(document.getElementById('progressText'), { childList: true, characterData: true, subtree: true });
  });
  await processAndWait(page);
  assert.ok(seen.some((s) => s.startsWith('Processing 6/6')), seen.join(' | '));
  assert.ok(!seen.some((s) => /\/2:/.test(s)), 'progress counts photo × platform');
  assert.equal(await page.$eval('#resultInfo', (el) => el.textContent), 'Done: 6 succeeded, 0 failed');
  assert.deepEqual(await page.$$eval('#results .resultGroup', (els) => els.map((e) => e.textContent)), [
    'Pinduoduo main 750×750',
    'Xiaohongshu 1080×1440',
    'Custom width × height',
  ]);
  await page.screenshot({ path: path.join(work, 'platform-results.png'), fullPage: true });

  const dl = await captureDownload(page, () => page.click('#zipBtn'));
  assert.deepEqual(zipListing(dl.file), [
    ['Pinduoduo main 750×750/A1_01.jpg', 750, 750],
    ['Pinduoduo main 750×750/A1_02.jpg', 750, 750],
    ['Xiaohongshu 1080×1440/A1_01.jpg', 1080, 1440],
    ['Xiaohongshu 1080×1440/A1_02.jpg', 1080, 1440],
    ['Custom width × height/A1_01.jpg', 600, 400],
    ['Custom width × height/A1_02.jpg', 600, 400],
  ]);

  // The folders follow the page's language; a label with "/" becomes one safe folder.
  await page.selectOption('#langSel', 'zh');
  await setControls(page, { platTaobao: true, platCustom: false, platXhs: false });
  await processAndWait(page);
  const zh = await captureDownload(page, () => page.click('#zipBtn'));
  assert.deepEqual(
    zipListing(zh.file).map(([n]) => n),
    ['淘宝_天猫主图 800×800/A1_01.jpg', '淘宝_天猫主图 800×800/A1_02.jpg', '拼多多主图 750×750/A1_01.jpg', '拼多多主图 750×750/A1_02.jpg'],
  );

  // None ticked: refused, nothing runs.
  await setControls(page, { platTaobao: false, platPdd: false });
  await page.click('#processBtn');
  await page.waitForFunction(() => document.getElementById('toast').textContent === '请至少勾选一个平台');
  await setControls(page, { multiPlatform: false });
  assert.equal(await page.isDisabled('#preset'), false);
});
