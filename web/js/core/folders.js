// Folder imports: the order a folder's pictures come in, which of its files are skipped, and the
// folders of the ZIP (each segment of a path made safe on its own).

import { baseName, dedupeWithin, sanitizeFilename } from './names.js';

// A name that starts with "." is hidden on macOS and Linux (".DS_Store", the "._photo.jpg" twins
// a Mac leaves on shared drives); everything under a hidden folder is hidden too.
export function isHiddenPath(relPath) {
  return String(relPath || '')
    .split('/')
    .some((seg) => seg.startsWith('.'));
}

const NAME_RUN_RE = /\d+|\D+/g;

// The order a file manager lists names in: without regard to case, runs of digits by their value
// (IMG_2 before IMG_10), and where that finds no difference, the plain code-point order, so two
// different names never tie.
function compareNames(a, b) {
  const ra = String(a).toLowerCase().match(NAME_RUN_RE) || [];
  const rb = String(b).toLowerCase().match(NAME_RUN_RE) || [];
  for (let i = 0; i < Math.min(ra.length, rb.length); i++) {
    const x = ra[i];
    const y = rb[i];
    if (x === y) continue;
    const dx = x.charCodeAt(0) >= 48 && x.charCodeAt(0) <= 57;
    const dy = y.charCodeAt(0) >= 48 && y.charCodeAt(0) <= 57;
    if (dx && dy) {
      const nx = x.replace(/^0+/, '');
      const ny = y.replace(/^0+/, '');
      if (nx.length !== ny.length) return nx.length - ny.length;
      if (nx !== ny) return nx < ny ? -1 : 1;
      continue; // same value, different zero padding: decided at the end
    }
    return x < y ? -1 : 1;
  }
  if (ra.length !== rb.length) return ra.length - rb.length;
  const sa = String(a);
  const sb = String(b);
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}

// Path order: folder by folder from the top, each level in name order; a folder's own files and
// its subfolders interleave by name, as in a sorted listing of the whole tree.
export function comparePaths(a, b) {
  const pa = String(a).split('/');
  const pb = String(b).split('/');
  for (let i = 0; i < Math.min(pa.length, pb.length); i++) {
    const c = compareNames(pa[i], pb[i]);
    if (c) return c;
  }
  return pa.length - pb.length;
}

// The folder part of a relative path ("" for a file at the top).
export function folderOfPath(relPath) {
  const p = String(relPath || '');
  const at = p.lastIndexOf('/');
  return at < 0 ? '' : p.slice(0, at);
}

// The files a folder import takes, from walked entries { file, path } (path relative, with "/"):
// hidden ones and those that are not pictures are counted and left out; the rest come back in
// path order (a new list).
export function sortFolderFiles(entries, isImage) {
  let hidden = 0;
  let other = 0;
  const kept = [];
  for (const e of entries) {
    if (isHiddenPath(e.path)) hidden++;
    else if (!isImage(e.file)) other++;
    else kept.push(e);
  }
  kept.sort((x, y) => comparePaths(x.path, y.path));
  return { kept, hidden, other };
}

// A folder path that is safe inside a ZIP on Windows: every segment sanitised on its own (a
// name's ":" or "?" would otherwise make the entry impossible to extract there); empty segments
// are dropped.
export function safeFolderPath(folder) {
  return String(folder || '')
    .split(/[\\/]/)
    .filter((seg) => seg !== '')
    .map(sanitizeFilename)
    .join('/');
}

// The name of one result inside the ZIP: the group's folder (a platform's label, sanitised as a
// whole, since a label like "Taobao/Tmall" is one folder), then the source's own folders when
// they are kept, then the file name.
export function zipEntryName(group, folder, name) {
  const parts = [];
  if (group) parts.push(sanitizeFilename(group));
  const sub = safeFolderPath(folder);
  if (sub) parts.push(sub);
  parts.push(name);
  return parts.join('/');
}

// The entry names of a ZIP of results [{ group, folder, name }], with or without their folders.
// Names are unique within a folder only (numbering starts again in each), so an archive without
// the folders de-duplicates what then lands in one directory: the second ABC123_01.jpg becomes
// ABC123_01-2.jpg instead of two entries of one name, of which an extractor keeps one.
export function zipEntryNames(list, keepFolders) {
  const dirs = list.map((r) => zipEntryName(r.group, keepFolders ? r.folder : '', ''));
  const bases = dedupeWithin(
    list.map((r) => baseName(r.name)),
    dirs.map((d) => d.toLowerCase()),
  );
  return list.map((r, k) => {
    const dot = r.name.lastIndexOf('.');
    return dirs[k] + bases[k] + (dot > 0 ? r.name.slice(dot) : '');
  });
}
