// The import-cycle check of make lint, on small module sets held in memory.
import test from 'node:test';
import assert from 'node:assert/strict';
import { importGraph, importCycles } from '../../tools/check-cycles.mjs';

function cyclesOf(sources) {
  const graph = importGraph('', (f) => sources[f], Object.keys(sources));
  return importCycles(graph);
}

test('import cycles are found wherever they close, and only there', () => {
  const cases = [
    ['a chain', { 'a.js': "import { b } from './b.js';", 'b.js': "import { c } from './sub/c.js';", 'sub/c.js': 'export const c = 1;' }, []],
    ['two modules', { 'a.js': "import { b } from './b.js';", 'b.js': "import { a } from './a.js';" }, [['a.js', 'b.js', 'a.js']]],
    [
      'three, through a folder and a re-export',
      { 'x/a.js': "import { b } from '../b.js';", 'b.js': "export { c } from './y/c.js';", 'y/c.js': "import '../x/a.js';", 'd.js': "import './b.js';" },
      [['b.js', 'y/c.js', 'x/a.js', 'b.js']],
    ],
    ['itself', { 'a.js': "import './a.js';" }, [['a.js', 'a.js']]],
    ['a worker program is a bundle of its own', { 'pool.js': "import SCRIPT from './w.worker.js?script';", 'w.worker.js': "import './pool.js';" }, []],
    ['packages are outside', { 'a.js': "import x from 'esbuild';" }, []],
  ];
  for (const [what, sources, want] of cases) assert.deepEqual(cyclesOf(sources), want, what);
});

test('two separate cycles are reported apart', () => {
  const found = cyclesOf({
    'a.js': "import './b.js';",
    'b.js': "import './a.js';",
    'c.js': "import './d.js';",
    'd.js': "import './c.js'; import './a.js';",
  });
  assert.deepEqual(found.map((c) => c[0]).sort(), ['a.js', 'c.js']);
});
