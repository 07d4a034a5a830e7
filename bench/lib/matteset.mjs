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
// halves of the set hold the same subjects. A third part (`matteSet({ behind: true })`) puts a
// smaller object in front of a larger one that it touches, both on a busy photograph: the truth is
// the front object alone, which a seller would click; the network, asked for the salient thing,
// takes the larger one or both. A variant of the busy half (`matteSet({ edge: true })`)
// puts each object at the picture's left edge instead of near the middle: a check that what is
// learnt from the set does not merely lean on its objects being centred.
import fs from 'node:fs';
import path from 'node:path';
import { debianFiles } from '../../tests/lib/fixtures.mjs';
import { fileURLToPath } from 'node:url';
import { CONVERT, mkdirp, run } from './common.mjs';

// MATTING_SET_DIR puts the set (and the networks' cached answers) elsewhere than the shared cache.
export const SET_DIR = process.env.MATTING_SET_DIR || path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', '.cache', 'matteset');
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

// The scenes with a larger thing behind the product: [product, the thing behind], by file stem.
const BEHIND = [
  ['orange_seville', 'garbagetruck'],
  ['lightbulb', 'firetruck'],
  ['trumpet', 'green_korean_bus'],
  ['strawberry2', 'wheel_tractor'],
  ['syringe', 'dumper'],
  ['candle', 'cementmixer'],
  ['mince_pie', 'roast_turkey'],
  ['german_christmas_toy', 'drum_tomtom_floor'],
  ['mercurythermometer', 'cello'],
  ['avocado', 'guitar_classical'],
  ['stethoscope', 'indycar'],
  ['cylinder', 'guitar_electric_bass'],
  ['apricot_whole', 'cymbal_crash'],
  ['cherry_stella', 'spade'],
  ['ginger', 'guitar2'],
  ['cherimoya', 'guitar_electric'],
];
// The thing behind fills this share of the picture; the product in front, this one.
const BEHIND_FILL = 0.9;
const FRONT_FILL = 0.42;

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

// A product in front of a larger thing that it touches, on a busy photograph: the thing behind
// centred and large, the product over its lower half, off its middle to one side or the other. The
// truth is the product's alpha alone (it hides what lies behind it).
function makeBehindPicture(dir, name, front, back, k, ground) {
  const photo = path.join(dir, `${name}.png`);
  const alpha = path.join(dir, `${name}.alpha.png`);
  const [W, H] = BUSY_SIZE;
  if (fs.existsSync(photo) && fs.existsSync(alpha)) return { name, photo, alpha, w: W, h: H, plain: false, behind: true };
  const fit = (file, fill) => {
    const [ow, oh] = size(file);
    const scale = Math.min(MAX_ENLARGE * 2, (fill * W) / ow, (fill * H) / oh);
    return [Math.round(ow * scale), Math.round(oh * scale)];
  };
  const [bw, bh] = fit(back, BEHIND_FILL);
  const [fw, fh] = fit(front, FRONT_FILL);
  const bx = Math.round((W - bw) / 2);
  const by = Math.round((H - bh) / 2);
  const side = k % 2 ? 0.35 : 0.65;
  const fx = Math.round(Math.min(W - fw, Math.max(0, bx + bw * side - fw / 2)));
  const fy = Math.round(Math.min(H - fh, Math.max(0, by + bh * 0.62 - fh / 2)));
  const bg = path.join(dir, `${name}.bg.png`);
  const bgo = path.join(dir, `${name}.bgo.png`);
  const fg = path.join(dir, `${name}.fg.png`);
  const behindPng = path.join(dir, `${name}.behind.png`);
  const [gw, gh] = size(ground);
  const c = Math.min(gw / W, gh / H) * (0.6 + 0.1 * (k % 4));
  const cw = Math.floor(W * c);
  const ch = Math.floor(H * c);
  const left = Math.floor(((gw - cw) * ((k * 3) % 5)) / 4);
  const topY = Math.floor(((gh - ch) * ((k * 2) % 3)) / 2);
  convert(ground, '-crop', `${cw}x${ch}+${left}+${topY}`, '+repage', '-filter', 'Lanczos', '-resize', `${W}x${H}!`, '-alpha', 'off', bg);
  convert(back, '-filter', 'Lanczos', '-resize', `${bw}x${bh}!`, behindPng);
  convert(front, '-filter', 'Lanczos', '-resize', `${fw}x${fh}!`, fg);
  convert(bg, behindPng, '-geometry', `+${bx}+${by}`, '-compose', 'over', '-composite', '-alpha', 'off', bgo);
  convert(bgo, fg, '-geometry', `+${fx}+${fy}`, '-compose', 'over', '-composite', '-alpha', 'off', '-depth', '8', `PNG24:${photo}`);
  convert('-size', `${W}x${H}`, 'xc:black', '(', fg, '-alpha', 'extract', ')', '-geometry', `+${fx}+${fy}`, '-compose', 'over', '-composite', '-depth', '8', `PNG8:${alpha}`);
  for (const f of [bg, bgo, fg, behindPng]) fs.rmSync(f);
  return { name, photo, alpha, w: W, h: H, plain: false, behind: true };
}

const stem = (f) => path.basename(f).replace(/\.[a-z]+$/i, '').toLowerCase();

// The whole set: [{ name, photo, alpha, w, h, plain }], plain pictures first; with `edge`, only the
// busy half, each object at the left edge; with `behind`, only the scenes of a product in front of
// a larger thing (`behind: true` on each).
export function matteSet({ edge = false, behind = false } = {}) {
  const objects = debianFiles('matteObjects');
  const grounds = debianFiles('matteGrounds');
  if (behind) {
    const dir = mkdirp(path.join(SET_DIR, `${RECIPE}-behind`));
    const byStem = new Map(objects.map((o) => [stem(o), o]));
    return BEHIND.map(([f, b], k) => {
      const g = grounds[(k * 5 + 3) % grounds.length];
      const name = `behind-${String(k + 1).padStart(2, '0')}-${f}-before-${b}-on-${stem(g).split('_')[0]}`;
      return makeBehindPicture(dir, name, byStem.get(f), byStem.get(b), k, g);
    });
  }
  const dir = mkdirp(path.join(SET_DIR, edge ? `${RECIPE}-edge` : RECIPE));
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
