// ID photos' sizes and which main-job outputs are ID photos: ID_SIZES, idSizeOf, isIdOutput. The
// person's placement in them is stage.js's drawIdPerson.
//
// Sizes are 300 dpi prints, portrait.

import { PRESET_CUSTOM } from '../core/platforms.js';

const ID_SIZES = {
  one: { w: 295, h: 413 },
  two: { w: 413, h: 579 },
  smallTwo: { w: 390, h: 567 },
};

export function idSizeOf(key) {
  return Object.prototype.hasOwnProperty.call(ID_SIZES, key) ? ID_SIZES[key] : ID_SIZES.one;
}

// A main-job output that is an ID photo: a custom size that is one of the ID sizes, on an ID
// backdrop colour, as "Apply ID size" sets it up. Such photos get the ID placement, not the
// product's.
export function isIdOutput(s, W, H, matteKind) {
  return s.preset === PRESET_CUSTOM && ['white', 'red', 'blue'].includes(matteKind) && Object.values(ID_SIZES).some((z) => z.w === W && z.h === H);
}
