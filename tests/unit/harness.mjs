// Loads page script files into a fresh context for node tests. The files are classic scripts, so
// their top-level declarations are collected and returned as one object of the test's own realm
// (deepStrictEqual then compares arrays and records without realm surprises).
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const webJs = path.join(root, 'web', 'js');

export const CORE_FILES = fs
  .readFileSync(path.join(webJs, 'ORDER'), 'utf8')
  .split('\n')
  .map((l) => l.trim())
  .filter((l) => l.startsWith('core/'));

function topLevelNames(src) {
  const names = [];
  for (const m of src.matchAll(/^(?:async\s+)?function\s*\*?\s*([A-Za-z_$][\w$]*)|^(?:const|let|var)\s+([A-Za-z_$][\w$]*)/gm)) {
    names.push(m[1] || m[2]);
  }
  return names;
}

// loadScripts(['core/base.js', ...]) -> { round, clampNum, ... }. The core gets no document,
// window or storage: touching one fails the test.
export function loadScripts(files = CORE_FILES, extraGlobals = {}) {
  const src = files.map((f) => fs.readFileSync(path.join(webJs, f), 'utf8')).join('\n;\n');
  const names = [...new Set(topLevelNames(src))];
  const params = Object.keys(extraGlobals);
  const factory = new Function(
    ...params,
    '"use strict";\n' + src + '\nreturn {' + names.map((n) => `${n}: typeof ${n} === "undefined" ? undefined : ${n}`).join(',') + '};',
  );
  return factory(...params.map((p) => extraGlobals[p]));
}

export const loadCore = (extraGlobals) => loadScripts(CORE_FILES, extraGlobals);
export const ROOT = root;
