// Fails when a folder of the page's modules (web/js) imports one above it. The folders stand in
// one order, foundation first; a module may import its own folder and those before its folder,
// never one after it, so no two folders import each other and a change below never has to look
// up to see who it breaks. A worker program started from another folder ("x.worker.js?script")
// counts like any import: the starting module names that file. Modules beside the folders (the
// page's entry, main.js) stand above them all.
//   node tools/check-layers.mjs            (exits 1 and prints each import that climbs)
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { importGraph } from './check-cycles.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

// The folders of web/js, each importing only those before it.
export const LAYERS = ['core', 'ui', 'workers', 'import', 'cutout', 'mainjob', 'tools', 'views', 'app'];

// The folder a module lives in, or null for a module beside the folders.
function folderOf(file) {
  const at = file.indexOf('/');
  return at < 0 ? null : file.slice(0, at);
}

// The imports that break the layering, as [{ file, imported, why }] in file order: an import of a
// folder after the module's own, of a module beside the folders, and any module in a folder the
// order does not name (a new folder takes its place in LAYERS first).
export function layerViolations(graph, layers = LAYERS) {
  const rank = new Map(layers.map((name, i) => [name, i]));
  const found = [];
  for (const file of Object.keys(graph).sort()) {
    const from = folderOf(file);
    if (from !== null && !rank.has(from)) {
      found.push({ file, imported: null, why: `folder ${from}/ is not in the layer order` });
      continue;
    }
    for (const imported of graph[file]) {
      const to = folderOf(imported);
      if (from === null || to === from) continue;
      if (to === null) found.push({ file, imported, why: 'a folder imports a module beside the folders' });
      else if (!rank.has(to)) found.push({ file, imported, why: `folder ${to}/ is not in the layer order` });
      else if (rank.get(to) > rank.get(from)) found.push({ file, imported, why: `${from}/ may not import ${to}/, which stands above it` });
    }
  }
  return found;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const found = layerViolations(importGraph(path.join(root, 'web', 'js'), undefined, undefined, { scripts: true }));
  for (const v of found) console.error(`layering: web/js/${v.file}${v.imported ? ' -> web/js/' + v.imported : ''}: ${v.why}`);
  if (found.length) {
    console.error(`layering: the folders of web/js import in the order ${LAYERS.join(' <- ')}`);
    process.exit(1);
  }
}
