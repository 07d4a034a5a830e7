// The browser suite's own fonts. Chromium finds its fonts through fontconfig; left alone it takes
// whatever the machine has, so one machine's "sans-serif" is DejaVu Sans and another's Liberation
// Sans, and drawn text changes width between them. Each run here writes a fontconfig file that
// lists only the files of the named Debian packages (through a folder of links, because the
// packages share folders with others), maps the generic families to them, and hands it to Chromium
// through FONTCONFIG_FILE.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { tmpDir } from '../../lib/tmp.mjs';

// What sellers' Windows has: Arial (Liberation Sans is its metric twin) and Microsoft YaHei
// (Noto Sans CJK); colour emoji as the Windows emoji font.
export const SELLER_FONTS = {
  packages: ['fonts-liberation2', 'fonts-noto-cjk', 'fonts-noto-color-emoji'],
  sans: ['Liberation Sans', 'Noto Sans CJK SC'],
  serif: ['Liberation Serif', 'Noto Serif CJK SC'],
  mono: ['Liberation Mono', 'Noto Sans Mono CJK SC'],
};

// Other common faces, for the tests that check drawn text stays inside its shape whatever the font.
export const FONT_SETS = {
  'DejaVu Sans': { packages: ['fonts-dejavu-core'], sans: ['DejaVu Sans'] },
  'Liberation Sans': { packages: ['fonts-liberation2'], sans: ['Liberation Sans'] },
  'Noto Sans CJK': { packages: ['fonts-noto-cjk'], sans: ['Noto Sans CJK SC'] },
};

function packageFontFiles(pkg) {
  let list;
  try {
    list = execFileSync('dpkg-query', ['-L', pkg], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  } catch {
    throw new Error(`font package ${pkg} is not installed: run tools/setup.sh (or apt-get install ${pkg})`);
  }
  const files = list.split('\n').filter((f) => /\.(ttf|ttc|otf)$/i.test(f) && fs.existsSync(f));
  if (files.length === 0) throw new Error(`font package ${pkg} holds no font files`);
  return files;
}

function aliasXml(generic, families) {
  if (!families || families.length === 0) return '';
  const prefer = families.map((f) => `<family>${f}</family>`).join('');
  return `  <alias binding="same"><family>${generic}</family><prefer>${prefer}</prefer></alias>\n`;
}

const made = new Map();

// Writes (once per run and set) the fontconfig file of a set and returns its path.
export function fontConfigFile(set = SELLER_FONTS) {
  const key = JSON.stringify(set);
  if (made.has(key)) return made.get(key);
  const dir = tmpDir('lorvanta-fonts-');
  const links = path.join(dir, 'fonts');
  fs.mkdirSync(links);
  for (const pkg of set.packages) {
    for (const f of packageFontFiles(pkg)) fs.symlinkSync(f, path.join(links, pkg + '--' + path.basename(f)));
  }
  const serif = set.serif || set.sans;
  const mono = set.mono || set.sans;
  // Windows names the page asks for resolve to the same faces as the generic family.
  const xml =
    '<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">\n<fontconfig>\n' +
    `  <dir>${links}</dir>\n  <cachedir>${path.join(dir, 'cache')}</cachedir>\n` +
    aliasXml('sans-serif', set.sans) +
    aliasXml('serif', serif) +
    aliasXml('monospace', mono) +
    ['Arial', 'Helvetica', 'Microsoft YaHei', 'PingFang SC', 'Segoe UI'].map((f) => aliasXml(f, set.sans)).join('') +
    '</fontconfig>\n';
  const file = path.join(dir, 'fonts.conf');
  fs.writeFileSync(file, xml);
  made.set(key, file);
  return file;
}
