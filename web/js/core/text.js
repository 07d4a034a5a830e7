// Template text: wrapTextLines (injected measure step), parsePriceNumber, discountPercent,
// discountZhe.

import { isHighSurrogate, round } from './base.js';

// One CJK character, a run of white space, or a run of anything else (a word; full-width
// punctuation stays with it). CJK text may break between any two characters, Latin only at spaces.
const WRAP_TOKEN_RE = /[\u2E80-\u9FFF\uF900-\uFAFF\u3040-\u30FF\uAC00-\uD7AF]|\s+|[^\s\u2E80-\u9FFF\uF900-\uFAFF\u3040-\u30FF\uAC00-\uD7AF]+/g;

// The first n UTF-16 code units of a text, less a high surrogate left without its partner, so a
// cut never splits an emoji into a broken glyph.
export function clipUnits(text, n) {
  let out = String(text).slice(0, Math.max(0, n));
  if (isHighSurrogate(out.charCodeAt(out.length - 1))) out = out.slice(0, -1);
  return out;
}

// A label of several words as two lines split at the space nearest its middle (by length), or
// null for a single word. The small round badges set a long label this way rather than cut it.
export function splitInTwo(text) {
  const words = String(text).trim().split(/\s+/);
  if (words.length < 2 || words[0] === '') return null;
  const total = words.join(' ').length;
  let best = 1;
  let bestGap = Infinity;
  for (let k = 1, len = words[0].length; k < words.length; len += 1 + words[k].length, k++) {
    const gap = Math.abs(2 * len - total);
    if (gap < bestGap) {
      best = k;
      bestGap = gap;
    }
  }
  return [words.slice(0, best).join(' '), words.slice(best).join(' ')];
}

// Breaks `text` into at most maxLines lines no wider than maxW as `measure(str)` reports it (the
// caller sets the font). A single token wider than maxW keeps its own line; when lines had to be
// dropped the last kept one ends in "…".
export function wrapTextLines(text, maxW, measure, maxLines) {
  text = String(text == null ? '' : text).trim();
  if (text === '') return [''];
  maxLines = Math.max(1, maxLines === undefined || maxLines === null ? 2 : maxLines);
  if (measure(text) <= maxW) return [text];
  const tokens = text.match(WRAP_TOKEN_RE);
  if (!tokens) return [text];
  const lines = [];
  let cur = '';
  for (const tok of tokens) {
    if (cur.trim() === '' || measure(cur + tok) <= maxW) {
      cur += tok;
    } else {
      lines.push(cur.trim());
      cur = tok.replace(/^\s+/, '');
    }
  }
  if (cur.trim() !== '') lines.push(cur.trim());
  if (lines.length > maxLines) {
    lines.length = maxLines;
    let last = lines[maxLines - 1];
    while (last.length > 1 && measure(last + '…') > maxW) last = clipUnits(last, last.length - 1);
    lines[maxLines - 1] = last + '…';
  }
  return lines.length ? lines : [text];
}

// The first number in a price text, thousands commas ignored: "¥1,299.50" -> 1299.5; NaN when
// the text holds no digit.
export function parsePriceNumber(text) {
  const m = String(text == null ? '' : text)
    .replace(/,/g, '')
    .match(/[0-9]+(?:\.[0-9]+)?/);
  return m ? Number(m[0]) : NaN;
}

// Whole-number discount of price against the original price; 0 when there is none to show.
export function discountPercent(price, orig) {
  const p = parsePriceNumber(price);
  const o = parsePriceNumber(orig);
  if (Number.isNaN(p) || Number.isNaN(o) || o <= 0 || p >= o) return 0;
  // (o - p) * 100 / o rather than (1 - p / o) * 100: exact halves stay exact before rounding.
  return round(((o - p) * 100) / o);
}

// The discount as Chinese shoppers read it, in 折: the share of the original price still paid, in
// tenths, "4.9" for 48.5 against 99 and "5" (no ".0") for half price; "" when there is none to
// show. Rounded up to the next tenth, so the star never promises more off than the price gives
// (48.5 / 99 is 4.899, shown as 4.9, not 4.8). A price within a tenth of the original rounds up
// to 10 and shows nothing.
export function discountZhe(price, orig) {
  const p = parsePriceNumber(price);
  const o = parsePriceNumber(orig);
  if (Number.isNaN(p) || Number.isNaN(o) || o <= 0 || p >= o) return '';
  // The quotient in tenths, float noise dropped first: 1.1 against 2 is 55.00000000000001 tenths,
  // which must stay 5.5, not become 5.6.
  const tenths = Math.ceil((p * 100) / o - 1e-9);
  if (tenths >= 100) return '';
  return tenths % 10 === 0 ? String(tenths / 10) : (tenths / 10).toFixed(1);
}
