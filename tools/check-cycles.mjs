// Fails on any import cycle among the page's modules (web/js). In a cycle one module runs before
// another it imports from, so its top level can meet a binding not yet set; without cycles every
// module's imports are ready when it runs, and the layers stay readable.
//   node tools/check-cycles.mjs            (exits 1 and prints each cycle when there are any)
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as espree from 'espree';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// Every module's relative imports: { file: [imported file, ...] }, files relative to `dir`. An
// import with a query (a worker's script, "x.worker.js?script") is the worker's program, a
// separate bundle, and does not make the importing module wait for it: not an edge, unless
// `scripts` asks for those too (the folder layering counts them: they still name the file).
export function importGraph(dir, read = (f) => fs.readFileSync(path.join(dir, f), 'utf8'), files = listModules(dir), { scripts = false } = {}) {
  const graph = {};
  for (const f of files) {
    const ast = espree.parse(read(f), { ecmaVersion: 2022, sourceType: 'module' });
    graph[f] = [];
    for (const node of ast.body) {
      const from = (node.type === 'ImportDeclaration' || node.type === 'ExportNamedDeclaration' || node.type === 'ExportAllDeclaration') && node.source;
      if (!from || !from.value.startsWith('.') || (from.value.includes('?') && !scripts)) continue;
      const target = from.value.replace(/\?.*$/, '');
      graph[f].push(path.posix.normalize(path.posix.join(path.posix.dirname(f), target)));
    }
  }
  return graph;
}

function listModules(dir, sub = '') {
  const out = [];
  for (const e of fs.readdirSync(path.join(dir, sub), { withFileTypes: true })) {
    const rel = sub ? sub + '/' + e.name : e.name;
    if (e.isDirectory()) out.push(...listModules(dir, rel));
    else if (e.name.endsWith('.js')) out.push(rel);
  }
  return out.sort();
}

// The cycles of a graph, one per strongly connected group of modules (Tarjan), each as the path
// around it from its first module back to that module: [[a, b, a], ...]. A module importing
// itself is a cycle too.
export function importCycles(graph) {
  let index = 0;
  const stack = [];
  const on = new Set();
  const idx = new Map();
  const low = new Map();
  const groups = [];
  const visit = (v) => {
    idx.set(v, index);
    low.set(v, index++);
    stack.push(v);
    on.add(v);
    for (const w of graph[v] || []) {
      if (!idx.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (on.has(w)) low.set(v, Math.min(low.get(v), idx.get(w)));
    }
    if (low.get(v) !== idx.get(v)) return;
    const group = [];
    let w;
    do {
      w = stack.pop();
      on.delete(w);
      group.push(w);
    } while (w !== v);
    if (group.length > 1 || (graph[v] || []).includes(v)) groups.push(group);
  };
  for (const v of Object.keys(graph).sort()) if (!idx.has(v)) visit(v);
  return groups.map((g) => pathAround(graph, new Set(g), [...g].sort()[0]));
}

// A shortest way from `start` back to itself inside the group, by breadth-first search.
function pathAround(graph, group, start) {
  const prev = new Map();
  const queue = [start];
  while (queue.length) {
    const v = queue.shift();
    for (const w of graph[v] || []) {
      if (!group.has(w)) continue;
      if (w === start) {
        const way = [start];
        for (let x = v; x !== start; x = prev.get(x)) way.splice(1, 0, x);
        return [...way, start];
      }
      if (!prev.has(w)) {
        prev.set(w, v);
        queue.push(w);
      }
    }
  }
  return [start, start];
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const cycles = importCycles(importGraph(path.join(root, 'web', 'js')));
  for (const c of cycles) console.error('import cycle: ' + c.map((f) => 'web/js/' + f).join(' -> '));
  if (cycles.length) process.exit(1);
}
