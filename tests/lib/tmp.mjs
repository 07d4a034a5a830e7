// Temporary folders of a test run: made under the system's temporary folder and removed when the
// process ends, so repeated runs do not fill it (thousands of folders of downloads, launcher logs
// and fontconfig links were left behind before). LORVANTA_KEEP_TMP=1 keeps them for a look at what
// a run wrote; screenshots meant to be kept go to LORVANTA_SHOTS, which is never removed.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const made = [];

process.on('exit', () => {
  if (process.env.LORVANTA_KEEP_TMP === '1') return;
  for (const dir of made) fs.rmSync(dir, { recursive: true, force: true });
});

export function tmpDir(prefix = 'lorvanta-test-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  made.push(dir);
  return dir;
}
