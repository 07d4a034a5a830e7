// Output names, escaping and byte counts: sanitizeFilename, baseName, folderToken, renameOne,
// dedupeNames, dedupeWithin, extFor, uniqueOutputNames, plannedNames, finalResultName,
// sizeChangePercent, esc, formatBytes, isImageFile.

import { isHighSurrogate, round } from './base.js';
import { settingEntry } from './settings-schema.js';

// Markup escaping for every file name or user text written into the document.
export function esc(text) {
  return String(text).replace(/[&<>"']/g, (c) => ESC_MAP[c]);
}
const ESC_MAP = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };

// Size text of thumbnails and result rows. The decimals are rounded with halves up on the exact
// quotient (n * 10 / 1024 is exact in a double for any realistic n), so 1280 B reads 1.3 KB.
export function formatBytes(n) {
  let v = Number(n);
  if (!Number.isFinite(v) || v < 0) v = 0;
  if (v < 1024) return v + ' B';
  if (v < 1024 * 1024) return fixedOf(round((v * 10) / 1024), 1) + ' KB';
  return fixedOf(round((v * 100) / 1048576), 2) + ' MB';
}

// An integer count of 10^-places units as decimal text with exactly that many places.
function fixedOf(units, places) {
  const s = String(units).padStart(places + 1, '0');
  return s.slice(0, s.length - places) + '.' + s.slice(s.length - places);
}

const ACCEPT_RE = /\.(jpe?g|png|webp|gif|bmp|heic|heif)$/i;

// Files worth trying to decode: any image/* type, or a known extension whatever the type says
// (some systems report an empty type for photo.JPEG).
export function isImageFile(file) {
  if (!file) return false;
  const type = typeof file.type === 'string' ? file.type : '';
  return type.startsWith('image/') || ACCEPT_RE.test(String(file.name || ''));
}

const NAME_BAD_RE = /[\\/:*?"<>|\u0000-\u001f]/g; // eslint-disable-line no-control-regex
const NAME_TRIM_RE = /^[\p{Zs}\uFEFF\u2028\u2029]+|[\p{Zs}\uFEFF\u2028\u2029]+$/gu;
const DEVICE_RE = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i;
const NAME_MAX = 120;

function trimName(s) {
  return s.replace(NAME_TRIM_RE, '');
}

// A name that every Windows file system accepts, never empty.
export function sanitizeFilename(name) {
  let s = trimName(String(name ?? '').replace(NAME_BAD_RE, '_'));
  s = trimName(s.replace(/^\.+/, '').replace(/\.+$/, ''));
  if (s.length > NAME_MAX) {
    // Cutting between the two halves of a surrogate pair would leave a broken character that
    // turns into U+FFFD in the archive and the download, so such a pair goes whole.
    const cut = isHighSurrogate(s.charCodeAt(NAME_MAX - 1)) ? NAME_MAX - 1 : NAME_MAX;
    s = trimName(s.slice(0, cut));
  }
  // Checked after the cut, so a long name that trims down to a device name is caught too.
  if (DEVICE_RE.test(s)) s += '_';
  return s || 'image';
}

// Everything before the last dot, unless that dot starts the name (".png" stays ".png").
export function baseName(filename) {
  const s = String(filename ?? '');
  const i = s.lastIndexOf('.');
  return i > 0 ? s.slice(0, i) : s;
}

// The text of {folder}: the last folder of a photo's folder path, made safe as the ZIP's folders
// are ("" for a photo that came without a folder).
export function folderToken(folder) {
  const segs = String(folder ?? '')
    .split(/[\\/]/)
    .filter((seg) => seg !== '');
  return segs.length ? sanitizeFilename(segs[segs.length - 1]) : '';
}

// One sanitised output name (no extension) from the pattern: {name}, then {folder}, then {sku},
// then {n}, each replaced literally (split/join, so "$&" in a name stays as typed); see
// expandPattern for what an empty field and a bare number do. folder: the photo's folder path.
export function renameOne(pattern, opts, index, originalName, folder = '') {
  return sanitizeFilename(expandPattern(pattern, opts, index, originalName, folder));
}

// Makes names unique without regard to case: later repeats get -2, -3, ... in the case written.
export function dedupeNames(names) {
  const seen = new Map();
  return names.map((name) => {
    const key = name.toLowerCase();
    if (!seen.has(key)) {
      seen.set(key, 1);
      return name;
    }
    let i = seen.get(key) + 1;
    let cand = name + '-' + i;
    while (seen.has(cand.toLowerCase())) cand = name + '-' + ++i;
    seen.set(key, i);
    seen.set(cand.toLowerCase(), 1);
    return cand;
  });
}

// dedupeNames among the names that share a key (a folder, a ZIP directory), each set on its own;
// the result keeps the list's order.
export function dedupeWithin(names, keys) {
  const out = names.slice();
  const byKey = new Map();
  names.forEach((name, i) => {
    const k = keys[i];
    if (!byKey.has(k)) byKey.set(k, []);
    byKey.get(k).push(i);
  });
  for (const at of byKey.values()) {
    const unique = dedupeNames(at.map((i) => names[i]));
    at.forEach((i, j) => (out[i] = unique[j]));
  }
  return out;
}

const OUTPUT_EXTS = ['jpg', 'png', 'webp'];

// The extension of an output format is the format's own value; anything else falls back to the
// default format, so a name never ends in ".undefined".
export function extFor(format) {
  return OUTPUT_EXTS.includes(format) ? format : 'jpg';
}

// Output file names from base names (no extension): made unique together, then the extension of
// the output format. Every tool names its files through here.
export function uniqueOutputNames(bases, format) {
  const ext = '.' + extFor(format);
  return dedupeNames(bases).map((n) => n + ext);
}

// Final file names for a list of image records under settings s, one per record, in list order.
// A folder import keeps each photo's folder, and the ZIP keeps the folders: the numbers start
// again in every folder (连衣裙/红色 gets ABC123_01, not the _03 that follows 连衣裙/蓝色's two),
// and names need to differ only within their folder.
export function plannedNames(list, s) {
  const folders = list.map((im) => im.folder || '');
  const counts = new Map();
  const bases = list.map((im, i) => {
    const k = counts.get(folders[i]) || 0;
    counts.set(folders[i], k + 1);
    return renameOne(s.pattern, s, k, im.name, folders[i]);
  });
  const ext = '.' + extFor(s.format);
  return dedupeWithin(bases, folders).map((n) => n + ext);
}

// ---- numbering that goes on ----
// With "Continue from last" a run's numbers start after the highest number of the last run under
// the same pattern and SKU, so a second product made after the first does not get its names
// (TB2025-主图-01.jpg twice in the downloads). The page keeps the last numbers by pattern and SKU
// (`lastNumbers`: { key: highest number }), apart from the settings.

const START_MAX = settingEntry('startNum').max;
const NUMBERS_KEPT = 50; // the pattern-and-SKU pairs remembered; the oldest goes first

export function numberingKey(s) {
  return JSON.stringify([String(s.pattern), String(s.sku)]);
}

// What was read back from storage as remembered numbers: only whole numbers in range survive.
export function soundNumbers(v) {
  if (!v || typeof v !== 'object' || Array.isArray(v)) return {};
  const out = {};
  for (const [k, n] of Object.entries(v)) if (Number.isInteger(n) && n >= 0 && n <= START_MAX) out[k] = n;
  return out;
}

// The first number of a run under the record `s`: after the last run's highest when the seller
// asked to continue and this pattern and SKU ran before, else the start number.
export function continuedStart(s, lastNumbers) {
  if (!s.continueNum) return s.start;
  const key = numberingKey(s);
  if (!Object.prototype.hasOwnProperty.call(lastNumbers, key)) return s.start;
  return Math.min(START_MAX, lastNumbers[key] + 1);
}

// The highest number the plan of `list` under `s` gives (numbers start again in each folder, so
// the largest folder sets it), or null for an empty list.
export function highestNumber(list, s) {
  if (!list.length) return null;
  const counts = new Map();
  for (const im of list) counts.set(im.folder || '', (counts.get(im.folder || '') || 0) + 1);
  return Math.min(START_MAX, s.start + Math.max(...counts.values()) - 1);
}

// The remembered numbers with this run's highest as the newest entry, the oldest dropped beyond
// the last NUMBERS_KEPT pairs.
export function withRunNumbers(lastNumbers, s, highest) {
  const key = numberingKey(s);
  const entries = Object.entries(lastNumbers).filter(([k]) => k !== key);
  entries.push([key, highest]);
  return Object.fromEntries(entries.slice(-NUMBERS_KEPT));
}

// The planned name, unless the encoder produced another type than the name claims: then the
// extension follows the data (photo.webp whose encoder fell back to PNG becomes photo.png).
export function finalResultName(name, ext) {
  if (ext && !name.toLowerCase().endsWith('.' + ext)) return baseName(name) + '.' + ext;
  return name;
}

// The name of the ZIP of a batch: "images-" and the local date and time to the second
// (images-2026-12-21_153012.zip), so archives sort by when they were made and a seller can tell
// them apart in the downloads folder. `when` is a Date; its local fields are read.
export function zipArchiveName(when) {
  const two = (n) => String(n).padStart(2, '0');
  const date = when.getFullYear() + '-' + two(when.getMonth() + 1) + '-' + two(when.getDate());
  return 'images-' + date + '_' + two(when.getHours()) + two(when.getMinutes()) + two(when.getSeconds()) + '.zip';
}

// Share of change against the source, halves up; 0 when there is nothing to compare with.
export function sizeChangePercent(before, after) {
  return before > 0 ? round((Math.abs(after - before) / before) * 100) : 0;
}

// The pattern expanded for renameOne, before sanitising, with two rules that keep names worth
// keeping. A placeholder that comes out empty takes its separators with it: "{sku}_{n}" with no
// SKU gives "01", not "_01", and "a_{sku}_{n}" gives "a_01", never "a__01". And a name that holds
// nothing but the number gets the source name in front ("IMG_2041_01"), so a batch never lands
// in the downloads folder as 01.jpg, 02.jpg beside the last batch's 01.jpg, 02.jpg.
const NAME_SEPS = '_- .';
const EMPTY_MARK = '\uE000'; // stands where a placeholder came out empty; never in a name

export function expandPattern(pattern, opts, index, originalName, folder = '') {
  const o = opts || {};
  const seq = String(o.start + (Number(index) || 0)).padStart(o.digits, '0');
  const base = baseName(originalName);
  const sku = String(o.sku ?? '');
  let s = pattern ? String(pattern) : '{name}';
  s = s.split('{name}').join(base || EMPTY_MARK);
  s = s.split('{folder}').join(folderToken(folder) || EMPTY_MARK);
  s = s.split('{sku}').join(sku || EMPTY_MARK);
  s = s.split('{n}').join(seq);
  s = String(o.prefix ?? '') + s + String(o.suffix ?? '');
  const sepOf = (run) => [...run].find((ch) => NAME_SEPS.includes(ch)) || '';
  // Each run of separators around empty marks becomes one separator, or none at either end.
  s = s.replace(/[_\- .]*\uE000(?:[_\- .]*\uE000)*[_\- .]*/g, (run, at) =>
    at === 0 || at + run.length === s.length ? '' : sepOf(run),
  );
  const onlyNumber = s !== '' && s.split(seq).join('').split('').every((ch) => NAME_SEPS.includes(ch));
  if (onlyNumber && base) {
    const sep = sepOf(String(pattern || '').replace(/\{(?:name|folder|sku|n)\}/g, '')) || '_';
    s = NAME_SEPS.includes(s[0]) ? base + s : base + sep + s;
  }
  return s;
}
