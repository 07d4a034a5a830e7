// Files and plumbing of the reliability suites: bad and odd pictures made at test time with
// ImageMagick, EXIF orientation written by hand, synthetic drops built in the page from bytes,
// toast recording, and archives opened with real extractors.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { livePreviewIdle, waitImported, captureDownload, tmpDir } from '../harness.mjs';

export function magick(...args) {
  return execFileSync('convert', args, { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 256 << 20 });
}

// Four solid quadrants, red / green above blue / yellow: every turn and mirror of it differs.
export const QUAD = { tl: [220, 30, 30], tr: [30, 180, 40], bl: [30, 60, 220], br: [240, 210, 20] };

export function quadPpm(w, h) {
  const px = Buffer.alloc(w * h * 3);
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      const c = y < h / 2 ? (x < w / 2 ? QUAD.tl : QUAD.tr) : x < w / 2 ? QUAD.bl : QUAD.br;
      px.set(c, (y * w + x) * 3);
    }
  }
  return Buffer.concat([Buffer.from(`P6\n${w} ${h}\n255\n`), px]);
}

// An upright w x h quadrant picture written by ImageMagick as dir/name, after the operations in
// `ops`; `coder` forces an output coder such as "png8:". Returns the file's bytes.
export function quadFile(dir, name, w, h, ops = [], coder = '') {
  const src = path.join(dir, `.quad-${w}x${h}.ppm`);
  if (!fs.existsSync(src)) fs.writeFileSync(src, quadPpm(w, h));
  const out = path.join(dir, name);
  magick(src, ...ops, coder + out);
  return fs.readFileSync(out);
}

// What the stored pixels must undergo so that a viewer applying EXIF orientation n shows the
// upright picture: the inverse of the orientation's own transform.
export const STORE_FOR_ORIENTATION = {
  1: [],
  2: ['-flop'],
  3: ['-rotate', '180'],
  4: ['-flip'],
  5: ['-transpose'],
  6: ['-rotate', '270'],
  7: ['-transverse'],
  8: ['-rotate', '90'],
};

// A JPEG with a minimal EXIF block right after SOI: one IFD entry, Orientation (0x0112) = n.
export function withOrientation(jpeg, n) {
  if (jpeg[0] !== 0xff || jpeg[1] !== 0xd8) throw new Error('not a JPEG');
  const tiff = Buffer.from([
    0x4d, 0x4d, 0x00, 0x2a, 0x00, 0x00, 0x00, 0x08, // big-endian TIFF header, IFD at 8
    0x00, 0x01, // one entry
    0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, n, 0x00, 0x00, // Orientation, SHORT, 1, n
    0x00, 0x00, 0x00, 0x00, // no next IFD
  ]);
  const body = Buffer.concat([Buffer.from('Exif\0\0', 'latin1'), tiff]);
  const seg = Buffer.alloc(4);
  seg.writeUInt16BE(0xffe1, 0);
  seg.writeUInt16BE(body.length + 2, 2);
  return Buffer.concat([jpeg.subarray(0, 2), seg, body, jpeg.subarray(2)]);
}

// A text of exactly `units` UTF-16 units cycling through several scripts, never ending inside a
// surrogate pair.
export function mixedScriptName(units) {
  const parts = ['Añ', '中文', 'العربية', 'हिन्दी', '한국어', '😀', 'Ωμέγα', 'жёлтый', 'ไทย', '🎒', 'עברית', ' '];
  let s = '';
  for (let i = 0; s.length < units; i++) s += parts[i % parts.length];
  s = s.slice(0, units);
  if (/[\ud800-\udbff]$/.test(s)) s = s.slice(0, -1) + 'x';
  return s;
}

// Dispatches a drop on the document with a DataTransfer built in the page from these files
// ({ name, type, buffer }), exactly as a drag from the desktop would arrive.
export async function dropFiles(page, files) {
  const payload = files.map((f) => ({ name: f.name, type: f.type || '', b64: Buffer.from(f.buffer).toString('base64') }));
  await page.evaluate((list) => {
    const dt = new DataTransfer();
    for (const f of list) {
      const bin = atob(f.b64);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      dt.items.add(new File([bytes], f.name, { type: f.type }));
    }
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, payload);
}

// Records every toast text in the order shown (window.__toasts).
export async function recordToasts(page) {
  await page.evaluate(() => {
    window.__toasts = [];
    new MutationObserver((records) => {
      for (const r of records) for (const n of r.addedNodes) if (n.nodeType === 3) window.__toasts.push(n.data);
    }).observe(document.getElementById('toast'), { childList: true });
  });
}

export const toastsSeen = (page) => page.evaluate(() => window.__toasts.slice());

// Waits until no import is pending: the library has settled at `n` records.
export async function waitLibrary(page, n) {
  await waitImported(page, n);
  await livePreviewIdle(page);
}

const UTF8_ENV = { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' };

// unzip tests every entry's CRC and lists the entries; the names of the listing are only trusted
// for ASCII (Debian's unzip reads names of archives made on MS-DOS in code page 437 even when
// the UTF-8 flag is set).
export function unzipCheck(zipFile) {
  execFileSync('unzip', ['-tqq', zipFile], { env: UTF8_ENV });
  const verbose = execFileSync('unzip', ['-Zv', zipFile], { env: UTF8_ENV, encoding: 'latin1' });
  const stored = (verbose.match(/compression method:\s+none \(stored\)/g) || []).length;
  const count = Number(/(\d+) files?,/.exec(execFileSync('unzip', ['-Zt', zipFile], { encoding: 'latin1' }))[1]);
  return { count, stored };
}

// The entries of an archive in archive order, names decoded as the UTF-8 flag says, with bytes.
export function zipEntries(zipFile) {
  const py = `
import sys, zipfile, json, base64
z = zipfile.ZipFile(sys.argv[1])
print(json.dumps([[i.filename, i.flag_bits & 0x800, base64.b64encode(z.read(i)).decode()] for i in z.infolist()]))
`;
  const out = execFileSync('/usr/bin/python3', ['-c', py, zipFile], { env: UTF8_ENV, encoding: 'utf8', maxBuffer: 512 << 20 });
  return JSON.parse(out).map(([name, utf8, b64]) => ({ name, utf8: !!utf8, data: Buffer.from(b64, 'base64') }));
}

// Width, height and RGBA bytes of any picture file ImageMagick reads (first frame).
export function pixelsOf(file) {
  const [w, h] = execFileSync('identify', ['-format', '%w %h\n', file + '[0]'], { encoding: 'utf8' }).trim().split(/\s+/).map(Number);
  const data = magick(file + '[0]', '-depth', '8', 'rgba:-');
  return { w, h, data };
}

export function pixelAt(pic, x, y) {
  const i = (y * pic.w + x) * 4;
  return [pic.data[i], pic.data[i + 1], pic.data[i + 2], pic.data[i + 3]];
}

export function near(got, want, tol) {
  return want.every((v, i) => Math.abs(got[i] - v) <= tol);
}

// The colour at the centre of each quadrant of a picture.
export function quadrants(pic) {
  const at = (fx, fy) => pixelAt(pic, Math.floor(pic.w * fx), Math.floor(pic.h * fy));
  return { tl: at(0.25, 0.25), tr: at(0.75, 0.25), bl: at(0.25, 0.75), br: at(0.75, 0.75) };
}

// Sets controls straight on the elements (hidden ones too) and fires their input and change events.
export async function setControls(page, values) {
  await page.evaluate((vals) => {
    for (const [id, v] of Object.entries(vals)) {
      const radio = document.querySelector(`input[type="radio"][name="${id}"][value="${v}"]`);
      const el = radio || document.getElementById(id);
      if (el.type === 'checkbox' || el.type === 'radio') el.checked = radio ? true : !!v;
      else el.value = String(v);
      el.dispatchEvent(new Event('input', { bubbles: true }));
      el.dispatchEvent(new Event('change', { bubbles: true }));
    }
  }, values);  await livePreviewIdle(page);
}

// The ZIP of the last batch, saved and opened: its entries in archive order, each with its pixels,
// and the real extractor's count of them checked against ours.
export async function zipOfResults(page) {
  const dl = await captureDownload(page, () => page.click('#zipBtn'));
  const check = unzipCheck(dl.file);
  const out = tmpDir('lorvanta-results-zip-');
  const entries = zipEntries(dl.file).map((e) => {
    const f = path.join(out, e.name);
    fs.writeFileSync(f, e.data);
    return { ...e, pic: pixelsOf(f) };
  });
  assert.equal(check.count, entries.length);
  return entries;
}
