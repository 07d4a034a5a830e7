// Real photographs from Debian's scikit-image package, fetched by `make fixtures`; nothing of them
// is committed: its sample "astronaut" (a NASA studio portrait) for the ID photo tests, and
// "coffee" (a cup of espresso on its saucer, on a wooden table) for the AI cut-out tests.
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { debianFiles, madeFile } from '../../lib/fixtures.mjs';
import { near } from './cutout.mjs';

// The 512 × 512 portrait, and the head-and-shoulders part of it between the flag on the left and
// the model shuttle on the right (x 110 to 350), where the studio backdrop is all that surrounds
// the person.
export function portraitPhoto() {
  return debianFiles('portrait')[0];
}

// The 600 × 400 photograph of the cup on the table.
export function coffeePhoto() {
  return debianFiles('portrait')[1];
}

// The coffee photo at 3600 × 2400, as a phone's shot of it would come: the output shows it at a
// fraction of its size.
export function largeCoffeePhoto() {
  return madeFile('coffee-3600.jpg', (out) => execFileSync('vips', ['resize', coffeePhoto(), out + '[Q=92]', '6'], { stdio: 'ignore' }));
}

export function portraitCrop() {
  return madeFile('astronaut-crop.png', (out) => execFileSync('vips', ['crop', portraitPhoto(), out, '110', '0', '240', '512'], { stdio: 'ignore' }));
}

// An ID photo as a print shop measures it, from its pixels: the person is what is not the
// backdrop. The crown is the first row with person pixels near the centre line; the head's width
// the widest person run through the centre column above 60 % of the height (at a head 55–75 % of
// the width the shoulders start lower); the shoulders reach the last row. `inset` skips the grey
// frame of a sheet copy.
export function assertIdFraming(pic, ground, label, inset) {
  const person = (x, y) => !near(pic.at(x, y), ground, 30);
  const cx = Math.floor(pic.w / 2);
  let crown = -1;
  for (let y = inset; y < pic.h - inset && crown < 0; y++) for (let x = cx - 20; x <= cx + 20; x++) if (person(x, y)) crown = y;
  let head = 0;
  for (let y = crown; y < Math.round(pic.h * 0.6); y++) {
    if (!person(cx, y)) continue;
    let x0 = cx;
    let x1 = cx;
    while (x0 > inset && person(x0 - 1, y)) x0--;
    while (x1 < pic.w - 1 - inset && person(x1 + 1, y)) x1++;
    head = Math.max(head, x1 - x0 + 1);
  }
  const crownShare = crown / pic.h;
  const headShare = head / pic.w;
  assert.ok(crownShare >= 0.05 && crownShare <= 0.12, `${label}: crown at ${crown} of ${pic.h}`);
  assert.ok(headShare >= 0.55 && headShare <= 0.75, `${label}: head ${head} of ${pic.w} wide`);
  let bottom = 0;
  for (let x = inset; x < pic.w - inset; x++) if (person(x, pic.h - 1 - inset)) bottom++;
  assert.ok(bottom >= pic.w * 0.5, `${label}: ${bottom} of ${pic.w} pixels of the last row are the person`);
}
