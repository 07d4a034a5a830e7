// Latest-wins scheduling of an expensive asynchronous redraw (the live preview of the main job).
//
// A burst of changes (a slider being dragged) leads to one run, `delay` ms after the last change.
// A change while a run is under way cancels that run: its ticket is marked so the run can give up
// between its steps, its result is never delivered, and the next run starts once it has settled,
// so two runs never compete for the same workers. Timers come in as parameters, which keeps this
// file free of the browser and lets the tests drive time by hand.

// opts: { delay, run(ticket) -> promise, onResult(value, ticket), onError(err, ticket),
//         onCancel(ticket) (once, when a run under way is told to give up: it may stop its work),
//         setTimer(fn, ms) -> handle, clearTimer(handle) }
// A ticket is { seq, cancelled }; only the run of the latest request is ever reported.
export function makeLatestScheduler(opts) {
  let timer = null;
  let running = null; // ticket of the run under way
  let waiting = false; // the timer fired while a run was under way
  let latest = 0; // sequence number of the latest request

  function cancelRunning() {
    if (!running || running.cancelled) return;
    running.cancelled = true;
    if (opts.onCancel) opts.onCancel(running);
  }

  function request() {
    latest++;
    cancelRunning();
    if (timer !== null) opts.clearTimer(timer);
    timer = opts.setTimer(fire, opts.delay);
  }

  // Nothing new is started or reported; a run under way is told to give up.
  function cancel() {
    latest++;
    cancelRunning();
    if (timer !== null) opts.clearTimer(timer);
    timer = null;
    waiting = false;
  }

  function fire() {
    timer = null;
    if (running) waiting = true;
    else start();
  }

  function start() {
    const ticket = { seq: latest, cancelled: false };
    running = ticket;
    let p;
    try {
      p = Promise.resolve(opts.run(ticket));
    } catch (e) {
      p = Promise.reject(e);
    }
    p.then(
      (value) => settle(ticket, true, value),
      (err) => settle(ticket, false, err),
    );
  }

  function settle(ticket, ok, value) {
    running = null;
    if (!ticket.cancelled && ticket.seq === latest) {
      if (ok) opts.onResult(value, ticket);
      else if (opts.onError) opts.onError(value, ticket);
    }
    if (waiting) {
      waiting = false;
      start();
    }
  }

  return {
    request,
    cancel,
    // True while a request is waiting for its timer or a run is under way.
    pending: () => timer !== null || running !== null,
  };
}
