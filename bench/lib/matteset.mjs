// The matting evaluation set: real photographed objects with their own true alpha, composited onto
// plain studio backdrops and onto busy real photographs. Everything comes from Debian packages
// (fetched by `tools/fixtures.mjs --bench` into .cache/debian, nothing large is committed) and is
// made with ImageMagick once into .cache/matteset; later runs find the pictures there.
//
//   objects:      Tux Paint's photographic stamps (tuxpaint-stamps-default): fruit, tools,
//                 instruments, medical kit, vehicles, each cut out by its photographer with alpha
//   busy grounds: camera photographs of Debian's wallpaper packages and scikit-image's sample data
//   plain:        studio sweeps drawn here: a vertical gradient, sensor grain and, on every other
//                 picture, a soft contact shadow under the object (which is not subject)
//
// Each object appears twice, once on a plain sweep and once on a busy photograph, so the two
// halves of the set hold the same subjects. A variant of the busy half (`matteSet({ edge: true })`)
// puts each object at the picture's left edge instead of near the middle: a check that what is
// learnt from the set does not merely lean on its objects being centred.
import fs from 'node:fs';
import path from 'node:path';
import { debianFiles } from '../../tests/lib/fixtures.mjs';
import { fileURLToPath } from 'node:url';
import { CONVERT, mkdirp, run } from './common.mjs';

export const SET_DIR = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '.cache', 'matteset');
// Bumped whenever the recipe below changes, so old pictures are not scored as new ones.
const RECIPE = 'v1';


// Studio sweeps: top and bottom colour. White and grey paper, warm and cool card, and black.
const SWEEPS = [
  ['#fbfbfa', '#e6e6e3'],
  ['#e4e5e7', '#c9cbce'],
  ['#f3ebdf', '#ddd0bd'],
  ['#e6eef5', '#c8d6e3'],
  ['#bfc1c4', '#9a9da1'],
  ['#2a2a2c', '#111113'],
];

const PLAIN_SIZE = [1000, 1000];
const BUSY_SIZE = [1200, 900];
// The object's box fills at most this share of the picture, as in a product shot; small stamps
// are enlarged at most this much.
const FILL = 0.72;
const MAX_ENLARGE = 3;

const convert = (...args) => run(CONVERT, args);
const size = (file) => convert(file, '-format', '%w %h', 'info:').toString().trim().split(' ').map(Number);

// One picture of the set: the composite (RGB PNG) and its true alpha (grey PNG), same size.
function makePicture(dir, name, object, k, plain, ground, edge = false) {
  const photo = path.join(dir, `${name}.png`);
  const alpha = path.join(dir, `${name}.alpha.png`);
  const [W, H] = plain ? PLAIN_SIZE : BUSY_SIZE;
  if (fs.existsSync(photo) && fs.existsSync(alpha)) return { name, photo, alpha, w: W, h: H, plain };
  const [ow, oh] = size(object);
  const scale = Math.min(MAX_ENLARGE, (FILL * W) / ow, (FILL * H) / oh);
  const fw = Math.round(ow * scale);
  const fh = Math.round(oh * scale);
  // A little off centre, differently for each picture, and never off the picture (or at its left
  // edge, for the variant).
  const x = edge ? Math.round(0.02 * W) : Math.round((W - fw) / 2 + (((k * 37) % 11) - 5) * 0.01 * W);
  const y = Math.round((H - fh) / 2 + (((k * 23) % 7) - 3) * 0.01 * H);
  const fg = path.join(dir, `${name}.fg.png`);
  convert(object, '-filter', 'Lanczos', '-resize', `${fw}x${fh}!`, fg);

  const bg = path.join(dir, `${name}.bg.png`);
  if (plain) {
    const [top, bottom] = SWEEPS[k % SWEEPS.length];
    const args = ['-size', `${W}x${H}`, `gradient:${top}-${bottom}`, '-seed', String(1000 + k), '-attenuate', '0.25', '+noise', 'Gaussian'];
    if (k % 2 === 0) {
      // Contact shadow: a soft dark ellipse under the object's foot, multiplied into the sweep.
      const cx = x + fw / 2;
      const cy = Math.min(H - 4, y + fh * 0.97);
      args.push('(', '-size', `${W}x${H}`, 'xc:white', '-fill', 'gray55', '-draw', `ellipse ${cx},${cy} ${fw * 0.45},${Math.max(6, fh * 0.06)} 0,360`, '-blur', `0x${Math.max(6, fw * 0.04)}`, ')', '-compose', 'multiply', '-composite');
    }
    convert(...args, '-alpha', 'off', bg);
  } else {
    const [gw, gh] = size(ground);
    // A crop of the photograph at the picture's aspect, at one of several places, then fitted.
    const c = Math.min(gw / W, gh / H) * (0.6 + 0.1 * (k % 4));
    const cw = Math.floor(W * c);
    const ch = Math.floor(H * c);
    const left = Math.floor(((gw - cw) * ((k * 3) % 5)) / 4);
    const topY = Math.floor(((gh - ch) * ((k * 2) % 3)) / 2);
    convert(ground, '-crop', `${cw}x${ch}+${left}+${topY}`, '+repage', '-filter', 'Lanczos', '-resize', `${W}x${H}!`, '-alpha', 'off', bg);
  }
  convert(bg, fg, '-geometry', `+${x}+${y}`, '-compose', 'over', '-composite', '-alpha', 'off', '-depth', '8', `PNG24:${photo}`);
  convert('-size', `${W}x${H}`, 'xc:black', '(', fg, '-alpha', 'extract', ')', '-geometry', `+${x}+${y}`, '-compose', 'over', '-composite', '-depth', '8', `PNG8:${alpha}`);
  fs.rmSync(fg);
  fs.rmSync(bg);
  return { name, photo, alpha, w: W, h: H, plain };
}

// The whole set: [{ name, photo, alpha, w, h, plain }], plain pictures first; with `edge`, only the
// busy half, each object at the left edge.
export function matteSet({ edge = false } = {}) {
  const objects = debianFiles('matteObjects');
  const grounds = debianFiles('matteGrounds');
  const dir = mkdirp(path.join(SET_DIR, edge ? `${RECIPE}-edge` : RECIPE));
  const stem = (f) => path.basename(f).replace(/\.[a-z]+$/i, '').toLowerCase();
  const plain = edge ? [] : objects.map((o, k) => makePicture(dir, `plain-${String(k + 1).padStart(2, '0')}-${stem(o)}`, o, k, true, null));
  const busy = objects.map((o, k) => {
    const g = grounds[k % grounds.length];
    const name = `busy-${String(k + 1).padStart(2, '0')}-${stem(o)}-on-${stem(g).split('_')[0]}${edge ? '-edge' : ''}`;
    return makePicture(dir, name, o, k, false, g, edge);
  });
  return [...plain, ...busy];
}

// RGBA bytes of a picture and one byte per pixel of its true alpha.
export function readPicture(p) {
  const rgba = new Uint8ClampedArray(run(CONVERT, [p.photo, '-depth', '8', 'rgba:-']));
  const alpha = new Uint8Array(run(CONVERT, [p.alpha, '-depth', '8', 'gray:-']));
  if (rgba.length !== p.w * p.h * 4 || alpha.length !== p.w * p.h) throw new Error(`${p.name}: unexpected size`);
  return { rgba, alpha };
}
