// The worker's side of the bridge (bridge.js): runs the jobs the page posts and answers each one
// exactly once, { id, answer } with the handler's transfer list, { id, error } or { id, cancelled }.
//
// handlers: { op: run(job) -> promise of { answer, transfer } | { run, serial: true } }. Serial
// jobs run one after another (a photo's decode holds a whole picture: one at a time per worker);
// the others start at once. A serial job's run is called as run(job, leaveLane): once it has let
// its whole picture go it may call leaveLane() and finish its small work (an encode) while the
// next serial job starts. A job cancelled before it starts never runs; one cancelled while it
// runs has its answer thrown away (pictures in it closed).
//
// A job may ask the page for something while it runs (bridge.js's questions): its run gets, as its
// third argument, ask(op, question, transfer) -> promise of the page's answer. The questions of a
// job that is cancelled, or has answered, are refused at once.
export function serveJobs(handlers) {
  const live = new Set(); // jobs received and not yet answered
  const cancelled = new Set();
  const asked = new Map(); // question number -> { jobId, resolve, reject }
  let nextAsk = 1;
  const gates = new Map(); // id -> go(): jobs a browser test holds at their start
  let serial = Promise.resolve();
  const answer = (message, transfer) => {
    live.delete(message.id);
    refuseQuestions(message.id, 'the job has ended');
    try {
      postMessage(message, transfer || []);
    } catch (err) {
      // An answer that cannot be sent still ends its job on the page.
      postMessage({ id: message.id, error: `the answer could not be sent: ${(err && err.message) || err}` });
    }
  };

  function refuseQuestions(jobId, why) {
    for (const [n, q] of asked) {
      if (q.jobId !== jobId) continue;
      asked.delete(n);
      q.reject(new Error(why));
    }
  }

  const askFor = (jobId) => (op, question, transfer = []) =>
    new Promise((resolve, reject) => {
      if (!live.has(jobId) || cancelled.has(jobId)) {
        reject(new Error('the job has ended'));
        return;
      }
      const n = nextAsk++;
      asked.set(n, { jobId, resolve, reject });
      postMessage({ id: jobId, ask: n, op, job: question }, transfer);
    });

  const begin = async (m) => {
    if (m.report) {
      // A browser test counts the jobs that start, and may hold each one there until it says go.
      // The notice is no answer: the job stays live, and may still ask the page.
      const go = new Promise((resolve) => gates.set(m.id, resolve));
      postMessage({ id: m.id, started: true });
      await go;
    }
  };

  const runJob = async (m, handler, leaveLane = () => {}) => {
    if (cancelled.delete(m.id)) return answer({ id: m.id, cancelled: true });
    await begin(m);
    if (cancelled.delete(m.id)) return answer({ id: m.id, cancelled: true });
    let out;
    try {
      out = (await handler(m.job, leaveLane, askFor(m.id))) || {};
    } catch (err) {
      cancelled.delete(m.id);
      return answer({ id: m.id, error: (err && err.message) || String(err) });
    }
    if (cancelled.delete(m.id)) {
      for (const t of out.transfer || []) if (t && typeof t.close === 'function') t.close();
      return answer({ id: m.id, cancelled: true });
    }
    return answer({ id: m.id, answer: out.answer }, out.transfer);
  };

  self.onmessage = (e) => {
    const m = e.data;
    if (m.cancel !== undefined) {
      if (live.has(m.cancel)) {
        cancelled.add(m.cancel);
        refuseQuestions(m.cancel, 'the job was cancelled');
      }
      return;
    }
    if (m.reply !== undefined) {
      const q = asked.get(m.reply);
      if (!q) return;
      asked.delete(m.reply);
      if (m.error !== undefined) q.reject(new Error(m.error));
      else q.resolve(m.answer);
      return;
    }
    if (m.go !== undefined) {
      const go = gates.get(m.go);
      gates.delete(m.go);
      if (go) go();
      return;
    }
    // An uncaught error here is what a dying worker looks like to the page (a browser test's).
    if (m.crash) throw new Error('a test made this worker fail');
    live.add(m.id);
    const entry = handlers[m.op];
    if (!entry) {
      answer({ id: m.id, error: `unknown ${m.op} job` });
      return;
    }
    const handler = typeof entry === 'function' ? entry : entry.run;
    if (entry.serial) {
      let leave;
      const left = new Promise((resolve) => (leave = resolve));
      serial.then(() => runJob(m, handler, leave)).then(leave, leave);
      serial = left;
    } else runJob(m, handler);
  };
  self.onmessageerror = () => postMessage({ id: null, error: 'a job could not be read' });
}
