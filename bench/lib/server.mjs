// The launcher: time from start to its first answer, and the 100 MB model asset to 8 parallel
// clients (wrk), each against Debian's nginx serving the same file on another loopback port in
// the same run. The shipped stand-in model is small, so a launcher with a model file of the
// published size embedded is built into a folder of its own for this.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { BIN, GEN, ROOT } from '../../tests/e2e/harness.mjs';
import { CACHE, freshDir, log, median, mkdirp, run } from './common.mjs';

const MODEL = 'birefnet-lite-512-fp16.onnx';
const MODEL_BYTES = 100426205;
const PORT = 17655;
const NGINX_PORT = 18655;

// A model-sized file of deterministic noise.
function bigModel() {
  const dir = mkdirp(path.join(CACHE, 'models-100mb'));
  const file = path.join(dir, MODEL);
  if (fs.existsSync(file) && fs.statSync(file).size === MODEL_BYTES) return dir;
  const buf = Buffer.alloc(MODEL_BYTES);
  let x = 0x9e3779b9;
  for (let i = 0; i + 4 <= MODEL_BYTES; i += 4) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    buf.writeUInt32LE(x >>> 0, i);
  }
  fs.writeFileSync(file, buf);
  return dir;
}

// The launcher with the 100 MB asset, built beside the normal build; the shared web/assets is
// left alone (the assets go to a folder of this build's own).
function buildBigLauncher() {
  const dir = path.join(path.dirname(BIN), 'bench-100mb');
  const assets = mkdirp(path.join(dir, 'assets'));
  const models = bigModel();
  run(path.join(ROOT, 'tools/prepare-assets.sh'), [], { env: { ...process.env, LORVANTA_MODELS: models, LORVANTA_ASSET_OUT: assets } });
  run('cmake', ['-S', ROOT, '-B', dir, '-DCMAKE_BUILD_TYPE=Release', `-DLORVANTA_PAGE=${path.join(GEN, 'index.html')}`, `-DLORVANTA_ASSETS=${assets}`, '-DLORVANTA_TESTS=OFF']);
  run('cmake', ['--build', dir, '--target', 'lorvanta', '-j', '4']);
  return path.join(dir, 'lorvanta');
}

function getOnce(port, urlPath) {
  return new Promise((resolve, reject) => {
    const req = http.get({ host: '127.0.0.1', port, path: urlPath, agent: false }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', reject);
  });
}

// Spawns a server and polls until it answers; milliseconds from the spawn to the answer's header.
async function startToAnswer(cmd, args, port, env) {
  const t0 = process.hrtime.bigint();
  const proc = spawn(cmd, args, { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let err = '';
  proc.stderr.on('data', (d) => (err += d));
  const exited = new Promise((r) => proc.on('exit', r));
  for (;;) {
    try {
      const status = await getOnce(port, '/');
      const ms = Number(process.hrtime.bigint() - t0) / 1e6;
      return { ms, status, proc, exited };
    } catch {
      if (proc.exitCode !== null) throw new Error(`${cmd} ended: ${err}`);
      if (Number(process.hrtime.bigint() - t0) > 10e9) throw new Error(`${cmd} did not answer`);
      await new Promise((r) => setImmediate(r));
    }
  }
}

function launcherEnv() {
  const dir = freshDir(path.join(CACHE, 'launch'));
  return {
    ...process.env,
    PATH: path.join(ROOT, 'tests/e2e/bin') + ':' + process.env.PATH,
    TESSIRO_BROWSER: '1',
    LORVANTA_OPEN_LOG: path.join(dir, 'opened.txt'),
  };
}

async function stopLauncher(l) {
  try {
    await new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port: PORT, path: '/api/exit', method: 'POST', agent: false }, (res) => {
        res.resume();
        resolve();
      });
      req.on('error', reject);
      req.end();
    });
  } catch {
    l.proc.kill('SIGKILL');
  }
  const t = setTimeout(() => l.proc.kill('SIGKILL'), 3000);
  await l.exited;
  clearTimeout(t);
}

function nginxSetup(models) {
  const dir = freshDir(path.join(CACHE, 'nginx'));
  const www = mkdirp(path.join(dir, 'www'));
  fs.chmodSync(dir, 0o755);
  fs.chmodSync(www, 0o755);
  fs.linkSync(path.join(models, MODEL), path.join(www, MODEL));
  fs.writeFileSync(path.join(www, 'index.html'), '<!doctype html><title>peer</title>\n');
  const conf = path.join(dir, 'nginx.conf');
  // Debian's defaults where they matter for one large static file: a worker per core, sendfile.
  fs.writeFileSync(
    conf,
    [
      'worker_processes auto;',
      'daemon off;',
      `pid ${dir}/nginx.pid;`,
      `error_log ${dir}/error.log;`,
      'events { worker_connections 768; }',
      'http {',
      '  access_log off;',
      '  sendfile on;',
      '  tcp_nopush on;',
      '  default_type application/octet-stream;',
      `  server { listen 127.0.0.1:${NGINX_PORT}; root ${www}; }`,
      '}',
      '',
    ].join('\n'),
  );
  return { dir, conf };
}

async function stopNginx(n) {
  n.proc.kill('SIGTERM');
  const t = setTimeout(() => n.proc.kill('SIGKILL'), 3000);
  await n.exited;
  clearTimeout(t);
}

// wrk with 8 threads and 8 connections for `seconds`; bytes per second of body and header.
function wrk(port, urlPath, seconds) {
  const out = run('wrk', ['-t8', '-c8', `-d${seconds}s`, '--timeout', '30s', `http://127.0.0.1:${port}${urlPath}`]).toString();
  const m = /Transfer\/sec:\s+([\d.]+)(\w+)/.exec(out);
  const req = /Requests\/sec:\s+([\d.]+)/.exec(out);
  const errors = /Non-2xx or 3xx responses: (\d+)|Socket errors: (.*)/.exec(out);
  if (!m) throw new Error(`wrk said: ${out}`);
  const unit = { B: 1, KB: 2 ** 10, MB: 2 ** 20, GB: 2 ** 30 }[m[2]] || 1;
  return { mbs: (Number(m[1]) * unit) / 2 ** 20, rps: Number(req[1]), errors: errors ? errors[0] : '' };
}

export async function benchLauncher({ runs }) {
  log('building a launcher with a 100 MB asset');
  const big = buildBigLauncher();
  const models = bigModel();
  const ng = nginxSetup(models);
  const nginxArgs = ['-p', ng.dir, '-c', ng.conf];

  const startMs = [];
  const nginxStartMs = [];
  for (let r = 0; r < Math.max(runs, 5); r++) {
    const l = await startToAnswer(big, [], PORT, launcherEnv());
    startMs.push(l.ms);
    await stopLauncher(l);
    const n = await startToAnswer('nginx', nginxArgs, NGINX_PORT, process.env);
    nginxStartMs.push(n.ms);
    await stopNginx(n);
  }

  const seconds = Number(process.env.BENCH_WRK_SECONDS) || 10;
  const ours = [];
  const theirs = [];
  const l = await startToAnswer(big, [], PORT, launcherEnv());
  const n = await startToAnswer('nginx', nginxArgs, NGINX_PORT, process.env);
  try {
    const url = `/assets/${MODEL}`;
    for (let r = 0; r < runs; r++) {
      const a = wrk(PORT, url, seconds);
      const b = wrk(NGINX_PORT, '/' + MODEL, seconds);
      if (a.errors || b.errors) throw new Error(`wrk reported errors: ${a.errors} ${b.errors}`);
      ours.push(a.mbs);
      theirs.push(b.mbs);
    }
  } finally {
    await stopLauncher(l);
    await stopNginx(n);
  }
  return [
    { name: 'Launcher start to first answer (100 MB asset embedded)', value: median(startMs), unit: 'ms', peers: [['nginx start to first answer', median(nginxStartMs)]], note: '' },
    { name: `100 MB asset to 8 parallel clients (wrk, ${seconds} s)`, value: median(ours), unit: 'MB/s', higherIsBetter: true, peers: [['nginx, same file', median(theirs)]], note: 'ratio = time against nginx; goal <= 1.50' },
  ];
}
