// Driving the main job like a user: import files, set controls, start, wait for "Done", download.
import fs from 'node:fs';
import path from 'node:path';
import { captureDownload, tmpDir } from '../harness.mjs';

export async function importFiles(page, files) {
  const before = await page.evaluate(() => images.length);
  await page.setInputFiles('#fileInput', files);
  await page.waitForFunction((n) => images.length >= n, before + files.length, { timeout: 60000 });
}

export async function clearLibrary(page) {
  await page.click('#clearBtn');
  await page.waitForFunction(() => images.length === 0);
}

// Controls by id: selects get selectOption, checkboxes check/uncheck, radios by group and value.
export async function setControls(page, values) {
  for (const [key, value] of Object.entries(values)) {
    if (key === 'fit' || key === 'bg' || key === 'matteBatch') {
      await page.check(`input[name="${key}"][value="${value}"]`);
      continue;
    }
    const kind = await page.$eval(`#${key}`, (el) => (el.tagName === 'SELECT' ? 'select' : el.type));
    if (kind === 'select') await page.selectOption(`#${key}`, String(value));
    else if (kind === 'checkbox') await (value ? page.check(`#${key}`) : page.uncheck(`#${key}`));
    else if (kind === 'color' || kind === 'range') {
      await page.$eval(
        `#${key}`,
        (el, v) => {
          el.value = v;
          el.dispatchEvent(new Event('input', { bubbles: true }));
          el.dispatchEvent(new Event('change', { bubbles: true }));
        },
        String(value),
      );
    } else await page.fill(`#${key}`, String(value));
  }
}

// Clicks "Start processing" and waits until the batch has ended.
export async function processAndWait(page, timeout = 120000) {
  await page.click('#processBtn');
  await page.waitForFunction(() => !processing && /Done|完成/.test(document.getElementById('resultInfo').textContent), null, { timeout });
}

// The k-th result row's download, saved to disk: { name, file, buffer }.
export async function downloadResult(page, k) {
  const btn = page.locator('#results .result').nth(k).locator('button');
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
