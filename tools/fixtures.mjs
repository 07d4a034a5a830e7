// Fetches the files the suites take from Debian packages into .cache/debian (see
// tests/lib/fixtures.mjs), once: a set already there is left alone. With --bench, the
// benchmarks' photographs as well. The only step of testing that uses the network.
//   node tools/fixtures.mjs [--bench]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { CACHE, DEBIAN_DIR, DEBIAN_SETS } from '../tests/lib/fixtures.mjs';

const bench = process.argv.includes('--bench');

function lastLine(err) {
  return String((err.stderr && err.stderr.toString()) || err.message)
    .trim()
    .split('\n')
    .at(-1);
}

function run(cmd, args, opts = {}) {
  return execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], ...opts });
}

// The package lists of a fresh machine may be empty: bring them up to date once, then try again.
let updated = false;
function download(pkg, dir) {
  try {
    run('apt-get', ['download', pkg], { cwd: dir });
  } catch (err) {
    if (updated) throw new Error(`fixtures: cannot download the Debian package ${pkg}: ${lastLine(err)}`);
    updated = true;
    const update = [...(process.getuid() === 0 ? [] : ['sudo']), 'apt-get', 'update', '-qq'];
    console.log('fixtures: updating the package lists');
    try {
      run(update[0], update.slice(1));
    } catch (e) {
      throw new Error(`fixtures: cannot download the Debian package ${pkg} (${lastLine(err)}), and "apt-get update" failed: ${lastLine(e)}`);
    }
    download(pkg, dir);
  }
}

function fetchSet(name, set) {
  const missing = set.files.filter((f) => !fs.existsSync(path.join(DEBIAN_DIR, f)));
  if (!missing.length) return false;
  console.log(`fixtures: ${name}: taking ${missing.length} file${missing.length > 1 ? 's' : ''} from ${set.packages.join(', ')}`);
  fs.mkdirSync(path.join(CACHE, 'tmp'), { recursive: true });
  const work = fs.mkdtempSync(path.join(CACHE, 'tmp', 'fixtures-'));
  try {
    for (const pkg of set.packages) download(pkg, work);
    const unpacked = path.join(work, 'x');
    for (const deb of fs.readdirSync(work).filter((n) => n.endsWith('.deb'))) run('dpkg-deb', ['-x', path.join(work, deb), unpacked]);
    for (const f of missing) {
      const from = path.join(unpacked, f);
      if (!fs.existsSync(from)) throw new Error(`fixtures: ${set.packages.join(', ')} no longer hold ${f}`);
      const to = path.join(DEBIAN_DIR, f);
      fs.mkdirSync(path.dirname(to), { recursive: true });
      fs.copyFileSync(from, to + '.part');
      fs.renameSync(to + '.part', to);
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  return true;
}

try {
  let fetched = 0;
  for (const [name, set] of Object.entries(DEBIAN_SETS)) if ((bench || !set.bench) && fetchSet(name, set)) fetched++;
  console.log(`fixtures: ${fetched ? 'fetched into' : 'all present in'} ${path.relative(process.cwd(), DEBIAN_DIR) || DEBIAN_DIR}`);
} catch (err) {
  console.error(err.message);
  process.exit(1);
}
