// Bad and odd picture files through the real page: each one is imported upright at its right size
// or reported by the right toast, nothing else of the same drop is lost, and the batch after it
// runs and yields an archive that real extractors open.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { suiteApp, openApp, captureDownload, tmpDir, trackImports, importsSettled, runAndWait, BATCH_MS, waitImported } from './harness.mjs';
import {
  setControls,
  QUAD, quadFile, magick, withOrientation, STORE_FOR_ORIENTATION, mixedScriptName, dropFiles, recordToasts, toastsSeen,
  waitLibrary, unzipCheck, zipEntries, pixelsOf, pixelAt, near, quadrants,
} from './lib/reliability-files.mjs';

let browser;
let dir;

const W = 120;
const H = 80;
const LONG_BASE = mixedScriptName(200 - '.png'.length);
const LONG_NAME = LONG_BASE + '.png';

// name, MIME type, bytes, and what the library must make of it: [w, h] or 'fail' / 'skip'.
let DROP;

const app = suiteApp();

before(async () => {
  ({ browser } = await app.ready);
  dir = tmpDir('lorvanta-badfiles-');
  magick('-size', '400x300', 'plasma:', '-quality', '90', path.join(dir, 'whole.jpg'));
  const whole = fs.readFileSync(path.join(dir, 'whole.jpg'));
  magick('-size', '300x200', 'plasma:', path.join(dir, 'whole.png'));
  const wholePng = fs.readFileSync(path.join(dir, 'whole.png'));
  const badCrc = Buffer.from(wholePng);
  badCrc[29] ^= 0xff; // the CRC of IHDR
  const webp = quadFile(dir, 'good.webp', W, H);
  const bmp = quadFile(dir, 'good.bmp', W, H);
  magick('-delay', '10', '-size', `${W}x${H}`, 'xc:red', 'xc:lime', 'xc:blue', '-loop', '0', path.join(dir, 'anim.gif'));
  DROP = [
    ['good.jpg', 'image/jpeg', quadFile(dir, 'good.jpg', W, H, ['-quality', '95']), [W, H]],
    ['notes.txt', 'text/plain', Buffer.from('a text file among the pictures\n'), 'skip'],
    ['truncated.jpg', 'image/jpeg', whole.subarray(0, Math.floor(whole.length * 0.4)), [400, 300]],
    ['truncated.png', 'image/png', wholePng.subarray(0, Math.floor(wholePng.length / 2)), [300, 200]],
    // Only the header of a WebP: the browser takes the size from it and has no pixels to draw.
    ['header-only.webp', 'image/webp', webp.subarray(0, 40), [W, H]],
    ['bad-crc.png', 'image/png', badCrc, 'fail'],
    ['header-only.bmp', 'image/bmp', bmp.subarray(0, 54), 'fail'],
    ['good.webp', 'image/webp', webp, [W, H]],
    ['good.bmp', 'image/bmp', bmp, [W, H]],
    ['zero.jpg', 'image/jpeg', Buffer.alloc(0), 'fail'],
    ['words.jpg', 'image/jpeg', Buffer.from('this is text that only calls itself a JPEG\n'.repeat(10)), 'fail'],
    ['scan.tif', 'image/tiff', quadFile(dir, 'scan.tif', W, H), 'fail'],
    ['anim.gif', 'image/gif', fs.readFileSync(path.join(dir, 'anim.gif')), [W, H]],
    ['cmyk.jpg', 'image/jpeg', quadFile(dir, 'cmyk.jpg', W, H, ['-colorspace', 'CMYK', '-quality', '95']), [W, H]],
    ['deep.png', 'image/png', quadFile(dir, 'deep.png', W, H, ['-depth', '16'], 'png48:'), [W, H]],
    ['palette.png', 'image/png', quadFile(dir, 'palette.png', W, H, ['-transparent', `rgb(${QUAD.tl.join(',')})`], 'png8:'), [W, H]],
    ...[1, 2, 3, 4, 5, 6, 7, 8].map((n) => [
      `orient-${n}.jpg`,
      'image/jpeg',
      withOrientation(quadFile(dir, `stored-${n}.jpg`, W, H, [...STORE_FOR_ORIENTATION[n], '-quality', '95']), n),
      [W, H],
    ]),
    [LONG_NAME, 'image/png', quadFile(dir, 'long.png', W, H), [W, H]],
  ];
  // The fixtures really are what they claim to be.
  assert.match(execIdentify(path.join(dir, 'cmyk.jpg')), /CMYK/);
  const png = (name) => fs.readFileSync(path.join(dir, name));
  assert.equal(png('deep.png')[24], 16, 'IHDR bit depth 16');
  assert.equal(png('palette.png')[25], 3, 'IHDR colour type 3 (palette)');
  assert.ok(png('palette.png').includes(Buffer.from('tRNS')), 'a transparency chunk');
  assert.equal(magick(path.join(dir, 'anim.gif'), '-format', '%n\n', 'info:').toString().trim().split('\n')[0], '3');
});

function execIdentify(file) {
  return magick(file + '[0]', '-format', '%[colorspace]', 'info:').toString();
}

// `incomplete`: how many of the results were made from files cut short (the summary counts them
// apart, as results to check, not among the plain successes).
async function processAndZip(page, wantMade, { incomplete = 0, timeout = BATCH_MS } = {}) {
  await runAndWait(page, '#processBtn', { timeout });
  const note = incomplete ? ` · ${incomplete} to check` : '';
  assert.equal(await page.textContent('#resultInfo'), `Done: ${wantMade - incomplete} succeeded, 0 failed${note}`);
  const dl = await captureDownload(page, () => page.click('#zipBtn'), { timeout });
  assert.match(dl.name, /^images-\d{4}-\d{2}-\d{2}_\d{6}\.zip$/);
  return dl;
}

test('one drop of broken, odd and oriented files: each imported upright or reported, the rest all kept', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  try {
    await recordToasts(page);
    await page.evaluate(() => {
      window.__urls = { made: [], revoked: new Set() };
      const make = URL.createObjectURL.bind(URL);
      const revoke = URL.revokeObjectURL.bind(URL);
      // Only the pictures' URLs: a worker pool may start meanwhile and make one for its script.
      URL.createObjectURL = (o) => {
        const u = make(o);
        if (!(o && o.type === 'text/javascript')) window.__urls.made.push(u);
        return u;
      };
      URL.revokeObjectURL = (u) => {
        window.__urls.revoked.add(u);
        revoke(u);
      };
    });
    const files = DROP.map(([name, type, buffer]) => ({ name, type, buffer }));
    await dropFiles(page, files);
    const kept = DROP.filter((d) => Array.isArray(d[3]));
    await waitLibrary(page, kept.length);
    await page.waitForFunction(() => window.__toasts.length >= 4);

    const failedNames = DROP.filter((d) => d[3] === 'fail').map((d) => d[0]);
    const failed = failedNames.length;
    const skippedName = DROP.find((d) => d[3] === undefined || d[3] === 'skip')?.[0];
    // Files cut short still decode (mostly blank): they come in unchecked and are named.
    const cut = ['truncated.jpg', 'header-only.webp', 'truncated.png'];
    assert.deepEqual(await toastsSeen(page), [
      `1 file is not a supported image and was skipped: ${skippedName}`,
      `Imported ${kept.length} images`,
      `3 incomplete files imported unchecked: ${kept.map((d) => d[0]).filter((n) => cut.includes(n)).join(', ')}`,
      `Failed to read ${failed} images: ${failedNames.slice(0, 3).join(', ')} and ${failed - 3} more`,
    ]);
    const lib = await page.evaluate(() => images.map((im) => [im.name, im.w, im.h, im.checked]));
    assert.deepEqual(lib, kept.map(([name, , , [w, h]]) => [name, w, h, !cut.includes(name)]));
    assert.deepEqual(
      await page.$$eval('#thumbs .thumb', (cs) => cs.filter((c) => c.querySelector('.incomplete')).map((c) => c.querySelector('.meta b').textContent)),
      kept.map((d) => d[0]).filter((n) => cut.includes(n)),
    );
    // The long mixed-script name is shown literally in its caption.
    const captions = await page.$$eval('#thumbs .thumb .meta b', (bs) => bs.map((b) => b.textContent));
    assert.equal(captions.at(-1), LONG_NAME);
    assert.equal(await page.textContent('#countInfo'), `${kept.length} images, ${kept.length - 3} checked`);
    // A URL for every file tried; those that did not decode are revoked at once.
    const urls = await page.evaluate(() => ({
      made: window.__urls.made.length,
      live: window.__urls.made.filter((u) => !window.__urls.revoked.has(u)).sort(),
      library: images.map((im) => im.url).sort(),
    }));
    assert.equal(urls.made, kept.length + failed);
    assert.deepEqual(urls.live, urls.library);

    // Every decodable picture through the main job, the incomplete ones checked by hand, drawn 1:1
    // into transparent PNG files.
    await page.click('#selAllBtn');
    await setControls(page, { preset: 'original', format: 'png', bg: 'transparent', pattern: '{name}' });
    const dl = await processAndZip(page, kept.length, { incomplete: 3 });
    const zipFile = dl.file;
    assert.deepEqual(unzipCheck(zipFile), { count: kept.length, stored: kept.length });
    const entries = zipEntries(zipFile);
    let longOut = LONG_BASE.slice(0, 120);
    if (/[\ud800-\udbff]$/.test(longOut)) longOut = longOut.slice(0, -1);
    longOut = longOut.replace(/\s+$/u, '');
    // All outputs are PNG, so truncated.jpg and truncated.png meet as "truncated": the later one
    // is numbered.
    const seen = new Map();
    const want = kept.map(([name]) => {
      const base = name === LONG_NAME ? longOut : name.replace(/\.[^.]+$/, '');
      const k = (seen.get(base.toLowerCase()) || 0) + 1;
      seen.set(base.toLowerCase(), k);
      return (k > 1 ? `${base}-${k}` : base) + '.png';
    });
    assert.deepEqual(entries.map((e) => e.name), want);
    assert.ok(entries.every((e) => e.utf8), 'every name flagged UTF-8');

    const out = path.join(tmpDir('lorvanta-badfiles-out-'), 'x');
    fs.mkdirSync(out);
    const pic = (i) => {
      const f = path.join(out, `${i}.png`);
      fs.writeFileSync(f, entries[i].data);
      return pixelsOf(f);
    };
    kept.forEach(([name, , , [w, h]], i) => {
      const p = pic(i);
      assert.deepEqual([p.w, p.h], [w, h], `${name} size`);
      const q = quadrants(p);
      if (['good.jpg', 'good.webp', 'good.bmp', 'cmyk.jpg', 'deep.png', LONG_NAME].includes(name) || name.startsWith('orient-')) {
        for (const k of ['tl', 'tr', 'bl', 'br']) assert.ok(near(q[k], [...QUAD[k], 255], 40), `${name} ${k}: ${q[k]}`);
      } else if (name === 'palette.png') {
        assert.equal(q.tl[3], 0, 'the palette transparency stays transparent');
        for (const k of ['tr', 'bl', 'br']) assert.ok(near(q[k], [...QUAD[k], 255], 40), `${name} ${k}: ${q[k]}`);
      } else if (name === 'anim.gif') {
        const c = pixelAt(p, 60, 40);
        assert.ok([[255, 0, 0, 255], [0, 255, 0, 255], [0, 0, 255, 255]].some((f) => near(c, f, 2)), `a frame colour: ${c}`);
      } else if (name === 'truncated.jpg' || name === 'truncated.png') {
        // What arrived is drawn; the missing rows stay transparent.
        assert.equal(pixelAt(p, 150, 10)[3], 255);
        assert.equal(pixelAt(p, 150, 190)[3], 0);
      } else if (name === 'header-only.webp') {
        assert.ok(p.data.every((v, k) => k % 4 !== 3 || v === 0), 'nothing drawn');
      }
    });
  } finally {
    await context.close();
  }
});

test('each EXIF orientation 1 to 8, and orientations 0 and 9 or a garbled EXIF block, on JPEG output: upright, right size', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  try {
    const upright = quadFile(dir, 'upright.jpg', W, H, ['-quality', '95']);
    // Values outside 1..8 and an EXIF block whose IFD points past its end mean "as stored".
    const garbled = Buffer.concat([upright.subarray(0, 2), Buffer.from([0xff, 0xe1, 0x00, 0x12]), Buffer.from('Exif\0\0MM\0\x2a\x7f\xff\xff\xf0', 'latin1'), upright.subarray(2)]);
    const files = [
      ...DROP.filter(([name]) => name.startsWith('orient-')).map(([name, type, buffer]) => ({ name, type, buffer })),
      { name: 'orient-0.jpg', type: 'image/jpeg', buffer: withOrientation(upright, 0) },
      { name: 'orient-9.jpg', type: 'image/jpeg', buffer: withOrientation(upright, 9) },
      { name: 'exif-garbled.jpg', type: 'image/jpeg', buffer: garbled },
    ];
    await dropFiles(page, files);
    await waitLibrary(page, files.length);
    assert.ok((await page.evaluate(() => images.map((im) => [im.w, im.h]))).every(([w, h]) => w === W && h === H));
    await setControls(page, { preset: 'custom', customW: '240', customH: '160', fit: 'cover', format: 'jpg', pattern: '{name}' });
    const dl = await processAndZip(page, files.length);
    assert.deepEqual(unzipCheck(dl.file), { count: files.length, stored: files.length });
    const out = tmpDir('lorvanta-orient-');
    const entries = zipEntries(dl.file);
    assert.deepEqual(entries.map((e) => e.name), files.map((f) => f.name));
    for (const e of entries) {
      const f = path.join(out, e.name);
      fs.writeFileSync(f, e.data);
      const p = pixelsOf(f);
      assert.deepEqual([p.w, p.h], [240, 160]);
      const q = quadrants(p);
      for (const k of ['tl', 'tr', 'bl', 'br']) assert.ok(near(q[k], [...QUAD[k], 255], 40), `${e.name} ${k}: ${q[k]}`);
    }
  } finally {
    await context.close();
  }
});

test('600 files in one drop: the first 500 in drop order, the cap reported, then a 500-item batch and its ZIP', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  try {
    await recordToasts(page);
    await trackImports(page);
    const tiny = quadFile(dir, 'tiny.png', 8, 6);
    const names = Array.from({ length: 600 }, (_, i) => `bulk-${String(i).padStart(3, '0')}.png`);
    await dropFiles(page, names.map((name) => ({ name, type: 'image/png', buffer: tiny })));
    await waitLibrary(page, 500);
    await page.waitForFunction(() => window.__toasts.length >= 2);
    assert.deepEqual(await toastsSeen(page), ['Too many images, max 500 at a time', 'Imported 500 images']);
    assert.deepEqual(await page.evaluate(() => images.map((im) => im.name)), names.slice(0, 500));
    assert.equal(await page.locator('#thumbs .thumb').count(), 500);

    // A full library takes nothing more and says only that.
    await page.evaluate(() => (window.__toasts.length = 0));
    await dropFiles(page, [{ name: 'one-more.png', type: 'image/png', buffer: tiny }]);
    await importsSettled(page);
    assert.deepEqual(await toastsSeen(page), ['Too many images, max 500 at a time']);
    assert.equal(await page.evaluate(() => images.length), 500);

    await setControls(page, { preset: 'custom', customW: '16', customH: '12', format: 'png', pattern: '{name}' });
    const dl = await processAndZip(page, 500);
    assert.deepEqual(unzipCheck(dl.file), { count: 500, stored: 500 });
    const entries = zipEntries(dl.file);
    assert.deepEqual(entries.map((e) => e.name), names.slice(0, 500));
    const f = path.join(tmpDir('lorvanta-bulk-'), 'last.png');
    fs.writeFileSync(f, entries[499].data);
    const p = pixelsOf(f);
    assert.deepEqual([p.w, p.h], [16, 12]);
    assert.ok(near(pixelAt(p, 3, 2), [...QUAD.tl, 255], 40));
  } finally {
    await context.close();
  }
});

test('a file name that is markup stays text everywhere it is shown, and a safe name in the archive', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  try {
    const hostile = '<img src=x onerror="window.__pwned=1">&amp;<b>bold</b>\'.png';
    const pic = quadFile(dir, 'plain.png', 40, 30);
    await dropFiles(page, [
      { name: hostile, type: 'image/png', buffer: pic },
      { name: hostile, type: 'image/png', buffer: pic },
    ]);
    await waitLibrary(page, 2);
    await setControls(page, { pattern: '{name}', format: 'png' });
    const dl = await processAndZip(page, 2);
    await page.click('#dupBtn');
    await page.waitForFunction(() => document.getElementById('dupInfo').textContent !== '');
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    // No element came from a name: captions, rename preview, result rows and duplicate groups.
    for (const sel of ['#thumbs .meta', '#renamePreview', '#results .info', '#dupInfo']) {
      assert.equal(await page.locator(`${sel} img, ${sel} b b, ${sel} [onerror]`).count(), 0, sel);
    }
    assert.deepEqual(await page.$$eval('#thumbs .meta b', (bs) => bs.map((b) => b.textContent)), [hostile, hostile]);
    assert.ok((await page.textContent('#dupInfo')).includes(`${hostile} ≈ ${hostile}`));
    const base = "_img src=x onerror=_window.__pwned=1__&amp;_b_bold__b_'";
    assert.deepEqual(zipEntries(dl.file).map((e) => e.name), [`${base}.png`, `${base}-2.png`]);
  } finally {
    await context.close();
  }
});

// Each ZIP entry, written into `dir` and read back, shows the four quadrants of the QUAD picture.
function assertQuadEntries(entries, dir) {
  for (const e of entries) {
    const f = path.join(dir, 'out-' + e.name);
    fs.writeFileSync(f, e.data);
    const q = quadrants(pixelsOf(f));
    for (const k of ['tl', 'tr', 'bl', 'br']) assert.ok(near(q[k], [...QUAD[k], 255], 40), `${e.name} ${k}: ${q[k]}`);
  }
}

// The page's private file store, as { folder: [[file, size]] }.
function storeListing(page) {
  return page.evaluate(async () => {
    const root = await (await navigator.storage.getDirectory()).getDirectoryHandle('imports', { create: true });
    const out = {};
    for await (const [name, dir] of root.entries()) {
      out[name] = [];
      for await (const [f, h] of dir.entries()) out[name].push([f, (await h.getFile()).size]);
      out[name].sort();
    }
    return out;
  });
}

test('imported photos are kept as copies in the private file store: gone with the photo, and with their page', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  try {
    const d = tmpDir('lorvanta-badfiles-store-');
    const files = ['a.jpg', 'b.png'].map((n) => path.join(d, n));
    quadFile(d, 'a.jpg', W, H, ['-quality', '95']);
    quadFile(d, 'b.png', W, H);
    await page.setInputFiles('#fileInput', files);
    await waitLibrary(page, 2);
    // Nothing decoded is held: the records read their copies.
    assert.deepEqual(await page.evaluate(() => images.map((im) => [im.img, !!im.stored, im.file.name, im.file.size])), [
      [null, true, 'a.jpg', fs.statSync(files[0]).size],
      [null, true, 'b.png', fs.statSync(files[1]).size],
    ]);
    // One copy per photo, of its size, and one of its card picture, beside the written-down
    // library. The copies are numbered as the files finish reading, which need not be the order of
    // the drop, so each record names its own.
    const copies = await page.evaluate(() => images.map((im) => im.stored));
    const cards = await page.evaluate(() => images.map((im) => im.card));
    assert.ok(cards.every((c) => c && !copies.includes(c)), `card copies ${cards}`);
    let store = await storeListing(page);
    const [mine] = Object.keys(store);
    const photoCopies = (listing) => listing.filter(([f]) => !cards.includes(f) && f !== 'library.json');
    assert.deepEqual(Object.values(store).map(photoCopies), [[[copies[0], fs.statSync(files[0]).size], [copies[1], fs.statSync(files[1]).size]].sort()]);

    await page.locator('#thumbs .thumb').nth(0).locator('button.del').click();
    await waitImported(page, 1);
    await page.waitForFunction(
      async (gone) => {
        const root = await (await navigator.storage.getDirectory()).getDirectoryHandle('imports');
        for await (const dir of root.values()) for await (const name of dir.keys()) if (gone.includes(name)) return false;
        return true;
      },
      [copies[0], cards[0]],
      { polling: 100 },
    );
    store = await storeListing(page);
    assert.deepEqual(photoCopies(store[mine]).map((e) => e[0]), [copies[1]]);
    assert.ok(!store[mine].some(([f]) => f === cards[0]), 'the card copy goes with its photo');

    // A second page keeps its own folder and leaves the first one's alone while it is open; once
    // the first page is gone, the next page takes its folder over (its library comes back) and
    // the second page's folder stays.
    const second = await context.newPage();
    await second.goto(page.url());
    await second.evaluate(() => fileStore());
    assert.ok(mine in (await storeListing(second)), 'a live page keeps its copies');
    await page.close();
    const third = await context.newPage();
    await third.goto(second.url());
    await third.evaluate(() => fileStore());
    await third.waitForFunction(() => images.length === 1);
    assert.deepEqual(await third.evaluate(() => images.map((im) => [im.name, im.stored])), [['b.png', copies[1]]]);
    assert.deepEqual(Object.keys(await storeListing(third)).sort(), [mine, Object.keys(await storeListing(second)).find((n) => n !== mine)].sort(), 'the second page\'s folder and the one taken over');
  } finally {
    await context.close();
  }
});

test('without a private file store (storage refused), photos import through the browser\'s <img> and the batch runs', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  try {
    // Refused from the start: the page opens its store as it starts.
    await context.addInitScript(() => {
      navigator.storage.getDirectory = () => Promise.reject(new DOMException('storage refused', 'SecurityError'));
    });
    await page.reload();
    const d = tmpDir('lorvanta-badfiles-nostore-');
    const files = ['a.jpg', 'b.png'].map((n) => path.join(d, n));
    quadFile(d, 'a.jpg', W, H, ['-quality', '95']);
    quadFile(d, 'b.png', W, H);
    await page.setInputFiles('#fileInput', files);
    await waitLibrary(page, 2);
    assert.deepEqual(await page.evaluate(() => images.map((im) => [im.img instanceof HTMLImageElement, im.stored, im.w, im.h])), [
      [true, '', W, H],
      [true, '', W, H],
    ]);
    await setControls(page, { preset: 'original', format: 'png', pattern: '{name}' });
    const entries = zipEntries((await processAndZip(page, 2)).file);
    assert.deepEqual(entries.map((e) => e.name), ['a.png', 'b.png']);
    assertQuadEntries(entries, d);
  } finally {
    await context.close();
  }
});

test('source files deleted from disk after the import: thumbnails redraw and the batch still has every picture', async () => {
  const { context, page } = await openApp(browser, { locale: 'en-US' });
  try {
    const d = tmpDir('lorvanta-badfiles-gone-');
    quadFile(d, 'gone.png', W, H);
    quadFile(d, 'gone.jpg', W, H, ['-quality', '95']);
    const files = ['gone.png', 'gone.jpg'].map((n) => path.join(d, n));
    await page.setInputFiles('#fileInput', files);
    await waitLibrary(page, 2);
    for (const f of files) fs.rmSync(f);
    // The grid is rebuilt from the object URLs after the files have gone.
    await page.click('#selNoneBtn');
    await page.click('#selAllBtn');
    await page.waitForFunction(() => Array.from(document.querySelectorAll('#thumbs img')).every((i) => i.complete));
    assert.deepEqual(await page.$$eval('#thumbs img', (is) => is.map((i) => i.naturalWidth)), [W, W]);
    await setControls(page, { preset: 'original', format: 'png', pattern: '{name}' });
    const dl = await processAndZip(page, 2);
    const entries = zipEntries(dl.file);
    assert.deepEqual(entries.map((e) => e.name), ['gone.png', 'gone-2.png']);
    assertQuadEntries(entries, d);
  } finally {
    await context.close();
  }
});
