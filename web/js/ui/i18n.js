// The page language: lang, t, detectLang, applyLang, switchLang, onLanguageChange.
// The lookup and the choice of the start language are pure (core/language.js); this file adds the page.

import { chooseLang, lookupText } from '../core/language.js';
import { pluralText } from '../core/plural-rules.js';
import { I18N, LANGS } from './messages.js';
import { PLURALS } from './plural-messages.js';
import { $ } from './dom.js';

export let lang = 'zh'; // current language code; set at start and then only by the language selector
const LANG_KEY = 'tessiro_lang';

// Text of `key` in the current language (see lookupText for the fallbacks and placeholders).
export function t(key, vars) {
  return tIn(lang, key, vars);
}

// Text of `key` in the language `code`, for drawing done under a language taken earlier. A counted
// message takes the plural form its count needs in that language (plural-messages.js).
export function tIn(code, key, vars) {
  const form = PLURALS[code] ? pluralText(PLURALS[code][key], htmlLangOf(code), vars) : null;
  return lookupText(form ? { [code]: { [key]: form } } : I18N, code, key, vars);
}

// The language of the texts drawn on output images (templates, promo badges): the "Text language
// on the image" choice, or the page's for "page" and for a stored value this page no longer offers.
export function drawnTextLang(choice, pageCode) {
  return choice && choice !== 'page' && LANGS.some((l) => l.code === choice) ? choice : pageCode;
}

// The document language tag of a page language code.
export function htmlLangOf(code) {
  const info = LANGS.find((l) => l.code === code);
  return info ? info.htmlLang : 'zh-CN';
}

export function detectLang() {
  let stored = null;
  try {
    stored = localStorage.getItem(LANG_KEY);
  } catch {
    // storage refused: fall through to the browser's language
  }
  let tag = '';
  try {
    tag = navigator.language || (navigator.languages && navigator.languages[0]) || '';
  } catch {
    tag = '';
  }
  return chooseLang(stored, tag, LANGS.map((l) => l.code));
}

export function fillLangOptions() {
  const sel = $('langSel');
  if (sel.options.length) return;
  for (const l of LANGS) {
    const o = document.createElement('option');
    o.value = l.code;
    o.textContent = l.label;
    sel.appendChild(o);
  }
}

// What else redraws its texts on a language switch, in the order given (start-up adds them): the
// views that own those texts, so this file needs none of them.
const languageListeners = [];
export function onLanguageChange(fn) {
  languageListeners.push(fn);
}

// Elements whose text another module holds for a while (the process button's busy label while a
// batch runs), each with the test that says so: a language switch leaves them as they are then.
const heldLabels = new Map();
export function holdLabelWhile(id, held) {
  heldLabels.set(id, held);
}

function labelHeld(id) {
  const held = heldLabels.get(id);
  return !!held && held();
}

export function applyLang() {
  document.documentElement.lang = htmlLangOf(lang);
  for (const el of document.querySelectorAll('[data-i18n]')) {
    // A running batch keeps its busy label on the process button.
    if (labelHeld(el.id)) continue;
    // A text with values (a download's progress) keeps them in data-i18n-vars.
    el.textContent = t(el.dataset.i18n, el.dataset.i18nVars ? JSON.parse(el.dataset.i18nVars) : undefined);
  }
  for (const el of document.querySelectorAll('[data-i18n-ph]')) el.placeholder = t(el.dataset.i18nPh);
  $('langSel').value = lang;
  if (!labelHeld('processBtn')) $('processBtn').textContent = t('process');
  for (const fn of languageListeners) fn();
}

export function switchLang(code) {
  lang = code;
  try {
    localStorage.setItem(LANG_KEY, code);
  } catch {
    // not remembered; the page still switches
  }
  applyLang();
}

// Start-up: the language to begin with.
export function startLang() {
  lang = detectLang();
}
