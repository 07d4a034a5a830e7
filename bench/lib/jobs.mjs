// The main job on twenty photographs of 9 to 16 megapixels: Taobao 800 x 800 cover JPEG at
// quality 88 from the click to "Done", without and with a 200 KB ceiling, against vipsthumbnail
// and ImageMagick on the same files.
import fs from 'node:fs';
import path from 'node:path';
import { CONVERT, freshDir, median, run, timeCommand, vips } from './common.mjs';
import { clearLib, clickToDone, importAndWait, setControls, settle } from './app.mjs';
import { readPixels, ssim } from '../../tests/e2e/lib/mainjob-photos.mjs';

const MAIN = { preset: 'taobao', fit: 'cover', bg: 'white', format: 'jpg', quality: '88', targetKB: '0', bgRemove: false, smartCrop: false };

async function pageRuns(page, photos, controls, runs) {
  const per = [];
  const encodes = [];
  const longest = [];
  for (let r = 0; r < runs; r++) {
    // A fresh import each time, as a seller would start: nothing decoded by an earlier run helps.
    await clearLib(page);
    await importAndWait(page, photos);
    await setControls(page, controls);
    await settle(page, 1500);
    const res = await clickToDone(page, 'processBtn', { countEncodesOf: [800, 800] });
    if (res.count !== photos.length) throw new Error(`main job made ${res.count} of ${photos.length} files: ${res.text}`);
    per.push(res.ms / photos.length);
    encodes.push(res.encodes / photos.length);
    longest.push(res.longest);
  }
  return { msPerPhoto: median(per), encodesPerPhoto: median(encodes), longest: median(longest), all: per };
}

function vipsRuns(photos, out, runs) {
  const times = [];
  for (let r = 0; r < runs; r++) {
    freshDir(out);
    // One process over all files, as it is meant to be used; libvips threads as it likes.
    const ms = timeCommand('vipsthumbnail', [...photos, '-s', '800x800', '-m', 'centre', '-o', path.join(out, '%s.jpg[Q=88]')], {
      env: { ...process.env, VIPS_WARNING: '0' },
    });
    times.push(ms / photos.length);
  }
  return median(times);
}

function convertRuns(photos, out, runs, extra = []) {
  const times = [];
  for (let r = 0; r < runs; r++) {
    freshDir(out);
    let total = 0;
    photos.forEach((f, i) => {
      total += timeCommand(CONVERT, [
        f, '-resize', '800x800^', '-gravity', 'center', '-extent', '800x800', '-quality', '88', ...extra,
        path.join(out, `${i}.jpg`),
      ]);
    });
    times.push(total / photos.length);
  }
  return median(times);
}

// Where the page encodes: a count of output-sized encodes on its own thread, or none seen there.
function encodeNote(r) {
  return r.encodesPerPhoto > 0 ? `encodes/photo on the page's thread ${r.encodesPerPhoto.toFixed(2)}` : 'encoded in workers';
}

// `label` names the photo set; `ceilings` adds the two size-ceiling runs.
export async function benchMainJob(page, photos, { runs, work, label = '20 photos 9-16 MP', ceilings = true }) {
  const plain = await pageRuns(page, photos, MAIN, runs);
  const vipsMs = vipsRuns(photos, path.join(work, 'vips'), runs);
  const imMs = convertRuns(photos, path.join(work, 'im'), runs);
  const rows = [
    { name: `Main job, ${label} to 800x800 JPEG q88 (click to Done)`, value: plain.msPerPhoto, unit: 'ms/photo', peers: [['vipsthumbnail', vipsMs], ['ImageMagick convert', imMs]], note: `${encodeNote(plain)}; longest page task ${plain.longest.toFixed(0)} ms` },
  ];
  if (!ceilings) return rows;

  const ceiling = await pageRuns(page, photos, { ...MAIN, targetKB: '200' }, runs);
  const imExtentMs = convertRuns(photos, path.join(work, 'im-extent'), runs, ['-define', 'jpeg:extent=200KB']);

  // 800 x 800 photos at q88 come out near 70 KB, under 200 KB at the first encode; a tighter
  // ceiling makes the quality search run.
  const tight = await pageRuns(page, photos, { ...MAIN, targetKB: '40' }, runs);
  const imTightMs = convertRuns(photos, path.join(work, 'im-extent40'), runs, ['-define', 'jpeg:extent=40KB']);

  return [
    ...rows,
    { name: 'Main job with a 200 KB ceiling', value: ceiling.msPerPhoto, unit: 'ms/photo', peers: [['vipsthumbnail (no ceiling)', vipsMs], ['ImageMagick jpeg:extent=200KB', imExtentMs]], note: `${encodeNote(ceiling)}; the first encode already fits` },
    { name: 'Main job with a 40 KB ceiling (the quality search runs)', value: tight.msPerPhoto, unit: 'ms/photo', peers: [['vipsthumbnail (no ceiling)', vipsMs], ['ImageMagick jpeg:extent=40KB', imTightMs]], note: `${encodeNote(tight)}; +${(tight.msPerPhoto - plain.msPerPhoto).toFixed(0)} ms/photo over no ceiling` },
  ];
}

function header(file, field) {
  return Number(run('vipsheader', ['-f', field, file]).toString().trim());
}

// The page's 800 x 800 cover crops as PNG against libvips' Lanczos reduction of the same files,
// cut at the same place: SSIM of every photo (minimum and median).
export async function benchMainQuality(page, photos, { work, label }) {
  const dir = freshDir(path.join(work, 'ssim-' + label.replace(/\W+/g, '-')));
  await clearLib(page);
  await importAndWait(page, photos);
  await setControls(page, { ...MAIN, format: 'png' });
  const res = await clickToDone(page, 'processBtn');
  if (res.count !== photos.length) throw new Error(`quality run made ${res.count} of ${photos.length} files: ${res.text}`);
  const scores = [];
  for (const [k, src] of photos.entries()) {
    const b64 = await page.evaluate(async (k) => {
      const bytes = new Uint8Array(await results[k].blob.arrayBuffer());
      let bin = '';
      for (let i = 0; i < bytes.length; i += 32768) bin += String.fromCharCode(...bytes.subarray(i, i + 32768));
      return btoa(bin);
    }, k);
    const out = path.join(dir, `page-${k}.png`);
    fs.writeFileSync(out, Buffer.from(b64, 'base64'));
    // The page's cover placement: the whole photo scaled to cover, centred, halves up.
    const w = header(src, 'width');
    const h = header(src, 'height');
    const scale = Math.max(800 / w, 800 / h);
    const dw = Math.max(1, Math.floor(w * scale + 0.5));
    const dh = Math.max(1, Math.floor(h * scale + 0.5));
    const dx = Math.floor((800 - dw) / 2 + 0.5);
    const dy = Math.floor((800 - dh) / 2 + 0.5);
    const full = path.join(dir, `ref-${k}.v`);
    vips('thumbnail', src, full, String(dw), '--height', String(dh), '--size', 'force');
    const ref = path.join(dir, `ref-${k}.png`);
    vips('crop', full, ref, String(-dx), String(-dy), '800', '800');
    scores.push(ssim(readPixels(out), readPixels(ref)));
  }
  const sorted = [...scores].sort((a, b) => a - b);
  return [
    { name: `SSIM against libvips Lanczos, ${label}, every photo (minimum)`, value: sorted[0], unit: 'SSIM', peers: [['goal', 0.995]], higherIsBetter: true, note: `median ${median(scores).toFixed(4)}; all: ${scores.map((v) => v.toFixed(4)).join(' ')}` },
  ];
}
