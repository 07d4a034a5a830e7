// Copies of imported photos in the origin's private file system: keepFileCopy, dropFileCopy.
//
// A photo must still process after its file has left the disk (a memory card taken out), but a
// File from the file dialog or a drop is read from that disk every time. Holding the decoded
// pictures or the bytes in the page would cost the library its photos' size in memory; a copy in
// the origin's private storage costs disk instead, and the File read back from it is backed by
// the copy. Each page keeps its copies in a folder of its own, held by a Web Lock of the same name
// while the page lives; a page that starts removes the folders no page holds, so the copies of a
// window that was closed or crashed go.

const FILE_STORE_ROOT = 'imports';

// A promise of { dir, next } (this page's folder and the last copy's number), or of null where the
// browser has no private file system or Web Locks; made on first use.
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

async function openFileStore() {
  if (!navigator.storage || typeof navigator.storage.getDirectory !== 'function' || !navigator.locks) return null;
  const root = await (await navigator.storage.getDirectory()).getDirectoryHandle(FILE_STORE_ROOT, { create: true });
  const name = 'page-' + Date.now().toString(36) + '-' + Math.random().toString(36).slice(2, 10);
  // The lock is taken before the folder exists and held until the page goes.
  await new Promise((granted) => {
    navigator.locks.request(FILE_STORE_ROOT + '/' + name, () => {
      granted();
      return new Promise(() => {});
    });
  });
  sweepFileStore(root, name).catch((err) => console.warn(err));
  return { dir: await root.getDirectoryHandle(name, { create: true }), next: 0 };
}

// Removes the folders of pages that are gone (no page holds their lock).
async function sweepFileStore(root, own) {
  const state = await navigator.locks.query();
  const held = new Set((state.held || []).map((l) => l.name));
  const gone = [];
  for await (const name of root.keys()) if (name !== own && !held.has(FILE_STORE_ROOT + '/' + name)) gone.push(name);
  for (const name of gone) await root.removeEntry(name, { recursive: true }).catch(() => {});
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
