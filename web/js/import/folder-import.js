// Folder imports: a dropped folder is walked with its subfolders, the folder picker's files carry
// their paths; both end in addFolderEntries (import-queue.js) as { file, path } entries whose path
// starts with the chosen folder's own name, as the picker reports it.

import { addFolderEntries } from './import-queue.js';

// The dropped items as file-system entries, taken while the drop event lasts (the browser
// withdraws them after it). Null when none of them is a folder: a plain drop of files.
export function droppedFolderEntries(transfer) {
  const items = Array.from((transfer && transfer.items) || []).filter((it) => it.kind === 'file');
  const entries = items.map((it) => (typeof it.webkitGetAsEntry === 'function' ? it.webkitGetAsEntry() : null));
  if (!entries.some((en) => en && en.isDirectory)) return null;
  return entries.filter(Boolean);
}

function entryFile(entry) {
  return new Promise((resolve) => entry.file(resolve, () => resolve(null)));
}

// One folder's entries; a folder lists itself a batch at a time until a batch comes back empty.
async function folderChildren(dir) {
  const reader = dir.createReader();
  const all = [];
  for (;;) {
    const batch = await new Promise((resolve) => reader.readEntries(resolve, () => resolve([])));
    if (!batch.length) return all;
    all.push(...batch);
  }
}

// Every file under the dropped entries: [{ file, path }] with "/" between the folders. A file
// the system will not hand over is left out.
async function walkDroppedEntries(entries) {
  const out = [];
  const visit = async (entry) => {
    if (entry.isFile) {
      const file = await entryFile(entry);
      if (file) out.push({ file, path: String(entry.fullPath || entry.name).replace(/^\/+/, '') });
    } else if (entry.isDirectory) {
      for (const child of await folderChildren(entry)) await visit(child);
    }
  };
  for (const entry of entries) await visit(entry);
  return out;
}

export function addDroppedFolders(entries) {
  return walkDroppedEntries(entries).then(addFolderEntries);
}

// The folder picker's files, each with its path under the chosen folder.
export function pickedFolderEntries(files) {
  return files.map((file) => ({ file, path: file.webkitRelativePath || file.name }));
}
