// Watermarks, logo, position grids and promo badges.

import { round } from '../core/base.js';
import { posXY } from '../core/geometry.js';
import { fitTextIn, fitTextPx, fontOf, grad2, logoRect, outlineColorFor, starburstPath, watermarkFontPx } from '../core/draw.js';
import { clipUnits, splitInTwo } from '../core/text.js';
import { $, decodeImage } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { htmlLangOf, lang, t, tIn } from '../ui/i18n.js';
import { logoPos, saveSettings, setLogoPos, setWmPos, wmPos } from '../ui/settings.js';
import { keepPageFile } from '../import/session.js';

// Labels of the nine position-grid buttons, by position index (row by row from the top left).
const POS_ARROWS = ['↖', '↑', '↗', '←', '●', '→', '↙', '↓', '↘'];

// Module state of the overlays: the logo picture with its file name and object URL (released when
// the logo is replaced or removed); its file is kept with the library over a reload. The two
// position indices are kept with the settings (settings.js).
export let logoImg = null;
let logoName = '';
let logoUrl = '';

// Output canvases are not in the document, so their text does not inherit the page's language,
// and Chinese would then be drawn with another CJK locale's glyph forms than the preview shows.
// Called inside the caller's save/restore. `code` is the page language whose texts are drawn.
export function useDocumentLang(ctx, code = lang) {
  if ('lang' in ctx) ctx.lang = htmlLangOf(code);
}

// The watermark inputs outside the settings record, as they are now (the main job takes them into
// its photo job record instead).
function currentMarks() {
  return { logo: logoImg, wmPos, logoPos };
}

// Whether drawWatermarks or drawBadge draws anything under these settings and marks ({ logo }):
// a text watermark, the logo or a badge.
export function overlaysDrawn(s, marks) {
  return !!String(s.wmText || '').trim() || !!marks.logo || !!badgeStyleOf(s);
}

// Text watermark (placed in its cell or tiled diagonally), then the logo.
export function drawWatermarks(ctx, W, H, s, marks = currentMarks()) {
  const text = String(s.wmText || '').trim();
  if (text) drawTextWatermark(ctx, W, H, s, text, marks.wmPos);
  if (marks.logo) drawLogoWatermark(ctx, W, H, s, marks.logo, marks.logoPos);
}

function drawTextWatermark(ctx, W, H, s, text, pos) {
  const scale = Math.max(W, H) / 800;
  ctx.save();
  useDocumentLang(ctx);
  const fontPx = watermarkFontPx(s.wmSize, W, H, !!s.wmTile, (px) => {
    ctx.font = fontOf('bold', px);
    return ctx.measureText(text).width;
  });
  ctx.font = fontOf('bold', fontPx);
  ctx.globalAlpha = s.wmOpacity;
  ctx.fillStyle = s.wmColor;
  ctx.shadowColor = 'rgba(0,0,0,.35)';
  ctx.shadowBlur = Math.max(2, fontPx / 12);
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = 0;
  const tw = ctx.measureText(text).width;
  // A thin outline in the opposite tone, at the text's own opacity: white text stays readable on a
  // white product. Stroked first, so the fill covers its inner half and the letters keep their weight.
  ctx.strokeStyle = outlineColorFor(s.wmColor);
  ctx.lineWidth = Math.max(1, fontPx / 14);
  ctx.lineJoin = 'round';
  const draw = (x, y) => {
    ctx.strokeText(text, x, y);
    ctx.fillText(text, x, y);
  };
  if (s.wmTile) {
    ctx.translate(W / 2, H / 2);
    ctx.rotate(-Math.PI / 6);
    const stepX = tw + 3 * fontPx;
    const stepY = 4 * fontPx;
    const diag = Math.sqrt(W * W + H * H);
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    // Anchors cover a square of side diag around the centre, so the rotated rows reach every corner.
    for (let y = -diag / 2; y < diag / 2; y += stepY) {
      for (let x = -diag / 2; x < diag / 2; x += stepX) draw(x, y);
    }
  } else {
    const pad = round(18 * scale);
    const p = posXY(pos, W, H, tw, fontPx, pad);
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    draw(p.x, p.y);
  }
  ctx.restore();
}

function drawLogoWatermark(ctx, W, H, s, img, pos) {
  const r = logoRect(W, H, img.naturalWidth || img.width, img.naturalHeight || img.height, s.logoScale, pos);
  ctx.save();
  ctx.globalAlpha = s.logoOpacity;
  ctx.drawImage(img, r.x, r.y, r.w, r.h);
  ctx.restore();
}

// Fills the container with the nine cell buttons; the current cell carries the class "on".
function buildPosGrid(elId, get, set) {
  const el = $(elId);
  if (!el) return;
  el.classList.add('posGrid');
  el.textContent = '';
  const cur = get();
  for (let i = 0; i < 9; i++) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = POS_ARROWS[i];
    if (i === cur) b.className = 'on';
    b.addEventListener('click', () => {
      set(i);
      refreshPosGrids();
      saveSettings();
    });
    el.appendChild(b);
  }
}

export function refreshPosGrids() {
  buildPosGrid('wmPosGrid', () => wmPos, setWmPos);
  buildPosGrid('logoPosGrid', () => logoPos, setLogoPos);
}

// What follows the logo (the corner hint, the live preview) listens here; start-up adds them.
const logoListeners = [];
export function onLogoChange(fn) {
  logoListeners.push(fn);
}

function showLogoControls() {
  const nameEl = $('logoName');
  if (nameEl) nameEl.textContent = logoName;
  const btn = $('logoRemoveBtn');
  if (btn) btn.hidden = !logoImg;
}

// Decodes the chosen file and makes it the logo; a file that does not decode leaves the previous
// logo in place. Resolves when the attempt has finished either way. The logo is kept with the
// library over a reload; `restored`: it is the kept one coming back (no toast, nothing to keep).
export function loadLogo(file, { restored = false } = {}) {
  if (!file) return Promise.resolve(false);
  return decodeImage(file).then((pic) => {
    if (!pic) {
      toast(t('loadFail'));
      return false;
    }
    if (logoUrl) URL.revokeObjectURL(logoUrl);
    logoUrl = pic.url;
    logoImg = pic.img;
    logoName = file.name;
    showLogoControls();
    if (!restored) {
      keepPageFile('logo', file);
      toast(t('logoLoaded'));
    }
    for (const fn of logoListeners) fn();
    return true;
  });
}

export function removeLogo() {
  if (logoUrl) URL.revokeObjectURL(logoUrl);
  logoUrl = '';
  logoImg = null;
  logoName = '';
  keepPageFile('logo', null);
  showLogoControls();
  for (const fn of logoListeners) fn();
}

// Promo badge styles: gradient colours (c1 also colours the check mark), default label, shape.
const BADGE_STYLES = {
  freeship: { c0: '#12c07e', c1: '#07875a', key: 'badgeFreeship', shape: 'ribbon' },
  new: { c0: '#3b82f6', c1: '#1d4ed8', key: 'badgeNew', shape: 'ribbon' },
  discount: { c0: '#ff5a3c', c1: '#d90429', key: 'badgeDiscount', shape: 'burst' },
  limited: { c0: '#ffb03a', c1: '#f06400', key: 'badgeLimited', shape: 'burst' },
};

// The badge of s.badgeStyle in the corner s.badgePos, its default text in language `code`; an
// unknown style draws nothing.
export function drawBadge(ctx, W, H, s, code = lang) {
  const st = badgeStyleOf(s);
  if (!st) return;
  const text = badgeLabel(s, st, code);
  const scale = Math.max(W, H) / 800;
  const pad = round(24 * scale);
  const right = s.badgePos === 'tr' || s.badgePos === 'br';
  const bottom = s.badgePos === 'bl' || s.badgePos === 'br';
  ctx.save();
  useDocumentLang(ctx, code);
  if (st.shape === 'burst') drawBurstBadge(ctx, W, H, st, text, scale, pad, right, bottom);
  else drawRibbonBadge(ctx, W, H, st, text, scale, pad, right, bottom);
  ctx.restore();
}

function badgeStyleOf(s) {
  return Object.prototype.hasOwnProperty.call(BADGE_STYLES, s.badgeStyle) ? BADGE_STYLES[s.badgeStyle] : null;
}

// A text of the seller's own is cut to 12 units (its field takes no more); the style's own label
// is shown whole, in every language, and the shape makes room for it.
function badgeLabel(s, st, code) {
  const custom = String(s.badgeText || '').trim();
  return custom ? clipUnits(custom, 12) : tIn(code, st.key);
}

// The rectangle drawBadge covers in `corner` ("tl", "tr", "bl", "br") on a W x H canvas, or null
// without a badge; `ctx` only measures its text.
export function badgeBox(ctx, W, H, s, corner, code = lang) {
  const st = badgeStyleOf(s);
  if (!st) return null;
  const scale = Math.max(W, H) / 800;
  const pad = round(24 * scale);
  const right = corner === 'tr' || corner === 'br';
  const bottom = corner === 'bl' || corner === 'br';
  let w;
  let h;
  if (st.shape === 'burst') {
    w = h = 128 * scale;
  } else {
    ctx.save();
    useDocumentLang(ctx, code);
    ({ bw: w, bh: h } = ribbonSize(ctx, badgeLabel(s, st, code), scale, W));
    ctx.restore();
  }
  return { x: right ? W - pad - w : pad, y: bottom ? H - pad - h : pad, w, h };
}

function drawBurstBadge(ctx, W, H, st, text, scale, pad, right, bottom) {
  const r = 64 * scale;
  ctx.translate(right ? W - pad - r : pad + r, bottom ? H - pad - r : pad + r);
  ctx.rotate(-0.2);
  ctx.shadowColor = 'rgba(0,0,0,.3)';
  ctx.shadowBlur = 14 * scale;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = 5 * scale;
  starburstPath(ctx, 0, 0, r, 0.8 * r, 12, 0);
  ctx.fillStyle = grad2(ctx, -r, -r, r, r, st.c0, st.c1);
  ctx.fill();
  ctx.shadowBlur = 0;
  ctx.shadowOffsetY = 0;
  ctx.lineWidth = 3.5 * scale;
  ctx.strokeStyle = 'rgba(255,255,255,.95)';
  ctx.stroke();
  starburstPath(ctx, 0, 0, 0.72 * r, 0.6 * r, 12, 0);
  ctx.lineWidth = 2 * scale;
  ctx.strokeStyle = 'rgba(255,255,255,.55)';
  ctx.stroke();
  ctx.fillStyle = '#ffffff';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  // Sized toward 1.25 r; whatever the face, never wider than the star's body between its spikes.
  const label = fitTextIn(ctx, text, 1.25 * r, 1.55 * r, 36 * scale, 15 * scale, '800');
  const lines = label.text === text ? null : splitInTwo(text);
  if (!lines) {
    ctx.fillText(label.text, 0, 1 * scale);
    return;
  }
  // Words that do not fit on one line go on two, in the size both lines take, each line no wider
  // than the star's body at its height.
  const sizes = lines.map((line) => fitTextIn(ctx, line, 1.2 * r, 1.4 * r, 30 * scale, 15 * scale, '800').px);
  const px = Math.min(...sizes);
  lines.forEach((line, k) => {
    const fit = fitTextIn(ctx, line, 1.4 * r, 1.4 * r, px, px, '800');
    ctx.fillText(fit.text, 0, 1 * scale + (k ? 0.55 : -0.55) * px);
  });
}

// A ribbon with its square corner toward the image edge and its round cap toward the inside,
// mirrored on the right side so it always points inward.
// The ribbon's text size and outline for its label: at most about half the canvas wide.
function ribbonSize(ctx, text, scale, W) {
  let fontPx = 33 * scale;
  ctx.font = fontOf('800', fontPx);
  let tw = ctx.measureText(text).width;
  const maxBw = 0.52 * W;
  if (tw + 1.7 * fontPx > maxBw) {
    fontPx = fitTextPx(ctx, text, maxBw - 1.2 * fontPx, fontPx, 14 * scale, '800');
    tw = ctx.measureText(text).width;
  }
  return { fontPx, tw, bw: tw + 1.75 * fontPx, bh: 1.62 * fontPx };
}

function drawRibbonBadge(ctx, W, H, st, text, scale, pad, right, bottom) {
  const { fontPx, tw, bw, bh } = ribbonSize(ctx, text, scale, W);
  const x = right ? W - bw - pad : pad;
  const y = bottom ? H - bh - pad : pad;
  const r2 = bh / 2;
  ctx.shadowColor = 'rgba(0,0,0,.28)';
  ctx.shadowBlur = 12 * scale;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = 4 * scale;
  ctx.beginPath();
  if (right) {
    ctx.moveTo(x + bw, y);
    ctx.lineTo(x + r2, y);
    ctx.arc(x + r2, y + r2, r2, -Math.PI / 2, Math.PI / 2, true);
    ctx.lineTo(x + bw - 0.34 * bh, y + bh);
    ctx.lineTo(x + bw, y + 0.72 * bh);
  } else {
    ctx.moveTo(x, y);
    ctx.lineTo(x + bw - r2, y);
    ctx.arc(x + bw - r2, y + r2, r2, -Math.PI / 2, Math.PI / 2, false);
    ctx.lineTo(x + 0.34 * bh, y + bh);
    ctx.lineTo(x, y + 0.72 * bh);
  }
  ctx.closePath();
  ctx.fillStyle = grad2(ctx, x, y, x + bw, y + bh, st.c0, st.c1);
  ctx.fill();
  ctx.shadowBlur = 0;
  ctx.shadowOffsetY = 0;
  ctx.lineWidth = 2.5 * scale;
  ctx.strokeStyle = 'rgba(255,255,255,.9)';
  ctx.stroke();

  const groupW = 0.6 * fontPx + 0.35 * fontPx + tw;
  const groupX = x + (bw - groupW) / 2 + (right ? -0.12 : 0.12) * fontPx;
  const dotX = right ? groupX + groupW - 0.3 * fontPx : groupX + 0.3 * fontPx;
  const midY = y + bh / 2;
  ctx.beginPath();
  ctx.arc(dotX, midY, 0.3 * fontPx, 0, Math.PI * 2);
  ctx.fillStyle = 'rgba(255,255,255,.95)';
  ctx.fill();
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillStyle = st.c1;
  ctx.font = fontOf('800', 0.42 * fontPx);
  ctx.fillText('✓', dotX, midY + 1);
  ctx.fillStyle = '#ffffff';
  ctx.font = fontOf('800', fontPx);
  ctx.fillText(text, right ? groupX + tw / 2 : groupX + 0.95 * fontPx + tw / 2, midY + 1);
}
