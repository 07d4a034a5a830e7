// One bridge between the page and a pool of workers running one program (serve.js inside), the
// same for every pool: photos, cut-outs, segmentation, palette, HEIC, resampling, duplicate grids.
//
// Protocol. The page posts a job { id, op, job } and gets exactly one message back for it:
// { id, answer }, { id, error } or { id, cancelled }. { cancel: id } asks the worker to drop a job
// it has not started (or to throw away the answer of one it has). A worker that cannot read a
// job answers { id: null, error }.
//
// Questions. While a job runs, the worker may ask the page something for it (the segmentation
// network, which runs in a pool of its own): { id, ask, op, job } asks the job's own `asks[op]`,
// which the page answers with { reply: ask, answer } or { reply: ask, error }. A question is tied
// to its job: it is given a signal that aborts once the job has ended or was cancelled, so
// cancelling a job cancels the work it asked for.
//
// Cancellation. Each job may carry an AbortSignal: a queued job is dropped, a job a worker holds
// is cancelled there; either way its promise rejects at once with the signal's reason.
//
// A worker that dies (an uncaught error, a message that cannot be read either way) fails the jobs
// it held, each with an Error whose `workerDied` is true, and is replaced for later jobs.
//
// Idle shutdown: once no job has been queued or held for `idleMs`, the workers end; the next job
// starts them again (their `setup` jobs go first again).
//
// Closing: close() ends the pool for good. The jobs already given to it run to their answers, and
// its workers end as soon as they hold none (at once when idle); a later job is refused.
import { hooks } from '../ui/hooks.js';

// opts: { name, script (the program's text), size (number of workers, or a function giving it when
// the pool first starts), perWorker (jobs one worker holds at once; more wait on the page),
// idleMs (Infinity: never), setup(slot) -> [{ op, job, transfer }] posted ahead of a slot's next
// job (slot.state is kept with its worker, and starts empty with a new one), onDied(slot) (told
// when a worker died), timers { setTimeout, clearTimeout } }
export function workerBridge(opts) {
  const perWorker = opts.perWorker || 1;
  const timers = opts.timers || { setTimeout: (fn, ms) => setTimeout(fn, ms), clearTimeout: (t) => clearTimeout(t) };
  let url = null; // the program's object URL, made once and kept, so a replaced worker starts from it
  let slots = null; // [{ index, worker, jobs: Map(id -> job), state }], made at first use
  let nextId = 1;
  let idleTimer = null;
  let closed = false;
  const queue = []; // jobs waiting for a worker, oldest first

  function ensureSlots() {
    if (slots) return slots;
    const n = typeof opts.size === 'function' ? opts.size() : opts.size;
    slots = [];
    for (let i = 0; i < Math.max(1, n || 1); i++) slots.push({ index: i, worker: null, jobs: new Map(), state: {} });
    return slots;
  }

  function startWorker(slot) {
    if (!url) url = URL.createObjectURL(new Blob([opts.script], { type: 'text/javascript' }));
    const worker = new Worker(url);
    slot.worker = worker;
    slot.state = {};
    worker.onmessage = (e) => answered(slot, worker, e.data);
    const died = (e) => {
      if (e && typeof e.preventDefault === 'function') e.preventDefault();
      workerDied(slot, worker, (e && e.message) || 'it stopped');
    };
    worker.onerror = died;
    worker.onmessageerror = died;
  }

  function answered(slot, worker, m) {
    if (slot.worker !== worker) return;
    if (m.id === null) {
      workerDied(slot, worker, m.error);
      return;
    }
    const job = slot.jobs.get(m.id);
    if (m.ask !== undefined) {
      askedFor(worker, job, m);
      return;
    }
    if (!job) return;
    if (m.started) {
      // A browser test watches jobs start, and may hold each one until it says go.
      Promise.resolve(hooks.workerJobStarted && hooks.workerJobStarted({ pool: opts.name, op: job.op, job: job.job })).then(() => {
        if (slot.worker === worker) worker.postMessage({ go: m.id });
      });
      return;
    }
    slot.jobs.delete(m.id);
    job.ended.abort(new Error(`${opts.name} job ended`));
    if (!job.settled) {
      job.settled = true;
      job.unlisten();
      if (m.error !== undefined) job.reject(new Error(m.error));
      else if (m.cancelled) job.reject(new Error(`${opts.name} job cancelled`));
      else job.resolve(m.answer);
    }
    dispatch();
  }

  // A worker's question for one of its jobs, answered by that job's own handler (its transfer list
  // handed over); a job that has ended, or asks what it brought no handler for, gets an error.
  function askedFor(worker, job, m) {
    const reply = (message, transfer = []) => {
      try {
        worker.postMessage(message, transfer);
      } catch (err) {
        worker.postMessage({ reply: m.ask, error: `the reply could not be sent: ${(err && err.message) || err}` });
      }
    };
    const handler = job && !job.settled && job.asks && job.asks[m.op];
    if (!handler) {
      reply({ reply: m.ask, error: job && !job.settled ? `no ${m.op} for this job` : `${opts.name} job ended` });
      return;
    }
    Promise.resolve()
      .then(() => handler(m.job, job.ended.signal))
      .then(
        (out) => reply({ reply: m.ask, answer: out && out.answer }, (out && out.transfer) || []),
        (err) => reply({ reply: m.ask, error: (err && err.message) || String(err) }),
      );
  }

  function workerDied(slot, worker, reason) {
    if (slot.worker !== worker) return;
    worker.terminate();
    slot.worker = null;
    const held = [...slot.jobs.values()];
    slot.jobs.clear();
    if (opts.onDied) opts.onDied(slot);
    for (const job of held) {
      job.ended.abort(new Error(`${opts.name} worker died`));
      if (job.settled) continue;
      job.settled = true;
      job.unlisten();
      const err = new Error(`${opts.name} worker failed: ${reason}`);
      err.workerDied = true;
      job.reject(err);
    }
    dispatch();
  }

  // The slot a job goes to: its own when it names one, else the least loaded with room.
  function slotFor(job) {
    const all = ensureSlots();
    if (job.slot !== undefined) {
      const s = all[job.slot % all.length];
      return s.jobs.size < perWorker ? s : null;
    }
    let best = null;
    for (const s of all) if (s.jobs.size < perWorker && (!best || s.jobs.size < best.jobs.size)) best = s;
    return best;
  }

  function post(slot, job) {
    slot.jobs.set(job.id, job);
    job.slotOf = slot;
    try {
      if (!slot.worker) startWorker(slot);
    } catch (e) {
      // No worker could take the job: the callers' fallback for a dead one applies.
      const err = new Error(`${opts.name} worker could not start: ${(e && e.message) || e}`);
      err.workerDied = true;
      fail(slot, job, err);
      return;
    }
    try {
      const report = typeof hooks.workerJobStarted === 'function';
      const crash = typeof hooks.crashWorker === 'function' && hooks.crashWorker({ pool: opts.name, slot: slot.index, op: job.op });
      for (const pre of (opts.setup && opts.setup(slot)) || []) slot.worker.postMessage({ id: nextId++, op: pre.op, job: pre.job }, pre.transfer || []);
      slot.worker.postMessage({ id: job.id, op: job.op, job: job.job, ...(report ? { report } : {}), ...(crash ? { crash } : {}) }, job.transfer);
    } catch (e) {
      fail(slot, job, e); // a job that cannot be sent (its transfer list, say)
    }
  }

  function fail(slot, job, err) {
    slot.jobs.delete(job.id);
    job.slotOf = null;
    job.ended.abort(err);
    if (job.settled) return;
    job.settled = true;
    job.unlisten();
    job.reject(err);
  }

  function dispatch() {
    // A job that runs alone waits until no worker holds a job, and holds back every job after it.
    if (slots && slots.some((s) => [...s.jobs.values()].some((j) => j.alone))) return idleCheck();
    for (let i = 0; i < queue.length; ) {
      if (queue[i].alone) {
        if (!slots || slots.every((s) => s.jobs.size === 0)) post(slotFor(queue[i]), queue.splice(i, 1)[0]);
        break;
      }
      const slot = slotFor(queue[i]);
      if (!slot) {
        i++;
        continue;
      }
      post(slot, queue.splice(i, 1)[0]);
    }
    idleCheck();
  }

  function idleCheck() {
    if (idleTimer !== null) timers.clearTimeout(idleTimer);
    idleTimer = null;
    if (!slots || queue.length || slots.some((s) => s.jobs.size)) return;
    if (closed) return shutDown();
    if (opts.idleMs === Infinity) return;
    idleTimer = timers.setTimeout(shutDown, opts.idleMs === undefined ? 30000 : opts.idleMs);
  }

  function shutDown() {
    idleTimer = null;
    if (!slots || queue.length || slots.some((s) => s.jobs.size)) return;
    for (const s of slots) {
      if (s.worker) s.worker.terminate();
      s.worker = null;
    }
  }

  // The answer of one job, or its error; `slot` pins it to one worker (the resampling bands);
  // `alone` runs it once the workers hold no other job, and holds back the jobs after it until
  // it has ended (one very large picture in memory at a time). `asks` answers the worker's
  // questions for this job: { op: (question, signal) -> promise of { answer, transfer } }.
  function run(op, job, { transfer = [], signal = null, slot, alone = false, asks = null } = {}) {
    return new Promise((resolve, reject) => {
      if (signal && signal.aborted) {
        reject(signal.reason);
        return;
      }
      if (closed) {
        reject(new Error(`${opts.name} pool closed`));
        return;
      }
      const entry = { id: nextId++, op, job, transfer, slot, alone, asks, ended: new AbortController(), resolve, reject, settled: false, slotOf: null, unlisten: () => {} };
      if (signal) {
        const abort = () => cancel(entry, signal.reason);
        signal.addEventListener('abort', abort, { once: true });
        entry.unlisten = () => signal.removeEventListener('abort', abort);
      }
      queue.push(entry);
      dispatch();
    });
  }

  function cancel(entry, reason) {
    if (entry.settled) return;
    const at = queue.indexOf(entry);
    entry.settled = true;
    entry.ended.abort(reason);
    if (at >= 0) queue.splice(at, 1);
    // A job a worker holds stays counted until the worker answers for it (it may still be busy).
    else if (entry.slotOf && entry.slotOf.worker) entry.slotOf.worker.postMessage({ cancel: entry.id });
    entry.reject(reason);
    dispatch();
  }

  return {
    run,
    close: () => {
      closed = true;
      idleCheck();
    },
    // How many workers the pool has (made now if it was not yet).
    size: () => ensureSlots().length,
    // Jobs waiting on the page plus those the workers hold.
    load: () => queue.length + (slots ? slots.reduce((n, s) => n + s.jobs.size, 0) : 0),
    // Whether any worker is running now (idle shutdown ends them).
    running: () => !!slots && slots.some((s) => s.worker),
  };
}
