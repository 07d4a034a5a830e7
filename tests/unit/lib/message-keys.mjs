// The message keys the page code asks for by name, read from its syntax tree (eslint's parser):
// the first argument of t(), the argument of every function that hands one of its parameters on
// to t() as the key (setProgress, namedCount …), and keys set on an element as data-i18n. A key
// may be written there as a literal, a choice between literals, an entry of a constant table, or
// a call of a function that returns literals. Keys made at run time are not seen.
import fs from 'node:fs';
import path from 'node:path';
import { Linter } from 'eslint';

function jsFiles(dir) {
  return fs
    .readdirSync(dir, { withFileTypes: true })
    .flatMap((e) => (e.isDirectory() ? jsFiles(path.join(dir, e.name)) : e.name.endsWith('.js') ? [path.join(dir, e.name)] : []));
}

function parse(file) {
  const code = fs.readFileSync(file, 'utf8');
  const linter = new Linter({ configType: 'flat' });
  for (const sourceType of ['module', 'script']) {
    const problems = linter.verify(code, [{ languageOptions: { ecmaVersion: 'latest', sourceType } }], { filename: file });
    if (!problems.some((p) => p.fatal)) return linter.getSourceCode().ast;
  }
  throw new Error(`cannot parse ${file}`);
}

function walk(node, visit) {
  if (!node || typeof node.type !== 'string') return;
  visit(node);
  for (const [k, v] of Object.entries(node)) {
    if (k === 'parent' || k === 'loc' || k === 'range') continue;
    if (Array.isArray(v)) for (const c of v) walk(c, visit);
    else if (v && typeof v.type === 'string') walk(v, visit);
  }
}

export function keysAskedFor(webJs) {
  const trees = jsFiles(webJs).map(parse);
  const tables = new Map(); // UPPER_CASE constant tables
  const functions = new Map(); // function declarations by name
  for (const tree of trees) {
    walk(tree, (n) => {
      if (n.type === 'VariableDeclarator' && n.id.type === 'Identifier' && /^[A-Z][A-Z0-9_]*$/.test(n.id.name) && /^(Object|Array)Expression$/.test(n.init?.type)) {
        tables.set(n.id.name, n.init);
      }
      if (n.type === 'FunctionDeclaration' && n.id) functions.set(n.id.name, n);
    });
  }
  const literals = (node) => {
    const out = [];
    walk(node, (m) => m.type === 'Literal' && typeof m.value === 'string' && out.push(m.value));
    return out;
  };
  // The literal keys an expression in a key's place can give.
  const seen = new Set();
  const values = (e) => {
    if (!e) return [];
    if (e.type === 'Literal') return typeof e.value === 'string' ? [e.value] : [];
    if (e.type === 'ConditionalExpression') return [...values(e.consequent), ...values(e.alternate)];
    if (e.type === 'LogicalExpression') return [...values(e.left), ...values(e.right)];
    // A field of a table's row, TABLE[key].field: that field's keys in every row.
    const o = e.object;
    if (e.type === 'MemberExpression' && !e.computed && e.property.type === 'Identifier' && o.type === 'MemberExpression' && o.computed && o.object.type === 'Identifier' && tables.has(o.object.name)) {
      const rows = tables.get(o.object.name);
      if (rows.type !== 'ObjectExpression') return [];
      return rows.properties.flatMap((row) => (row.value && row.value.type === 'ObjectExpression' ? row.value.properties.filter((f) => f.key && (f.key.name || f.key.value) === e.property.name).flatMap((f) => values(f.value)) : []));
    }
    if (e.type === 'MemberExpression' && e.computed && e.object.type === 'Identifier' && tables.has(e.object.name)) {
      const table = tables.get(e.object.name);
      return table.type === 'ObjectExpression' ? table.properties.flatMap((p) => (p.value ? literals(p.value) : [])) : literals(table);
    }
    if (e.type === 'CallExpression' && e.callee.type === 'Identifier' && functions.has(e.callee.name) && !seen.has(e.callee.name)) {
      seen.add(e.callee.name);
      const out = [];
      walk(functions.get(e.callee.name).body, (r) => r.type === 'ReturnStatement' && out.push(...values(r.argument)));
      seen.delete(e.callee.name);
      return out;
    }
    return [];
  };
  // t and every function that passes one of its parameters on as the key, with that parameter's place.
  const keyArg = new Map([
    ['t', 0],
    ['tIn', 1],
  ]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [name, fn] of functions) {
      if (keyArg.has(name)) continue;
      const params = fn.params.map((p) => (p.type === 'Identifier' ? p.name : null));
      walk(fn.body, (c) => {
        if (keyArg.has(name) || c.type !== 'CallExpression' || c.callee.type !== 'Identifier' || !keyArg.has(c.callee.name)) return;
        const a = c.arguments[keyArg.get(c.callee.name)];
        if (a?.type === 'Identifier' && params.includes(a.name)) {
          keyArg.set(name, params.indexOf(a.name));
          grew = true;
        }
      });
    }
  }
  const keys = new Set();
  const add = (list) => list.forEach((k) => k && keys.add(k)); // '' stands for no message
  for (const tree of trees) {
    walk(tree, (n) => {
      if (n.type === 'CallExpression' && n.callee.type === 'Identifier' && keyArg.has(n.callee.name)) {
        add(values(n.arguments[keyArg.get(n.callee.name)]));
      }
      const target = n.type === 'AssignmentExpression' && n.left.type === 'MemberExpression' ? n.left : null;
      if (target && target.object.type === 'MemberExpression' && target.object.property.name === 'dataset' && /^i18n/.test(target.property.name)) {
        add(values(n.right));
      }
    });
  }
  return keys;
}
