// The folder layering check of make lint, on small module sets held in memory.
import test from 'node:test';
import assert from 'node:assert/strict';
import { importGraph } from '../../tools/check-cycles.mjs';
import { layerViolations } from '../../tools/check-layers.mjs';

const ORDER = ['low', 'mid', 'top'];

function climbsIn(sources, layers = ORDER) {
  const graph = importGraph('', (f) => sources[f], Object.keys(sources), { scripts: true });
  return layerViolations(graph, layers).map((v) => [v.file, v.imported]);
}

test('an import is refused exactly where it climbs to a folder above its own', () => {
  const cases = [
    ['downwards, two steps', { 'top/a.js': "import '../low/b.js';", 'low/b.js': '' }, []],
    ['inside one folder, both ways', { 'mid/a.js': "import './b.js';", 'mid/b.js': "import './a.js';" }, []],
    ['up one folder', { 'low/a.js': "import '../mid/b.js';", 'mid/b.js': '' }, [['low/a.js', 'mid/b.js']]],
    ['up from a subfolder of its own', { 'mid/x/a.js': "import '../../top/b.js';", 'top/b.js': '' }, [['mid/x/a.js', 'top/b.js']]],
    ['through a re-export', { 'low/a.js': "export { b } from '../top/b.js';", 'top/b.js': '' }, [['low/a.js', 'top/b.js']]],
    ['a worker program of a folder above', { 'low/pool.js': "import S from '../mid/w.worker.js?script';", 'mid/w.worker.js': '' }, [['low/pool.js', 'mid/w.worker.js']]],
    ['a worker program of its own folder', { 'mid/pool.js': "import S from './w.worker.js?script';", 'mid/w.worker.js': "import '../low/c.js';", 'low/c.js': '' }, []],
    ['the entry beside the folders imports any', { 'main.js': "import './top/a.js'; import './low/b.js';", 'top/a.js': '', 'low/b.js': '' }, []],
    ['a folder importing the entry', { 'low/a.js': "import '../main.js';", 'main.js': '' }, [['low/a.js', 'main.js']]],
    ['a folder the order does not name', { 'extra/a.js': "import '../low/b.js';", 'low/b.js': '' }, [['extra/a.js', null]]],
    ['importing a folder the order does not name', { 'top/a.js': "import '../extra/b.js';", 'extra/b.js': '' }, [['top/a.js', 'extra/b.js'], ['extra/b.js', null]]],
    ['packages are outside', { 'low/a.js': "import x from 'esbuild';" }, []],
  ];
  for (const [what, sources, want] of cases) assert.deepEqual(climbsIn(sources).sort(), want.sort(), what);
});

test('two folders importing each other are refused, whichever the order says is lower', () => {
  const sources = { 'low/a.js': "import '../top/b.js';", 'top/b.js': "import '../low/a.js';" };
  assert.deepEqual(climbsIn(sources), [['low/a.js', 'top/b.js']]);
  assert.deepEqual(climbsIn(sources, ['top', 'mid', 'low']), [['top/b.js', 'low/a.js']]);
});
