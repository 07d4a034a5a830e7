// Settings kept in sight: the custom size fields show what is used, "Reset all settings" asks for a
// second click, settings restored as a whole (Undo, reset).

import { overlaysShareCorner } from '../core/geometry.js';
import { customDim } from '../core/intake.js';
import { PRESET_CUSTOM } from '../core/platforms.js';
import { cancelLater, later, now } from '../ui/clock.js';
import { $, wireEvents } from '../ui/dom.js';
import { t } from '../ui/i18n.js';
import { logoPos, settingDefaults, syncLabels, wmPos } from '../ui/settings.js';
import { restoreSettings } from '../ui/settings-restore.js';
import { setSetting, settingValue } from '../ui/setting-controls.js';
import { renderThumbs } from '../import/library.js';
import { ADJUST_SLIDER_IDS, clearColorExtraFilter, renderColorPreset } from '../mainjob/color-presets.js';
import { logoImg, refreshPosGrids } from '../mainjob/overlays.js';
import { idSizeOf } from '../cutout/id-placement.js';
import { applyModelNotes, renderBgRemoveHint } from '../cutout/model-note.js';
import { scheduleMattePreview } from '../cutout/matte-preview.js';
import { CUSTOM_SIZE_IDS, refusedCustomFields } from '../mainjob/custom-size.js';
import { processing } from '../mainjob/runner.js';

const RESET_CONFIRM_MS = 3000;
let resetArmedUntil = 0; // a first click on "Reset all settings" arms it until then
let resetDisarm = null;

// What was typed and the whole pixels the job uses instead, per custom size field, while the field
// still shows the rounded value: the note under the row says what was changed.
const roundedSizes = new Map();

// A decimal becomes the whole pixels the job uses as soon as the field loses focus, with a note
// under the row; the same number written another way (" 800") is only tidied. A value the job
// cannot use (0, empty, negative, above the maximum) is left as typed, marked, and Start waits.
function showUsedCustomSize(id) {
  const typed = settingValue(id);
  const v = customDim(typed);
  if (v === null || String(v) === typed) return;
  if (v !== Number(typed.trim())) roundedSizes.set(id, { typed: typed.trim(), used: String(v) });
  setSetting(id, v);
  renderRoundedSizes();
}

// One line per rounded field, relabelled with the page's language; a field typed again loses its.
function renderRoundedSizes() {
  for (const [id, r] of roundedSizes) if (settingValue(id) !== r.used) roundedSizes.delete(id);
  const note = $('customSizeNote');
  note.replaceChildren(
    ...[...roundedSizes.values()].map((r) => {
      const line = document.createElement('span');
      line.dataset.i18n = 'customSizeRounded';
      line.dataset.i18nVars = JSON.stringify(r);
      line.textContent = t('customSizeRounded', r);
      return line;
    }),
  );
  note.hidden = !roundedSizes.size;
}

// The buttons that start the main job: held disabled while its size is refused.
const START_BTN_IDS = ['processBtn', 'barProcessBtn'];

// A refused custom size is shown where it is typed: each such field is marked invalid (red, read
// out as such) with the reason under the row, and Start stays disabled until it is fixed. The
// live preview shows the same reason instead of a picture (livepreview.js). `blocked` tells the
// runner to leave a button disabled when a batch ends.
export function syncCustomSizeValidity() {
  const bad = refusedCustomFields();
  for (const id of CUSTOM_SIZE_IDS) {
    const el = $(id);
    if (bad.includes(id)) {
      el.setAttribute('aria-invalid', 'true');
      el.setAttribute('aria-describedby', 'customSizeError');
    } else {
      el.removeAttribute('aria-invalid');
      el.removeAttribute('aria-describedby');
    }
  }
  $('customSizeError').hidden = !bad.length;
  renderRoundedSizes();
  for (const id of START_BTN_IDS) {
    const btn = $(id);
    if (!btn) continue;
    if (bad.length) btn.dataset.blocked = 'size';
    else delete btn.dataset.blocked;
    btn.disabled = !!bad.length || (id === 'processBtn' && processing);
  }
}

// Everything on screen that shows settings, after they were set as a whole (onSettingsRestored).
export function refreshAfterSettings() {
  syncLabels();
  refreshPosGrids();
  renderColorPreset();
  applyModelNotes();
  renderCornerHint();
  renderThumbs();
  scheduleMattePreview();
  syncCustomSizeValidity();
}

// The first click arms the button for 3 s (its label asks for the second); the second resets.
function clickResetAll() {
  const btn = $('resetAllBtn');
  cancelLater(resetDisarm);
  if (now() < resetArmedUntil) {
    resetArmedUntil = 0;
    btn.dataset.i18n = 'resetAll';
    btn.textContent = t('resetAll');
    restoreSettings(settingDefaults, 'resetDone');
    return;
  }
  resetArmedUntil = now() + RESET_CONFIRM_MS;
  btn.dataset.i18n = 'resetConfirm';
  btn.textContent = t('resetConfirm');
  resetDisarm = later(() => {
    resetArmedUntil = 0;
    btn.dataset.i18n = 'resetAll';
    btn.textContent = t('resetAll');
  }, RESET_CONFIRM_MS);
}

// The ID background drives the cut-out backdrop while the main output is set up for ID photos
// (cut-out on an ID colour at the ID size "Apply ID size" set). A product batch that happens to
// be cut out onto white keeps its backdrop when the selector is touched.
function followIdBackground() {
  const bg = settingValue('idBg');
  if (!settingValue('bgRemove') || !['white', 'red', 'blue'].includes(settingValue('matteType'))) return;
  const size = idSizeOf(settingValue('idSize'));
  if (settingValue('preset') !== PRESET_CUSTOM || Number(settingValue('customW')) !== size.w || Number(settingValue('customH')) !== size.h) return;
  setSetting('matteType', bg);
}

// The hint under the badge card while two of the text watermark, the logo and the badge share a
// corner (tiled text covers everything and has no corner).
export function renderCornerHint() {
  const el = $('cornerHint');
  if (!el) return;
  const text = settingValue('wmText').trim() && !settingValue('wmTile') ? wmPos : null;
  const badge = settingValue('badgeStyle') !== 'none' ? settingValue('badgePos') : null;
  el.hidden = !overlaysShareCorner(text, logoImg ? logoPos : null, badge);
}

export function wireVisibleState() {
  for (const id of CUSTOM_SIZE_IDS) wireEvents(id, 'change blur', () => showUsedCustomSize(id));
  for (const id of [...CUSTOM_SIZE_IDS, 'preset', 'multiPlatform', 'platCustom']) wireEvents(id, 'input change', () => syncCustomSizeValidity());
  wireEvents('resetAllBtn', 'click', () => clickResetAll());
  wireEvents('cpChipClear', 'click', () => clearColorExtraFilter());
  wireEvents('idBg', 'change', () => followIdBackground());
  for (const id of ADJUST_SLIDER_IDS) wireEvents(id, 'input change', () => renderColorPreset());
  for (const id of ['wmText', 'wmTile', 'badgeStyle', 'badgePos']) wireEvents(id, 'input change', () => renderCornerHint());
  // The grids' own buttons set the position first; the click reaches the grid after that.
  for (const id of ['wmPosGrid', 'logoPosGrid']) wireEvents(id, 'click', () => renderCornerHint());
  renderColorPreset();
  renderBgRemoveHint();
  renderCornerHint();
  syncCustomSizeValidity();
}
