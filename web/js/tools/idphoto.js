// ID photos: applyIdPreset, applyIdSheet (the sizes and the person's placement: id-placement.js).
//
// The sheet is 6 × 4 inches at 300 dpi, landscape.

import { renameOne, uniqueOutputNames } from '../core/names.js';
import { fitCalc } from '../core/geometry.js';
import { idSheetPlan } from '../core/keying.js';
import { makeCanvas } from '../shell/dom.js';
import { toast } from '../shell/toasts.js';
import { t } from '../shell/i18n.js';
import { getSettings, saveSettings, settingsRecord } from '../shell/settings.js';
import { setSetting, settingValue } from '../shell/setting-controls.js';
import { restoreSettings } from '../shell/visible-settings.js';
import { renderBgRemoveHint } from '../cutout/model-note.js';
import { libraryPicture, requireSelected } from '../import/library.js';
import { batchItem, runBatch } from '../mainjob/runner.js';
import { rotatedSource } from '../mainjob/pipeline.js';
import { encodeOutput } from '../workers/photo-pool.js';
import { drawSubject, fillMatteBackground, makeCutout } from '../cutout/cutout.js';
import { drawIdPerson, idSizeOf } from '../cutout/id-placement.js';
import { renderMattePreview } from '../cutout/matte-preview.js';

const ID_SHEET_W = 1800;
const ID_SHEET_H = 1200;
const ID_SHEET_GAP = 24;

// Sets the main output to single ID photos: the ID pixel size, whole subject, cutout on, ID colour.
export function applyIdPreset() {
  const before = settingsRecord();
  const size = idSizeOf(settingValue('idSize'));
  setSetting('preset', 'custom');
  setSetting('customW', size.w);
  setSetting('customH', size.h);
  setSetting('fit', 'contain');
  setSetting('bgRemove', true);
  setSetting('matteType', settingValue('idBg'));
  saveSettings();
  renderBgRemoveHint();
  // Says what changed, and Undo puts the earlier values back (stored too), so the next product
  // batch is not quietly made of ID-sized cut-outs.
  toast(t('idAppliedWhat', { size: size.w + '×' + size.h, fit: t('fitContain') }), {
    label: t('idUndo'),
    run: () => restoreSettings(before, 'idUndone'),
  });
  renderMattePreview();
}

// One ID photo of the picture: cut out, on the ID colour. Framed by the subject, the person rests on
// the bottom edge with the top of the head 10 % of the height down, the head on the centre line;
// otherwise the whole cutout is contained at the subject size and centred.
async function makeIdPhoto(im, s, size, bgKind) {
  const src = rotatedSource(await libraryPicture(im), s.rotate, s.flip);
  const cutout = await makeCutout(src, s, im);
  const photo = makeCanvas(size.w, size.h);
  const pctx = photo.getContext('2d');
  fillMatteBackground(pctx, size.w, size.h, s, bgKind);
  if (s.frameProduct && cutout.subjectBox) {
    drawIdPerson(pctx, cutout, size.w, size.h, s);
    return photo;
  }
  const fc = fitCalc(cutout.width, cutout.height, size.w, size.h, 'contain');
  const dw = fc.dw * s.subjectScale;
  const dh = fc.dh * s.subjectScale;
  drawSubject(pctx, cutout, { x: (size.w - dw) / 2, y: (size.h - dh) / 2, w: dw, h: dh }, s);
  return photo;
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
      return encodeOutput(drawIdSheet(photo, plan), s);
    }),
  );
  await runBatch(items);
}
