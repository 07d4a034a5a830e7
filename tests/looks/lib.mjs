// Where `make looks` writes its pictures: LORVANTA_LOOKS (the Makefile sets build/looks), kept
// after the run for a person to open.
import fs from 'node:fs';
import path from 'node:path';
import { ROOT } from '../e2e/harness.mjs';

export function looksDir() {
  const dir = path.resolve(process.env.LORVANTA_LOOKS || path.join(ROOT, 'build', 'looks'));
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}
