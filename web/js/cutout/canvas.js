// Canvases for the code that runs both in a worker and on the page (the cut-out path, the subject's
// placement): an OffscreenCanvas wherever the context has one, as every worker that runs this code
// does; the document's own canvas on a page without it.

export function newCanvas(w, h) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(w, h);
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

// Width and height of anything drawable: an <img> by its natural size, the rest by their own.
export function sourceSize(src) {
  return { w: src.naturalWidth || src.width, h: src.naturalHeight || src.height };
}
