// lorvanta.exe under Wine against the Linux binary: the same requests get the same status, headers
// and body bytes; a second instance ends at once; the default-browser fallback runs; the exit
// request ends it with status 0. Run by `make test-wine` (it needs LORVANTA_WIN_BIN and Wine).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { ROOT, URL_BASE, BATCH_MS, startLauncher, stopLauncher, tmpDir } from '../e2e/harness.mjs';

// Nothing here is skipped: without the executable or Wine the suite fails and says what is
// missing. `make test` leaves the suite out only when LORVANTA_SKIP_WINE=1 asks it to.
const WIN_BIN = process.env.LORVANTA_WIN_BIN;
const hasWine = spawnSync('sh', ['-c', 'command -v wine'], { encoding: 'utf8' }).status === 0;
const WINEPREFIX = process.env.WINEPREFIX || path.join(ROOT, '.cache', 'wineprefix');
function requireWine() {
  if (!WIN_BIN) throw new Error('LORVANTA_WIN_BIN is not set: run this suite through make test-wine');
  if (!hasWine) throw new Error('the wine command is missing: install the Debian package wine (tools/setup.sh does), or set LORVANTA_SKIP_WINE=1 to leave the Windows suite out');
}
const LINES = 'Lorvanta 正在运行：http://127.0.0.1:17655/\n所有图片只在本机处理（含本地 AI 抠图），不上传。\n';

const H = 'Host: 127.0.0.1:17655\r\n';
// Every route, the not-found cases, the request checks and some odd requests.
const REQUESTS = [
  `GET / ${H}`,
  `GET /?q=1 ${H}`,
  `HEAD / ${H}`,
  `POST / ${H}Content-Length: 4\r\n\r\nbody`,
  `PUT /assets/u2netp.onnx ${H}Transfer-Encoding: chunked\r\n\r\n4\r\nbody\r\n0\r\n\r\n`,
  `OPTIONS /assets/ort.min.js ${H}`,
  `GET /index.html ${H}`,
  `GET /favicon.ico ${H}`,
  `GET /assets/ ${H}`,
  `GET /assets/nope ${H}`,
  `GET /assets/..%2fassets%2fort.min.js ${H}`,
  `GET /assets/u2netp.onnx%00 ${H}`,
  `GET /assets/%2e%2e%5c%2e%2e%5cwindows%5cwin.ini ${H}`,
  `GET /assets/${'n'.repeat(8000)} ${H}`,
  `GET /${'a'.repeat(20000)} ${H}`,
  `GET /assets/ort.min.js ${H}Range: bytes=0-9\r\n`,
  `GET / Host: evil.example:17655\r\n`,
  `POST /api/exit ${H}Origin: http://evil.example\r\nContent-Length: 0\r\n`,
  `GET /api/exit ${H}Sec-Fetch-Site: cross-site\r\n`,
  ...['ort.min.js', 'ort-wasm-simd-threaded.mjs', 'ort-wasm-simd-threaded.wasm', 'u2netp.onnx', 'birefnet-lite-512-fp16.onnx'].map(
    (f) => `GET /assets/${f} ${H}`,
  ),
].map((r) => {
  const cut = r.includes('\r\n\r\n') ? r.indexOf('\r\n\r\n') + 2 : r.length;
  const [method, target, ...rest] = r.slice(0, cut).split(' ');
  return `${method} ${target} HTTP/1.1\r\n${rest.join(' ')}Connection: close\r\n\r\n${r.slice(cut + 2)}`;
});

// Sends raw bytes and returns { status, headers, bodyLength, bodySha256 } of the answer.
function rawRequest(bytes) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    const sock = net.connect(17655, '127.0.0.1', () => sock.write(bytes));
    sock.setTimeout(BATCH_MS, () => sock.destroy(new Error('timeout: ' + bytes.split('\r\n')[0])));
    sock.on('data', (d) => chunks.push(d));
    sock.on('error', reject);
    sock.on('close', () => {
      const all = Buffer.concat(chunks);
      const end = all.indexOf('\r\n\r\n');
      const head = all.subarray(0, end).toString('latin1').split('\r\n');
      const body = all.subarray(end + 4);
      resolve({
        status: head[0],
        headers: head.slice(1).sort(),
        bodyLength: body.length,
        bodySha256: crypto.createHash('sha256').update(body).digest('hex'),
      });
    });
  });
}

async function answersTo() {
  const out = [];
  for (const r of REQUESTS) out.push({ request: r.split('\r\n')[0], ...(await rawRequest(r)) });
  return out;
}

function startWine(extraEnv = {}) {
  const dir = tmpDir('lorvanta-wine-');
  const openLog = path.join(dir, 'opened.txt');
  const env = { ...process.env, WINEPREFIX, WINEDEBUG: '-all', LORVANTA_OPEN_LOG: openLog, ...extraEnv };
  env.PATH = path.join(ROOT, 'tests/e2e/bin') + ':' + env.PATH;
  delete env.TESSIRO_BROWSER;
  delete env.DISPLAY;
  const proc = spawn('wine', [WIN_BIN], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  proc.stdout.on('data', (d) => (out += d));
  proc.stderr.on('data', () => {});
  const exited = new Promise((resolve) => proc.on('exit', (code) => resolve(code)));
  return { proc, exited, openLog, stdout: () => out };
}

async function waitFor(fn, ms, what) {
  const deadline = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

let linux;
let win;

before(async () => {
  requireWine();
  // A private prefix, made once (tens of seconds) and reused by later runs.
  const made = spawnSync(path.join(ROOT, 'tools/wine-prefix.sh'), [WINEPREFIX], { stdio: ['ignore', 'inherit', 'inherit'] });
  assert.equal(made.status, 0, 'the Wine prefix could not be made');
  const l = await startLauncher();
  linux = await answersTo();
  await stopLauncher(l);
}, { timeout: 2 * BATCH_MS });

after(async () => {
  if (win && win.proc.exitCode === null) win.proc.kill('SIGKILL');
});

test('under Wine: same answers as Linux, fallback opener, single instance, exit', { timeout: 2 * BATCH_MS }, async () => {
  win = startWine();
  await waitFor(() => win.stdout() === LINES || win.proc.exitCode !== null, BATCH_MS, 'the start-up lines');
  assert.equal(win.stdout(), LINES);

  // No browser in the prefix and TESSIRO_BROWSER unset: the default-browser fallback opens the URL
  // (Wine hands it on to the desktop's opener, here the recorder).
  await waitFor(() => fs.existsSync(win.openLog) && fs.readFileSync(win.openLog, 'utf8').includes(URL_BASE), BATCH_MS, 'the fallback opener');

  assert.deepEqual(await answersTo(), linux);

  const second = startWine();
  const code = await Promise.race([second.exited, new Promise((r) => setTimeout(() => r('still running'), 30000))]);
  if (code === 'still running') second.proc.kill('SIGKILL');
  assert.equal(code, 0);
  assert.equal(second.stdout(), '');
  assert.equal(win.proc.exitCode, null);

  const bye = await rawRequest(`GET /api/exit HTTP/1.1\r\n${H}Connection: close\r\n\r\n`);
  assert.equal(bye.status, 'HTTP/1.1 204 No Content');
  assert.equal(await win.exited, 0);
});

test('under Wine: a Chrome in program files is started with the three window arguments', { timeout: 2 * BATCH_MS }, async () => {
  // The stand-in browser records its arguments as the C runtime splits them, so this checks the
  // real CreateProcessW call and the quoting of a path with spaces.
  const recorder = path.join(path.dirname(WIN_BIN), 'argv_recorder.exe');
  const appDir = path.join(WINEPREFIX, 'drive_c/Program Files/Google/Chrome/Application');
  const chrome = path.join(appDir, 'chrome.exe');
  const argvLog = path.join(tmpDir('lorvanta-wine-argv-'), 'argv.txt');
  fs.mkdirSync(appDir, { recursive: true });
  fs.copyFileSync(recorder, chrome);
  const l = startWine({ LORVANTA_ARGV_LOG: 'Z:' + argvLog.replaceAll('/', '\\') });
  try {
    await waitFor(() => l.stdout() === LINES || l.proc.exitCode !== null, BATCH_MS, 'the start-up lines');
    await waitFor(() => fs.existsSync(argvLog) && fs.readFileSync(argvLog, 'utf8').split('\n').length > 3, BATCH_MS, 'the browser start');
    assert.equal(fs.readFileSync(argvLog, 'utf8'), `--app=${URL_BASE}\n--window-size=1280,900\n--no-first-run\n`);
    assert.equal(fs.existsSync(l.openLog), false, 'the default browser was opened as well');
    const bye = await rawRequest(`POST /api/exit HTTP/1.1\r\n${H}Content-Length: 0\r\nConnection: close\r\n\r\n`);
    assert.equal(bye.status, 'HTTP/1.1 204 No Content');
    assert.equal(await l.exited, 0);
  } finally {
    if (l.proc.exitCode === null) l.proc.kill('SIGKILL');
    fs.rmSync(path.join(WINEPREFIX, 'drive_c/Program Files/Google'), { recursive: true, force: true });
  }
});

// The PE image's own headers: subsystem and the DLLs named in its import table.
function peFacts(file) {
  const b = fs.readFileSync(file);
  const pe = b.readUInt32LE(0x3c);
  assert.equal(b.toString('latin1', pe, pe + 4), 'PE\0\0');
  const sections = b.readUInt16LE(pe + 6);
  const optSize = b.readUInt16LE(pe + 20);
  const opt = pe + 24;
  assert.equal(b.readUInt16LE(opt), 0x20b, 'a 64-bit image');
  const subsystem = b.readUInt16LE(opt + 68);
  const importRva = b.readUInt32LE(opt + 112 + 8); // data directory 1
  const table = opt + optSize;
  const toOffset = (rva) => {
    for (let i = 0; i < sections; i++) {
      const s = table + i * 40;
      const va = b.readUInt32LE(s + 12);
      const size = Math.max(b.readUInt32LE(s + 8), b.readUInt32LE(s + 16));
      if (rva >= va && rva < va + size) return rva - va + b.readUInt32LE(s + 20);
    }
    throw new Error('RVA outside every section');
  };
  const dlls = [];
  for (let d = toOffset(importRva); b.readUInt32LE(d + 12) !== 0; d += 20) {
    const name = toOffset(b.readUInt32LE(d + 12));
    dlls.push(b.toString('latin1', name, b.indexOf(0, name)));
  }
  return { subsystem, dlls };
}

test('lorvanta.exe is a windowing-subsystem program that imports only system DLLs', () => {
  const { subsystem, dlls } = peFacts(WIN_BIN);
  assert.equal(subsystem, 2, 'IMAGE_SUBSYSTEM_WINDOWS_GUI');
  assert.ok(dlls.length > 0);
  // Windows' own libraries only: no libstdc++, libgcc or winpthread beside the executable.
  const system = new Set(['kernel32.dll', 'msvcrt.dll', 'ws2_32.dll', 'user32.dll', 'advapi32.dll', 'shell32.dll']);
  for (const dll of dlls) assert.ok(system.has(dll.toLowerCase()), `imports ${dll}`);
});
