// Pixel work of the cutout: the colour key and the edge filter on a 4096 x 4096 product shot,
// and makeCutout per photograph in the colour-key and the AI modes. ImageMagick's flood fill and
// morphology on the same pixels are the peers, net of its own reading and writing.
import { CONVERT, median, timeCommand } from './common.mjs';
import { clearLib, handFiles, importAndWait, settle } from './app.mjs';
import { rawOf } from './inputs.mjs';

// The page's pixels of the picture, kept in window.benchPixels (RGBA bytes as getImageData gives).
async function loadPixels(page, png) {
  await handFiles(page, [png]);
  return page.evaluate(async () => {
    const bmp = await createImageBitmap(window.benchFiles[0]);
    const c = document.createElement('canvas');
    c.width = bmp.width;
    c.height = bmp.height;
    const ctx = c.getContext('2d', { willReadFrequently: true });
    ctx.drawImage(bmp, 0, 0);
    window.benchPixels = ctx.getImageData(0, 0, c.width, c.height).data;
    window.benchW = c.width;
    window.benchH = c.height;
    return { w: c.width, h: c.height };
  });
}

function imNet(args, baseline, runs) {
  const total = [];
  const base = [];
  for (let r = 0; r < runs; r++) {
    base.push(timeCommand(CONVERT, baseline));
    total.push(timeCommand(CONVERT, args));
  }
  return Math.max(1, median(total) - median(base));
}

export async function benchKeying(page, png, { runs }) {
  const { w, h } = await loadPixels(page, png);
  const key = await page.evaluate((runs) => {
    const times = [];
    let count = 0;
    for (let r = 0; r < runs; r++) {
      const d = window.benchPixels.slice();
      const t0 = performance.now();
      count = removeBgData(d, window.benchW, window.benchH, 40, 30);
      times.push(performance.now() - t0);
      window.benchKeyed = d;
    }
    return { times, count };
  }, runs);
  const edge = await page.evaluate((runs) => {
    const out = {};
    for (const amount of [1, 5, -1, -5]) {
      const times = [];
      for (let r = 0; r < runs; r++) {
        const d = window.benchKeyed.slice();
        const t0 = performance.now();
        adjustMaskAlpha(d, window.benchW, window.benchH, amount);
        times.push(performance.now() - t0);
      }
      out[amount] = times;
    }
    return out;
  }, runs);

  const raw = rawOf(png);
  const size = `${w}x${h}`;
  const readRgba = ['-size', size, '-depth', '8', `rgba:${raw}`];
  // fuzz 9 % of the full range on ImageMagick's channel-averaged distance is about the page's
  // tolerance of 40 on the plain RGB distance.
  const floodMs = imNet([...readRgba, '-fuzz', '9%', '-fill', 'none', '-draw', 'color 0,0 floodfill', 'rgba:/dev/null'], [...readRgba, 'rgba:/dev/null'], runs);
  const alpha = raw.replace(/\.rgba$/, '.alpha.gray');
  timeCommand(CONVERT, [...readRgba, '-fuzz', '9%', '-fill', 'none', '-draw', 'color 0,0 floodfill', '-alpha', 'extract', '-depth', '8', `gray:${alpha}`]);
  const readGray = ['-size', size, '-depth', '8', `gray:${alpha}`];
  const dil = (r) => imNet([...readGray, '-morphology', 'Dilate', `Square:${r}`, 'gray:/dev/null'], [...readGray, 'gray:/dev/null'], runs);
  const im1 = dil(1);
  const im5 = dil(5);

  const m = (a) => median(a);
  const r1 = m(edge[1]);
  const r5 = m(edge[5]);
  return [
    { name: `removeBgData on ${size}`, value: m(key.times), unit: 'ms', peers: [['ImageMagick flood fill (net of I/O)', floodMs], ['goal', 400]], note: `${key.count} pixels keyed` },
    { name: `adjustMaskAlpha radius 1 on ${size}`, value: r1, unit: 'ms', peers: [['ImageMagick Dilate Square:1 (net of I/O)', im1]], note: `shrink radius 1: ${m(edge[-1]).toFixed(0)} ms` },
    { name: `adjustMaskAlpha radius 5 on ${size}`, value: r5, unit: 'ms', peers: [['ImageMagick Dilate Square:5 (net of I/O)', im5], ['radius 1 (same run)', r1]], note: `shrink radius 5: ${m(edge[-5]).toFixed(0)} ms; radius 5 / radius 1 = ${(r5 / r1).toFixed(2)}` },
  ];
}

// makeCutout over the twenty photographs (at most 4096 on the longer side) in one mode; the first
// AI call loads the runtime and the model, so each mode is warmed up on one picture first.
async function cutoutRuns(page, mode, runs) {
  return page.evaluate(
    async ({ mode, runs }) => {
      const s = { ...getSettings(), bgRemove: true, matteMode: mode, edgeAdjust: 0 };
      await makeCutout(await libraryPicture(images[0]), s, images[0]);
      const per = [];
      for (let r = 0; r < runs; r++) {
        let total = 0;
        for (const im of images) {
          const t0 = performance.now();
          const c = await makeCutout(await libraryPicture(im), s, im);
          total += performance.now() - t0;
          c.width = 0;
        }
        per.push(total / images.length);
      }
      return { per, failed: aiFailed };
    },
    { mode, runs },
  );
}

export async function benchCutout(page, photos, { runs }) {
  await clearLib(page);
  await importAndWait(page, photos);
  await settle(page, 1500);
  const classic = await cutoutRuns(page, 'classic', runs);
  const ai = await cutoutRuns(page, 'ai', runs);
  const aihq = await cutoutRuns(page, 'aihq', runs);
  if (ai.failed || aihq.failed) throw new Error('the AI cutout fell back to the colour key');

  const peer = [];
  for (let r = 0; r < Math.min(runs, 2); r++) {
    let total = 0;
    for (const f of photos) {
      total += timeCommand(CONVERT, [f, '-resize', '4096x4096>', '-alpha', 'set', '-fuzz', '9%', '-fill', 'none', '-draw', 'color 0,0 floodfill', 'rgba:/dev/null']);
    }
    peer.push(total / photos.length);
  }
  const c = median(classic.per);
  return [
    { name: 'makeCutout, colour key, per photo (20 photos 9-16 MP)', value: c, unit: 'ms/photo', peers: [['ImageMagick decode + resize + flood fill', median(peer)]], note: 'includes the decode of the photo' },
    { name: 'makeCutout, AI "ai" (stand-in u2netp model), per photo', value: median(ai.per), unit: 'ms/photo', peers: [['colour key (same run)', c]], note: '' },
    { name: 'makeCutout, AI "aihq" (stand-in BiRefNet model), per photo', value: median(aihq.per), unit: 'ms/photo', peers: [['colour key (same run)', c]], note: '' },
  ];
}
