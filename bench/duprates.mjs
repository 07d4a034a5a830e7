// How often the duplicate check finds copies of a photo, and how often it groups photos that are
// not copies, on real photographs from Debian's wallpaper packages (the main-job tests' photos).
//
// For every photo, ImageMagick makes the copies a seller ends up with (resized to 1/2, 1/3 and
// 1/5, re-encoded at quality 60 to 95, converted between JPEG, PNG and WebP, mildly brightened,
// and a few of these combined) and two "same scene" shots that are not copies: the frame moved
// sideways by 10 % and by 20 % of the width, and a 15 % tighter framing. All of them go into the
// real page through its file input; each record is hashed by the page's own duplicate hash and,
// beside it, by the former one (one browser shrink straight to 9 x 8), and a pair counts as found
// when the distance is at most the page's threshold.
//
//   unshare -n sh -c 'ip link set lo up && node bench/duprates.mjs'   (after make build)
// Prints one table; DUPRATES_JSON=file also writes the figures as JSON.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startLauncher, stopLauncher, tmpDir } from '../tests/e2e/harness.mjs';
import { launchBenchBrowser, openBenchPage, importAndWait, clearLib } from './lib/app.mjs';
import { realPhotos } from '../tests/e2e/lib/mainjob-photos.mjs';

const CONVERT = '/usr/bin/convert';
if (!fs.existsSync(CONVERT)) {
  console.error('ImageMagick is missing: install the Debian package imagemagick (tools/setup.sh does)');
  process.exit(2);
}

// name -> the steps that make the copy from the photo, each ImageMagick arguments and an extension.
const COPIES = [
  ['1/2', [[['-resize', '50%', '-quality', '90'], 'jpg']]],
  ['1/3', [[['-resize', '33.333%', '-quality', '90'], 'jpg']]],
  ['1/5', [[['-resize', '20%', '-quality', '90'], 'jpg']]],
  ['q60', [[['-quality', '60'], 'jpg']]],
  ['q70', [[['-quality', '70'], 'jpg']]],
  ['q80', [[['-quality', '80'], 'jpg']]],
  ['q95', [[['-quality', '95'], 'jpg']]],
  ['jpeg->png', [[[], 'png']]],
  ['jpeg->webp q80', [[['-quality', '80'], 'webp']]],
  ['jpeg->png->webp q90', [[[], 'png'], [['-quality', '90'], 'webp']]],
  ['jpeg->webp q75->jpeg q85', [[['-quality', '75'], 'webp'], [['-quality', '85'], 'jpg']]],
  ['jpeg->png->jpeg q90', [[[], 'png'], [['-quality', '90'], 'jpg']]],
  ['brighter +5%', [[['-modulate', '105', '-quality', '90'], 'jpg']]],
  ['brighter +10%', [[['-modulate', '110', '-quality', '90'], 'jpg']]],
  ['1/3 + webp q70', [[['-resize', '33.333%', '-quality', '70'], 'webp']]],
  ['1/2 + q60 + brighter +5%', [[['-resize', '50%', '-modulate', '105', '-quality', '60'], 'jpg']]],
];
// Other shots of the same scene, which must not be grouped with the photo: crop geometry as
// fractions of width and height (w, h, x, y) for the two frames compared.
const SCENES = [
  ['moved 10 %', [0.85, 1, 0, 0], [0.85, 1, 0.1, 0]],
  ['moved 20 %', [0.8, 1, 0, 0], [0.8, 1, 0.2, 0]],
  ['framed 15 % tighter', [1, 1, 0, 0], [0.85, 0.85, 0.075, 0.075]],
];

function convert(args) {
  execFileSync(CONVERT, ['-quiet', ...args], { stdio: ['ignore', 'ignore', 'inherit'] });
}

function makeFiles(photo, dir, k) {
  const stem = `photo${k}`;
  const out = { original: photo, copies: [], scenes: [] };
  COPIES.forEach(([label, steps], i) => {
    let file = photo;
    steps.forEach(([args, ext], k) => {
      const next = path.join(dir, `${stem}-c${i}-${k}.${ext}`);
      convert([file, ...args, next]);
      file = next;
    });
    out.copies.push({ label, file });
  });
  const [W, H] = execFileSync('/usr/bin/identify', ['-format', '%w %h', photo]).toString().trim().split(' ').map(Number);
  SCENES.forEach(([label, a, b], i) => {
    const crop = (g, tag) => {
      const file = path.join(dir, `${stem}-s${i}${tag}.jpg`);
      const geo = `${Math.round(g[0] * W)}x${Math.round(g[1] * H)}+${Math.round(g[2] * W)}+${Math.round(g[3] * H)}`;
      convert([photo, '-crop', geo, '+repage', '-quality', '90', file]);
      return file;
    };
    out.scenes.push({ label, a: crop(a, 'a'), b: crop(b, 'b') });
  });
  return out;
}

// Three hashes of every library record: the area grid, the former single shrink to 9 x 8, and the
// page's own duplicate hash (awaited, whatever thread it runs on), which should be the first.
async function hashLibrary(page) {
  return page.evaluate(async () => {
    const shrink = (img) => {
      const c = document.createElement('canvas');
      c.width = 9;
      c.height = 8;
      const ctx = c.getContext('2d', { willReadFrequently: true });
      ctx.drawImage(img, 0, 0, 9, 8);
      const px = ctx.getImageData(0, 0, 9, 8).data;
      const gray = [];
      for (let i = 0; i < 72; i++) gray.push((px[i * 4] + px[i * 4 + 1] + px[i * 4 + 2]) / 3);
      return dHashFromGray(gray);
    };
    // The area grid computed here from the full-size pixels, the same function the page runs.
    const area = (img) => {
      const c = document.createElement('canvas');
      c.width = img.naturalWidth || img.width;
      c.height = img.naturalHeight || img.height;
      const ctx = c.getContext('2d', { willReadFrequently: true });
      ctx.drawImage(img, 0, 0);
      return dHashFromGray(Array.from(areaGrayGrid(ctx.getImageData(0, 0, c.width, c.height).data, c.width, c.height)));
    };
    const out = {};
    for (const im of images) {
      const pic = await libraryPicture(im);
      out[im.name] = { area: area(pic), shrink: shrink(pic), page: await imageDHash(pic) };
    }
    return out;
  });
}

const dist = (a, b) => {
  let d = Math.abs(a.length - b.length);
  for (let i = 0; i < Math.min(a.length, b.length); i++) if (a[i] !== b[i]) d++;
  return d;
};

async function main() {
  const photos = realPhotos();
  const dir = tmpDir('lorvanta-duprates-');
  const launcher = await startLauncher();
  const browser = await launchBenchBrowser();
  const figures = { photos, copies: {}, scenes: {}, distinct: {}, hashed: 0, pageAgrees: 0 };
  const originals = [];
  let threshold = 5;
  try {
    const { page } = await openBenchPage(browser);
    threshold = await page.evaluate(() => (typeof DUP_THRESHOLD === 'number' ? DUP_THRESHOLD : 5));
    if (!(await page.evaluate(() => typeof areaGrayGrid === 'function'))) {
      await page.addScriptTag({ path: new URL('../web/js/core/graygrid.js', import.meta.url).pathname });
    }
    for (const [k, photo] of photos.entries()) {
      const set = makeFiles(photo, dir, k);
      const files = [set.original, ...set.copies.map((c) => c.file), ...set.scenes.flatMap((s) => [s.a, s.b])];
      await importAndWait(page, files);
      const h = await hashLibrary(page);
      const of = (f) => h[path.basename(f)];
      originals.push(of(set.original));
      for (const v of Object.values(h)) {
        figures.pageAgrees += v.page === v.area ? 1 : 0;
        figures.hashed++;
      }
      for (const c of set.copies) {
        const r = (figures.copies[c.label] ??= { area: [], shrink: [] });
        for (const k of ['area', 'shrink']) r[k].push(dist(of(set.original)[k], of(c.file)[k]));
      }
      for (const s of set.scenes) {
        const r = (figures.scenes[s.label] ??= { area: [], shrink: [] });
        for (const k of ['area', 'shrink']) r[k].push(dist(of(s.a)[k], of(s.b)[k]));
        if (dist(of(s.a).area, of(s.b).area) <= threshold) (figures.grouped ??= []).push(`${s.label}: ${photo}`);
      }
      await clearLib(page);
      process.stderr.write('.');
    }
    process.stderr.write('\n');
    for (const k of ['area', 'shrink']) {
      const d = [];
      for (let i = 0; i < originals.length; i++) for (let j = i + 1; j < originals.length; j++) d.push(dist(originals[i][k], originals[j][k]));
      figures.distinct[k] = d;
    }
  } finally {
    await browser.close();
    await stopLauncher(launcher);
    fs.rmSync(dir, { recursive: true, force: true });
  }

  const rate = (ds) => ds.filter((d) => d <= threshold).length;
  const med = (ds) => [...ds].sort((a, b) => a - b)[Math.floor(ds.length / 2)];
  const row = (label, r) =>
    `| ${label} | ${rate(r.area)}/${r.area.length} (median ${med(r.area)}, max ${Math.max(...r.area)}) | ${rate(r.shrink)}/${r.shrink.length} (median ${med(r.shrink)}, max ${Math.max(...r.shrink)}) |`;
  const lines = [
    `Photos: ${figures.photos.length} from plasma-workspace-wallpapers and mate-backgrounds; threshold ${threshold} of 64 bits.`,
    '',
    '| copies (must be found) | area grid: found | single shrink: found |',
    '|---|---|---|',
    ...Object.entries(figures.copies).map(([l, r]) => row(l, r)),
    '',
    '| not copies (must not be grouped) | area grid: grouped | single shrink: grouped |',
    '|---|---|---|',
    ...Object.entries(figures.scenes).map(([l, r]) => row('same scene, ' + l, r)),
    row('different photos (all pairs)', figures.distinct),
  ];
  const all = (k) => Object.values(figures.copies).flatMap((r) => r[k]);
  lines.push('', `Copies found overall: area grid ${rate(all('area'))}/${all('area').length}, single shrink ${rate(all('shrink'))}/${all('shrink').length}.`);
  for (const g of figures.grouped || []) lines.push(`Grouped although not a copy (area grid): ${g}`);
  lines.push(`The page's own duplicate hash equals the area-grid hash for ${figures.pageAgrees} of ${figures.hashed} pictures.`);
  console.log(lines.join('\n'));
  if (process.env.DUPRATES_JSON) fs.writeFileSync(process.env.DUPRATES_JSON, JSON.stringify(figures, null, 2));
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
