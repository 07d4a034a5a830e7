// The page's side of a pool of workers that answer jobs: the cut-out workers and the segmentation
// worker. The page posts { id, op, job } and gets exactly one message back for it, { id, answer }
// or { id, error }; a worker that cannot read a job answers { id: null, error }. Its program's side
// is job-serve.js.
//
// A worker that dies (an uncaught error, a message that cannot be read) fails the jobs it held,
// each with an Error whose `workerDied` is true, and `onDied` is told; the next job starts a fresh
// worker, with its `setup` jobs first.

// opts: { name, script (the program's text), size (number of workers, or a function giving it at
// first use), perWorker (jobs one worker holds at once; more wait on the page), setup(slot) ->
// [{ op, job, transfer }] posted ahead of a fresh worker's first job, onDied(slot) }
export function jobBridge(opts) {
  const perWorker = opts.perWorker || 1;
  let url = null; // the program's object URL, kept so a replaced worker starts from it
  let slots = null;
  let nextId = 1;
  const queue = [];

  function ensureSlots() {
    if (slots) return slots;
    const n = typeof opts.size === 'function' ? opts.size() : opts.size;
    slots = [];
    for (let i = 0; i < Math.max(1, n || 1); i++) slots.push({ index: i, worker: null, jobs: new Map() });
    return slots;
  }

  function startWorker(slot) {
    if (!url) url = URL.createObjectURL(new Blob([opts.script], { type: 'text/javascript' }));
    const worker = new Worker(url);
    slot.worker = worker;
    worker.onmessage = (e) => answered(slot, worker, e.data);
    const died = (e) => {
      if (e && typeof e.preventDefault === 'function') e.preventDefault();
      workerDied(slot, worker, (e && e.message) || 'it stopped');
    };
    worker.onerror = died;
    worker.onmessageerror = died;
    for (const pre of (opts.setup && opts.setup(slot)) || []) worker.postMessage({ id: nextId++, op: pre.op, job: pre.job }, pre.transfer || []);
  }

  function answered(slot, worker, m) {
    if (slot.worker !== worker || !m) return;
    if (m.id === null) {
      workerDied(slot, worker, m.error);
      return;
    }
    const job = slot.jobs.get(m.id);
    if (!job) return;
    slot.jobs.delete(m.id);
    if (m.error !== undefined) job.reject(new Error(m.error));
    else job.resolve(m.answer);
    dispatch();
  }

  function workerDied(slot, worker, reason) {
    if (slot.worker !== worker) return;
    worker.terminate();
    slot.worker = null;
    const held = [...slot.jobs.values()];
    slot.jobs.clear();
    if (opts.onDied) opts.onDied(slot);
    for (const job of held) {
      const err = new Error(`${opts.name} worker failed: ${reason}`);
      err.workerDied = true;
      job.reject(err);
    }
    dispatch();
  }

  function slotFor() {
    let best = null;
    for (const s of ensureSlots()) if (s.jobs.size < perWorker && (!best || s.jobs.size < best.jobs.size)) best = s;
    return best;
  }

  function post(slot, job) {
    slot.jobs.set(job.id, job);
    try {
      if (!slot.worker) startWorker(slot);
      slot.worker.postMessage({ id: job.id, op: job.op, job: job.job }, job.transfer);
    } catch (e) {
      // No worker could take it, or the job cannot be sent: the callers' fallback for a dead
      // worker applies.
      slot.jobs.delete(job.id);
      const err = new Error(`${opts.name} job could not be sent: ${(e && e.message) || e}`);
      err.workerDied = true;
      job.reject(err);
    }
  }

  function dispatch() {
    while (queue.length) {
      const slot = slotFor();
      if (!slot) return;
      post(slot, queue.shift());
    }
  }

  // The answer of one job, or its error.
  function run(op, job, { transfer = [] } = {}) {
    return new Promise((resolve, reject) => {
      queue.push({ id: nextId++, op, job, transfer, resolve, reject });
      dispatch();
    });
  }

  return {
    run,
    // How many workers the pool has (made now if it was not yet).
    size: () => ensureSlots().length,
  };
}
