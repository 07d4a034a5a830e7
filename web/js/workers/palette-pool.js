// A PNG over its size ceiling is reduced to a palette off the page's thread: one worker runs the
// quantiser (image-q, from the assets) and writes the indexed PNG, one palette size per request.
// Where no worker can run, the page does the same work itself (encoder.js).

let paletteWorker = null; // started on the first reduction
let paletteJobs = new Map(); // job id -> { resolve, reject }
let paletteNextJob = 1;

// The worker's script: the core's palette and PNG code and its own message loop, from their sources.
function paletteWorkerSource() {
  const constants =
    `const PALETTE_MAX = ${PALETTE_MAX};\n` + `const PALETTE_METHOD = ${JSON.stringify(PALETTE_METHOD)};\n` + 'let crcTableCache = null;\n';
  return (
    constants +
    [crcTables, crc32, reducePalette, localContrast, calmWeight, ditherStrength, sortedEntries, entryDistance, nearestSorted, refinePalette, ditherToPalette, translucentFirst, pngChunk, pngIndexed, paletteWorkerMain].map(String).join('\n') +
    '\npaletteWorkerMain();\n'
  );
}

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

function paletteReducer() {
  if (paletteWorker) return paletteWorker;
  paletteWorker = startWorkers(paletteWorkerSource())[0];
  paletteWorker.onmessage = (e) => {
    const job = paletteJobs.get(e.data.id);
    if (!job) return;
    paletteJobs.delete(e.data.id);
    if (e.data.error) job.reject(new Error(e.data.error));
    else job.resolve(e.data.bytes);
  };
  paletteWorker.onerror = paletteWorker.onmessageerror = (e) => {
    if (e.preventDefault) e.preventDefault();
    for (const job of paletteJobs.values()) job.reject(new Error('palette worker failed'));
    paletteJobs = new Map();
    if (paletteWorker) paletteWorker.terminate();
    paletteWorker = null;
  };
  return paletteWorker;
}

// The PNG file of the pixels reduced to at most `colours` entries, made by the worker.
function reduceInWorker(pixels, w, h, colours) {
  const worker = paletteReducer();
  const id = paletteNextJob++;
  return new Promise((resolve, reject) => {
    paletteJobs.set(id, { resolve, reject });
    worker.postMessage({ id, base: new URL('assets/', location.href).href, pixels, w, h, colours });
  });
}
