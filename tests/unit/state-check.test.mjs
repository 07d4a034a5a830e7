// The state check of make lint: an assignment to another file's top-level variable is reported
// with its file and line; the owner's own writes and a shadowing local are not.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { foreignAssignments } from '../../tools/check-state.mjs';

const OWNER = ['let count = 0;', 'let box = null;', 'function bump() {', '  count++;', '  box = {};', '}'].join('\n');

function check(other) {
  const files = { 'owner.js': OWNER, 'other.js': other };
  return foreignAssignments(Object.keys(files), (f) => files[f]).map((f) => `${f.file}:${f.line} ${f.name}<-${f.owner}`);
}

test('writes from another file are listed; reads, own writes, shadowing locals and mutation are not', () => {
  const cases = [
    ['function f() {\n  count = 2;\n}', ['other.js:2 count<-owner.js']],
    ['function f() {\n  count += 1;\n  count--;\n}', ['other.js:2 count<-owner.js', 'other.js:3 count<-owner.js']],
    ['function f() {\n  [box] = [1];\n}', ['other.js:2 box<-owner.js']],
    ['const f = () => (box = null);', ['other.js:1 box<-owner.js']],
    ['function f(count) {\n  count = 2;\n  let box = 1;\n  box = 3;\n}', []], // locals of the same name
    ['function f() {\n  return count + 1;\n}', []],
    ['function f() {\n  box.x = 1;\n  bump();\n}', []], // a member write is not an assignment of the variable
  ];
  for (const [src, want] of cases) assert.deepEqual(check(src), want, src);
});
