// Pixel work of the cutout: the colour key and the edge filter on a 4096 x 4096 product shot.
// ImageMagick's flood fill and morphology on the same pixels are the peers, net of its own reading
// and writing. The cut-out per photograph is cutouts.mjs's.
import { CONVERT, median, timeCommand } from './common.mjs';
import { handFiles } from './app.mjs';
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
