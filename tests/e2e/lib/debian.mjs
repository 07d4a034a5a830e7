// Files taken at test time from Debian packages (photographs, mostly), so nothing large is
// committed: `apt-get download` into a cache beside the system's temporary folder, unpacked there
// once. When a package cannot be had, the run stops with a line that says which and what to do,
// rather than going on with fewer pictures.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

function firstLine(err) {
  return String((err.stderr && err.stderr.toString()) || err.message).trim().split('\n').at(-1);
}

// Absolute paths of `files` (paths inside the packages, without the leading slash) after
// unpacking `packages` into <tmp>/<cacheName>/x (or <cacheName>/x when it is an absolute path).
export function debianFiles(packages, files, cacheName) {
  const cache = path.isAbsolute(cacheName) ? cacheName : path.join(os.tmpdir(), cacheName);
  const root = path.join(cache, 'x');
  const want = files.map((f) => path.join(root, f));
  if (want.every((f) => fs.existsSync(f))) return want;
  const debs = path.join(cache, 'debs');
  fs.mkdirSync(debs, { recursive: true });
  for (const pkg of packages) {
    if (fs.readdirSync(debs).some((n) => n.startsWith(pkg + '_') && n.endsWith('.deb'))) continue;
    try {
      execFileSync('apt-get', ['download', pkg], { cwd: debs, stdio: ['ignore', 'pipe', 'pipe'] });
    } catch (err) {
      throw new Error(`test photographs: cannot download the Debian package ${pkg} (${firstLine(err)}); run "apt-get update" and try again`);
    }
  }
  for (const deb of fs.readdirSync(debs).filter((n) => n.endsWith('.deb') && packages.some((p) => n.startsWith(p + '_')))) {
    execFileSync('dpkg-deb', ['-x', path.join(debs, deb), root], { stdio: ['ignore', 'pipe', 'pipe'] });
  }
  const gone = want.filter((f) => !fs.existsSync(f));
  if (gone.length) throw new Error(`test photographs: ${packages.join(', ')} no longer hold ${gone.map((f) => path.relative(root, f)).join(', ')}`);
  return want;
}
