// The size card's platform controls, made from the platforms table (core/platforms.js): the size
// menu, the several-platforms tick boxes, which of them show, and the platforms' labels.

import { MULTI_PLATFORMS, PLATFORMS, PRESET_CUSTOM, platformLabelVars, platformOf, tickedPlatforms } from '../core/platforms.js';
import { $ } from './dom.js';
import { t } from './i18n.js';
import { settingValue } from './setting-controls.js';

// An element labelled by a platform's text; the language switch relabels it (data-i18n).
function labelled(el, p) {
  const vars = platformLabelVars(p);
  el.dataset.i18n = p.label;
  if (vars) el.dataset.i18nVars = JSON.stringify(vars);
  el.textContent = t(p.label, vars);
  return el;
}

// Start-up, before the controls get their defaults: the size menu's options and one tick box per
// platform of the several-platforms list, in table order.
export function fillPlatformMenus() {
  const menu = $('preset');
  if (menu.options.length) return;
  for (const p of PLATFORMS) {
    const o = labelled(document.createElement('option'), p);
    o.value = p.key;
    menu.appendChild(o);
  }
  const box = $('platformBox');
  for (const p of MULTI_PLATFORMS) {
    const label = document.createElement('label');
    label.className = 'chk';
    const tick = document.createElement('input');
    tick.type = 'checkbox';
    tick.id = p.tick;
    label.append(tick, labelled(document.createElement('span'), p));
    box.appendChild(label);
  }
}

// The ticked platforms' preset keys when "Several platforms" is on, else null (the one preset).
export function checkedPlatforms() {
  return tickedPlatforms(settingValue('multiPlatform'), settingValue);
}

// A platform's label in the page's language ("" for a result of a one-preset run).
export function platformLabel(key) {
  const p = platformOf(key);
  return p ? t(p.label, platformLabelVars(p)) : '';
}

// The custom size fields are needed when the one preset is custom, or custom is among the ticked.
export function customSizeNeeded() {
  const custom = platformOf(PRESET_CUSTOM);
  return settingValue('multiPlatform') ? settingValue(custom.tick) : settingValue('preset') === custom.key;
}

// The platform list shows only in that mode; the single preset then has no say.
export function syncPlatformBox() {
  const multi = settingValue('multiPlatform');
  $('platformBox').hidden = !multi;
  $('preset').disabled = multi;
  $('customSizeRow').style.display = customSizeNeeded() ? 'flex' : 'none';
}
