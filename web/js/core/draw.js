// Drawing helpers shared by badges, templates, SKU images and samples (grad2, fillCircle, rrPath,
// fontOf, fitTextPx, starburstPath, adjustmentFilter, drawNineCell), and the pure size and
// placement rules of the watermarks.
// None of them reaches for the document; the drawing ones take the 2D context as a parameter.

import { round } from './base.js';
import { posXY } from './geometry.js';
import { clipUnits } from './text.js';

// A linear gradient from (x0, y0) to (x1, y1): c0 at 0 and c1 at 1, or with c2 given, c1 at 0.55
// and c2 at 1.
export function grad2(ctx, x0, y0, x1, y1, c0, c1, c2) {
  const g = ctx.createLinearGradient(x0, y0, x1, y1);
  g.addColorStop(0, c0);
  if (c2 !== undefined && c2 !== null) {
    g.addColorStop(0.55, c1);
    g.addColorStop(1, c2);
  } else {
    g.addColorStop(1, c1);
  }
  return g;
}

// A filled disc; starts a new path.
export function fillCircle(ctx, x, y, r, color) {
  ctx.fillStyle = color;
  ctx.beginPath();
  ctx.arc(x, y, r, 0, Math.PI * 2);
  ctx.fill();
}

// Starts a new path: a rectangle with rounded corners. A radius above half a side is cut to it,
// so r = h / 2 gives a capsule. The caller fills, strokes or clips.
export function rrPath(ctx, x, y, w, h, r) {
  r = Math.min(r, w / 2, h / 2);
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

// Canvas font string. Only the string is rounded; layout keeps using the unrounded size.
export function fontOf(weight, px, family) {
  return weight + ' ' + round(px) + 'px ' + (family || 'sans-serif');
}

// One proportional shrink step toward maxW, never below minPx; leaves the chosen font set on ctx.
// Not measured again afterwards, so the result may still be a little wider than maxW.
export function fitTextPx(ctx, text, maxW, basePx, minPx, weight, family) {
  let px = basePx;
  ctx.font = fontOf(weight, px, family);
  const width = ctx.measureText(text).width;
  if (width > maxW && width > 0) px = Math.max(minPx, Math.floor((basePx * maxW) / width));
  ctx.font = fontOf(weight, px, family);
  return px;
}

// Starts a new path: a closed star of `spikes` points alternating between rOut and rIn. With rot 0
// the first vertex is a spike on the positive x axis.
export function starburstPath(ctx, cx, cy, rOut, rIn, spikes, rot) {
  ctx.beginPath();
  for (let i = 0; i < 2 * spikes; i++) {
    const radius = i % 2 === 0 ? rOut : rIn;
    const angle = rot + (i * Math.PI) / spikes;
    const px = cx + Math.cos(angle) * radius;
    const py = cy + Math.sin(angle) * radius;
    if (i === 0) ctx.moveTo(px, py);
    else ctx.lineTo(px, py);
  }
  ctx.closePath();
}

// Text watermark size: the design size scaled by the longer side, at least 10 px; placed (not
// tiled) text wider than 92 % of the canvas is shrunk to fit, at least 9 px. `measure(px)` gives the
// text width at that size.
export function watermarkFontPx(wmSize, W, H, tiled, measure) {
  const scale = Math.max(W, H) / 800;
  let px = Math.max(10, round(wmSize * scale));
  if (!tiled) {
    const width = measure(px);
    if (width > 0.92 * W) px = Math.max(9, Math.floor((px * 0.92 * W) / width));
  }
  return px;
}

// Where the logo goes: its width a fraction of the canvas width, its height by the logo's aspect
// ratio but never above half the canvas height, placed in cell `pos` with the scaled margin.
export function logoRect(W, H, natW, natH, logoScale, pos) {
  let lw = Math.max(8, round(W * logoScale));
  let lh = Math.max(1, round((natH * lw) / Math.max(1, natW)));
  if (lh > 0.5 * H) {
    lw = Math.max(8, round((lw * 0.5 * H) / lh));
    lh = round(0.5 * H);
  }
  const pad = round(18 * (Math.max(W, H) / 800));
  const p = posXY(pos, W, H, lw, lh, pad);
  return { x: p.x, y: p.y, w: lw, h: lh };
}

// brightness(B%) contrast(C%) saturate(S%) [extra]; applied even when neutral, so every tool
// draws product pixels through the same path.
export function adjustmentFilter(s) {
  const b = round(100 + s.brightness);
  const c = round(100 + s.contrast);
  const sat = round(100 + s.saturation);
  const f = `brightness(${b}%) contrast(${c}%) saturate(${sat}%)`;
  return s.colorExtraFilter ? f + ' ' + s.colorExtraFilter : f;
}

// Text for a shape `limitW` wide. The size is what fitTextPx gives toward maxW; that one step can
// leave a long text, or a face wider than the one the layout was designed with, over the shape.
// Then the size goes down further, to no less than 80 % of minPx, and if the text is still too
// wide it is cut and ends in "…" (never inside a surrogate pair). Leaves the chosen font set on
// ctx and returns { text, px }.
export function fitTextIn(ctx, text, maxW, limitW, basePx, minPx, weight, family) {
  text = String(text);
  let px = fitTextPx(ctx, text, maxW, basePx, minPx, weight, family);
  let width = ctx.measureText(text).width;
  if (width <= limitW) return { text, px };
  const floorPx = Math.max(1, 0.8 * minPx);
  // The font string holds whole pixels and hinted widths do not scale evenly, so every step
  // goes down at least one whole pixel.
  for (let i = 0; i < 6 && width > limitW && px > floorPx; i++) {
    px = Math.max(floorPx, Math.min(round(px) - 1, Math.floor((px * limitW) / width)));
    ctx.font = fontOf(weight, px, family);
    width = ctx.measureText(text).width;
  }
  if (width <= limitW) return { text, px };
  // The longest start that fits with the ellipsis, by halving: a pasted text may be thousands of
  // characters long, and measuring it one character shorter at a time would hold the page.
  let lo = 0;
  let hi = text.length - 1;
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2);
    if (ctx.measureText(clipUnits(text, mid) + '…').width <= limitW) lo = mid;
    else hi = mid - 1;
  }
  return { text: clipUnits(text, lo).trimEnd() + '…', px };
}

// The outline that keeps a text watermark readable on any background: black around light text,
// white around dark text (by the text colour's relative luminance).
export function outlineColorFor(hex) {
  const m = /^#?([0-9a-f]{6})$/i.exec(String(hex || ''));
  if (!m) return '#000000';
  const v = parseInt(m[1], 16);
  const lin = (c) => {
    const x = c / 255;
    return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
  };
  const lum = 0.2126 * lin(v >> 16) + 0.7152 * lin((v >> 8) & 255) + 0.0722 * lin(v & 255);
  return lum > 0.4 ? '#000000' : '#ffffff';
}

// A cell of the turned picture drawn unscaled at the context's origin, on white when `white`
// (JPEG; PNG and WebP keep transparency), through the adjustment filter. The photo workers cut
// with it too, so both ways give the same cells.
export function drawNineCell(ctx, pic, cell, white, filter) {
  if (white) {
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, cell.w, cell.h);
  }
  ctx.save();
  ctx.filter = filter;
  ctx.drawImage(pic, cell.x, cell.y, cell.w, cell.h, 0, 0, cell.w, cell.h);
  ctx.restore();
}
