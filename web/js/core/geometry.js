// Target sizes and fitting: PRESETS, targetSize, fitCalc, fitCalcFocal, smartFocal, posXY.
// Every rounding here is round() of base.js (halves toward +infinity): negative cover offsets
// such as -1.5 must become -1, not -2.

import { clampNum, round } from './base.js';
import { DEFAULT_PRESET, PRESETS, PRESET_CUSTOM, PRESET_DETAIL, PRESET_ORIGINAL, platformOf } from './platforms.js';
import { settingEntry } from './settings-schema.js';

export { PRESETS };

const DETAIL = platformOf(PRESET_DETAIL); // its width, and the cap of its height
// A custom size the page refuses (null in the record) is drawn at the first-start size by the
// previews; a batch never gets that far.
const CUSTOM_FALLBACK = { w: settingEntry('customW').dflt, h: settingEntry('customH').dflt };
export const FOCAL_SAMPLE = 64; // side of the square sample smartFocal reads

// A rounded size of at least 1 (zero, negative and non-numeric sizes act as 1).
function sizeAtLeast1(x) {
  const r = round(Number(x));
  return r >= 1 ? r : 1;
}

// Output canvas size for a preset; sw, sh are the source size after rotation, customW/customH the
// settings record's custom size (whole pixels, or null where the page refuses what was typed).
export function targetSize(preset, sw, sh, customW, customH) {
  if (preset === PRESET_ORIGINAL) return { w: sizeAtLeast1(sw), h: sizeAtLeast1(sh) };
  if (preset === PRESET_DETAIL) {
    const h = sizeAtLeast1((Number(sh) * DETAIL.w) / Math.max(1, Number(sw) || 0));
    return { w: DETAIL.w, h: Math.min(DETAIL.h, h) };
  }
  if (preset === PRESET_CUSTOM) return { w: customW ?? CUSTOM_FALLBACK.w, h: customH ?? CUSTOM_FALLBACK.h };
  const p = Object.prototype.hasOwnProperty.call(PRESETS, preset) ? PRESETS[preset] : PRESETS[DEFAULT_PRESET];
  return { w: p.w, h: p.h };
}

// Where the whole source sw x sh lands on a tw x th canvas for "cover", "contain" or "stretch"
// (any other mode acts as "contain").
export function fitCalc(sw, sh, tw, th, mode) {
  sw = sizeAtLeast1(sw);
  sh = sizeAtLeast1(sh);
  tw = sizeAtLeast1(tw);
  th = sizeAtLeast1(th);
  if (mode === 'stretch') return { canvasW: tw, canvasH: th, dx: 0, dy: 0, dw: tw, dh: th };
  const scale = mode === 'cover' ? Math.max(tw / sw, th / sh) : Math.min(tw / sw, th / sh);
  const dw = Math.max(1, round(sw * scale));
  const dh = Math.max(1, round(sh * scale));
  return { canvasW: tw, canvasH: th, dx: round((tw - dw) / 2), dy: round((th - dh) / 2), dw, dh };
}

// A cover fit moved so the focal point (fractions of the source) sits at the canvas centre, but
// never so far that an uncovered strip shows.
export function fitCalcFocal(sw, sh, tw, th, fx, fy) {
  const base = fitCalc(sw, sh, tw, th, 'cover');
  const cw = base.canvasW;
  const ch = base.canvasH;
  const px = clampNum(fx, 0, 1, 0.5);
  const py = clampNum(fy, 0, 1, 0.5);
  const dx = Math.min(0, Math.max(cw - base.dw, round(cw / 2 - px * base.dw)));
  const dy = Math.min(0, Math.max(ch - base.dh, round(ch / 2 - py * base.dh)));
  return { canvasW: cw, canvasH: ch, dx, dy, dw: base.dw, dh: base.dh };
}

// The subject estimate: the centroid of edge strength over a 64 x 64 RGBA sample of the whole
// source (the page draws the sample, with default smoothing, and hands over its pixel bytes).
// Anything that is not such a sample gives the centre, so a caller never has to catch.
export function smartFocal(pixels) {
  const N = FOCAL_SAMPLE;
  const centre = { fx: 0.5, fy: 0.5 };
  if (!pixels || pixels.length !== N * N * 4) return centre;
  const grey = new Float64Array(N * N);
  for (let i = 0, p = 0; i < N * N; i++, p += 4) grey[i] = (pixels[p] + pixels[p + 1] + pixels[p + 2]) / 3;
  let sum = 0;
  let sx = 0;
  let sy = 0;
  for (let y = 1; y < N - 1; y++) {
    for (let x = 1; x < N - 1; x++) {
      const i = y * N + x;
      const gx = grey[i + 1] - grey[i - 1];
      const gy = grey[i + N] - grey[i - N];
      const m = Math.sqrt(gx * gx + gy * gy);
      sum += m;
      sx += m * x;
      sy += m * y;
    }
  }
  if (!(sum > 0)) return centre;
  return { fx: clampNum(sx / sum / N, 0.15, 0.85, 0.5), fy: clampNum(sy / sum / N, 0.15, 0.85, 0.5) };
}

// Top-left corner of an item in cell pos (0..8, row by row) with margin pad; the centre column and
// row ignore the margin. Not rounded: half pixels are drawn as they are.
export function posXY(pos, canvasW, canvasH, itemW, itemH, pad) {
  const col = pos % 3;
  const row = Math.floor(pos / 3);
  const place = (cell, canvas, item) => (cell === 0 ? pad : cell === 1 ? (canvas - item) / 2 : canvas - item - pad);
  return { x: place(col, canvasW, itemW), y: place(row, canvasH, itemH) };
}

// Whether two of the corner overlays sit in one corner: the text watermark and the logo by their
// position index (0, 2, 6 and 8 are the corners), the badge by "tl", "tr", "bl" or "br"; an absent
// overlay is null.
const CORNER_OF_POS = { 0: 'tl', 2: 'tr', 6: 'bl', 8: 'br' };

export function overlaysShareCorner(textPos, logoPos, badgeCorner) {
  const corners = [
    textPos === null ? null : CORNER_OF_POS[textPos],
    logoPos === null ? null : CORNER_OF_POS[logoPos],
    badgeCorner,
  ].filter(Boolean);
  return new Set(corners).size < corners.length;
}

// Whether two rectangles { x, y, w, h } come closer than `gap` (touching at exactly `gap` apart
// does not count).
function rectsMeet(a, b, gap = 0) {
  return a.x < b.x + b.w + gap && b.x < a.x + a.w + gap && a.y < b.y + b.h + gap && b.y < a.y + a.h + gap;
}

// The corner a badge takes on a main-image template: the top right, the one the layout leaves
// free (the tag holds the top left, the price plate and its discount star the bottom corners),
// or null when even there its box `tr` would come within `gap` of the tag's box (a long tag).
export function templateBadgeCorner(tag, tr, gap) {
  return tr && !rectsMeet(tag, tr, gap) ? 'tr' : null;
}
