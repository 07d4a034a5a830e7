// Network namespaces for the suites. Every suite runs in a namespace of its own that holds only
// the loopback interface: the launcher there listens on 127.0.0.1:17655 exactly as for a user, so
// several suites (and several checkouts) run side by side, and anything that reaches for the
// network fails at once instead of passing on a machine that happens to be online.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';

// How this machine can make a namespace: as root `unshare -n`; as another user, inside a user
// namespace of its own where user namespaces are allowed (`unshare -rn`); else not at all.
// Returns the command prefix, or null.
let probed;
export function namespacePrefix() {
  if (probed !== undefined) return probed;
  probed = null;
  for (const prefix of [['unshare', '-n'], ['unshare', '-r', '-n']]) {
    const r = spawnSync(prefix[0], [...prefix.slice(1), 'ip', 'link', 'set', 'lo', 'up'], { stdio: 'ignore' });
    if (r.status === 0) {
      probed = prefix;
      break;
    }
  }
  return probed;
}

// The interfaces of the namespace this process is in (/proc/net follows the reader's namespace).
export function interfaces() {
  return fs
    .readFileSync('/proc/net/dev', 'utf8')
    .split('\n')
    .slice(2)
    .map((l) => l.split(':')[0].trim())
    .filter(Boolean);
}

// Inside a fresh namespace: loopback up, and nothing else there. Throws otherwise.
export function enterLoopbackOnly() {
  const up = spawnSync('ip', ['link', 'set', 'lo', 'up'], { encoding: 'utf8' });
  if (up.status !== 0) throw new Error(`cannot bring loopback up in the test namespace: ${(up.stderr || up.error?.message || '').trim()}`);
  const found = interfaces();
  if (found.length !== 1 || found[0] !== 'lo') {
    throw new Error(`the test namespace has network interfaces besides loopback (${found.join(', ')}): the suites must run offline`);
  }
}
