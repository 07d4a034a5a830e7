// The output sizes, each declared once: PLATFORMS lists the size menu's entries in menu order. The
// fixed sizes (PRESETS), the several-platforms list (MULTI_PLATFORMS), its tick boxes in the settings
// table, the menus' texts and the size texts ("800×800") are all read from this table. This module
// is the one place a preset key is spelled.
//
// A row:
//   key    the preset's value in the settings (the size menu's option value)
//   label  the message key of its text; fixed sizes and the detail width fill in {size} / {w}
//   w, h   the fixed output size, or for the detail image its width and the cap of its height
//   tick   the several-platforms tick box's id, and `ticked` its first-start state; rows without
//          one (the detail image, the original size) are not offered there: each photo would give
//          a size of its own, not a platform's

export const PRESET_DETAIL = 'detail';
export const PRESET_ORIGINAL = 'original';
export const PRESET_CUSTOM = 'custom';

export const PLATFORMS = Object.freeze(
  [
    { key: 'taobao', label: 'pTaobao', w: 800, h: 800, tick: 'platTaobao', ticked: true },
    { key: 'pdd', label: 'pPdd', w: 750, h: 750, tick: 'platPdd', ticked: true },
    { key: 'jd', label: 'pJd', w: 800, h: 800, tick: 'platJd', ticked: false },
    { key: 'douyin', label: 'pDouyin', w: 800, h: 800, tick: 'platDouyin', ticked: false },
    { key: 'xhs', label: 'pXhs', w: 1080, h: 1440, tick: 'platXhs', ticked: false },
    { key: 'xianyu', label: 'pXianyu', w: 1080, h: 1080, tick: 'platXianyu', ticked: false },
    // A long detail image: the width fixed, the height following the photo up to a cap.
    { key: PRESET_DETAIL, label: 'pDetail', w: 750, h: 20000 },
    { key: PRESET_ORIGINAL, label: 'pOriginal' },
    { key: PRESET_CUSTOM, label: 'pCustom', tick: 'platCustom', ticked: false },
  ].map((p) => Object.freeze({ fixed: !!p.w && p.key !== PRESET_DETAIL, ...p })),
);

// The first row is the size of a first start and what an unknown preset falls back to.
export const DEFAULT_PRESET = PLATFORMS[0].key;

// The fixed output sizes by preset key.
export const PRESETS = Object.freeze(
  Object.fromEntries(PLATFORMS.filter((p) => p.fixed).map((p) => [p.key, Object.freeze({ w: p.w, h: p.h })])),
);

// The rows offered under "Several platforms", in menu order.
export const MULTI_PLATFORMS = Object.freeze(PLATFORMS.filter((p) => p.tick));

export function platformOf(key) {
  return PLATFORMS.find((p) => p.key === key) || null;
}

// What a row's text fills in: the size of a fixed one ("800×800"), the width of the detail image.
export function platformLabelVars(p) {
  if (p.fixed) return { size: `${p.w}×${p.h}` };
  if (p.key === PRESET_DETAIL) return { w: String(p.w) };
  return undefined;
}

// The ticked platforms' keys when several platforms are on (`multi`), else null (the one preset);
// `ticked(id)` tells whether a tick box is ticked.
export function tickedPlatforms(multi, ticked) {
  if (multi !== true) return null;
  return MULTI_PLATFORMS.filter((p) => ticked(p.tick) === true).map((p) => p.key);
}
