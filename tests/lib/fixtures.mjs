// Files the suites take from Debian packages (photographs, mostly), so nothing large is committed.
// `make fixtures` (tools/fixtures.mjs) fetches them once into .cache/debian in the checkout; the
// suites only read them there and need no network. A file missing there stops the test with a
// line naming the step to run, rather than letting it go on with fewer pictures.
//
// Pictures made from those files at test time go to .cache/made, each written under a name of
// its own and then renamed into place, so files running side by side never read a half-written one.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const CACHE = path.join(ROOT, '.cache');
export const DEBIAN_DIR = path.join(CACHE, 'debian');

// The matting evaluation set of the benchmarks (bench/lib/matteset.mjs): photographed objects cut
// out with their own alpha (Tux Paint's stamps), and busy camera photographs to set them on.
const STAMPS = 'usr/share/tuxpaint/stamps/';
const MATTE_OBJECTS = [
  'food/fruit/orange_seville.png',
  'food/fruit/Cherry_Stella.png',
  'food/fruit/Strawberry2.png',
  'food/fruit/avocado.png',
  'food/fruit/cherimoya.png',
  'food/fruit/Apricot_whole.png',
  'food/spices/ginger.png',
  'household/cylinder.png',
  'household/Lightbulb.png',
  'household/tools/cementmixer.png',
  'household/tools/spade.png',
  'hobbies/music/string/guitar_electric.png',
  'hobbies/music/string/guitar_electric_bass.png',
  'hobbies/music/string/cello.png',
  'hobbies/music/string/guitar_classical.png',
  'hobbies/music/string/guitar2.png',
  'hobbies/music/brass/trumpet.png',
  'hobbies/music/percussion/cymbal_crash.png',
  'hobbies/music/percussion/drum_tomtom_floor.png',
  'medical/stethoscope.png',
  'medical/mercurythermometer.png',
  'medical/syringe.png',
  'seasonal/candle.png',
  'seasonal/christmas/Roast_turkey.png',
  'seasonal/christmas/German_Christmas_toy.png',
  'seasonal/christmas/Mince_Pie.png',
  'vehicles/garbagetruck.png',
  'vehicles/race/indycar.png',
  'vehicles/emergency/firetruck.png',
  'vehicles/construction/dumper.png',
  'vehicles/wheel_tractor.png',
  'vehicles/masstransit/green_korean_bus.png',
].map((f) => STAMPS + f);

const WALL = 'usr/share/backgrounds/';
const SKIMAGE = 'usr/lib/python3/dist-packages/skimage/data/';
// Camera photographs only (the wallpaper packages also hold renders, left out).
const MATTE_GROUNDS = [
  WALL + 'Bridge_by_Sander_Klootwijk.jpg',
  WALL + 'Dragonfly_by_Bolly.jpg',
  WALL + 'Kleiber_by_Lukas_Baubkus.jpg',
  WALL + 'Picture_0B_by_freespace.jpg',
  WALL + 'Picture_1A_by_freespace.jpg',
  WALL + 'Wine_by_Jakkub_Mede.jpg',
  WALL + 'aitzgorri_by_Aitzol_Berasategi.jpg',
  WALL + 'friends_by_Aitzol_Berasategi.jpg',
  WALL + 'free_by_Peter_Nerlich.jpg',
  WALL + 'life_by_Aitzol_Berasategi.jpg',
  WALL + 'picosdeeuropa_by_Aitzol_Berasategi.jpg',
  WALL + 'seeding_by_Clements_Engelhardt.jpg',
  WALL + 'sunset_by_Aitzol_Berasategi.jpg',
  SKIMAGE + 'coffee.png',
  SKIMAGE + 'motorcycle_left.png',
  SKIMAGE + 'brick.png',
  SKIMAGE + 'gravel.png',
  SKIMAGE + 'grass.png',
  SKIMAGE + 'rocket.jpg',
];

// Each set: the packages to unpack and the paths inside them (without the leading slash).
export const DEBIAN_SETS = {
  // Photographs (not renders) of 2560 x 1600 from two wallpaper packages: the main-job tests'.
  wallpapers: {
    packages: ['plasma-workspace-wallpapers', 'mate-backgrounds'],
    files: [
      'usr/share/wallpapers/ColorfulCups/contents/images/2560x1600.jpg',
      'usr/share/wallpapers/Path/contents/images/2560x1600.jpg',
      'usr/share/wallpapers/OneStandsOut/contents/images/2560x1600.jpg',
      'usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg',
      'usr/share/wallpapers/FallenLeaf/contents/images/2560x1600.jpg',
      'usr/share/wallpapers/Kite/contents/images/2560x1600.jpg',
      'usr/share/wallpapers/Grey/contents/images/2560x1600.jpg',
      'usr/share/wallpapers/EveningGlow/contents/images/2560x1600.jpg',
      'usr/share/wallpapers/ColdRipple/contents/images/2560x1600.jpg',
      'usr/share/wallpapers/summer_1am/contents/images/2560x1600.jpg',
      'usr/share/wallpapers/DarkestHour/contents/images/2560x1600.jpg',
      'usr/share/backgrounds/mate/nature/LadyBird.jpg',
      'usr/share/backgrounds/mate/nature/TwoWings.jpg',
      'usr/share/backgrounds/mate/nature/YellowFlower.jpg',
      'usr/share/backgrounds/mate/nature/Aqua.jpg',
      'usr/share/backgrounds/mate/nature/Garden.jpg',
    ],
  },
  // Sweets on a white background, from OpenCV's examples: the cut-out tests' product photo.
  sweets: {
    packages: ['opencv-doc'],
    files: ['usr/share/doc/opencv-doc/examples/data/smarties.png'],
  },
  // scikit-image's samples "astronaut", a NASA studio portrait (the ID photo tests'), and
  // "coffee", a cup of espresso on its saucer on a wooden table (the AI cut-out tests').
  portrait: {
    packages: ['python3-skimage'],
    files: [SKIMAGE + 'astronaut.png', SKIMAGE + 'coffee.png'],
  },
  matteObjects: { bench: true, packages: ['tuxpaint-stamps-default'], files: MATTE_OBJECTS },
  matteGrounds: { bench: true, packages: ['lomiri-wallpapers', 'lomiri-wallpapers-16.04', 'lomiri-wallpapers-20.04', 'python3-skimage'], files: MATTE_GROUNDS },
  // Camera photographs of 10 to 20 megapixels, for the benchmarks only (`make bench`).
  benchPhotos: {
    bench: true,
    packages: ['lomiri-wallpapers-16.04', 'lomiri-wallpapers-20.04'],
    files: [
      'usr/share/backgrounds/Bridge_by_Sander_Klootwijk.jpg',
      'usr/share/backgrounds/Dragonfly_by_Bolly.jpg',
      'usr/share/backgrounds/seeding_by_Clements_Engelhardt.jpg',
      'usr/share/backgrounds/sunset_by_Aitzol_Berasategi.jpg',
      'usr/share/backgrounds/Kleiber_by_Lukas_Baubkus.jpg',
    ],
  },
};

// Absolute paths of a set's files, all of which `make fixtures` must have fetched.
export function debianFiles(setName) {
  const set = DEBIAN_SETS[setName];
  if (!set) throw new Error(`no fixture set ${setName}`);
  const want = set.files.map((f) => path.join(DEBIAN_DIR, f));
  const gone = want.filter((f) => !fs.existsSync(f));
  if (gone.length) {
    const step = set.bench ? 'tools/fixtures.mjs --bench' : 'make fixtures';
    throw new Error(
      `test fixture missing: ${path.relative(ROOT, gone[0])}${gone.length > 1 ? ` and ${gone.length - 1} more` : ''} (from the Debian package${set.packages.length > 1 ? 's' : ''} ${set.packages.join(', ')}): run "${step}" first`,
    );
  }
  return want;
}

// The file .cache/made/<name>, made by `make(out)` the first time it is asked for. `make` writes
// to the path it is given (with the same extension, so tools pick the format from it); the result
// is renamed into place only when whole.
export function madeFile(name, make) {
  const file = path.join(CACHE, 'made', name);
  if (fs.existsSync(file)) return file;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  const part = path.join(path.dirname(file), `.part-${process.pid}-${Math.random().toString(36).slice(2)}-${path.basename(file)}`);
  try {
    make(part);
    fs.renameSync(part, file);
  } finally {
    fs.rmSync(part, { force: true });
  }
  return file;
}
