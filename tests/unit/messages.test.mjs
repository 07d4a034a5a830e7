import test from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT } from './harness.mjs';
import { keysAskedFor } from './lib/message-keys.mjs';
import { I18N, LANGS } from '../../web/js/ui/messages.js';

const CODES = LANGS.map((l) => l.code);
const KEYS = Object.keys(I18N.zh);
const placeholders = (s) => (s.match(/\{[^{}]*\}/g) || []).sort();
const digitRuns = (s) => s.replace(/\{[^{}]*\}/g, '').match(/\d+/g) || [];

test('the message table holds one text table per language of the selector, in its order', () => {
  assert.deepEqual(Object.keys(I18N), CODES);
  assert.equal(new Set(CODES).size, 10, 'ten languages, each once');
  for (const l of LANGS) assert.ok(l.label && l.htmlLang, `${l.code} has a label and a document language`);
});

// The markup labels itself through data-i18n and data-i18n-ph; the code asks through t() and the
// functions that hand a key on to it. A key asked for but missing shows the key's own name.
test('every key the markup and the code ask for is in all ten languages', () => {
  const html = fs.readFileSync(path.join(ROOT, 'web', 'index.html'), 'utf8');
  const markup = [...html.matchAll(/data-i18n(?:-ph)?="([^"]*)"/g)].map((m) => m[1]);
  const code = keysAskedFor(path.join(ROOT, 'web', 'js'));
  // Each way the code names a key is seen: t('…'), a function passing its key on, a key set on
  // an element, a key from a table, a key returned by a function.
  for (const k of ['doneAll', 'skippedNames', 'resetConfirm', 'bgRemoveHintAI', 'aiReadyBasic']) assert.ok(code.has(k), `the scan misses ${k}`);
  for (const key of new Set([...markup, ...code])) {
    for (const c of CODES) assert.ok(I18N[c][key], `${c} has no text for ${key}`);
  }
});

// The same keys in the same order in every block, so the ten blocks read side by side.
test('every language holds the keys of zh, in its order, and no others', () => {
  for (const c of CODES) {
    assert.deepEqual(Object.keys(I18N[c]), KEYS, c);
    for (const key of KEYS) assert.ok(I18N[c][key].length > 0 && I18N[c][key] === I18N[c][key].trim(), `${c}.${key} is empty or padded`);
  }
});

test('every text carries exactly the placeholders of its zh text', () => {
  for (const code of CODES) {
    for (const key of KEYS) {
      assert.deepEqual(placeholders(I18N[code][key]), placeholders(I18N.zh[key]), `${code}.${key}`);
    }
  }
});

test('only the default selling points hold a line break, exactly one', () => {
  for (const code of CODES) {
    for (const key of KEYS) {
      const breaks = (I18N[code][key].match(/[\r\n]/g) || []).length;
      assert.equal(breaks, key === 'tplDefaultPoints' ? 1 : 0, `${code}.${key}`);
    }
    assert.match(I18N[code].tplDefaultPoints, /^[^\n]*\S\n\S[^\n]*$/, code);
  }
});

test('fixed numbers survive translation: limits, counts and pixel sizes', () => {
  for (const code of CODES) {
    assert.ok(I18N[code].tooManyImages.includes('500'), `${code}.tooManyImages`);
    assert.ok(I18N[code].skuTooMany.includes('200'), `${code}.skuTooMany`);
    for (const key of KEYS) {
      // Each number of the zh text once per occurrence, so 800×800 does not pass as 80×800.
      const runs = digitRuns(I18N[code][key]);
      for (const n of digitRuns(I18N.zh[key])) {
        const at = runs.indexOf(n);
        assert.ok(at >= 0, `${code}.${key} lacks ${n}: ${I18N[code][key]}`);
        runs.splice(at, 1);
      }
    }
  }
});

test('card titles and notes keep the emoji prefix of the zh text', () => {
  const lead = /^(?:\d\uFE0F\u20E3|\p{Extended_Pictographic}\uFE0F?) /u;
  const withPrefix = KEYS.filter((k) => lead.test(I18N.zh[k]));
  assert.ok(withPrefix.includes('step1') && withPrefix.includes('bgRemoveTitle') && withPrefix.includes('exifNote'));
  for (const code of CODES) {
    for (const key of withPrefix) {
      const prefix = I18N.zh[key].match(lead)[0];
      assert.ok(I18N[code][key].startsWith(prefix), `${code}.${key}: ${I18N[code][key]}`);
    }
    assert.equal(I18N[code].title, '🖼️ Lorvanta', code);
  }
});

// t() shows the zh text where a language has none, so a text left as the zh one (or copied from
// en, where translations start) reads as if translated and is not. Two languages may share a text
// only where it holds no words: names of marketplaces, formats and the product, numbers and signs.
const NAMES = /\b(?:Lorvanta|Taobao|Tmall|Pinduoduo|JD|Douyin|Xiaohongshu|Xianyu|JPE?G|PNG|WebP|GIF|BMP|HEIC|ZIP|SKU|EXIF|KB|AI|HQ|Logo)\b/g;
const wordless = (s) => !/\p{L}/u.test(s.replace(/\{[^{}]*\}/g, '').replace(NAMES, ''));
// Characters that only simplified Chinese writes: Traditional Chinese and Japanese write others
// (圖 and 図 for 图); 数 is also Japanese.
const SIMPLIFIED_ONLY = '图设处载这张视软压数页时过预单击择导输质调饱转标签样边长键证级选删从为个现货发库钮';
const simplifiedIn = { zhTW: new RegExp(`[${SIMPLIFIED_ONLY}]`, 'u'), ja: new RegExp(`[${SIMPLIFIED_ONLY.replace('数', '')}]`, 'u') };

test('no language falls back to zh or en: shared texts hold no words', () => {
  for (const c of CODES.filter((c) => c !== 'zh')) {
    for (const key of KEYS) {
      const s = I18N[c][key];
      if (s === I18N.zh[key] && !simplifiedIn[c]) assert.ok(wordless(s), `${c}.${key} is the zh text: ${s}`);
      if (c !== 'en' && s === I18N.en[key]) assert.ok(wordless(s), `${c}.${key} is the en text: ${s}`);
      // Nor half of one: no Chinese characters outside the three languages that write them.
      if (!['zhTW', 'ja'].includes(c)) assert.doesNotMatch(s, /\p{Script=Han}/u, `${c}.${key} holds Chinese: ${s}`);
      else assert.doesNotMatch(s, simplifiedIn[c], `${c}.${key} is written in simplified Chinese: ${s}`);
    }
  }
  // Traditional Chinese is its own text, not the simplified one left in place: the common labels
  // differ.
  for (const k of ['step1', 'dropBig', 'sample', 'process', 'downloadZip', 'bye', 'bgRemoveTitle']) {
    assert.notEqual(I18N.zhTW[k], I18N.zh[k], `zhTW.${k}`);
  }
});

test('hints that name a button quote that button’s own label in each language', () => {
  const quoted = (s) => s.match(/[「“«]\s?([^」”»]+?)\s?[」”»]/)?.[1];
  for (const code of CODES) {
    assert.equal(quoted(I18N[code].empty), I18N[code].sample, `${code}.empty`);
    assert.equal(quoted(I18N[code].badgeHint), I18N[code].process, `${code}.badgeHint`);
  }
});

// The page speaks to the user of the program, the Windows executable included, who has no README.
test('no text sends the user to the README', () => {
  for (const code of CODES) {
    for (const key of KEYS) assert.doesNotMatch(I18N[code][key], /README/i, `${code}.${key}`);
  }
});
