// Page helpers every subsystem uses: $, toast, makeCanvas, decodeImage.

function $(id) {
  return document.getElementById(id);
}

// A new message shows at once; the ones still up stay visible above it for their own time
// (notices.js), so an import's three reports are all read. `action` adds one button (Undo).
function toast(msg, action) {
  pushToast(String(msg), action);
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
