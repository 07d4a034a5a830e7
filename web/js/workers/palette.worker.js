// The palette worker: the core's palette and PNG code behind a message loop.

import { pngIndexed, reducePalette } from '../core/palette.js';

// Runs inside the worker: { id, base, pixels, w, h, colours } is answered with { id, bytes } (the
// PNG file) or { id, error }.
function paletteWorkerMain() {
  let quantiser = null;
  const deflate = async (bytes) => {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  };
  self.onmessage = async (e) => {
    const { id, base, pixels, w, h, colours } = e.data;
    try {
      if (!quantiser) quantiser = import(base + 'image-q.mjs');
      const iq = await quantiser;
      const r = reducePalette(iq, new Uint8Array(pixels), w, h, colours);
      const bytes = await pngIndexed(w, h, r.indices, r.palette, deflate);
      self.postMessage({ id, bytes }, [bytes.buffer]);
    } catch (err) {
      quantiser = null;
      self.postMessage({ id, error: (err && err.message) || String(err) });
    }
  };
}

paletteWorkerMain();
