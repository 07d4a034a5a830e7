// Helpers of the shell's browser tests: the stored settings record and call recorders.
import { SETTINGS_KEY } from '../harness.mjs';

// A 1×1 transparent PNG.
export const PNG_1X1 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==';

export async function storedSettings(page) {
  return page.evaluate((k) => JSON.parse(localStorage.getItem(k)), SETTINGS_KEY);
}

// Writes the stored settings text as it is and starts the page again on it.
export async function setStoredAndReload(page, text) {
  await page.evaluate(([k, v]) => localStorage.setItem(k, v), [SETTINGS_KEY, text]);
  await page.reload();
}

// Records what the shell's wiring hands over to the named functions (files reduced to name, size,
// type) instead of handing it on, so a test sees exactly that.
export async function spyOn(page, names) {
  await page.evaluate((ns) => {
    const plain = (v) =>
      v instanceof File ? { name: v.name, size: v.size, type: v.type } : Array.isArray(v) || v instanceof FileList ? Array.from(v, plain) : v;
    window.__calls = window.__calls || {};
    for (const n of ns) window.__calls[n] = [];
    lorvantaHooks.handOver = (n, arg) => (window.__calls[n] ||= []).push(plain(arg));
  }, names);
}

export async function spyCalls(page, name) {
  return page.evaluate((n) => window.__calls[n], name);
}
