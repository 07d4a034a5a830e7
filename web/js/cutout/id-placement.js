// ID photos' sizes and the person's placement in them: ID_SIZES, idSizeOf, drawIdPerson,
// isIdOutput. The main job places a person this way too, so this sits below both.
//
// Sizes are 300 dpi prints, portrait.

import { headCentreX, idPersonBox, idPersonRect } from '../core/framing.js';
import { drawSubject, framedSubject } from './cutout.js';

const ID_SIZES = {
  one: { w: 295, h: 413 },
  two: { w: 413, h: 579 },
  smallTwo: { w: 390, h: 567 },
};

export function idSizeOf(key) {
  return Object.prototype.hasOwnProperty.call(ID_SIZES, key) ? ID_SIZES[key] : ID_SIZES.one;
}

// The framed person in an ID frame of W × H: resting on the bottom edge, the top of the head 10 %
// of the height down, the head on the centre line. Returns the trimmed subject's rectangle and box.
export function drawIdPerson(ctx, cutout, W, H, s) {
  const px = cutout.getContext('2d', { willReadFrequently: true }).getImageData(0, 0, cutout.width, cutout.height).data;
  const sub = framedSubject(cutout, idPersonBox(px, cutout.width, cutout.subjectBox));
  const rect = idPersonRect(sub.box.w, sub.box.h, W, H, headCentreX(px, cutout.width, sub.box));
  drawSubject(ctx, sub.pic, rect, s);
  return { rect, box: sub.box };
}

// A main-job output that is an ID photo: a custom size that is one of the ID sizes, on an ID
// backdrop colour, as "Apply ID size" sets it up. Such photos get the ID placement, not the
// product's.
export function isIdOutput(s, W, H, matteKind) {
  return s.preset === 'custom' && ['white', 'red', 'blue'].includes(matteKind) && Object.values(ID_SIZES).some((z) => z.w === W && z.h === H);
}
