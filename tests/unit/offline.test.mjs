// The namespace every suite runs in (tests/offline.mjs): loopback works, nothing else is there,
// and a connection to any other address fails at once.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { ROOT } from './harness.mjs';
import { namespacePrefix } from '../lib/netns.mjs';

const PROBE = `
const net = require('node:net');
const fs = require('node:fs');
const ifaces = fs.readFileSync('/proc/net/dev', 'utf8').split('\\n').slice(2).map((l) => l.split(':')[0].trim()).filter(Boolean);
const attempt = (host, port) => new Promise((done) => {
  const s = net.connect({ host, port, timeout: 20000 }, () => { s.destroy(); done('connected'); });
  s.on('error', (e) => done(e.code));
  s.on('timeout', () => { s.destroy(); done('timeout'); });
});
const server = net.createServer((c) => c.end()).listen(17655, '127.0.0.1', async () => {
  const out = { ifaces, loopback: await attempt('127.0.0.1', 17655), outside: await attempt('192.0.2.1', 80) };
  server.close();
  console.log(JSON.stringify(out));
});
`;

test('a suite in its namespace reaches loopback and nothing else', { skip: namespacePrefix() ? false : 'no network namespace can be made here' }, () => {
  const r = spawnSync(process.execPath, [path.join(ROOT, 'tests', 'offline.mjs'), process.execPath, '-e', PROBE], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.deepEqual(JSON.parse(r.stdout), { ifaces: ['lo'], loopback: 'connected', outside: 'ENETUNREACH' });
});
