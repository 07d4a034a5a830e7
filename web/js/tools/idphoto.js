// ID photos: applyIdPreset, leaveIdSize, renderIdLeave, applyIdSheet (the sizes and the person's
// placement: id-placement.js).
//
// The sheet is 6 × 4 inches at 300 dpi, landscape, and says so in its file.

import { renameOne, uniqueOutputNames } from '../core/names.js';
import { idSheetPlan } from '../core/keying.js';
import { PRINT_DPI } from '../core/print-density.js';
import { PRESET_CUSTOM } from '../core/platforms.js';
import { $, makeCanvas } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { t } from '../ui/i18n.js';
import { getSettings, saveSettings, settingsRecord } from '../ui/settings.js';
import { setSetting, settingValue } from '../ui/setting-controls.js';
import { restoreSettings } from '../ui/settings-restore.js';
import { renderBgRemoveHint } from '../cutout/model-note.js';
import { requireSelected } from '../import/library.js';
import { batchItem, runBatch } from '../mainjob/runner.js';
import { encodeOutput } from '../mainjob/photo-pool.js';
import { currentCutoutEdits } from '../cutout/edits.js';
import { cutoutBatchDepth, idCutoutSettings, makeCutout } from '../cutout/cutout.js';
import { turnOf } from '../cutout/cut.js';
import { idSizeOf, isIdSize } from '../cutout/id-placement.js';
import { renderMattePreview } from '../cutout/matte-preview.js';

const ID_SHEET_W = 1800;
const ID_SHEET_H = 1200;
const ID_SHEET_GAP = 24;

// The output controls "Apply ID size" sets, and what "Leave ID size" puts back. The earlier values
// are kept in local storage apart from the settings, so the way back survives a reload.
const ID_OUTPUT_IDS = ['preset', 'customW', 'customH', 'fit', 'bgRemove', 'matteType'];
const ID_RETURN_KEY = 'tessiro_id_return_v1';

// The output is an ID size now: a custom size that is one of the ID sizes.
function outputIsIdSize() {
  return settingValue('preset') === PRESET_CUSTOM && isIdSize(settingValue('customW'), settingValue('customH'));
}

// The output controls as they were before "Apply ID size" (a stored settings record of those
// members only), or null.
function storedIdReturn() {
  try {
    const rec = JSON.parse(localStorage.getItem(ID_RETURN_KEY));
    return rec && typeof rec === 'object' && !Array.isArray(rec) ? rec : null;
  } catch {
    return null;
  }
}

function keepIdReturn(rec) {
  try {
    if (rec) localStorage.setItem(ID_RETURN_KEY, JSON.stringify(rec));
    else localStorage.removeItem(ID_RETURN_KEY);
  } catch {
    // refused: the way back lasts only as long as the page (the button still shows)
  }
  idReturnHeld = rec;
}

let idReturnHeld = null; // what the button puts back, as stored (or only held, when storage refuses)

// Sets the main output to single ID photos: the ID pixel size, whole subject, cutout on, ID colour.
// The output controls from before are kept for "Leave ID size"; switching from one ID size to
// another keeps the ones from before the first.
export function applyIdPreset() {
  const before = settingsRecord();
  const earlier = outputIsIdSize() ? storedIdReturn() || idReturnHeld : null;
  keepIdReturn(earlier || Object.fromEntries(ID_OUTPUT_IDS.map((id) => [id, before[id]])));
  const size = idSizeOf(settingValue('idSize'));
  setSetting('preset', PRESET_CUSTOM);
  setSetting('customW', size.w);
  setSetting('customH', size.h);
  setSetting('fit', 'contain');
  setSetting('bgRemove', true);
  setSetting('matteType', settingValue('idBg'));
  saveSettings();
  renderBgRemoveHint();
  renderIdLeave();
  // Says what changed, and Undo puts the earlier values back (stored too), so the next product
  // batch is not quietly made of ID-sized cut-outs.
  toast(t('idAppliedWhat', { size: size.w + '×' + size.h, fit: t('fitContain') }), {
    label: t('idUndo'),
    run: () => {
      keepIdReturn(earlier);
      restoreSettings(before, 'idUndone');
      renderIdLeave();
    },
  });
  renderMattePreview();
}

// "Leave ID size": the output controls as they were before "Apply ID size", kept.
export function leaveIdSize() {
  const rec = storedIdReturn() || idReturnHeld;
  keepIdReturn(null);
  if (rec) restoreSettings(rec, 'idUndone');
  renderIdLeave();
}

// The button shows while the output is an ID size that "Apply ID size" set, with a way back.
export function renderIdLeave() {
  const btn = $('idLeaveBtn');
  if (btn) btn.hidden = !(outputIsIdSize() && (storedIdReturn() || idReturnHeld));
}

// One ID photo of the picture: cut out, on the ID colour (stage.js places the person), in a
// cut-out worker.
async function makeIdPhoto(im, s, size, bgKind) {
  const stage = { target: size, kind: bgKind, layout: 'id' };
  const frame = await makeCutout({ photo: im, turn: turnOf(s), s: idCutoutSettings(s), edits: currentCutoutEdits(im, s), stage });
  return frame.pic;
}

// Copies of the photo tiled over the sheet, each with a one-pixel grey frame on its outermost
// rows and columns (the half-pixel offset keeps the line on whole pixels).
function drawIdSheet(photo, plan) {
  const sheet = makeCanvas(ID_SHEET_W, ID_SHEET_H);
  const ctx = sheet.getContext('2d');
  ctx.save();
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, ID_SHEET_W, ID_SHEET_H);
  ctx.strokeStyle = '#cccccc';
  ctx.lineWidth = 1;
  for (const pos of plan.positions) {
    ctx.drawImage(photo, pos.x, pos.y);
    ctx.strokeRect(pos.x + 0.5, pos.y + 0.5, photo.width - 1, photo.height - 1);
  }
  ctx.restore();
  if (typeof photo.close === 'function') photo.close();
  return sheet;
}

export async function applyIdSheet() {
  const sel = requireSelected();
  if (!sel || !sel.length) return;
  const s = getSettings();
  saveSettings();
  const size = idSizeOf(settingValue('idSize'));
  const bgKind = settingValue('idBg');
  const plan = idSheetPlan(ID_SHEET_W, ID_SHEET_H, size.w, size.h, ID_SHEET_GAP);
  const names = uniqueOutputNames(
    sel.map((im, i) => renameOne(s.pattern, s, i, im.name) + '-6inch'),
    s.format,
  );
  const items = sel.map((im, i) =>
    batchItem(names[i], im, async () => {
      const photo = await makeIdPhoto(im, s, size, bgKind);
      return encodeOutput(drawIdSheet(photo, plan), { ...s, printDpi: PRINT_DPI });
    }),
  );
  await runBatch(items, { inFlight: cutoutBatchDepth(idCutoutSettings(s)) });
}
