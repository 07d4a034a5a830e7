// Joins web/index.html, web/style.css and the page script (web/js, in the order of web/js/ORDER)
// into one self-contained document. Also writes the joined script alone, for the linter.
//   node tools/assemble-page.mjs <out-dir>
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const web = path.join(root, 'web');
const outDir = path.resolve(process.argv[2] || path.join(root, 'build', 'gen'));

export function scriptFiles() {
  return fs
    .readFileSync(path.join(web, 'js', 'ORDER'), 'utf8')
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l && !l.startsWith('#'));
}

// In one classic script a second top-level function of the same name silently replaces the
// first, so two files declaring one name is always a mistake: refuse to build it.
function checkUniqueNames(files) {
  const seen = new Map();
  for (const f of files) {
    const src = fs.readFileSync(path.join(web, 'js', f), 'utf8');
    for (const m of src.matchAll(/^(?:async\s+)?function\s*\*?\s*([A-Za-z_$][\w$]*)|^(?:const|let|var)\s+([A-Za-z_$][\w$]*)/gm)) {
      const name = m[1] || m[2];
      if (seen.has(name)) throw new Error(`${name} is declared in both ${seen.get(name)} and ${f}`);
      seen.set(name, f);
    }
  }
}

export function joinScript(files = scriptFiles()) {
  checkUniqueNames(files);
  return files
    .map((f) => `// ---- ${f} ----\n` + fs.readFileSync(path.join(web, 'js', f), 'utf8').replace(/\s*$/, '\n'))
    .join('\n');
}

function assemble() {
  const html = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
  const css = fs.readFileSync(path.join(web, 'style.css'), 'utf8');
  const js = joinScript();
  // An inline script ends at the first "</script"; the sources must never hold one.
  if (/<\/script/i.test(js)) throw new Error('page script contains "</script"');
  const styleTag = '<link rel="stylesheet" href="style.css">';
  const scriptTag = '<script src="js/page.js"></script>';
  if (!html.includes(styleTag) || !html.includes(scriptTag)) {
    throw new Error('web/index.html must reference style.css and js/page.js once each');
  }
  const page = html
    .replace(styleTag, () => `<style>\n${css}</style>`)
    .replace(scriptTag, () => `<script>\n${js}</script>`);
  fs.mkdirSync(outDir, { recursive: true });
  writeIfChanged(path.join(outDir, 'index.html'), page);
  writeIfChanged(path.join(outDir, 'page.js'), js);
}

// Unchanged output keeps its timestamp, so the launcher is not relinked for nothing.
function writeIfChanged(file, text) {
  if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === text) return;
  fs.writeFileSync(file + '.tmp', text);
  fs.renameSync(file + '.tmp', file);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) assemble();
