// Page helpers every subsystem uses: $, wireEvents, makeCanvas, decodeImage.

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
