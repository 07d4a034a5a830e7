// Driving the main job like a user: import files, set controls, start, wait for "Done", download.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { captureDownload, tmpDir, runAndWait, BATCH_MS } from '../harness.mjs';

export { importFiles, clearLibrary, setControls } from '../harness.mjs';

// Clicks "Start processing" and waits until the batch has ended.
export async function processAndWait(page, timeout = BATCH_MS) {
  await runAndWait(page, '#processBtn', { timeout });
  assert.match(await page.textContent('#resultInfo'), /Done|完成/);
}

// The k-th result row's download, saved to disk: { name, file, buffer }.
export async function downloadResult(page, k) {
  const btn = page.locator('#results .result').nth(k).locator('button.download');
  return captureDownload(page, () => btn.click());
}

export async function resultNames(page) {
  return page.evaluate(() => results.map((r) => r.name));
}

export function outDir(name) {
  const dir = path.join(tmpDir('lorvanta-mainjob-'), name);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}
