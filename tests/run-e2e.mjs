// node tests/run-e2e.mjs [FILE|FOLDER...]   (default: tests/e2e)
// Runs test files side by side, each as `node --test FILE` in a network namespace of its own with
// only loopback (tests/offline.mjs), so every file starts its own launcher on 127.0.0.1:17655 as a
// user gets it and none reaches the network. Prints one line per file as it ends, the whole log of
// each file that fails, and a summary; exits non-zero when any file fails.
//
// How many files run at once follows the machine: half its cores (as this process may use them,
// so `taskset` counts) and one per 1.5 GB of available memory, at least one; LORVANTA_TEST_JOBS
// sets it. Where no namespace can be made, the files run one after another on the machine's own
// network, as they would all want the same port. Each file's log is kept in LORVANTA_TEST_LOGS
// (default build/test-logs); the time each file took is kept in .cache/test-times.json, so the
// next run starts the slowest first.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { namespacePrefix } from './lib/netns.mjs';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const OFFLINE = path.join(ROOT, 'tests', 'offline.mjs');
const LOGS = path.resolve(process.env.LORVANTA_TEST_LOGS || path.join(ROOT, 'build', 'test-logs'));
const TIMES = path.join(ROOT, '.cache', 'test-times.json');
// Guards against a test or a file that hangs (a page promise that never settles has no timeout
// of its own), far beyond what any takes on a loaded 2-core machine.
const TEST_LIMIT_MIN = 30;
const FILE_LIMIT_MIN = Number(process.env.LORVANTA_FILE_LIMIT_MIN) || 90;
const GB = 2 ** 30;

function testFiles(args) {
  const out = [];
  for (const a of args.length ? args : ['tests/e2e']) {
    const p = path.resolve(a);
    if (!fs.existsSync(p)) throw new Error(`run-e2e: no such file or folder: ${a}`);
    if (fs.statSync(p).isDirectory()) {
      for (const n of fs.readdirSync(p).sort()) if (n.endsWith('.test.mjs')) out.push(path.join(p, n));
    } else out.push(p);
  }
  return [...new Set(out)];
}

function autoJobs() {
  const cores = os.availableParallelism();
  return Math.max(1, Math.min(Math.floor(cores / 2), Math.floor(os.freemem() / (1.5 * GB))));
}

function readTimes() {
  try {
    return JSON.parse(fs.readFileSync(TIMES, 'utf8'));
  } catch {
    return {};
  }
}

// Slowest first, so the last file to end starts early: files never timed (by size, largest
// first) before the ones timed before (by their last time).
function slowestFirst(files, times) {
  const key = (f) => path.relative(ROOT, f);
  const unknown = files.filter((f) => !(key(f) in times)).sort((a, b) => fs.statSync(b).size - fs.statSync(a).size);
  const known = files.filter((f) => key(f) in times).sort((a, b) => times[key(b)] - times[key(a)]);
  return [...unknown, ...known];
}

// The figures node's default test reporter prints at the end ("ℹ tests 12" …).
function counts(log) {
  const get = (name) => Number((log.match(new RegExp(`^ℹ ${name} (\\d+)$`, 'm')) || [])[1] || 0);
  return { tests: get('tests'), pass: get('pass'), fail: get('fail'), cancelled: get('cancelled'), skipped: get('skipped') };
}

const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;
const running = new Set();

function runFile(file) {
  const rel = path.relative(ROOT, file);
  const logFile = path.join(LOGS, rel.replace(/[/\\]/g, '__') + '.log');
  const started = Date.now();
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [OFFLINE, process.execPath, '--test', '--test-reporter=spec', `--test-timeout=${TEST_LIMIT_MIN * 60000}`, file], {
      cwd: ROOT,
      detached: true, // its own process group, so a hang or an interrupt ends Chromium and the launcher too
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    running.add(child);
    const chunks = [];
    child.stdout.on('data', (d) => chunks.push(d));
    child.stderr.on('data', (d) => chunks.push(d));
    let hung = false;
    const guard = setTimeout(() => {
      hung = true;
      killGroup(child);
    }, FILE_LIMIT_MIN * 60000);
    child.on('close', (code, signal) => {
      clearTimeout(guard);
      running.delete(child);
      let log = Buffer.concat(chunks).toString();
      if (hung) log += `\nrun-e2e: ${rel} still ran after ${FILE_LIMIT_MIN} minutes and was ended\n`;
      fs.writeFileSync(logFile, log);
      resolve({ file: rel, ok: code === 0 && !hung, code, signal, ms: Date.now() - started, log, logFile, ...counts(log) });
    });
  });
}

function killGroup(child) {
  try {
    process.kill(-child.pid, 'SIGKILL');
  } catch {
    /* already gone */
  }
}

for (const sig of ['SIGINT', 'SIGTERM']) {
  process.on(sig, () => {
    for (const c of running) killGroup(c);
    process.exit(130);
  });
}

async function main() {
  const files = testFiles(process.argv.slice(2));
  const isolated = namespacePrefix() !== null;
  let jobs = Number(process.env.LORVANTA_TEST_JOBS) || autoJobs();
  if (!isolated) {
    console.log('run-e2e: no network namespace can be made here (not root and no user namespaces): the files run one at a time on this machine\'s network, and nothing checks that they stay offline');
    jobs = 1;
  }
  jobs = Math.min(jobs, files.length);
  fs.mkdirSync(LOGS, { recursive: true });
  const times = readTimes();
  const queue = slowestFirst(files, times);
  console.log(`run-e2e: ${files.length} files, ${jobs} at a time${isolated ? ', each in a network namespace of its own' : ''}; logs in ${LOGS}`);

  const started = Date.now();
  const results = [];
  async function worker() {
    while (queue.length) {
      const r = await runFile(queue.shift());
      results.push(r);
      times[r.file] = r.ms;
      const detail = r.tests ? `${r.pass}/${r.tests} passed` : 'no test results';
      console.log(`${r.ok ? 'ok  ' : 'FAIL'} ${seconds(r.ms).padStart(8)}  ${r.file}  (${detail})`);
      if (!r.ok) {
        console.log(`----- ${r.file}: full log (${r.signal ? 'ended by ' + r.signal : 'exit status ' + r.code}) -----`);
        console.log(r.log.trimEnd());
        console.log(`----- end of ${r.file} -----`);
      }
    }
  }
  await Promise.all(Array.from({ length: jobs }, worker));
  fs.mkdirSync(path.dirname(TIMES), { recursive: true });
  fs.writeFileSync(TIMES, JSON.stringify(times, null, 1) + '\n');

  const failed = results.filter((r) => !r.ok);
  const sum = (k) => results.reduce((s, r) => s + r[k], 0);
  console.log(
    `run-e2e: ${results.length - failed.length} of ${results.length} files passed; tests: ${sum('pass')} passed, ${sum('fail')} failed, ${sum('cancelled')} cancelled, ${sum('skipped')} skipped; ${seconds(Date.now() - started)} with ${jobs} at a time`,
  );
  for (const r of failed) console.log(`run-e2e: FAILED ${r.file} (log: ${r.logFile})`);
  process.exitCode = failed.length ? 1 : 0;
}

main().catch((err) => {
  console.error(err.message);
  process.exitCode = 2;
});
