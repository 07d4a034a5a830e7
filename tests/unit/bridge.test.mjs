// The worker bridge, both sides: the page's (bridge.js) against scripted workers, and the worker's
// (serve.js) bundled and run in a scope of its own.
import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { bundle } from '../../tools/assemble-page.mjs';
import { tmpDir } from '../lib/tmp.mjs';
import { ROOT } from './harness.mjs';
import { workerBridge } from '../../web/js/workers/bridge.js';

// Workers the test answers by hand: each keeps what it was sent.
const made = [];
class ScriptedWorker {
  constructor(url) {
    this.url = url;
    this.sent = [];
    this.terminated = false;
    made.push(this);
  }
  postMessage(m) {
    this.sent.push(m);
  }
  terminate() {
    this.terminated = true;
  }
  jobs() {
    return this.sent.filter((m) => m.op !== undefined);
  }
  answer(id, answer) {
    this.onmessage({ data: { id, answer } });
  }
}
globalThis.Worker = ScriptedWorker;

// Timers run by hand: fire() runs the ones due.
function handTimers() {
  const due = new Map();
  let next = 1;
  return {
    setTimeout: (fn, ms) => (due.set(next, { fn, ms }), next++),
    clearTimeout: (id) => due.delete(id),
    pending: () => [...due.values()].map((t) => t.ms),
    fire: () => {
      const all = [...due.values()];
      due.clear();
      for (const t of all) t.fn();
    },
  };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));
const outcome = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e.message, died: !!e.workerDied }));

function bridge(opts = {}) {
  made.length = 0;
  const timers = handTimers();
  const b = workerBridge({ name: 'test', script: 'onmessage = null;', size: 2, timers, ...opts });
  return { b, timers };
}

test('jobs go to the least loaded worker up to its limit; the rest wait, in order, for an answer', async () => {
  const { b } = bridge({ perWorker: 1 });
  const runs = [1, 2, 3, 4].map((n) => outcome(b.run('add', { n })));
  assert.equal(made.length, 2);
  assert.deepEqual(made.map((w) => w.jobs().map((m) => m.job.n)), [[1], [2]]);
  made[1].answer(made[1].jobs()[0].id, 'two');
  assert.deepEqual(made.map((w) => w.jobs().map((m) => m.job.n)), [[1], [2, 3]]);
  made[0].answer(made[0].jobs()[0].id, 'one');
  assert.deepEqual(made.map((w) => w.jobs().map((m) => m.job.n)), [[1, 4], [2, 3]]);
  assert.equal(b.load(), 2);
  made[1].answer(made[1].jobs()[1].id, 'three');
  made[0].onmessage({ data: { id: made[0].jobs()[1].id, error: 'no four' } });
  assert.deepEqual(await Promise.all(runs), [{ ok: 'one' }, { ok: 'two' }, { ok: 'three' }, { err: 'no four', died: false }]);
  // A job pinned to a worker waits for that one even when the other is free.
  const pinned = [outcome(b.run('a', { n: 5 }, { slot: 1 })), outcome(b.run('b', { n: 6 }, { slot: 1 }))];
  assert.deepEqual(made.map((w) => w.jobs().length), [2, 3]);
  made[1].answer(made[1].jobs()[2].id, 5);
  assert.deepEqual(made.map((w) => w.jobs().length), [2, 4]);
  made[1].answer(made[1].jobs()[3].id, 6);
  assert.deepEqual(await Promise.all(pinned), [{ ok: 5 }, { ok: 6 }]);
});

test('an abort drops a queued job and cancels a held one; the held one frees its worker when it answers', async () => {
  const { b } = bridge({ size: 1, perWorker: 1 });
  const stop = new AbortController();
  const held = outcome(b.run('slow', { n: 1 }, { signal: stop.signal }));
  const queued = outcome(b.run('slow', { n: 2 }, { signal: stop.signal }));
  const other = outcome(b.run('slow', { n: 3 }));
  stop.abort(new Error('stopped'));
  assert.deepEqual(await Promise.all([held, queued]), [{ err: 'stopped', died: false }, { err: 'stopped', died: false }]);
  const w = made[0];
  assert.deepEqual(w.jobs().map((m) => m.job.n), [1], 'the queued job was never sent');
  assert.deepEqual(w.sent.filter((m) => m.cancel !== undefined), [{ cancel: w.jobs()[0].id }]);
  // The worker is still busy with the cancelled job until it says so.
  w.onmessage({ data: { id: w.jobs()[0].id, cancelled: true } });
  assert.deepEqual(w.jobs().map((m) => m.job.n), [1, 3]);
  w.answer(w.jobs()[1].id, 'three');
  assert.deepEqual(await other, { ok: 'three' });
  // A signal aborted already sends nothing.
  assert.deepEqual(await outcome(b.run('slow', {}, { signal: stop.signal })), { err: 'stopped', died: false });
  assert.equal(w.jobs().length, 2);
});

test("a worker's question is answered by its job's own handler, whose signal aborts when that job is cancelled", async () => {
  const { b } = bridge({ size: 1, perWorker: 2 });
  const stop = new AbortController();
  const signals = [];
  const asks = {
    infer: (q, signal) => {
      signals.push(signal);
      return q.n === 0 ? Promise.reject(new Error('no network')) : new Promise((resolve) => signal.addEventListener('abort', () => resolve({ answer: 'late' }), { once: true }));
    },
    twice: (q) => ({ answer: q.n * 2, transfer: [] }),
  };
  const asking = outcome(b.run('cut', { n: 1 }, { signal: stop.signal, asks }));
  const plain = outcome(b.run('cut', { n: 2 }));
  const w = made[0];
  const [one, two] = w.jobs();
  const replies = () => w.sent.filter((m) => m.reply !== undefined).sort((x, y) => x.reply - y.reply);
  w.onmessage({ data: { id: one.id, ask: 1, op: 'twice', job: { n: 21 } } });
  w.onmessage({ data: { id: one.id, ask: 2, op: 'infer', job: { n: 0 } } });
  w.onmessage({ data: { id: one.id, ask: 3, op: 'infer', job: { n: 5 } } });
  // A job that brought no handlers, and a question of no job, are refused.
  w.onmessage({ data: { id: two.id, ask: 4, op: 'infer', job: { n: 5 } } });
  w.onmessage({ data: { id: 999, ask: 5, op: 'infer', job: { n: 5 } } });
  await settle();
  assert.deepEqual(replies(), [
    { reply: 1, answer: 42 },
    { reply: 2, error: 'no network' },
    { reply: 4, error: 'no infer for this job' },
    { reply: 5, error: 'test job ended' },
  ]);
  assert.deepEqual(signals.map((x) => x.aborted), [false, false]);
  // Cancelling the job aborts what it asked for; the other job's questions are not its own.
  stop.abort(new Error('stopped'));
  assert.deepEqual(signals.map((x) => x.aborted), [true, true]);
  assert.deepEqual(await asking, { err: 'stopped', died: false });
  await settle();
  assert.deepEqual(replies().filter((m) => m.reply === 3), [{ reply: 3, answer: 'late' }]);
  w.answer(two.id, 'done');
  assert.deepEqual(await plain, { ok: 'done' });
});

test("a job that has answered aborts its questions still open", async () => {
  const { b } = bridge({ size: 1, perWorker: 1 });
  let asked = null;
  const job = b.run('cut', {}, { asks: { infer: (q, signal) => ((asked = signal), new Promise(() => {})) } });
  const w = made[0];
  w.onmessage({ data: { id: w.jobs()[0].id, ask: 1, op: 'infer', job: {} } });
  await settle();
  assert.equal(asked.aborted, false);
  w.answer(w.jobs()[0].id, 'cut out');
  assert.equal(await job, 'cut out');
  assert.equal(asked.aborted, true);
});

test('a worker that dies fails the jobs it held and is replaced, with its set-up, for later jobs', async () => {
  const setups = [];
  const died = [];
  const { b } = bridge({
    size: 1,
    perWorker: 2,
    onDied: (slot) => died.push(slot.index),
    setup: (slot) => {
      if (slot.state.ready) return null;
      slot.state.ready = true;
      setups.push(slot.index);
      return [{ op: 'kernel', job: { k: 1 } }];
    },
  });
  const runs = [outcome(b.run('x', { n: 1 })), outcome(b.run('x', { n: 2 }))];
  const first = made[0];
  assert.deepEqual(first.jobs().map((m) => m.op), ['kernel', 'x', 'x']);
  first.onerror({ message: 'out of memory', preventDefault() {} });
  assert.deepEqual(await Promise.all(runs), [
    { err: 'test worker failed: out of memory', died: true },
    { err: 'test worker failed: out of memory', died: true },
  ]);
  assert.equal(first.terminated, true);
  assert.deepEqual(died, [0]);
  const later = outcome(b.run('x', { n: 3 }));
  assert.equal(made.length, 2);
  assert.deepEqual(made[1].jobs().map((m) => m.op), ['kernel', 'x']);
  assert.deepEqual(setups, [0, 0]);
  // A job the worker could not read comes back without an id: that worker is gone too.
  made[1].onmessage({ data: { id: null, error: 'a job could not be read' } });
  assert.deepEqual(await later, { err: 'test worker failed: a job could not be read', died: true });
});

test('a job that runs alone waits until no worker holds a job, and holds back the jobs after it', async () => {
  const { b } = bridge({ size: 2, perWorker: Infinity });
  const before = outcome(b.run('x', { n: 1 }));
  const big = outcome(b.run('x', { n: 2 }, { alone: true }));
  const after = outcome(b.run('x', { n: 3 }));
  const sent = () => made.flatMap((w) => w.jobs().map((m) => m.job.n));
  assert.deepEqual(sent(), [1]);
  made[0].answer(made[0].jobs()[0].id, 'one');
  assert.deepEqual(sent(), [1, 2], 'alone once the first has ended');
  const holder = made.find((w) => w.jobs().some((m) => m.job.n === 2));
  holder.answer(holder.jobs().find((m) => m.job.n === 2).id, 'two');
  assert.deepEqual(sent().sort(), [1, 2, 3]);
  const last = made.find((w) => w.jobs().some((m) => m.job.n === 3));
  last.answer(last.jobs().find((m) => m.job.n === 3).id, 'three');
  assert.deepEqual(await Promise.all([before, big, after]), [{ ok: 'one' }, { ok: 'two' }, { ok: 'three' }]);
});

test('idle workers end after the idle time; the next job starts them again', async () => {
  const { b, timers } = bridge({ size: 1, idleMs: 5000 });
  const one = b.run('x', {});
  assert.deepEqual(timers.pending(), [], 'no idle timer while a job is held');
  made[0].answer(made[0].jobs()[0].id, 1);
  await one;
  assert.deepEqual(timers.pending(), [5000]);
  assert.equal(b.running(), true);
  timers.fire();
  assert.equal(made[0].terminated, true);
  assert.equal(b.running(), false);
  const two = b.run('x', {});
  assert.equal(made.length, 2);
  made[1].answer(made[1].jobs()[0].id, 2);
  assert.equal(await two, 2);
  await settle();
});

test('a closed pool runs the jobs it was given, ends its workers once they hold none, and refuses later jobs', async () => {
  for (const idleMs of [Infinity, 5000]) {
    const { b, timers } = bridge({ size: 2, perWorker: 1, idleMs });
    const given = [1, 2, 3].map((n) => outcome(b.run('x', { n })));
    b.close();
    assert.deepEqual(made.map((w) => w.terminated), [false, false], `${idleMs}: nothing ends while jobs are held`);
    assert.deepEqual((await outcome(b.run('x', { n: 4 }))).err, 'test pool closed');
    made[0].answer(made[0].jobs()[0].id, 'one');
    // The queued third job still goes to the worker that came free.
    assert.deepEqual(made[0].jobs().map((m) => m.job.n), [1, 3]);
    made[1].answer(made[1].jobs()[0].id, 'two');
    assert.deepEqual(made.map((w) => w.terminated), [false, false], `${idleMs}: one job still held`);
    made[0].answer(made[0].jobs()[1].id, 'three');
    assert.deepEqual(await Promise.all(given), [{ ok: 'one' }, { ok: 'two' }, { ok: 'three' }]);
    assert.deepEqual(made.map((w) => w.terminated), [true, true], `${idleMs}: both end once idle, no idle timer waited for`);
    assert.deepEqual(timers.pending(), []);
    assert.equal(b.running(), false);
    assert.equal(made.length, 2, 'no worker is started again');
  }
  // An idle pool ends its workers at once.
  const { b } = bridge({ size: 1, idleMs: Infinity });
  const one = b.run('x', {});
  made[0].answer(made[0].jobs()[0].id, 1);
  await one;
  b.close();
  assert.equal(made[0].terminated, true);
  await settle();
});

// The worker side, bundled as a worker program is: a serial job that waits for the test, a quick
// one, and one that fails.
async function serveScope() {
  const dir = tmpDir('serve-unit-');
  const entry = path.join(dir, 'entry.js');
  const serve = path.join(ROOT, 'web/js/workers/serve.js');
  fs.writeFileSync(
    entry,
    `import { serveJobs } from ${JSON.stringify(serve)};\n` +
      'serveJobs({ slow: { serial: true, run: (j, leaveLane) => self.work(j, leaveLane) }, quick: (j) => ({ answer: j.n * 2 }), bad: () => { throw new Error("no"); },' +
      ' asking: async (j, leaveLane, ask) => ({ answer: await Promise.all(j.qs.map((q) => ask("infer", q).catch((e) => "refused: " + e.message))) }) });\n',
  );
  const { text } = await bundle(entry);
  const posted = [];
  const ran = [];
  const release = new Map();
  const leave = new Map();
  const scope = {
    postMessage: (m) => posted.push(JSON.parse(JSON.stringify(m))),
    work: (j, leaveLane) => {
      ran.push(j.n);
      leave.set(j.n, leaveLane);
      return new Promise((resolve) => release.set(j.n, () => resolve({ answer: j.n })));
    },
  };
  scope.self = scope;
  vm.createContext(scope);
  vm.runInContext(text, scope);
  const send = (data) => scope.onmessage({ data });
  return { send, posted, ran, release, leave };
}

test('the worker runs serial jobs one after another, never starts a cancelled one and answers each once', async () => {
  const { send, posted, ran, release } = await serveScope();
  send({ id: 1, op: 'slow', job: { n: 1 } });
  send({ id: 2, op: 'slow', job: { n: 2 } });
  send({ id: 3, op: 'slow', job: { n: 3 } });
  send({ id: 4, op: 'quick', job: { n: 21 } });
  send({ id: 5, op: 'bad', job: {} });
  send({ id: 6, op: 'nothing', job: {} });
  send({ cancel: 2 });
  await settle();
  assert.deepEqual(ran, [1], 'the second and third wait for the first');
  assert.deepEqual([...posted].sort((a, b) => a.id - b.id), [{ id: 4, answer: 42 }, { id: 5, error: 'no' }, { id: 6, error: 'unknown nothing job' }]);
  release.get(1)();
  await settle();
  assert.deepEqual(ran, [1, 3], 'the cancelled job never ran');
  // A job cancelled while it runs finishes there, but its answer is dropped.
  send({ cancel: 3 });
  release.get(3)();
  await settle();
  assert.deepEqual(posted.slice(3), [{ id: 1, answer: 1 }, { id: 2, cancelled: true }, { id: 3, cancelled: true }]);
});

test('a serial job that leaves the lane lets the next one start while it finishes', async () => {
  const { send, posted, ran, release, leave } = await serveScope();
  send({ id: 1, op: 'slow', job: { n: 1 } });
  send({ id: 2, op: 'slow', job: { n: 2 } });
  send({ id: 3, op: 'slow', job: { n: 3 } });
  await settle();
  assert.deepEqual(ran, [1]);
  leave.get(1)();
  await settle();
  assert.deepEqual(ran, [1, 2], 'the second starts once the first has left the lane');
  assert.deepEqual(posted, [], 'the first has not answered yet');
  // Leaving again, or ending after leaving, frees no second place in the lane.
  leave.get(1)();
  release.get(1)();
  await settle();
  assert.deepEqual(ran, [1, 2]);
  assert.deepEqual(posted, [{ id: 1, answer: 1 }]);
  // A job that never leaves holds the lane until it ends.
  release.get(2)();
  await settle();
  assert.deepEqual(ran, [1, 2, 3]);
  assert.deepEqual(posted, [{ id: 1, answer: 1 }, { id: 2, answer: 2 }]);
});

test("a job's questions go to the page under its id, and a cancel refuses those still open", async () => {
  const { send, posted } = await serveScope();
  send({ id: 7, op: 'asking', job: { qs: [{ n: 1 }, { n: 2 }] } });
  send({ id: 8, op: 'asking', job: { qs: [{ n: 3 }] } });
  await settle();
  assert.deepEqual(posted, [
    { id: 7, ask: 1, op: 'infer', job: { n: 1 } },
    { id: 7, ask: 2, op: 'infer', job: { n: 2 } },
    { id: 8, ask: 3, op: 'infer', job: { n: 3 } },
  ]);
  // Replies find their own question; one for a question no longer open is ignored.
  send({ reply: 2, answer: 'two' });
  send({ reply: 3, error: 'no network' });
  send({ reply: 42, answer: 'stray' });
  await settle();
  assert.deepEqual(posted.slice(3), [{ id: 8, answer: ['refused: no network'] }]);
  send({ cancel: 7 });
  await settle();
  assert.deepEqual(posted.slice(4), [{ id: 7, cancelled: true }], 'the open question was refused and the answer dropped');
  send({ reply: 1, answer: 'too late' });
  await settle();
  assert.equal(posted.length, 5);
});

test('a job a browser test holds at its start may still ask the page once it goes on', async () => {
  const { send, posted } = await serveScope();
  send({ id: 5, op: 'asking', job: { qs: [{ n: 1 }] }, report: true });
  await settle();
  assert.deepEqual(posted, [{ id: 5, started: true }]);
  send({ go: 5 });
  await settle();
  assert.deepEqual(posted.slice(1), [{ id: 5, ask: 1, op: 'infer', job: { n: 1 } }], 'its question goes to the page');
  send({ reply: 1, answer: 'one' });
  await settle();
  assert.deepEqual(posted.slice(2), [{ id: 5, answer: ['one'] }]);
});
