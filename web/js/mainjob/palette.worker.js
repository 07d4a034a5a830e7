// The palette worker: the core's palette and PNG code behind a message loop.

import { pngIndexed, reducePalette } from '../core/palette.js';
import { serveJobs } from '../workers/serve.js';

// Runs inside the worker: a reduce job { base, pixels, w, h, colours } is answered with the bytes
// of the PNG file.
function paletteWorkerMain() {
  let quantiser = null;
  const deflate = async (bytes) => {
    const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  };
  serveJobs({
    reduce: async ({ base, pixels, w, h, colours }) => {
      try {
        if (!quantiser) quantiser = import(base + 'image-q.mjs');
        const iq = await quantiser;
        const r = reducePalette(iq, new Uint8Array(pixels), w, h, colours);
        const bytes = await pngIndexed(w, h, r.indices, r.palette, deflate);
        return { answer: bytes, transfer: [bytes.buffer] };
      } catch (err) {
        quantiser = null;
        throw err;
      }
    },
  });
}

paletteWorkerMain();
