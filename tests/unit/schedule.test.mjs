import test from 'node:test';
import assert from 'node:assert/strict';
import { makeLatestScheduler } from '../../web/js/core/schedule.js';

// A hand-driven clock and a run whose completions the test releases one by one. Every start,
// result and error is logged, and a run starting while another is unsettled fails the test.
function rig(delay = 100, extra = {}) {
  let now = 0;
  let timers = [];
  const log = [];
  const open = []; // unsettled runs: { ticket, resolve, reject }
  const flush = () => new Promise((r) => setImmediate(r));
  const s = makeLatestScheduler({
    delay,
    setTimer: (fn, ms) => {
      const h = { at: now + ms, fn };
      timers.push(h);
      return h;
    },
    clearTimer: (h) => {
      timers = timers.filter((x) => x !== h);
    },
    run: (ticket) => {
      assert.equal(open.length, 0, 'a run started while another was under way');
      log.push(['start', ticket.seq, now]);
      return new Promise((resolve, reject) => open.push({ ticket, resolve, reject }));
    },
    onResult: (v, ticket) => log.push(['result', v, ticket.seq, now]),
    onError: (e, ticket) => log.push(['error', e.message, ticket.seq, now]),
    ...extra,
  });
  return {
    s,
    log,
    open,
    async advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = timers.filter((h) => h.at <= end).sort((a, b) => a.at - b.at)[0];
        if (!due) break;
        now = due.at;
        timers = timers.filter((h) => h !== due);
        due.fn();
        await flush();
      }
      now = end;
      await flush();
    },
    async finish(value) {
      const r = open.shift();
      r.resolve(value);
      await flush();
      return r.ticket;
    },
    async fail(message) {
      const r = open.shift();
      r.reject(new Error(message));
      await flush();
      return r.ticket;
    },
  };
}

test('a burst of requests runs once, delay ms after the last one', async () => {
  const r = rig(100);
  r.s.request();
  await r.advance(60);
  r.s.request();
  await r.advance(60);
  r.s.request();
  await r.advance(99);
  assert.deepEqual(r.log, []);
  assert.equal(r.s.pending(), true);
  await r.advance(1);
  assert.deepEqual(r.log, [['start', 3, 220]]);
  await r.finish('A');
  assert.deepEqual(r.log.at(-1), ['result', 'A', 3, 220]);
  assert.equal(r.s.pending(), false);
});

test('a change during a run cancels it: its result is dropped and the next run follows it', async () => {
  const r = rig(100);
  r.s.request();
  await r.advance(100);
  const first = r.open[0].ticket;
  assert.equal(first.cancelled, false);
  r.s.request();
  assert.equal(first.cancelled, true, 'the run under way is told to give up at once');
  // The timer fires while the cancelled run is still busy: nothing starts beside it.
  await r.advance(150);
  assert.equal(r.open.length, 1);
  await r.finish('stale');
  assert.deepEqual(r.log, [
    ['start', 1, 100],
    ['start', 2, 250],
  ]);
  await r.finish('fresh');
  assert.deepEqual(r.log.at(-1), ['result', 'fresh', 2, 250]);
});

test('a cancelled run that ends before the new timer fires leaves the timer to start the next', async () => {
  const r = rig(100);
  r.s.request();
  await r.advance(100);
  await r.advance(20);
  r.s.request();
  await r.finish('stale');
  await r.advance(99);
  assert.deepEqual(r.log, [['start', 1, 100]]);
  await r.advance(1);
  await r.finish('B');
  assert.deepEqual(r.log, [
    ['start', 1, 100],
    ['start', 2, 220],
    ['result', 'B', 2, 220],
  ]);
});

test('errors of the latest run are reported, those of a cancelled run are not', async () => {
  const r = rig(10);
  r.s.request();
  await r.advance(10);
  r.s.request();
  await r.fail('old');
  await r.advance(10);
  await r.fail('new');
  assert.deepEqual(
    r.log.filter((e) => e[0] !== 'start'),
    [['error', 'new', 2, 20]],
  );
});

test('a run that throws before its first await is reported as an error, not lost', async () => {
  const log = [];
  let timer = null;
  const s = makeLatestScheduler({
    delay: 0,
    setTimer: (fn) => (timer = fn),
    clearTimer: () => (timer = null),
    run: () => {
      throw new Error('boom');
    },
    onResult: () => log.push('result'),
    onError: (e) => log.push(e.message),
  });
  s.request();
  timer();
  await new Promise((r) => setImmediate(r)); // the report comes in a promise reaction
  assert.deepEqual(log, ['boom']);
  assert.equal(s.pending(), false);
});

test('cancel stops a waiting request and silences the run under way', async () => {
  const r = rig(100);
  r.s.request();
  await r.advance(50);
  r.s.cancel();
  await r.advance(500);
  assert.deepEqual(r.log, []);
  r.s.request();
  await r.advance(100);
  const t = r.open[0].ticket;
  r.s.cancel();
  assert.equal(t.cancelled, true);
  await r.finish('late');
  await r.advance(500);
  assert.deepEqual(r.log, [['start', 3, 650]]);
  assert.equal(r.s.pending(), false);
});

test('a run under way is told once that it is cancelled, so it can stop its work there', async () => {
  const told = [];
  const r = rig(100, { onCancel: (ticket) => told.push(ticket.seq) });
  r.s.request();
  await r.advance(100);
  r.s.request();
  r.s.request();
  assert.deepEqual(told, [1], 'once, for the run under way');
  await r.finish('stale');
  await r.advance(100);
  r.s.cancel();
  assert.deepEqual(told, [1, 3]);
  await r.finish('late');
  assert.deepEqual(r.log.filter((e) => e[0] === 'result'), []);
});
