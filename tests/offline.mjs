// node tests/offline.mjs COMMAND [ARGS...]
// Runs COMMAND in a network namespace of its own with only loopback up, after checking that
// loopback is all there is; exits with COMMAND's status. Where no namespace can be made (neither
// root nor user namespaces), it says so and runs COMMAND on the machine's own network.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { enterLoopbackOnly, namespacePrefix } from './lib/netns.mjs';

const INSIDE = '--inside-namespace';

function run(argv, env = process.env) {
  const r = spawnSync(argv[0], argv.slice(1), { stdio: 'inherit', env });
  if (r.error) {
    console.error(`offline: cannot run ${argv[0]}: ${r.error.message}`);
    return 127;
  }
  return r.status ?? 128 + 1;
}

const args = process.argv.slice(2);
if (args[0] === INSIDE) {
  try {
    enterLoopbackOnly();
  } catch (err) {
    console.error(`offline: ${err.message}`);
    process.exit(1);
  }
  process.exit(run(args.slice(1)));
}
if (!args.length) {
  console.error('usage: node tests/offline.mjs COMMAND [ARGS...]');
  process.exit(2);
}
const prefix = namespacePrefix();
if (!prefix) {
  console.error(
    `offline: no network namespace can be made here (not root and no user namespaces), so "${args.join(' ')}" runs on this machine's network and nothing checks that it stays offline`,
  );
  process.exit(run(args));
}
process.exit(run([...prefix, process.execPath, fileURLToPath(import.meta.url), INSIDE, ...args]));
