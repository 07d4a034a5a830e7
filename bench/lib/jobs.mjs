// The main job on twenty photographs of 9 to 16 megapixels: Taobao 800 x 800 cover JPEG at
// quality 88 from the click to "Done", without and with a 200 KB ceiling, against vipsthumbnail
// and ImageMagick on the same files.
import path from 'node:path';
import { CONVERT, freshDir, median, timeCommand } from './common.mjs';
import { clearLib, clickToDone, importAndWait, setControls, settle } from './app.mjs';

const MAIN = { preset: 'taobao', fit: 'cover', bg: 'white', format: 'jpg', quality: '88', targetKB: '0', bgRemove: false, smartCrop: false };

async function pageRuns(page, photos, controls, runs) {
  const per = [];
  const encodes = [];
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
  }
  return { msPerPhoto: median(per), encodesPerPhoto: median(encodes), all: per };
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

export async function benchMainJob(page, photos, { runs, work }) {
  const plain = await pageRuns(page, photos, MAIN, runs);
  const vipsMs = vipsRuns(photos, path.join(work, 'vips'), runs);
  const imMs = convertRuns(photos, path.join(work, 'im'), runs);

  const ceiling = await pageRuns(page, photos, { ...MAIN, targetKB: '200' }, runs);
  const imExtentMs = convertRuns(photos, path.join(work, 'im-extent'), runs, ['-define', 'jpeg:extent=200KB']);

  // 800 x 800 photos at q88 come out near 70 KB, under 200 KB at the first encode; a tighter
  // ceiling makes the quality search run.
  const tight = await pageRuns(page, photos, { ...MAIN, targetKB: '40' }, runs);
  const imTightMs = convertRuns(photos, path.join(work, 'im-extent40'), runs, ['-define', 'jpeg:extent=40KB']);

  return [
    { name: 'Main job, 20 photos 9-16 MP to 800x800 JPEG q88 (click to Done)', value: plain.msPerPhoto, unit: 'ms/photo', peers: [['vipsthumbnail', vipsMs], ['ImageMagick convert', imMs]], note: `encodes/photo ${plain.encodesPerPhoto.toFixed(2)}` },
    { name: 'Main job with a 200 KB ceiling', value: ceiling.msPerPhoto, unit: 'ms/photo', peers: [['vipsthumbnail (no ceiling)', vipsMs], ['ImageMagick jpeg:extent=200KB', imExtentMs]], note: `encodes/photo ${ceiling.encodesPerPhoto.toFixed(2)} (at most 9): the first encode already fits` },
    { name: 'Main job with a 40 KB ceiling (the quality search runs)', value: tight.msPerPhoto, unit: 'ms/photo', peers: [['vipsthumbnail (no ceiling)', vipsMs], ['ImageMagick jpeg:extent=40KB', imTightMs]], note: `encodes/photo ${tight.encodesPerPhoto.toFixed(2)} (at most 9); +${(tight.msPerPhoto - plain.msPerPhoto).toFixed(0)} ms/photo over no ceiling` },
  ];
}
