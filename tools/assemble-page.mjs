// Joins web/index.html, web/style.css and the page script into one self-contained document. The
// script is the ES modules of web/js bundled by esbuild from web/js/main.js into one classic
// script. Each worker's program (a web/js/<feature>/*.worker.js) is bundled the same way and reaches
// the page as the text that an import of "<file>?script" gives; the page starts it from a Blob URL.
//   node tools/assemble-page.mjs <out-dir>
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const web = path.join(root, 'web');
const outDir = path.resolve(process.argv[2] || path.join(root, 'build', 'gen'));

const SCRIPT_QUERY = /\?script$/;

// `import TEXT from './x.worker.js?script'`: TEXT is x.worker.js bundled as a script of its own.
const workerScripts = {
  name: 'worker-scripts',
  setup(build) {
    build.onResolve({ filter: SCRIPT_QUERY }, (args) => ({
      path: path.resolve(args.resolveDir, args.path.replace(SCRIPT_QUERY, '')),
      namespace: 'worker-script',
    }));
    build.onLoad({ filter: /.*/, namespace: 'worker-script' }, async (args) => {
      const { text, inputs } = await bundle(args.path);
      return { contents: `export default ${JSON.stringify(text)};`, loader: 'js', watchFiles: inputs };
    });
  },
};

// One entry module and everything it imports as one classic script: { text, inputs }.
export async function bundle(entry) {
  const result = await esbuild.build({
    entryPoints: [entry],
    bundle: true,
    format: 'iife',
    target: 'es2022',
    charset: 'utf8',
    write: false,
    metafile: true,
    logLevel: 'warning',
    plugins: [workerScripts],
  });
  const inputs = Object.keys(result.metafile.inputs).map((f) => path.resolve(root, f.replace(/^worker-script:/, '')));
  return { text: result.outputFiles[0].text, inputs };
}

async function assemble() {
  const html = fs.readFileSync(path.join(web, 'index.html'), 'utf8');
  const css = fs.readFileSync(path.join(web, 'style.css'), 'utf8');
  const { text: js } = await bundle(path.join(web, 'js', 'main.js'));
  // An inline script ends at the first "</script"; the sources must never hold one.
  if (/<\/script/i.test(js)) throw new Error('page script contains "</script"');
  const styleTag = '<link rel="stylesheet" href="style.css">';
  const scriptTag = '<script src="js/main.js"></script>';
  if (!html.includes(styleTag) || !html.includes(scriptTag)) {
    throw new Error('web/index.html must reference style.css and js/main.js once each');
  }
  const page = html
    .replace(styleTag, () => `<style>\n${css}</style>`)
    .replace(scriptTag, () => `<script>\n${js}</script>`);
  fs.mkdirSync(outDir, { recursive: true });
  writeIfChanged(path.join(outDir, 'index.html'), page);
}

// Unchanged output keeps its timestamp, so the launcher is not relinked for nothing.
function writeIfChanged(file, text) {
  if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === text) return;
  fs.writeFileSync(file + '.tmp', text);
  fs.renameSync(file + '.tmp', file);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) await assemble();
