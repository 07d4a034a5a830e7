// The matting bench's click columns: the seller's one click on the product (the point deepest
// inside its true alpha, where a person's click most likely falls) and what the cut-out makes of it
// (core/subject.js), on the busy half of the set and on the scenes with a larger thing behind the
// product. Each means is scored on its own and in the combination the page runs.
import { cropAround, cropPiece, cropRound, deepestPoint, keepPieceAt, placeCropMatte } from '../../web/js/core/subject.js';
import { guidedMatte, guidedPlan, refineMatte } from '../../web/js/core/matte.js';
import { cachedCropAlpha, iou } from './matting.mjs';

// The crops tried around the click, largest first (1: the first pass over the whole photo).
const SHARES = [1, 0.75, 0.55, 0.4];

// Column name -> how it cuts out with the click, given the picture's case (clickCase).
export const CLICK_STEPS = {
  'no click (the page today)': async (c) => c.refined,
  'click: piece under it': async (c) => keepPieceAt(c.guided, c.w, c.h, c.point, { neck: 0 }).alpha,
  'click: piece, necks cut (0.5 of its depth)': async (c) => keepPieceAt(c.guided, c.w, c.h, c.point, { neck: 0.5 }).alpha,
  'click: piece, necks cut (0.3 of its depth)': async (c) => keepPieceAt(c.guided, c.w, c.h, c.point, { neck: 0.3 }).alpha,
  'click: second pass at 0.55 always': async (c) => c.final(await c.pass(0.55)),
  'click: largest crop whose piece fits': async (c) => c.final(await c.fitting()),
  'click: fits, then tight pass (least 0.3)': async (c) => c.final(await c.tight(0.3)),
  'click: fits, then tight pass (least 0.5)': async (c) => c.final(await c.tight(0.5)),
};

// The mattes of one picture the click columns start from, its passes over crops round the click,
// and the page's choices among them.
export function clickCase(p, rgba, truth, raw, s, mode) {
  const { w, h } = p;
  const truthAlpha = Float32Array.from(truth, (v) => v / 255);
  const point = deepestPoint(truthAlpha, w, h);
  const guided = guidedMatte(rgba, raw, w, h, guidedPlan(w, h));
  const refined = refineMatte(rgba, raw, w, h);
  const passes = new Map();
  const whole = { x: 0, y: 0, w, h };
  // One pass over a crop: { crop, alpha (the crop's map), piece (cropPiece) }.
  const passOver = async (crop) => {
    const key = `${crop.x},${crop.y},${crop.w},${crop.h}`;
    if (!passes.has(key)) {
      const alpha = crop.w === w && crop.h === h ? raw : await cachedCropAlpha(s, mode, p, rgba, crop);
      passes.set(key, { crop, alpha, piece: cropPiece(alpha, crop, w, h, point) });
    }
    return passes.get(key);
  };
  const pass = (share) => passOver(share >= 1 ? whole : cropAround(w, h, point, share));
  // The largest crop whose piece under the click does not run out of it; the first pass when none.
  const fitting = async () => {
    for (const share of SHARES) {
      const r = await pass(share);
      if (r.piece && !r.piece.touches) return r;
    }
    return pass(1);
  };
  const tight = async (least) => {
    const r = await fitting();
    if (!r.piece) return r;
    return passOver(cropRound(w, h, r.piece.box, { margin: 0.15, least }));
  };
  // A pass's map over the whole picture, refined at the photo's size, the piece under the click.
  const final = (r) => {
    const coarse = r.crop.w === w && r.crop.h === h ? raw : placeCropMatte(r.alpha, r.crop, w, h);
    const g = guidedMatte(rgba, coarse, w, h, guidedPlan(w, h));
    const kept = keepPieceAt(g, w, h, point, { neck: 0 });
    return kept.found ? kept.alpha : g;
  };
  return { w, h, point, guided, refined, pass, fitting, tight, final };
}

export async function scoreClicks(c, truth) {
  const out = {};
  for (const [name, fn] of Object.entries(CLICK_STEPS)) out[name] = iou(await fn(c), truth);
  return out;
}
