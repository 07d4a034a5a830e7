// "Continue from last" on the real launcher and Chromium: two runs of one pattern and SKU with the
// box ticked give 01-03, then 04-06 in the downloaded ZIP; a reload goes on (07-09); unticked, a
// run starts at the start number again.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { suiteApp, tmpDir, importFiles, setControls, captureDownload, runAndWait, clearLibrary, waitImported } from './harness.mjs';
import { writePicture } from './lib/library-files.mjs';

const app = suiteApp({ locale: 'en-US' });
let page;
let files;

before(async () => {
  ({ page } = await app.ready);
  const dir = tmpDir('lorvanta-numbering-');
  files = [
    writePicture(dir, 'red.png', 120, 90, () => [200, 30, 30]),
    writePicture(dir, 'green.png', 90, 120, () => [30, 160, 60]),
    writePicture(dir, 'blue.png', 100, 100, () => [30, 60, 200]),
  ];
});

// One run of the main job, and the names inside the ZIP it offers, read by a real extractor.
async function runAndZipNames() {
  await runAndWait(page);
  const dl = await captureDownload(page, () => page.click('#zipBtn'));
  return execFileSync('unzip', ['-Z1', dl.file]).toString().trim().split('\n').sort();
}

const names = (...n) => n.map((k) => `TB2025-${String(k).padStart(2, '0')}.jpg`);

test('with "Continue from last" the numbers go on from the last run of the pattern and SKU, also after a reload', async () => {
  await importFiles(page, files);
  await setControls(page, { preset: 'taobao', format: 'jpg', pattern: '{sku}-{n}', sku: 'TB2025', startNum: '1', digits: '2' });
  assert.equal(await page.isChecked('#continueNum'), false, 'off by default');
  assert.equal(await page.textContent('label:has(#continueNum)'), 'Continue from last');
  await page.click('label:has(#continueNum)');

  assert.deepEqual(await runAndZipNames(), names(1, 2, 3));
  // The preview already shows where the next run starts.
  assert.match(await page.textContent('#renamePreview'), /^TB2025-04\.jpg/);
  assert.deepEqual(await runAndZipNames(), names(4, 5, 6));

  // The library is emptied for good first (it would come back with the reload otherwise): what
  // must come back here is the numbering, and the same three photos are imported again.
  await clearLibrary(page);
  await page.evaluate(() => expireClearUndo());
  await page.reload();
  // The library of before the reload comes back first.
  await page.waitForFunction(() => typeof sessionRestored !== 'undefined' && sessionRestored);
  assert.equal(await page.isChecked('#continueNum'), true, 'the box is kept with the settings');
  await importFiles(page, files);
  await waitImported(page, 3);
  assert.deepEqual(await runAndZipNames(), names(7, 8, 9));

  // Another product (SKU) starts at its start number; unticked, the first product does too.
  await setControls(page, { sku: 'TB2026' });
  assert.deepEqual(await runAndZipNames(), ['TB2026-01.jpg', 'TB2026-02.jpg', 'TB2026-03.jpg']);
  await setControls(page, { sku: 'TB2025' });
  await page.click('label:has(#continueNum)');
  assert.deepEqual(await runAndZipNames(), names(1, 2, 3));
});
