// Small helpers shared by the benchmark runner: commands, clocks, medians and Debian packages.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

export const CACHE = process.env.LORVANTA_BENCH_CACHE || path.join(os.tmpdir(), 'lorvanta-bench');
// Debian's ImageMagick by its full path: a `convert` earlier on PATH may be something else.
export const CONVERT = '/usr/bin/convert';

export function run(cmd, args, opts = {}) {
  return execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 30, ...opts });
}

export function vips(...args) {
  // Some of the wallpapers carry odd EXIF units that vips warns about; the pixels are fine.
  return run('vips', args, { env: { ...process.env, VIPS_WARNING: '0' } });
}

// Wall time of one command in milliseconds; a failing command throws with its error output.
export function timeCommand(cmd, args, opts = {}) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync(cmd, args, { stdio: ['ignore', 'ignore', 'pipe'], maxBuffer: 1 << 26, ...opts });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (r.status !== 0) throw new Error(`${cmd} ${args.slice(0, 6).join(' ')} failed: ${r.stderr}`);
  return ms;
}

export function median(values) {
  const v = values.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (!v.length) return NaN;
  const m = v.length >> 1;
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

export function mkdirp(dir) {
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

export function freshDir(dir) {
  fs.rmSync(dir, { recursive: true, force: true });
  return mkdirp(dir);
}

// Installs whichever of these Debian packages are missing (the peers and the HTTP load tool), the
// way the project's setup script does for building and testing.
export function ensurePackages(packages) {
  const missing = packages.filter((p) => {
    const r = spawnSync('dpkg-query', ['-W', '-f=${Status}', p], { encoding: 'utf8' });
    return !/install ok installed/.test(r.stdout || '');
  });
  if (!missing.length) return;
  const sudo = process.getuid && process.getuid() !== 0 ? ['sudo'] : [];
  process.stderr.write(`bench: installing Debian packages: ${missing.join(' ')}\n`);
  const env = { ...process.env, DEBIAN_FRONTEND: 'noninteractive' };
  const update = [...sudo, 'apt-get', 'update', '-qq'];
  spawnSync(update[0], update.slice(1), { stdio: 'inherit', env });
  const install = [...sudo, 'apt-get', 'install', '-y', '-qq', '--no-install-recommends', ...missing];
  const r = spawnSync(install[0], install.slice(1), { stdio: ['ignore', 'ignore', 'inherit'], env });
  if (r.status !== 0) throw new Error(`could not install ${missing.join(' ')}`);
}

export function log(msg) {
  process.stderr.write(`bench: ${msg}\n`);
}
