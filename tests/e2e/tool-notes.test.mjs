// Each tool's card other than the main job's says in one line which main settings it takes.
// Checked against what the tool really does, through the real buttons: a setting it takes changes
// its first output file (or its name), one it does not take leaves the file byte for byte as it was.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { suiteApp, runAndWait } from './harness.mjs';
import { importFiles, clearLibrary, setControls } from './lib/mainjob-app.mjs';
import { makeImageFile } from './lib/overlays.mjs';

let page;

const app = suiteApp({ locale: 'en-US' });

before(async () => {
  ({ page } = await app.ready);
});

const DEFAULTS = {
  preset: 'taobao', fit: 'cover', bg: 'white', format: 'jpg', quality: 88, targetKB: '0', brightness: 0, contrast: 0,
  saturation: 0, rotate: '0', flip: false, wmText: '', badgeStyle: 'none', bgRemove: false, smartCrop: false,
};

test('the tool cards take exactly the main settings their notes name', async () => {
  await clearLibrary(page);
  // Transparent margins, so a background the tool took would show; the product (the yellow disc)
  // left of centre, so smart centring moves a square crop.
  const photo = await makeImageFile(page, 'tool.png', 480, 360, `
    ctx.fillStyle = '#3a7bd5'; ctx.fillRect(60, 40, 360, 280);
    ctx.fillStyle = '#f2c94c'; ctx.beginPath(); ctx.arc(150, 180, 90, 0, 7); ctx.fill();
    ctx.fillStyle = '#111'; ctx.fillRect(60, 40, 120, 40);`);
  await importFiles(page, [photo]);
  await page.fill('#skuSpecs', 'Red');
  const base = { ...DEFAULTS, format: 'png', pattern: 'item_{n}', bgColor: '#ffffff' };
  const CHANGES = {
    rotate: { rotate: '90' },
    adjustments: { brightness: 30 },
    badge: { badgeStyle: 'new', badgePos: 'tl' },
    cutout: { bgRemove: true, matteMode: 'classic' },
    format: { format: 'jpg' },
    naming: { pattern: 'other_{n}' },
    size: { preset: 'jd' },
    background: { bg: 'custom', bgColor: '#ff0000' },
    watermark: { wmText: 'WATERMARK', wmSize: 60, wmOpacity: 100 },
    smart: { smartCrop: true },
  };
  // What each note says, in the order of CHANGES' keys that it names as taken.
  const NOTES = {
    tplBtn: { takes: ['adjustments', 'badge', 'cutout', 'format', 'naming'], not: ['size', 'background', 'watermark', 'smart'] },
    detailBtn: { takes: ['rotate', 'adjustments', 'format', 'naming'], not: ['size', 'background', 'cutout', 'watermark', 'badge', 'smart'] },
    nineBtn: { takes: ['rotate', 'adjustments', 'smart', 'format'], not: ['size', 'background', 'cutout', 'watermark', 'badge', 'naming'] },
    skuBtn: { takes: ['rotate', 'adjustments', 'format', 'badge'], not: ['size', 'background', 'cutout', 'watermark', 'naming', 'smart'] },
  };
  const firstOutput = async (btn, controls) => {
    await setControls(page, { ...base, ...controls });
    await runAndWait(page, '#' + btn);
    return page.evaluate(async () => {
      const bytes = new Uint8Array(await results[0].blob.arrayBuffer());
      let h = 0;
      for (const b of bytes) h = (h * 31 + b) >>> 0;
      return { name: results[0].name, size: bytes.length, hash: h };
    });
  };
  for (const [btn, note] of Object.entries(NOTES)) {
    const ref = await firstOutput(btn, {});
    for (const key of [...note.takes, ...note.not]) {
      const got = await firstOutput(btn, CHANGES[key]);
      const same = got.name === ref.name && got.size === ref.size && got.hash === ref.hash;
      assert.equal(same, note.not.includes(key), `${btn} with ${key}: ${JSON.stringify(ref)} -> ${JSON.stringify(got)}`);
    }
  }
  // The notes are on the cards, in the page's language.
  for (const [id, key] of [['tplBtn', 'noteTpl'], ['detailBtn', 'noteDetail'], ['skuBtn', 'noteTools']]) {
    const text = await page.evaluate(({ id, key }) => $(id).closest('.card').querySelector('.toolNote').textContent === t(key) && t(key), { id, key });
    assert.ok(text && text.startsWith('🔗 '), `${id}: ${text}`);
  }
});
