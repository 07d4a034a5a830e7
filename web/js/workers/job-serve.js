// A worker program's side of job-bridge.js: runs the jobs the page posts and answers each one
// exactly once, { id, answer } with the handler's transfer list, or { id, error }.
//
// handlers: { op: run(job) -> promise of { answer, transfer } | { run, serial: true } }. Serial
// jobs run one after another (a cut-out holds a whole picture: one at a time per worker); the
// others start at once.
export function serveJobs(handlers) {
  let serial = Promise.resolve();
  const answer = (message, transfer) => {
    try {
      postMessage(message, transfer || []);
    } catch (err) {
      // An answer that cannot be sent still ends its job on the page.
      postMessage({ id: message.id, error: `the answer could not be sent: ${(err && err.message) || err}` });
    }
  };
  const runJob = async (m, handler) => {
    let out;
    try {
      out = (await handler(m.job)) || {};
    } catch (err) {
      return answer({ id: m.id, error: (err && err.message) || String(err) });
    }
    return answer({ id: m.id, answer: out.answer }, out.transfer);
  };
  self.onmessage = (e) => {
    const m = e.data;
    const entry = handlers[m.op];
    if (!entry) {
      answer({ id: m.id, error: `unknown ${m.op} job` });
      return;
    }
    const handler = typeof entry === 'function' ? entry : entry.run;
    if (entry.serial) {
      const job = serial.then(() => runJob(m, handler));
      serial = job.catch(() => {});
    } else runJob(m, handler);
  };
  self.onmessageerror = () => postMessage({ id: null, error: 'a job could not be read' });
}
