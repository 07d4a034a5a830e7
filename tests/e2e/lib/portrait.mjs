// Real photographs from Debian's scikit-image package, taken at test time; nothing of them is
// committed: its sample "astronaut" (a NASA studio portrait) for the ID photo tests, and "coffee"
// (a cup of espresso on its saucer, on a wooden table) for the AI cut-out tests.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { debianFiles } from './debian.mjs';

const CACHE = path.join(os.tmpdir(), 'lorvanta-portraits');
const DATA = 'usr/lib/python3/dist-packages/skimage/data';

function fromDeb(pkg, member, name) {
  const file = path.join(CACHE, name);
  if (!fs.existsSync(file)) {
    fs.mkdirSync(CACHE, { recursive: true });
    fs.copyFileSync(debianFiles([pkg], [member], 'lorvanta-portraits')[0], file);
  }
  return file;
}

// The 512 × 512 portrait, and the head-and-shoulders part of it between the flag on the left and
// the model shuttle on the right (x 110 to 350), where the studio backdrop is all that surrounds
// the person.
export function portraitPhoto() {
  return fromDeb('python3-skimage', `${DATA}/astronaut.png`, 'astronaut.png');
}

// The 600 × 400 photograph of the cup on the table.
export function coffeePhoto() {
  return fromDeb('python3-skimage', `${DATA}/coffee.png`, 'coffee.png');
}

export function portraitCrop() {
  const file = path.join(CACHE, 'astronaut-crop.png');
  if (!fs.existsSync(file)) execFileSync('vips', ['crop', portraitPhoto(), file, '110', '0', '240', '512'], { stdio: 'ignore' });
  return file;
}
