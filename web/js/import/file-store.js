// Copies of imported photos in the origin's private file system: keepFileCopy, dropFileCopy, and
// the folder a page takes over from the last one (fileStore().adopted).
//
// A photo must still process after its file has left the disk (a memory card taken out), but a
// File from the file dialog or a drop is read from that disk every time. Holding the decoded
// pictures or the bytes in the page would cost the library its photos' size in memory; a copy in
// the origin's private storage costs disk instead, and the File read back from it is backed by
// the copy. Each page keeps its copies in a folder of its own, held by a Web Lock of the same name
// while the page lives, with the written-down library beside them (LIBRARY_FILE, written by session.js). A
// page that starts takes over the folder of the newest library no open page holds (a reload, a
// crash, a closed window), so that library comes back, and removes the other folders no page
// holds. A folder is only taken over or removed under its own lock, so two pages starting at once
// never both take one, and never remove one the other took.

const FILE_STORE_ROOT = 'imports';
const LIBRARY_FILE = 'library.json';

// A promise of { dir, next, adopted } (this page's folder, the last copy's number, and the
// written-down library of the folder taken over, or null), or of null where the browser has no
// private file system or Web Locks; made on first use.
let fileStoreOpening = null;

export function fileStore() {
  if (!fileStoreOpening) {
    fileStoreOpening = openFileStore().catch((err) => {
      console.warn('no private file store for imported photos', err);
      return null;
    });
  }
  return fileStoreOpening;
}

// Holds the lock of that name for the page's life once granted; resolves to whether it was (a
// lock another page holds is not waited for, unless `wait`).
function holdLock(name, wait = false) {
  return new Promise((resolve) => {
    navigator.locks.request(FILE_STORE_ROOT + '/' + name, wait ? {} : { ifAvailable: true }, (lock) => {
      resolve(!!lock);
      return lock ? new Promise(() => {}) : undefined;
    });
  });
}

// Runs `fn` under the lock of that folder if no page holds it, and lets the lock go after it.
function underFreeLock(name, fn) {
  return navigator.locks.request(FILE_STORE_ROOT + '/' + name, { ifAvailable: true }, (lock) => (lock ? fn() : undefined));
}

async function openFileStore() {
  if (!navigator.storage || typeof navigator.storage.getDirectory !== 'function' || !navigator.locks) return null;
  const root = await (await navigator.storage.getDirectory()).getDirectoryHandle(FILE_STORE_ROOT, { create: true });
  const taken = await adoptNewestLibrary(root);
  if (taken) {
    removeOtherFolders(root, taken.name).catch((err) => console.warn(err));
    return { dir: taken.dir, next: taken.next, adopted: taken.library };
  }
  const name = 'page-' + Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 10);
  // The lock is taken before the folder exists and held until the page goes.
  await holdLock(name, true);
  removeOtherFolders(root, name).catch((err) => console.warn(err));
  return { dir: await root.getDirectoryHandle(name, { create: true }), next: 0, adopted: null };
}

// The folders no page holds now.
async function freeFolders(root, own) {
  const state = await navigator.locks.query();
  const held = new Set((state.held || []).map((l) => l.name));
  const free = [];
  for await (const [name, handle] of root.entries()) {
    if (name !== own && handle.kind === 'directory' && !held.has(FILE_STORE_ROOT + '/' + name)) free.push({ name, dir: handle });
  }
  return free;
}

// The written-down library of a folder, or null (none, or unreadable).
async function libraryOf(dir) {
  try {
    const text = await (await (await dir.getFileHandle(LIBRARY_FILE)).getFile()).text();
    const lib = JSON.parse(text);
    return lib && typeof lib === 'object' && Array.isArray(lib.records) ? lib : null;
  } catch {
    return null;
  }
}

// Takes over the free folder whose library was written last: { name, dir, next, library }, or
// null when no free folder has one. Files in it that its library does not name (copies of photos
// whose removal had not finished, a Clear's copies still waiting for its undo) go.
async function adoptNewestLibrary(root) {
  const found = [];
  for (const f of await freeFolders(root, '')) {
    const library = await libraryOf(f.dir);
    if (library) found.push({ ...f, library });
  }
  found.sort((a, b) => (Number(b.library.savedAt) || 0) - (Number(a.library.savedAt) || 0));
  for (const f of found) {
    if (!(await holdLock(f.name))) continue; // another page took it first
    // Written again after the lock: the page that held it may have saved once more before going.
    const library = (await libraryOf(f.dir)) || f.library;
    const named = new Set([LIBRARY_FILE, ...(Array.isArray(library.files) ? library.files.map(String) : [])]);
    let next = 0;
    const strays = [];
    for await (const name of f.dir.keys()) {
      if (!named.has(name)) strays.push(name);
      else if (/^\d+$/.test(name)) next = Math.max(next, Number(name));
    }
    for (const name of strays) await f.dir.removeEntry(name).catch(() => {});
    return { name: f.name, dir: f.dir, next, library };
  }
  return null;
}

// Removes the folders of pages that are gone (no page holds their lock), each under its own lock.
async function removeOtherFolders(root, own) {
  for (const f of await freeFolders(root, own)) {
    await underFreeLock(f.name, () => root.removeEntry(f.name, { recursive: true }).catch(() => {}));
  }
}

// The file of that name in this page's folder, or null.
export async function storedFile(stored) {
  const store = await fileStore();
  if (!store || !stored) return null;
  try {
    return await (await store.dir.getFileHandle(String(stored))).getFile();
  } catch {
    return null;
  }
}

// Writes this page's library down (`text`, JSON) in one step: the file is replaced whole or not at
// all, so a crash while writing leaves the last one. False where there is no store.
export async function writeLibraryFile(text) {
  const store = await fileStore();
  if (!store) return false;
  const out = await (await store.dir.getFileHandle(LIBRARY_FILE, { create: true })).createWritable();
  await out.write(text);
  await out.close();
  return true;
}

// A copy of a file's bytes (`data`: a Blob, the file itself, or its bytes) in this page's store:
// { file (a File backed by the copy, with the original's name and type), stored (the copy's name
// in the store) }, or null where there is no store or the copy could not be made (the storage is
// full, the file can no longer be read); the caller then keeps the file another way.
export async function keepFileCopy(file, data) {
  const store = await fileStore();
  if (!store) return null;
  const stored = String(++store.next);
  try {
    const handle = await store.dir.getFileHandle(stored, { create: true });
    const out = await handle.createWritable();
    await out.write(data);
    await out.close();
    const copy = await handle.getFile();
    return { file: new File([copy], file.name, { type: file.type, lastModified: file.lastModified }), stored };
  } catch (err) {
    console.warn('could not keep a copy of', file.name, err);
    store.dir.removeEntry(stored).catch(() => {});
    return null;
  }
}

// The copy goes from the store (a removed photo, a cleared library).
export function dropFileCopy(stored) {
  if (!stored) return;
  fileStore().then((store) => {
    if (store) store.dir.removeEntry(stored).catch(() => {});
  });
}
