// The picture caches of the library: the whole decoded pictures and the reduced copies the page
// draws from (the cut-out, templates, tools, the viewer and the previews). A record holds at most a
// card picture; the last few pictures asked for stay decoded here, and go when their photo leaves
// the library (wirePictureCaches).

import { fitCalc } from '../core/geometry.js';
import { decodedSource } from './photo-import.js';
import { onLibraryChange } from './library.js';

// Whole pictures of library photos decoded from their files, for the drawing done on the page (the
// cut-out, templates, tools, the viewer, a photo no worker could take): the last few asked for stay
// decoded, [{ im, pic (a promise) }], newest last.
const HELD_PICTURES = 2;
let heldPictures = [];

// The whole decoded picture of a library image, upright (EXIF orientation applied, colours as the
// <img> path gives them), as a promise.
export function libraryPicture(im) {
  if (im.img) return Promise.resolve(im.img);
  const held = heldPictures.find((e) => e.im === im);
  if (held) return held.pic;
  const e = { im, ready: null, pic: decodeFileOf(im) };
  e.pic.then(
    (p) => {
      e.ready = p;
    },
    () => {
      heldPictures = heldPictures.filter((x) => x !== e);
    },
  );
  heldPictures = heldPictures.concat(e).slice(-HELD_PICTURES);
  return e.pic;
}

function decodeFileOf(im) {
  return createImageBitmap(im.file, { imageOrientation: 'from-image' });
}

// A whole picture of a library image for one reader that goes through many (the duplicate check):
// { pic, own }, a bitmap decoded for it alone (`own`, for the reader to close) or the record's own
// decoded picture; none is held, so such a pass does not push out the pictures the views hold.
export async function decodeLibraryPicture(im) {
  return im.img ? { pic: im.img, own: false } : { pic: await decodeFileOf(im), own: true };
}

// The held picture of a library image when it is decoded now, else null.
function heldLibraryPicture(im) {
  if (im.img) return im.img;
  const e = heldPictures.find((x) => x.im === im);
  return (e && e.ready) || null;
}

// Draws a library image's whole picture contained in the canvas of `ctx` (the before views of the
// preview and the viewer): at once when it is held, else once it is decoded and only if `still()`
// then says the canvas still wants it.
export function paintLibraryPicture(im, ctx, still) {
  const paint = (pic) => {
    const fc = fitCalc(im.w, im.h, ctx.canvas.width, ctx.canvas.height, 'contain');
    ctx.save();
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(pic, fc.dx, fc.dy, fc.dw, fc.dh);
    ctx.restore();
  };
  const held = heldLibraryPicture(im);
  if (held) {
    paint(held);
    return;
  }
  libraryPicture(im).then(
    (pic) => {
      if (still()) paint(pic);
    },
    () => {},
  );
}

function forgetHeldPictures(keep) {
  heldPictures = heldPictures.filter((e) => keep(e.im));
  for (const e of heldReduced) if (!keep(e.im)) closeReducedCopy(e);
  heldReduced = heldReduced.filter((e) => keep(e.im));
}

// Copies of library photos reduced in a photo worker to at most `side` on their longer side, for
// the previews: [{ im, side, pic (a promise), ready }], newest last, one per preview size.
const HELD_REDUCED = 2;
let heldReduced = [];

// The picture of a library image at most `side` on its longer side, as a promise: a photo worker's
// Lanczos copy, or the decoded picture itself when it is no larger, is not an imported file or no
// worker could make the copy. The previews draw from it, so their first draw never decodes a whole
// photo on the page's thread.
export function reducedPicture(im, side) {
  if (!wantsReducedCopy(im, side)) return libraryPicture(im);
  const held = heldReduced.find((e) => e.im === im && e.side === side);
  if (held) return held.pic;
  const k = side / Math.max(im.w, im.h);
  const target = { w: Math.max(1, Math.round(im.w * k)), h: Math.max(1, Math.round(im.h * k)) };
  const e = { im, side, ready: null, own: false };
  e.pic = decodedSource(im, { rotate: 0, flip: false, smartCrop: false }, target, 'stretch').then(
    (pre) => {
      if (!pre) return libraryPicture(im);
      e.own = true;
      return pre.bitmap || pre.whole;
    },
    (err) => {
      console.warn(err);
      return libraryPicture(im);
    },
  );
  e.pic.then(
    (p) => {
      e.ready = p;
    },
    () => {},
  );
  // The copy this one replaces is closed once made; nothing draws from it after it is replaced.
  for (const x of heldReduced) if (x.side === side) closeReducedCopy(x);
  heldReduced = heldReduced.filter((x) => x.side !== side).concat(e);
  while (heldReduced.length > HELD_REDUCED) closeReducedCopy(heldReduced.shift());
  return e.pic;
}

// The reduced picture when it is at hand now, else null.
export function heldReducedPicture(im, side) {
  if (!wantsReducedCopy(im, side)) return heldLibraryPicture(im);
  const e = heldReduced.find((x) => x.im === im && x.side === side);
  return (e && e.ready) || null;
}

// A copy is made only of an imported photo larger than `side`; the rest is drawn as decoded.
function wantsReducedCopy(im, side) {
  return Math.max(im.w, im.h) > side && !!im.file;
}

// Only a worker's own copy is closed: the whole picture it stood in for may be drawn elsewhere.
function closeReducedCopy(e) {
  e.pic.then(
    (p) => {
      if (e.own) p.close();
    },
    () => {},
  );
}

// A removed photo's pictures go at once; a Clear takes every one (its Undo decodes them again).
export function wirePictureCaches() {
  onLibraryChange((change) => {
    if (change.removed) forgetHeldPictures((im) => im !== change.removed);
    else if (change.cleared) forgetHeldPictures(() => false);
  });
}
