// Main-image templates: TEMPLATES, drawTemplate, renderTemplatePreview, applyTemplate.
// The layout is designed on 800 x 800; u = W / 800, v = H / 800 and sc = min(u, v) scale it.

import { plannedNames } from '../core/names.js';
import { rememberRunNumbers } from '../ui/numbering.js';
import { fitCalc, templateBadgeCorner } from '../core/geometry.js';
import { DEFAULT_RECORD } from '../core/settings-schema.js';
import { adjustmentFilter, fillCircle, fitTextIn, fitTextPx, fontOf, grad2, rrPath, starburstPath } from '../core/draw.js';
import { discountPercent, discountZhe, wrapTextLines } from '../core/text.js';
import { $, makeCanvas } from '../ui/dom.js';
import { drawnTextLang, lang, t, tIn } from '../ui/i18n.js';
import { showUpdating } from '../ui/updating.js';
import { getSettings, saveSettings } from '../ui/settings.js';
import { requireSelected, selectedImages } from '../import/library.js';
import { heldReducedPicture, libraryPicture, reducedPicture } from '../import/pictures.js';
import { drawSample } from '../import/samples.js';
import { batchItem, processing, runBatch } from '../mainjob/runner.js';
import { encodeOutput } from '../mainjob/photo-pool.js';
import { badgeBox, drawBadge, useDocumentLang } from '../mainjob/overlays.js';
import { cutoutBatchDepth, makeCutout } from '../cutout/cutout.js';
import { turnOf } from '../cutout/cut.js';
import { currentCutoutEdits } from '../cutout/edits.js';
import { drawSubject } from '../cutout/stage.js';

// The four colour styles. The keys are stored settings values: "blue" is the green style and
// "pink" the blue-and-orange one.
const TEMPLATES = {
  orange: {
    bg: ['#ff4a2d', '#e4002b', '#a8001e'],
    decor: 'promo',
    tagBg: ['#ffd166', '#ff9f1c'],
    tagText: '#7a1c00',
    title: '#ffffff',
    titleShadow: 'rgba(120,0,20,.45)',
    family: 'sans-serif',
    pillBg: 'rgba(255,255,255,.96)',
    pillText: '#c4001d',
    pillBorder: 'rgba(255,209,102,.9)',
    frameBorder: '#ffd166',
    stageGlow: 'rgba(255,209,102,.5)',
    priceBg: ['#ffe259', '#ffa751'],
    priceText: '#c4001d',
    priceLabel: '#8a4b00',
    origText: 'rgba(255,255,255,.92)',
    stripBg: 'rgba(90,0,16,.55)',
    stripText: '#ffe9c9',
  },
  blue: {
    bg: ['#f4fbf2', '#dff3e2', '#c9ecd6'],
    decor: 'fresh',
    tagBg: ['#22b573', '#0e8a5f'],
    tagText: '#ffffff',
    title: '#14532d',
    titleShadow: 'rgba(20,83,45,.14)',
    family: 'sans-serif',
    pillBg: '#ffffff',
    pillText: '#166534',
    pillBorder: '#9fd8b4',
    frameBorder: '#ffffff',
    stageGlow: 'rgba(34,181,115,.28)',
    priceBg: ['#16a34a', '#0e7a3d'],
    priceText: '#ffffff',
    priceLabel: '#c9f5d9',
    origText: '#5b7a68',
    stripBg: '#14532d',
    stripText: '#e7f7ec',
  },
  dark: {
    bg: ['#2b2519', '#171410', '#0c0a08'],
    decor: 'dark',
    tagBg: ['#e8c877', '#b8912f'],
    tagText: '#241a05',
    title: '#f0d48a',
    titleShadow: 'rgba(0,0,0,.6)',
    family: 'serif',
    pillBg: 'rgba(232,200,119,.1)',
    pillText: '#ecd9a0',
    pillBorder: 'rgba(232,200,119,.65)',
    frameBorder: 'rgba(232,200,119,.85)',
    stageGlow: 'rgba(232,200,119,.3)',
    priceBg: ['#e8c877', '#c39a35'],
    priceText: '#241a05',
    priceLabel: '#5c4712',
    origText: 'rgba(236,217,160,.85)',
    stripBg: 'rgba(232,200,119,.14)',
    stripText: '#ecd9a0',
  },
  pink: {
    bg: ['#fff7ea', '#ffe8c7', '#ffd9a8'],
    decor: 'vivid',
    tagBg: ['#2456d6', '#173a94'],
    tagText: '#ffffff',
    title: '#17275c',
    titleShadow: 'rgba(23,39,92,.15)',
    family: 'sans-serif',
    pillBg: '#2456d6',
    pillText: '#ffffff',
    pillBorder: '#2456d6',
    frameBorder: '#ffffff',
    stageGlow: 'rgba(36,86,214,.3)',
    priceBg: ['#17275c', '#2456d6'],
    priceText: '#ffd166',
    priceLabel: '#bcd0ff',
    origText: '#7a5a33',
    stripBg: '#f06400',
    stripText: '#ffffff',
  },
};

function templateOf(key) {
  return Object.prototype.hasOwnProperty.call(TEMPLATES, key) ? TEMPLATES[key] : TEMPLATES.orange;
}

function noShadow(ctx) {
  ctx.shadowBlur = 0;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = 0;
}

function setShadow(ctx, color, blur, offY) {
  ctx.shadowColor = color;
  ctx.shadowBlur = blur;
  ctx.shadowOffsetX = 0;
  ctx.shadowOffsetY = offY;
}

// The language of the texts drawn on a template (the main job's badge follows the same choice).
export function templateLang(s, pageLang) {
  return drawnTextLang(s.tplLang, pageLang);
}

// A bottom strip of only a dash is left off; "—" is what the hint offers, the shorter dashes are
// what a keyboard gives.
const NO_STRIP = ['—', '–', '-'];

// The whole template: background, decoration, tag, headline, selling points, the photo stage,
// the price block, the service strip, and the promo badge on top where it leaves the tag clear.
// Every default and fixed text is in `code` (templateLang). Returns where the badge went
// (templateBadge) and what had to be cut: titleCut (the headline lost lines), pointsCut (a point
// was shortened or left off).
export function drawTemplate(ctx, W, H, s, img, opts, textLang) {
  const code = textLang || templateLang(s, lang);
  const tpl = templateOf(s.tplStyle);
  const L = { W, H, u: W / 800, v: H / 800, sc: Math.min(W, H) / 800, code };
  L.pad = 46 * L.u;
  const tt = (key, vars) => tIn(code, key, vars);
  ctx.save();
  useDocumentLang(ctx, code);
  ctx.fillStyle = grad2(ctx, 0, 0, W, H, tpl.bg[0], tpl.bg[1], tpl.bg[2]);
  ctx.fillRect(0, 0, W, H);
  tplDecor(ctx, W, H, tpl);
  const tag = drawTplTag(ctx, L, tpl, s.tplTag || tt('tplDefaultTag'));
  const title = drawTplHeadline(ctx, L, tpl, s.tplTitle || tt('tplDefaultTitle'));
  const points = tplPointList(s.tplPoints, code);
  const drawn = drawTplPoints(ctx, L, tpl, points.list, title.cursorY);
  const stripH = 50 * L.v;
  const priceTop = H - stripH - 118 * L.v;
  drawTplStage(ctx, L, tpl, s, img, !!(opts && opts.cutout), drawn.cursorY, priceTop);
  if (s.tplPrice) drawTplPrice(ctx, L, tpl, s.tplPrice, s.tplOrigPrice, priceTop);
  const strip = s.tplBottom || tt('tplDefaultBottom');
  if (!NO_STRIP.includes(strip)) drawTplStrip(ctx, L, tpl, stripH, strip);
  ctx.restore();
  const badge = templateBadge(ctx, L, s, tag);
  if (badge.corner) drawBadge(ctx, W, H, { ...s, badgePos: badge.corner }, code);
  return { ...badge, titleCut: title.cut, pointsCut: points.dropped || drawn.cut };
}

// Where the badge goes on a template, clear of the tag: { corner, note }. The corner is the top
// right, or null (left off) when a long tag reaches under it; the note (a message key, or null)
// tells the seller when that differs from the corner chosen for the main images.
function templateBadge(ctx, L, s, tag) {
  const box = badgeBox(ctx, L.W, L.H, s, 'tr', L.code);
  if (!box) return { corner: null, note: null };
  const corner = templateBadgeCorner(tag, box, 8 * L.sc);
  if (!corner) return { corner, note: 'tplBadgeOff' };
  return { corner, note: s.badgePos === corner ? null : 'tplBadgeMoved' };
}

function drawTplTag(ctx, L, tpl, text) {
  const { u, v, sc, pad } = L;
  ctx.font = fontOf('800', 27 * sc);
  const tagW = ctx.measureText(text).width + 52 * u;
  const tagH = 46 * v;
  const tagY = 40 * v;
  setShadow(ctx, 'rgba(0,0,0,.22)', 10 * sc, 3 * sc);
  rrPath(ctx, pad, tagY, tagW, tagH, tagH / 2);
  ctx.fillStyle = grad2(ctx, pad, tagY, pad + tagW, tagY + tagH, tpl.tagBg[0], tpl.tagBg[1]);
  ctx.fill();
  noShadow(ctx);
  ctx.fillStyle = tpl.tagText;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(text, pad + tagW / 2, tagY + tagH / 2 + 1);
  return { x: pad, y: tagY, w: tagW, h: tagH };
}

// Up to two lines sharing the smallest fitted size. Returns the cursor below the headline and
// whether lines were dropped (the second then ends in "…").
function drawTplHeadline(ctx, L, tpl, text) {
  const { W, u, v, sc, pad } = L;
  const maxW = W - 2 * pad - 90 * u;
  const measure = (str) => {
    ctx.font = fontOf('800', 66 * sc, tpl.family);
    return ctx.measureText(str).width;
  };
  const lines = wrapTextLines(text, maxW, measure, 2);
  // Wrapped without a line limit, a headline that needs a third line was cut.
  const cut = lines.length === 2 && wrapTextLines(text, maxW, measure, 3).length > 2;
  let titlePx = 66 * sc;
  for (const line of lines) titlePx = Math.min(titlePx, fitTextPx(ctx, line, maxW, 66 * sc, 30 * sc, '800', tpl.family));
  ctx.font = fontOf('800', titlePx, tpl.family);
  ctx.textAlign = 'left';
  ctx.textBaseline = 'top';
  setShadow(ctx, tpl.titleShadow, 8 * sc, 3 * sc);
  ctx.fillStyle = tpl.title;
  const titleY = 104 * v;
  lines.forEach((line, i) => ctx.fillText(line, pad, titleY + i * titlePx * 1.16));
  noShadow(ctx);
  return { cursorY: titleY + lines.length * titlePx * 1.16 + 14 * v, cut };
}

// The typed points, or the defaults in `code` when nothing but blanks was typed; at most four
// (dropped: more were typed).
function tplPointList(raw, code) {
  const src = /\S/.test(raw || '') ? raw : tIn(code, 'tplDefaultPoints');
  const all = String(src)
    .split(/\r\n|\r|\n/)
    .map((p) => p.trim())
    .filter((p) => p !== '');
  return { list: all.slice(0, 4), dropped: all.length > 4 };
}

// Capsules in at most two rows. A point that would open a third row ends the list; its row is not
// counted, so the stage starts right under the two drawn rows. Returns the cursor below them and
// whether a point was shortened or left off.
function drawTplPoints(ctx, L, tpl, points, cursorY) {
  let cut = false;
  const { W, u, v, sc, pad } = L;
  const pillH = 44 * v;
  let x = pad;
  let row = 1;
  const measureFont = fontOf('700', 26 * sc);
  ctx.font = measureFont;
  for (const point of points) {
    const label = '✓ ' + point;
    let tw = ctx.measureText(label).width + 40 * u;
    if (x + tw > W - pad && x > pad) {
      if (row === 2) {
        cut = true;
        break;
      }
      x = pad;
      row += 1;
      cursorY += pillH + 12 * v;
    }
    tw = Math.min(tw, W - 2 * pad);
    setShadow(ctx, 'rgba(0,0,0,.16)', 8 * sc, 2 * sc);
    rrPath(ctx, x, cursorY, tw, pillH, pillH / 2);
    ctx.fillStyle = tpl.pillBg;
    ctx.fill();
    noShadow(ctx);
    ctx.lineWidth = 2 * sc;
    ctx.strokeStyle = tpl.pillBorder;
    ctx.stroke();
    ctx.fillStyle = tpl.pillText;
    ctx.textBaseline = 'middle';
    ctx.textAlign = 'left';
    const fit = fitTextIn(ctx, label, tw - 30 * u, tw - 26 * u, 26 * sc, 16 * sc, '700');
    ctx.fillText(fit.text, x + 20 * u, cursorY + pillH / 2 + 1);
    if (fit.text !== label) cut = true;
    ctx.font = measureFont;
    x += tw + 14 * u;
  }
  return { cursorY: cursorY + pillH + 20 * v, cut };
}

// The glow, then the product: standing on a pedestal when it is a cut-out subject, otherwise
// shown whole in a white rounded frame (the sample sneaker when there is no picture). A wide
// frame would cut the top and bottom off a product cropped to fill it: contained, the frame's
// white shows beside it, as on a product shot on white.
function drawTplStage(ctx, L, tpl, s, img, cutout, cursorY, priceTop) {
  const { W, u, v, sc, pad } = L;
  const stageY = Math.max(cursorY, 296 * v);
  const stageH = Math.max(120 * v, priceTop - stageY - 14 * v);
  const stageX = pad;
  const stageW = W - 2 * pad;
  const glow = ctx.createRadialGradient(W / 2, stageY + stageH / 2, 10, W / 2, stageY + stageH / 2, stageW * 0.62);
  glow.addColorStop(0, tpl.stageGlow);
  glow.addColorStop(1, 'rgba(255,255,255,0)');
  ctx.fillStyle = glow;
  ctx.fillRect(stageX - 30 * u, stageY - 20 * v, stageW + 60 * u, stageH + 40 * v);

  if (img && cutout) {
    ctx.beginPath();
    ctx.ellipse(W / 2, stageY + stageH - 16 * v, stageW * 0.34, 26 * v, 0, 0, Math.PI * 2);
    ctx.fillStyle = 'rgba(0,0,0,.18)';
    ctx.fill();
    ctx.beginPath();
    ctx.ellipse(W / 2, stageY + stageH - 24 * v, stageW * 0.34, 24 * v, 0, 0, Math.PI * 2);
    ctx.fillStyle = 'rgba(255,255,255,.35)';
    ctx.fill();
    const fc = fitCalc(img.naturalWidth || img.width, img.naturalHeight || img.height, stageW * 0.94, stageH - 30 * v, 'contain');
    // The default subject size gives exactly the contain size; each side is capped alone.
    const dw = Math.min((fc.dw * s.subjectScale) / DEFAULT_RECORD.subjectScale, stageW);
    const dh = Math.min((fc.dh * s.subjectScale) / DEFAULT_RECORD.subjectScale, stageH);
    drawSubject(ctx, img, { x: (W - dw) / 2, y: stageY + stageH - 34 * v - dh, w: dw, h: dh }, s);
    return;
  }

  const fr = 30 * sc;
  setShadow(ctx, 'rgba(0,0,0,.32)', 26 * sc, 10 * sc);
  rrPath(ctx, stageX, stageY, stageW, stageH, fr);
  ctx.fillStyle = '#ffffff';
  ctx.fill();
  noShadow(ctx);
  ctx.save();
  rrPath(ctx, stageX + 6 * u, stageY + 6 * v, stageW - 12 * u, stageH - 12 * v, fr - 6 * sc);
  ctx.clip();
  const innerX = stageX + 6 * u;
  const innerY = stageY + 6 * v;
  ctx.imageSmoothingQuality = 'high';
  if (img) {
    const fc = fitCalc(img.naturalWidth || img.width, img.naturalHeight || img.height, stageW - 12 * u, stageH - 12 * v, 'contain');
    ctx.filter = adjustmentFilter(s);
    ctx.drawImage(img, innerX + fc.dx, innerY + fc.dy, fc.dw, fc.dh);
    ctx.filter = 'none';
  } else {
    const sample = makeCanvas(1200, 1000);
    drawSample(sample.getContext('2d'), 1200, 1000, 'shoe');
    const fc = fitCalc(1200, 1000, stageW - 12 * u, stageH - 12 * v, 'contain');
    ctx.drawImage(sample, innerX + fc.dx, innerY + fc.dy, fc.dw, fc.dh);
  }
  ctx.restore();
  rrPath(ctx, stageX, stageY, stageW, stageH, fr);
  ctx.lineWidth = 5 * sc;
  ctx.strokeStyle = tpl.frameBorder;
  ctx.stroke();
}

// Price plate, the struck-through original price when it fits beside it, and the discount star.
function drawTplPrice(ctx, L, tpl, price, orig, priceTop) {
  const { W, u, v, sc, pad } = L;
  const label = tIn(L.code, 'tplPriceLabel');
  const plateY = priceTop + 12 * v;
  const plateH = 94 * v;
  ctx.font = fontOf('800', 58 * sc);
  const priceW = ctx.measureText(price).width;
  ctx.font = fontOf('700', 24 * sc);
  const labelW = ctx.measureText(label).width;
  const plateW = Math.min(W - 2 * pad - 120 * u, Math.max(priceW, labelW) + 56 * u);
  setShadow(ctx, 'rgba(0,0,0,.28)', 16 * sc, 6 * sc);
  rrPath(ctx, pad, plateY, plateW, plateH, 20 * sc);
  ctx.fillStyle = grad2(ctx, pad, plateY, pad + plateW, plateY + plateH, tpl.priceBg[0], tpl.priceBg[1]);
  ctx.fill();
  noShadow(ctx);
  ctx.textAlign = 'left';
  ctx.textBaseline = 'top';
  ctx.fillStyle = tpl.priceLabel;
  ctx.font = fontOf('700', 21 * sc);
  ctx.fillText(label, pad + 26 * u, plateY + 10 * v);
  ctx.fillStyle = tpl.priceText;
  const priceFit = fitTextIn(ctx, price, plateW - 44 * u, plateW - 36 * u, 48 * sc, 24 * sc, '800');
  ctx.fillText(priceFit.text, pad + 24 * u, plateY + 38 * v);

  let afterX = pad + plateW + 22 * u;
  const midY = plateY + plateH / 2;
  if (orig) {
    ctx.fillStyle = tpl.origText;
    ctx.font = fontOf('700', 34 * sc);
    ctx.textBaseline = 'middle';
    const ow = ctx.measureText(orig).width;
    if (afterX + ow < W - pad) {
      ctx.fillText(orig, afterX, midY);
      ctx.strokeStyle = tpl.origText;
      ctx.lineWidth = 3.5 * sc;
      ctx.lineCap = 'round';
      ctx.beginPath();
      ctx.moveTo(afterX - 3 * u, midY);
      ctx.lineTo(afterX + ow + 3 * u, midY);
      ctx.stroke();
      afterX += ow + 20 * u;
    }
  }

  const star = discountStarText(price, orig, L.code);
  if (star) {
    const br = 52 * sc;
    const cx = Math.min(W - pad - 0.7 * br, Math.max(afterX + 0.75 * br, W - pad - br));
    ctx.save();
    ctx.translate(cx, midY);
    ctx.rotate(0.16);
    setShadow(ctx, 'rgba(0,0,0,.3)', 12 * sc, 4 * sc);
    starburstPath(ctx, 0, 0, br, 0.8 * br, 12, 0);
    ctx.fillStyle = grad2(ctx, -br, -br, br, br, '#ff5a3c', '#d90429');
    ctx.fill();
    noShadow(ctx);
    ctx.lineWidth = 3 * sc;
    ctx.strokeStyle = 'rgba(255,255,255,.95)';
    ctx.stroke();
    ctx.fillStyle = '#ffffff';
    const fit = fitTextIn(ctx, star, 1.55 * br, 1.55 * br, 25 * sc, 18 * sc, '800');
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText(fit.text, 0, 1);
    ctx.restore();
  }
}

// Shoppers in Chinese read a discount in 折 (the tenths still paid: 4.9折); everyone else as the
// percentage taken off (-51%).
const DISCOUNT_IN_ZHE = ['zh', 'zhTW'];

// The discount star's text in language `code`, or "" for no star.
function discountStarText(price, orig, code) {
  const d = DISCOUNT_IN_ZHE.includes(code) ? discountZhe(price, orig) : discountPercent(price, orig);
  return d ? tIn(code, 'tplDiscount', { d }) : '';
}

// The service strip along the bottom with the seller's own line, or the default one.
function drawTplStrip(ctx, L, tpl, stripH, text) {
  const { W, H, sc, pad } = L;
  ctx.fillStyle = tpl.stripBg;
  ctx.fillRect(0, H - stripH, W, stripH);
  ctx.fillStyle = tpl.stripText;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  const fit = fitTextIn(ctx, text, W - 2 * pad, W - pad, 25 * sc, 15 * sc, '700');
  ctx.fillText(fit.text, W / 2, H - stripH / 2 + 1);
}

// The decoration set of a style, drawn over the background gradient.
function tplDecor(ctx, W, H, tpl) {
  const u = W / 800;
  const v = H / 800;
  ctx.save();
  if (tpl.decor === 'promo') decorPromo(ctx, W, H, u, v);
  else if (tpl.decor === 'fresh') decorFresh(ctx, W, H, u, v);
  else if (tpl.decor === 'dark') decorDark(ctx, W, H, u, v);
  else decorVivid(ctx, W, H, u, v);
  ctx.restore();
}

function decorPromo(ctx, W, H, u, v) {
  const sun = ctx.createRadialGradient(0.82 * W, 0.12 * H, 10, 0.82 * W, 0.12 * H, 0.62 * W);
  sun.addColorStop(0, 'rgba(255,214,120,.75)');
  sun.addColorStop(1, 'rgba(255,214,120,0)');
  ctx.fillStyle = sun;
  ctx.fillRect(0, 0, W, H);
  ctx.strokeStyle = 'rgba(255,255,255,.13)';
  ctx.lineWidth = 26 * u;
  for (let i = 0; i < 5; i++) {
    ctx.beginPath();
    ctx.moveTo(W * (0.55 + 0.14 * i), -40 * v);
    ctx.lineTo(W * (0.3 + 0.14 * i), 0.52 * H);
    ctx.stroke();
  }
  ctx.strokeStyle = 'rgba(255,209,102,.65)';
  ctx.lineWidth = 4 * u;
  for (const r of [120, 92]) {
    ctx.beginPath();
    ctx.arc(0.86 * W, 0.6 * H, r * u, 0, Math.PI * 2);
    ctx.stroke();
  }
  const dots = [[0.08, 0.3], [0.16, 0.62], [0.9, 0.34], [0.7, 0.08], [0.05, 0.78]];
  dots.forEach(([fx, fy], i) => {
    if (i % 2 === 0) fillCircle(ctx, fx * W, fy * H, 5 * u, 'rgba(255,255,255,.85)');
    else fillCircle(ctx, fx * W, fy * H, 7 * u, '#ffd166');
  });
}

function decorFresh(ctx, W, H, u, v) {
  fillCircle(ctx, 0.92 * W, 0.1 * H, 190 * u, 'rgba(34,181,115,.16)');
  fillCircle(ctx, 0.04 * W, 0.66 * H, 130 * u, 'rgba(255,183,71,.22)');
  for (let r = 0; r < 4; r++) {
    for (let c = 0; c < 6; c++) fillCircle(ctx, (56 + 30 * c) * u, (250 + 30 * r) * v, 4.5 * u, 'rgba(22,101,52,.28)');
  }
  ctx.fillStyle = 'rgba(34,181,115,.5)';
  for (const [fx, fy, turn] of [[0.88, 0.3, 0.7], [0.8, 0.38, 0.2], [0.1, 0.2, -0.5]]) {
    ctx.save();
    ctx.translate(fx * W, fy * H);
    ctx.rotate(turn);
    ctx.beginPath();
    ctx.moveTo(0, -34 * v);
    ctx.bezierCurveTo(26 * u, -12 * v, 26 * u, 22 * v, 0, 38 * v);
    ctx.bezierCurveTo(-26 * u, 22 * v, -26 * u, -12 * v, 0, -34 * v);
    ctx.fill();
    ctx.restore();
  }
  ctx.fillStyle = 'rgba(34,181,115,.18)';
  ctx.beginPath();
  ctx.moveTo(0, 0.9 * H);
  ctx.bezierCurveTo(0.25 * W, 0.84 * H, 0.4 * W, 0.95 * H, 0.62 * W, 0.9 * H);
  ctx.bezierCurveTo(0.8 * W, 0.86 * H, 0.92 * W, 0.9 * H, W, 0.88 * H);
  ctx.lineTo(W, H);
  ctx.lineTo(0, H);
  ctx.closePath();
  ctx.fill();
}

function decorDark(ctx, W, H, u, v) {
  const glow = ctx.createRadialGradient(W / 2, 0.55 * H, 10, W / 2, 0.55 * H, 0.66 * W);
  glow.addColorStop(0, 'rgba(232,200,119,.22)');
  glow.addColorStop(1, 'rgba(232,200,119,0)');
  ctx.fillStyle = glow;
  ctx.fillRect(0, 0, W, H);
  ctx.strokeStyle = 'rgba(232,200,119,.8)';
  ctx.lineWidth = 2.5 * u;
  ctx.strokeRect(20 * u, 20 * v, W - 40 * u, H - 40 * v);
  ctx.strokeStyle = 'rgba(232,200,119,.35)';
  ctx.lineWidth = 1.2 * u;
  ctx.strokeRect(30 * u, 30 * v, W - 60 * u, H - 60 * v);
  ctx.strokeStyle = '#e8c877';
  ctx.lineWidth = 4 * u;
  ctx.lineCap = 'round';
  // Each corner's L runs along both frame edges toward the inside.
  for (const [cx, cy, sx, sy] of [[20, 20, 1, 1], [780, 20, -1, 1], [20, 780, 1, -1], [780, 780, -1, -1]]) {
    ctx.beginPath();
    ctx.moveTo((cx + 46 * sx) * u, cy * v);
    ctx.lineTo(cx * u, cy * v);
    ctx.lineTo(cx * u, (cy + 46 * sy) * v);
    ctx.stroke();
  }
  for (let k = 0; k < 14; k++) {
    const a = (k / 14) * Math.PI * 2;
    fillCircle(ctx, W / 2 + Math.cos(a) * 330 * u, 0.55 * H + Math.sin(a) * 250 * v, 2.6 * u, 'rgba(232,200,119,.55)');
  }
}

function decorVivid(ctx, W, H, u, v) {
  fillCircle(ctx, 0.94 * W, 0.06 * H, 215 * u, '#2456d6');
  fillCircle(ctx, 0.94 * W, 0.06 * H, 160 * u, 'rgba(255,255,255,.16)');
  ctx.beginPath();
  ctx.arc(0.02 * W, 0.82 * H, 105 * u, 0, Math.PI * 2);
  ctx.strokeStyle = '#f06400';
  ctx.lineWidth = 16 * u;
  ctx.stroke();
  ctx.fillStyle = 'rgba(240,100,0,.75)';
  const s2 = 13 * u;
  for (const [fx, fy] of [[0.1, 0.34], [0.16, 0.42], [0.84, 0.66]]) {
    const cx = fx * W;
    const cy = fy * H;
    ctx.fillRect(cx - s2, cy - s2 / 3, 2 * s2, (2 * s2) / 3);
    ctx.fillRect(cx - s2 / 3, cy - s2, (2 * s2) / 3, 2 * s2);
  }
  for (let r = 0; r < 3; r++) {
    for (let c = 0; c < 5; c++) fillCircle(ctx, (640 + 28 * c) * u, (560 + 28 * r) * v, 4 * u, 'rgba(23,39,92,.3)');
  }
}

// Longest side of the picture the 400 x 400 preview draws a photo from. A larger photo is drawn
// from a copy reduced in a photo worker: its first draw would otherwise decode the whole photo
// on the page's thread (well over 100 ms for a phone photo).
export const TPL_PREVIEW_SIDE = 800;

let tplPreviewSeq = 0;

// Redraws the 400 x 400 preview from the current settings and the first checked picture. No
// cutout is computed here: with background removal on, the uncut picture stands on the pedestal.
// Draws at once when the picture is at hand; a large photo seen for the first time is drawn once
// its reduced copy arrives (unless the preview was redrawn for another one meanwhile). Resolves
// once drawn.
export function renderTemplatePreview() {
  const cv = $('tplPreviewCanvas');
  if (!cv) return Promise.resolve();
  const first = selectedImages()[0];
  const seq = ++tplPreviewSeq;
  const held = first ? heldReducedPicture(first, TPL_PREVIEW_SIDE) : null;
  if (!first || held) {
    drawTemplatePreview(cv, held);
    return Promise.resolve();
  }
  // The last photo's template stays on the canvas until this one's picture arrives: marked so.
  showUpdating(cv, true);
  return reducedPicture(first, TPL_PREVIEW_SIDE).then((p) => {
    if (seq === tplPreviewSeq) drawTemplatePreview(cv, p);
  });
}

function drawTemplatePreview(cv, pic) {
  const s = getSettings();
  const ctx = cv.getContext('2d');
  ctx.clearRect(0, 0, cv.width, cv.height);
  const badge = drawTemplate(ctx, cv.width, cv.height, s, pic, { cutout: !!s.bgRemove });
  showUpdating(cv, false);
  const note = $('tplBadgeNote');
  if (note) note.textContent = badge.note ? t(badge.note) : '';
  // Said under the field that was cut, in the page's language: the seller reads it there.
  $('tplTitleNote').hidden = !badge.titleCut;
  $('tplPointsNote').hidden = !badge.pointsCut;
}

// One 800 x 800 template image per checked picture, through the batch runner.
export async function applyTemplate() {
  const sel = requireSelected();
  if (!sel || !sel.length) return;
  const s = getSettings();
  saveSettings();
  const names = plannedNames(sel, s);
  if (!processing) rememberRunNumbers(sel, s);
  // The texts' language is taken once: a switch of the page's language mid-batch changes nothing.
  const code = templateLang(s, lang);
  await runBatch(
    sel.map((im, i) => batchItem(names[i], im, () => renderTemplateItem(im, s, code))),
    { inFlight: s.bgRemove ? cutoutBatchDepth(s) : 1 },
  );
}

async function renderTemplateItem(im, s, code) {
  const canvas = makeCanvas(800, 800);
  const ctx = canvas.getContext('2d');
  let badge;
  let checks = {}; // what the cut-out says of itself, for the result's check
  if (s.bgRemove) {
    // The cut-out layout draws from the rotated source, cut out in a worker and never larger than
    // the template. Framed by the product, the pedestal sizes the product's own box, and its foot
    // stands there.
    const shape = { trim: !!s.frameProduct, maxSide: 800 };
    const cutout = await makeCutout({ photo: im, turn: turnOf(s), s, edits: currentCutoutEdits(im, s), shape });
    badge = drawTemplate(ctx, 800, 800, s, cutout, { cutout: true }, code);
    checks = { aiFailed: !!cutout.aiFailed, doubts: cutout.doubts || [] };
  } else {
    badge = drawTemplate(ctx, 800, 800, s, await libraryPicture(im), {}, code);
  }
  const out = { ...(await encodeOutput(canvas, s)), ...checks };
  // A badge left off is said on the row too: the seller may not have looked at the preview.
  return badge.note === 'tplBadgeOff' ? { ...out, note: { key: 'tplBadgeOff' } } : out;
}
