// Several platforms in one run: the presets ticked in the size card. Every checked photo is made
// for every ticked platform; the results and the ZIP keep one group per platform, named by the
// preset's label in the page's language.

import { $ } from '../ui/dom.js';
import { t } from '../ui/i18n.js';
import { settingValue } from '../ui/setting-controls.js';

// [preset key, checkbox id, label key], in the order of the preset list.
const MULTI_PLATFORMS = [
  ['taobao', 'platTaobao', 'pTaobao'],
  ['pdd', 'platPdd', 'pPdd'],
  ['jd', 'platJd', 'pJd'],
  ['douyin', 'platDouyin', 'pDouyin'],
  ['xhs', 'platXhs', 'pXhs'],
  ['xianyu', 'platXianyu', 'pXianyu'],
  ['custom', 'platCustom', 'pCustom'],
];

// The ticked platforms' preset keys when "Several platforms" is on, else null (the one preset).
export function checkedPlatforms() {
  if (!settingValue('multiPlatform')) return null;
  return MULTI_PLATFORMS.filter(([, id]) => settingValue(id)).map(([key]) => key);
}

// A platform's label in the page's language ("" for a result of a one-preset run).
export function platformLabel(key) {
  const p = MULTI_PLATFORMS.find(([k]) => k === key);
  return p ? t(p[2]) : '';
}

// The custom size fields are needed when the one preset is custom, or custom is among the ticked.
export function customSizeNeeded() {
  return settingValue('multiPlatform') ? settingValue('platCustom') : settingValue('preset') === 'custom';
}

// The platform list shows only in that mode; the single preset then has no say.
export function syncPlatformBox() {
  const multi = settingValue('multiPlatform');
  $('platformBox').hidden = !multi;
  $('preset').disabled = multi;
  $('customSizeRow').style.display = customSizeNeeded() ? 'flex' : 'none';
}
