// Real photographs from Debian's scikit-image package, fetched by `make fixtures`; nothing of them
// is committed: its sample "astronaut" (a NASA studio portrait) for the ID photo tests, and
// "coffee" (a cup of espresso on its saucer, on a wooden table) for the AI cut-out tests.
import { execFileSync } from 'node:child_process';
import { debianFiles, madeFile } from '../../lib/fixtures.mjs';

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

export function portraitCrop() {
  return madeFile('astronaut-crop.png', (out) => execFileSync('vips', ['crop', portraitPhoto(), out, '110', '0', '240', '512'], { stdio: 'ignore' }));
}
