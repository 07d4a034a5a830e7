// Page helpers every subsystem uses: $, wireEvents, makeCanvas, decodeImage, startWorkers.

export function $(id) {
  return document.getElementById(id);
}

// Listens on the element of that id, if the page has one, for each of the space-separated types.
export function wireEvents(id, types, handler) {
  const el = $(id);
  if (!el) return;
  for (const type of types.split(' ')) el.addEventListener(type, handler);
}

// Every canvas of the page is made here.
export function makeCanvas(w, h) {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

// Decodes a file or blob through an object URL: { img, url } with the URL kept for the caller to
// release, or null (the URL already released) when it does not decode. Never rejects.
export function decodeImage(blob) {
  return new Promise((resolve) => {
    const url = URL.createObjectURL(blob);
    const img = new Image();
    img.onload = () => resolve({ img, url });
    img.onerror = () => {
      URL.revokeObjectURL(url);
      resolve(null);
    };
    img.src = url;
  });
}

// `n` workers running `source`, the text of a self-contained worker program. The script's object
// URL is let go once they are made. Throws when a worker cannot be made, leaving none running.
export function startWorkers(source, n = 1) {
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  const list = [];
  try {
    for (let i = 0; i < n; i++) list.push(new Worker(url));
  } catch (err) {
    for (const w of list) w.terminate();
    throw err;
  } finally {
    URL.revokeObjectURL(url);
  }
  return list;
}
