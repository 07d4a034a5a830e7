// The matting bench's click columns: the seller's one click on the product (the point deepest
// inside its true alpha, where a person's click most likely falls) and what the cut-out makes of it
// (core/subject.js), on the busy half of the set and on the scenes with a larger thing behind the
// product. Each means is scored on its own and in the combination the page runs.
import { CUTOUT_MODES } from '../../web/js/core/cutout-modes.js';
import { cropAround, cropPiece, cropRound, deepestPoint, growFromPoint, keepPieceAt, placeCropMatte, subjectMatte } from '../../web/js/core/subject.js';
import { guidedMatte, guidedPlan, refineMatte } from '../../web/js/core/matte.js';
import { clickCut } from '../../web/js/core/clickcut.js';
import { cachedCropAlpha, iou } from './matting.mjs';

// The crops tried around the click, largest first (1: the first pass over the whole photo).
const SHARES = [1, 0.75, 0.55, 0.4];
const SMALL_FIRST = [0.4, 0.55, 0.75, 1];

// Column name -> how it cuts out with the click, given the picture's case (clickCase).
export const CLICK_STEPS = {
  'no click (the page today)': async (c) => c.refined,
  'click: piece under it': async (c) => keepPieceAt(c.guided, c.w, c.h, c.point, { neck: 0 }).alpha,
  'click: piece, necks cut (0.5 of its depth)': async (c) => keepPieceAt(c.guided, c.w, c.h, c.point, { neck: 0.5 }).alpha,
  'click: piece, necks cut (0.3 of its depth)': async (c) => keepPieceAt(c.guided, c.w, c.h, c.point, { neck: 0.3 }).alpha,
  'click: second pass at 0.55 always': async (c) => c.final(await c.pass(0.55)),
  'click: largest crop whose piece fits': async (c) => c.final(await c.fitting()),
  'click: smallest crop whose piece fits': async (c) => c.final(await c.fitting(SMALL_FIRST)),
  'click: smallest fits, then tight pass (least 0.3)': async (c) => c.final(await c.tight(0.3, SMALL_FIRST)),
  'reference: a pass at the true box, 15 % margin (least 0.3)': async (c) => c.final(await c.oracle(0.3)),
  'click: colour grow alone': async (c) => c.grown(),
  'click: smallest crop that fits, unless as large as the first pass\'s piece (0.1)': async (c) => c.final(await c.unlessSame(0.1)),
  'click: smallest crop that fits, unless as large as the first pass\'s piece (0.2)': async (c) => c.final(await c.unlessSame(0.2)),
  'click: smallest crop that fits, unless as large as the first pass\'s piece (0.3)': async (c) => c.final(await c.unlessSame(0.3)),
  'click: smallest crop that fits, unless as large as the first pass\'s piece (0.45)': async (c) => c.final(await c.unlessSame(0.45)),
  'click: smallest crop that fits, unless as large as the first pass\'s piece (0.6)': async (c) => c.final(await c.unlessSame(0.6)),
  'click: the page\'s choice of pass, no colour cut': async (c) => c.page(null),
  'click: what the page runs (subjectMatte, the mode\'s plan, the colour cut)': async (c) => c.page({}),
};
// MATTING_CUT: colour cut settings to try beside the page's (JSON, over core/clickcut.js's
// CLICK_CUT), as a column of their own.
if (process.env.MATTING_CUT) CLICK_STEPS[`click: the colour cut with ${process.env.MATTING_CUT}`] = async (c) => c.page(JSON.parse(process.env.MATTING_CUT));
// MATTING_CLICK_STEPS: a pattern of the columns to score (all by default; "AI HQ" costs a few
// seconds per pass).
const ONLY = process.env.MATTING_CLICK_STEPS ? new RegExp(process.env.MATTING_CLICK_STEPS) : null;
export const PAGE_CLICK = 'click: what the page runs (subjectMatte, the mode\'s plan, the colour cut)';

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
  const fitting = async (shares = SHARES) => {
    for (const share of shares) {
      const r = await pass(share);
      if (r.piece && !r.piece.touches) return r;
    }
    return pass(1);
  };
  const tight = async (least, shares = SHARES) => {
    const r = await fitting(shares);
    if (!r.piece) return r;
    return passOver(cropRound(w, h, r.piece.box, { margin: 0.15, least }));
  };
  // The smallest fitting crop's piece, unless it is as large as the first pass's (`ratio` of it).
  const unlessSame = async (ratio) => {
    const r = await fitting(SMALL_FIRST);
    const first = await pass(1);
    if (r.piece && first.piece && r.crop.w !== w && r.piece.area >= ratio * first.piece.area) return first;
    return r;
  };
  // The seller's ideal: the network asked about the product's own box.
  const oracle = (least) => {
    let x0 = w, y0 = h, x1 = 0, y1 = 0;
    for (let i = 0; i < truth.length; i++) {
      if (truth[i] < 128) continue;
      const x = i % w;
      const y = (i - x) / w;
      x0 = Math.min(x0, x); x1 = Math.max(x1, x + 1); y0 = Math.min(y0, y); y1 = Math.max(y1, y + 1);
    }
    return passOver(cropRound(w, h, { x0, y0, x1, y1 }, { margin: 0.15, least }));
  };
  // A pass's map over the whole picture, refined at the photo's size, the piece under the click.
  const final = (r) => {
    const coarse = r.crop.w === w && r.crop.h === h ? raw : placeCropMatte(r.alpha, r.crop, w, h);
    const g = guidedMatte(rgba, coarse, w, h, guidedPlan(w, h));
    const kept = keepPieceAt(g, w, h, point, { neck: 0 });
    return kept.found ? kept.alpha : g;
  };
  const refine = (m) => guidedMatte(rgba, m, w, h, guidedPlan(w, h));
  const grown = () => {
    const g = growFromPoint(rgba, w, h, point);
    return g ? keepPieceAt(refine(g), w, h, point, { neck: 0 }).alpha : guided;
  };
  const page = async (cutOpts, plan = CUTOUT_MODES[mode].subjectPlan) => {
    const pass = async (crop) => (await passOver(crop)).alpha;
    const cut = cutOpts ? (m, at) => clickCut(rgba, m, w, h, at, { ...plan.cut, ...cutOpts }).alpha : null;
    const r = await subjectMatte(raw, w, h, point, { pass, refine, cut, grow: (at) => growFromPoint(rgba, w, h, at), plan });
    return r.found ? r.alpha : refined;
  };
  return { w, h, point, guided, refined, pass, fitting, tight, oracle, final, grown, page, unlessSame };
}

export async function scoreClicks(c, truth) {
  const out = {};
  for (const [name, fn] of Object.entries(CLICK_STEPS)) if (!ONLY || ONLY.test(name) || name === PAGE_CLICK) out[name] = iou(await fn(c), truth);
  return out;
}
