// ID photos' sizes and which main-job outputs are ID photos: ID_SIZES, idSizeOf, isIdSize,
// isIdOutput, idPrintSettings. The person's placement in them is stage.js's drawIdPerson.
//
// Sizes are 300 dpi prints, portrait.

import { PRESET_CUSTOM } from '../core/platforms.js';

const ID_SIZES = {
  one: { w: 295, h: 413 },
  two: { w: 413, h: 579 },
  smallTwo: { w: 390, h: 567 },
};

import { PRINT_DPI } from '../core/print-density.js';

export function idSizeOf(key) {
  return Object.prototype.hasOwnProperty.call(ID_SIZES, key) ? ID_SIZES[key] : ID_SIZES.one;
}

// A main-job output that is an ID photo: a custom size that is one of the ID sizes, on an ID
// backdrop colour, as "Apply ID size" sets it up. Such photos get the ID placement, not the
// product's.
export function isIdOutput(s, W, H, matteKind) {
  return s.preset === PRESET_CUSTOM && ['white', 'red', 'blue'].includes(matteKind) && isIdSize(W, H);
}

// W × H is one of the ID sizes.
export function isIdSize(W, H) {
  return Object.values(ID_SIZES).some((z) => z.w === Number(W) && z.h === Number(H));
}

// The settings record the encoder gets for a main-job output of W × H: with the print resolution
// when it is an ID photo (cut out at an ID size, as "Apply ID size" sets it up), so the print shop
// reads 300 dpi; any other output's record as it is.
export function idPrintSettings(s, W, H) {
  return s.preset === PRESET_CUSTOM && s.bgRemove && isIdSize(W, H) ? { ...s, printDpi: PRINT_DPI } : s;
}
