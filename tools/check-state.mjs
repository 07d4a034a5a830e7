// The page script is one classic script, so a top-level variable of one file can be assigned from
// any other. Each one belongs to the file that declares it: only that file may assign to it, and
// the others call the owner's named functions. This check reads the joined script with a real
// scope analysis (a local of the same name shadows the global and is not counted) and lists every
// assignment to another file's top-level variable.
//   node tools/check-state.mjs            (exits 1 and lists the offences when there are any)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as espree from 'espree';
import * as eslintScope from 'eslint-scope';
import { scriptFiles } from './assemble-page.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

const readPageFile = (f) => fs.readFileSync(path.join(root, 'web', 'js', f), 'utf8');

// The joined source and, per file, the first and last line it occupies there.
export function joinedWithRanges(files = scriptFiles(), read = readPageFile) {
  const ranges = [];
  let line = 1;
  const parts = [];
  for (const f of files) {
    const src = read(f).replace(/\s*$/, '\n');
    const lines = src.split('\n').length - 1;
    ranges.push({ file: f, first: line, last: line + lines - 1 });
    parts.push(src);
    line += lines;
  }
  return { source: parts.join(''), ranges };
}

function fileAt(ranges, line) {
  const r = ranges.find((x) => line >= x.first && line <= x.last);
  return r ? r.file : '?';
}

// [{ name, owner, file, line }] for every assignment from outside the declaring file.
export function foreignAssignments(files, read) {
  const { source, ranges } = joinedWithRanges(files, read);
  const ast = espree.parse(source, { ecmaVersion: 2022, sourceType: 'script', loc: true, range: true });
  const manager = eslintScope.analyze(ast, { ecmaVersion: 2022, sourceType: 'script' });
  const global = manager.globalScope;
  const found = [];
  for (const v of global.variables) {
    if (!v.defs.length) continue;
    const owner = fileAt(ranges, v.defs[0].name.loc.start.line);
    for (const ref of v.references) {
      if (!ref.isWrite() || ref.init) continue;
      const line = ref.identifier.loc.start.line;
      const file = fileAt(ranges, line);
      if (file !== owner) found.push({ name: v.name, owner, file, line: line - ranges.find((r) => r.file === file).first + 1 });
    }
  }
  return found;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const found = foreignAssignments();
  for (const f of found) console.error(`web/js/${f.file}:${f.line}: assigns ${f.name}, which belongs to ${f.owner}`);
  if (found.length) process.exit(1);
}
