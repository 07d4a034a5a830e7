// The batch tools and the archive: makeZip of 4,500 entries of 100 KB against Info-ZIP storing
// the same files, the duplicate check over 500 pictures against ImageMagick computing the same
// 9 x 8 grey grids, and the nine-grid and detail stitch of 20 photographs against ImageMagick.
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { CONVERT, freshDir, median, mkdirp, timeCommand } from './common.mjs';
import { clearLib, clickToDone, importAndWait, setControls, settle } from './app.mjs';

const ZIP_ENTRIES = 4500;
const ZIP_ENTRY_BYTES = 100 * 1024;

// Entry k's bytes: xorshift noise seeded by k, so page and disk hold the same incompressible data.
function entryBytes(k) {
  const out = new Uint8Array(ZIP_ENTRY_BYTES);
  const v = new Uint32Array(out.buffer);
  let x = (k + 1) * 2654435761 >>> 0 || 1;
  for (let i = 0; i < v.length; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    v[i] = x >>> 0;
  }
  return out;
}

function zipInputs(work) {
  const dir = path.join(work, 'zip-in');
  const marker = path.join(dir, '.complete');
  if (!fs.existsSync(marker)) {
    freshDir(dir);
    for (let k = 0; k < ZIP_ENTRIES; k++) fs.writeFileSync(path.join(dir, `img-${String(k + 1).padStart(4, '0')}.jpg`), entryBytes(k));
    fs.writeFileSync(marker, '');
  }
  return dir;
}

export async function benchZip(page, { runs, work }) {
  const times = await page.evaluate(
    ({ n, size, runs }) => {
      const entries = [];
      for (let k = 0; k < n; k++) {
        const out = new Uint8Array(size);
        const v = new Uint32Array(out.buffer);
        let x = (k + 1) * 2654435761 >>> 0 || 1;
        for (let i = 0; i < v.length; i++) {
          x ^= x << 13;
          x ^= x >>> 17;
          x ^= x << 5;
          v[i] = x >>> 0;
        }
        entries.push({ name: `img-${String(k + 1).padStart(4, '0')}.jpg`, data: out });
      }
      const times = [];
      let bytes = 0;
      for (let r = 0; r < runs; r++) {
        const t0 = performance.now();
        const zip = makeZip(entries, new Date(2024, 2, 5, 14, 7, 9));
        times.push(performance.now() - t0);
        bytes = zip.length;
      }
      return { times, bytes };
    },
    { n: ZIP_ENTRIES, size: ZIP_ENTRY_BYTES, runs },
  );
  const dir = zipInputs(work);
  const names = fs.readdirSync(dir).filter((f) => f.endsWith('.jpg')).sort();
  const peer = [];
  for (let r = 0; r < runs; r++) {
    const out = path.join(work, 'peer.zip');
    fs.rmSync(out, { force: true });
    peer.push(timeCommand('zip', ['-0', '-q', '-X', out, ...names], { cwd: dir }));
  }
  const mb = times.bytes / 2 ** 20;
  const ms = median(times.times);
  return [
    { name: `makeZip of ${ZIP_ENTRIES} entries of 100 KB (${mb.toFixed(0)} MB)`, value: ms, unit: 'ms', peers: [['zip -0 (Info-ZIP, files in page cache)', median(peer)]], note: `${(mb / (ms / 1000)).toFixed(0)} MB/s` },
  ];
}

// 9 x 8 grey grids by ImageMagick in one process, then the same hash and single-linkage grouping
// as the page (threshold 5), in plain JavaScript here.
function peerDuplicates(files) {
  const t0 = process.hrtime.bigint();
  // 25 files per process: ImageMagick holds every image of its list at full size at once.
  const parts = [];
  for (let k = 0; k < files.length; k += 25) {
    parts.push(execFileSync(CONVERT, [...files.slice(k, k + 25), '-resize', '9x8!', '-colorspace', 'gray', '-depth', '8', 'gray:-'], { maxBuffer: 1 << 26 }));
  }
  const raw = Buffer.concat(parts);
  const hashes = files.map((_, k) => {
    let bits = '';
    for (let y = 0; y < 8; y++) for (let x = 0; x < 8; x++) bits += raw[k * 72 + y * 9 + x] > raw[k * 72 + y * 9 + x + 1] ? '1' : '0';
    return bits;
  });
  const parent = hashes.map((_, i) => i);
  const root = (i) => (parent[i] === i ? i : (parent[i] = root(parent[i])));
  let pairs = 0;
  for (let i = 0; i < hashes.length; i++) {
    for (let j = i + 1; j < hashes.length; j++) {
      let d = 0;
      for (let b = 0; b < 64; b++) if (hashes[i].charCodeAt(b) !== hashes[j].charCodeAt(b)) d++;
      if (d <= 5) {
        pairs++;
        parent[root(i)] = root(j);
      }
    }
  }
  return { ms: Number(process.hrtime.bigint() - t0) / 1e6, pairs };
}

export async function benchDuplicates(page, files, { runs }) {
  await clearLib(page);
  await importAndWait(page, files);
  await settle(page, 2000);
  const res = await page.evaluate(async (runs) => {
    const times = [];
    for (let r = 0; r < runs + 1; r++) {
      const t0 = performance.now();
      await checkDuplicates();
      times.push(performance.now() - t0);
    }
    return { first: times[0], later: times.slice(1), groups: dupGroups.length };
  }, runs);
  const peer = [];
  for (let r = 0; r < runs; r++) peer.push(peerDuplicates(files).ms);
  const later = median(res.later);
  return [
    { name: `Duplicate check over ${files.length} pictures (first check)`, value: res.first, unit: 'ms', peers: [['ImageMagick 9x8 grey + same grouping', median(peer)]], note: `${res.groups} groups; later checks ${later.toFixed(0)} ms` },
  ];
}

export async function benchGridAndStitch(page, photos, { runs, work }) {
  await clearLib(page);
  await importAndWait(page, photos);
  await setControls(page, { format: 'jpg', quality: '88', targetKB: '0', detailWidth: '750', detailSlice: '1000', pattern: '{name}' });
  const grid = [];
  const stitch = [];
  let slices = 0;
  for (let r = 0; r < runs; r++) {
    await settle(page, 1000);
    const g = await clickToDone(page, 'nineBtn');
    if (g.count !== photos.length * 9) throw new Error(`nine-grid made ${g.count} files: ${g.text}`);
    grid.push(g.ms / photos.length);
    await settle(page, 1000);
    const d = await clickToDone(page, 'detailBtn');
    stitch.push(d.ms);
    slices = d.count;
  }
  const peerGrid = [];
  const peerStitch = [];
  for (let r = 0; r < runs; r++) {
    const out = freshDir(path.join(work, 'grid'));
    let total = 0;
    photos.forEach((f, i) => {
      total += timeCommand(CONVERT, [f, '-crop', '3x3@', '+repage', '-quality', '88', path.join(out, `${i}-%d.jpg`)]);
    });
    peerGrid.push(total / photos.length);
    const outS = freshDir(path.join(work, 'stitch'));
    // Each photo resized as it is read ("file[750x]"): all twenty at full size exceed
    // ImageMagick's default memory policy.
    peerStitch.push(timeCommand(CONVERT, [...photos.map((f) => `${f}[750x]`), '-append', '-crop', '750x1000', '+repage', '-quality', '88', path.join(mkdirp(outS), 'slice-%02d.jpg')]));
  }
  return [
    { name: `Nine-grid of ${photos.length} photos (9 JPEGs each, click to Done)`, value: median(grid), unit: 'ms/photo', peers: [['ImageMagick -crop 3x3@', median(peerGrid)]], note: '' },
    { name: `Detail stitch of ${photos.length} photos at 750 px, slices of 1000 (click to Done)`, value: median(stitch), unit: 'ms', peers: [['ImageMagick file[750x] -append -crop', median(peerStitch)]], note: `${slices} slices` },
  ];
}
