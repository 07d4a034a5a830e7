// Page helpers every subsystem uses: $, toast, makeCanvas, decodeImage.

let toastTimer = null; // pending hide of the toast

function $(id) {
  return document.getElementById(id);
}

// One message at a time: a new one replaces the shown one and restarts the period.
function toast(msg) {
  const el = $('toast');
  el.textContent = String(msg);
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    el.hidden = true;
    toastTimer = null;
  }, 3200);
}

// Every canvas of the page is made here.
function makeCanvas(w, h) {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

// Decodes a file or blob through an object URL: { img, url } with the URL kept for the caller to
// release, or null (the URL already released) when it does not decode. Never rejects.
function decodeImage(blob) {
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
