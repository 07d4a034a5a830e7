// The main job's plain backdrop and placed picture, drawn by the same code on the page's canvas
// and on a photo worker's, so both ways give the same pixels: plainLook, fillPlainBackground,
// drawPlacedPicture.

import { adjustmentFilter, grad2 } from '../core/draw.js';

// What the backdrop and the picture's drawing read of the settings record: all a photo worker
// making the whole photo is sent of it.
export function plainLook(s) {
  return { bg: s.bg, format: s.format, bgColor: s.bgColor, bgColor2: s.bgColor2, filter: adjustmentFilter(s) };
}

// Paints white, the custom colour or the vertical gradient (bgColor2 at the top, bgColor at the
// bottom). Transparent stays transparent unless the output is JPEG, which cannot hold alpha.
export function fillPlainBackground(ctx, W, H, look) {
  if (look.bg === 'transparent' && look.format !== 'jpg') return false;
  ctx.save();
  if (look.bg === 'gradient') ctx.fillStyle = grad2(ctx, 0, 0, 0, H, look.bgColor2, look.bgColor);
  else ctx.fillStyle = look.bg === 'custom' ? look.bgColor : '#ffffff';
  ctx.fillRect(0, 0, W, H);
  ctx.restore();
  return true;
}

// A photo worker's placed picture (workerPhotoSource: { bitmap, x, y } drawn unscaled, or
// { whole, fc } drawn into fc's rectangle) on the plain background of a W x H canvas, through the
// adjustment filter, as the page draws the decoded image itself. The picture is closed.
export function drawPlacedPicture(ctx, pre, W, H, look) {
  fillPlainBackground(ctx, W, H, look);
  ctx.save();
  ctx.filter = look.filter;
  if (pre.bitmap) ctx.drawImage(pre.bitmap, pre.x, pre.y);
  else ctx.drawImage(pre.whole, pre.fc.dx, pre.fc.dy, pre.fc.dw, pre.fc.dh);
  ctx.restore();
  (pre.bitmap || pre.whole).close();
}
