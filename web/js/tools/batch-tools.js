// Batch tools: detail-page stitching and slicing, the nine-grid split, the duplicate check and
// SKU spec images. The generators build batch items and hand them to runBatch like the main job.

import { round } from '../core/base.js';
import { baseName, esc, renameOne, sanitizeFilename, uniqueOutputNames } from '../core/names.js';
import { fitCalc, smartFocal } from '../core/geometry.js';
import { PRESET_CUSTOM } from '../core/platforms.js';
import { makeRecord } from '../core/settings-schema.js';
import { adjustmentFilter, drawNineCell, fitTextPx, grad2 } from '../core/draw.js';
import { dHashFromGray, groupSimilar, keptCopy, nineGridPlan, nineGridSquare, parseSkuSpecs, skuPairs, slicePlan } from '../core/plans.js';
import { $, makeCanvas } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { t } from '../ui/i18n.js';
import { getSettings, saveSettings } from '../ui/settings.js';
import { settingValue } from '../ui/setting-controls.js';
import { images, requireSelected, uncheckImages } from '../import/library.js';
import { decodeLibraryPicture, libraryPicture } from '../import/pictures.js';
import { batchItem, runBatch } from '../mainjob/runner.js';
import { rotatedSource, workerSource } from '../mainjob/pipeline.js';
import { decodedSource, encodeOutput, photoBatchDepth } from '../mainjob/photo-pool.js';
import { nineGridDepth, nineGridOffThread } from './nine-grid-pool.js';
import { drawBadge, useDocumentLang } from '../mainjob/overlays.js';
import { sourceSize } from '../cutout/canvas.js';
import { grayGridsOf } from './grid-pool.js';
import { focalSample } from '../mainjob/reduce.js';

const DETAIL_MAX_HEIGHT = 30000;
const DETAIL_MAX_SLICES = 200;
const SKU_MAX_IMAGES = 200;
export const DUP_THRESHOLD = 5;

export let dupGroups = []; // groups of library positions of the last duplicate check
let dupLibraryChanges = 0; // counts library changes, so a check that spans one forgets its groups

// Groups of library positions as a check would leave them (the browser tests set some directly).
export function setDupGroups(groups) {
  dupGroups = groups;
}

// The library changed: the groups of the last check no longer point at the right pictures.
export function forgetDuplicates() {
  dupGroups = [];
  dupLibraryChanges++;
}

// Each image's picture for the items cut from it, made once (decoded in a photo worker when there
// is one) and let go when the last of its `uses` items has drawn it (a count, or a function of
// the image): with several items in flight only the pictures of the images in progress are held.
// `make(im)` resolves to the picture.
function sourceCache(make, uses) {
  const held = new Map();
  return async (im, draw) => {
    let e = held.get(im);
    if (!e) {
      e = { pic: make(im), left: typeof uses === 'function' ? uses(im) : uses };
      held.set(im, e);
    }
    try {
      return draw(await e.pic);
    } finally {
      if (--e.left === 0) {
        held.delete(im);
        e.pic.then((pic) => pic && typeof pic.close === 'function' && pic.close(), () => {});
      }
    }
  };
}

// Runs one tool's items under the names made unique together from their bases.
async function runNamedBatch(items, bases, format, opts) {
  const names = uniqueOutputNames(bases, format);
  items.forEach((it, k) => (it.name = names[k]));
  await runBatch(items, opts);
}

export async function applyDetailStitch() {
  const list = requireSelected();
  if (!list) return;
  const s = getSettings();
  saveSettings();
  const W = round(s.detailWidth);

  // The turned size of each picture is known from the library, so the pictures themselves are
  // only decoded (in the photo workers, all at once) once the height is known to fit.
  const heights = list.map((im) => {
    const quarter = s.rotate === 90 || s.rotate === 270;
    return Math.max(1, round(((quarter ? im.w : im.h) * W) / (quarter ? im.h : im.w)));
  });
  const total = heights.reduce((a, b) => a + b, 0);
  if (total > DETAIL_MAX_HEIGHT) {
    toast(t('detailTooLong'));
    return;
  }
  const sources = await Promise.all(list.map((im, i) => detailPicture(im, s, W, heights[i])));

  const long = makeCanvas(W, total);
  const ctx = long.getContext('2d');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, W, total);
  let y = 0;
  sources.forEach((pic, i) => {
    ctx.save();
    ctx.filter = adjustmentFilter(s);
    ctx.imageSmoothingQuality = 'high';
    if (pic.bitmap) ctx.drawImage(pic.bitmap, 0, y);
    else ctx.drawImage(pic.src, 0, y, W, heights[i]);
    ctx.restore();
    if (pic.bitmap) pic.bitmap.close();
    y += heights[i];
  });
  sources.length = 0;

  const plan = slicePlan(total, round(s.detailSlice));
  if (plan.length > DETAIL_MAX_SLICES) {
    long.width = 0;
    toast(t('detailTooLong'));
    return;
  }
  const names = uniqueOutputNames(
    plan.map((_, i) => renameOne(s.pattern, s, i, 'detail')),
    s.format,
  );
  // Every slice comes from all the pictures together: its "before" is the whole long image.
  const whole = { size: list.reduce((sum, im) => sum + im.size, 0), w: W, h: total };
  const items = plan.map((slice, i) => {
    const item = batchItem(names[i], whole, async () => {
      const c = makeCanvas(W, slice.h);
      c.getContext('2d').drawImage(long, 0, slice.y, W, slice.h, 0, 0, W, slice.h);
      return encodeOutput(c, s);
    });
    if (plan.length > 1) item.part = { i: i + 1, n: plan.length };
    return item;
  });
  try {
    await runBatch(items);
  } finally {
    long.width = 0; // the long image can be 2000 x 30000: let it go with the batch
  }
}

// One picture of the long image, W x h: { bitmap } reduced to that size by a photo worker, or
// { src } (the turned source, or the worker's whole picture where it is not reduced) to be scaled.
async function detailPicture(im, s, W, h) {
  try {
    const pre = await decodedSource(im, s, { w: W, h }, 'stretch');
    if (pre && pre.bitmap) return { bitmap: pre.bitmap };
    if (pre) return { src: pre.whole };
  } catch (e) {
    console.warn(e);
  }
  return { src: rotatedSource(await libraryPicture(im), s.rotate, s.flip) };
}

export async function applyNineGrid() {
  const list = requireSelected();
  if (!list) return;
  const s = getSettings();
  saveSettings();
  // One job per image makes all nine of its cells; each item takes its own cell from it.
  const withCells = sourceCache((im) => nineGridCells(im, s), 9);

  const bases = [];
  const items = [];
  for (const im of list) {
    const base = sanitizeFilename(baseName(im.name));
    for (let i = 1; i <= 9; i++) {
      bases.push(base + '-' + i);
      items.push(batchItem(null, im, () => withCells(im, (cells) => cells[i - 1]())));
    }
  }
  await runNamedBatch(items, bases, s.format, { inFlight: nineGridDepth() });
}

// The nine cells of one image as steps that each yield their cell's run outcome. A nine-grid
// worker (nine-grid-pool.js) cuts, adjusts and encodes all nine at once; where none can (no
// workers, no imported file, a file the worker could not decode) the cells are cut here from the
// page's turned source, around the same focal point (the worker's sample of the same picture, so both ways cut the same square).
async function nineGridCells(im, s) {
  try {
    const done = await nineGridOffThread(im, s);
    if (done) {
      const note = nineCropNote(done.square, s);
      return done.cells.map((cell) => () => nineCellOutcome(cell, s).then((out) => ({ ...out, note })));
    }
  } catch (e) {
    console.warn(e);
  }
  const pic = await libraryPicture(im);
  const f = s.smartCrop ? smartFocal(focalSample(pic, s.rotate, !!s.flip)) : { fx: 0.5, fy: 0.5 };
  const src = rotatedSource(pic, s.rotate, s.flip);
  const { w, h } = sourceSize(src);
  const note = nineCropNote(nineGridSquare(w, h, f.fx, f.fy), s);
  return nineGridPlan(w, h, f.fx, f.fy).map((cell) => async () => ({ ...(await encodeOutput(cutNineCell(src, cell, s), s)), note }));
}

// What a tile's row says when its photo was not square: cut to a square first, around the
// product or in the middle.
function nineCropNote(square, s) {
  if (!square.cropped || square.side === 0) return null;
  return { key: s.smartCrop ? 'nineCroppedFocal' : 'nineCropped', vars: { wh: square.side + '×' + square.side } };
}

// A cell as the worker gave it: encoded, failed with the encoder's reason, or a picture still to
// be encoded here (a PNG under a size ceiling).
async function nineCellOutcome(cell, s) {
  if (cell.error) throw new Error(cell.error);
  if (cell.blob) return { blob: cell.blob, w: cell.w, h: cell.h, over: cell.over, ext: cell.ext };
  const c = makeCanvas(cell.w, cell.h);
  if (cell.bitmap) {
    c.getContext('2d').drawImage(cell.bitmap, 0, 0);
    cell.bitmap.close();
  }
  return encodeOutput(c, s);
}

// One cell of the turned source on a canvas of its size (drawNineCell, as the workers cut it).
function cutNineCell(src, cell, s) {
  const cut = makeCanvas(cell.w, cell.h);
  drawNineCell(cut.getContext('2d'), src, cell, s.format === 'jpg', adjustmentFilter(s));
  return cut;
}

// Difference hash of one decoded picture, as imported: each of the 9 x 8 grey cells is the mean of
// its whole part of the picture (grid-pool.js, off the page's thread), so resized, re-encoded and
// converted copies land on the same hash.
export async function imageDHash(img) {
  const [grid] = await grayGridsOf([img]);
  return dHashFromGray(Array.from(grid));
}

export let dupChecking = false; // a check is reading the pictures; a second click waits for it
let dupReport = null; // what the info line shows: { groups: [[names]] }, redrawn on a language switch

export async function checkDuplicates() {
  if (images.length === 0) {
    toast(t('selectFirst'));
    return;
  }
  if (dupChecking) return;
  dupChecking = true;
  $('dupBtn').disabled = true;
  try {
    const list = images.slice();
    const changes = dupLibraryChanges;
    const grids = await grayGridsOf(list, decodeLibraryPicture);
    const groups = groupSimilar(
      grids.map((g) => dHashFromGray(Array.from(g))),
      DUP_THRESHOLD,
    );
    dupReport = { groups: groups.map((g) => g.map((i) => list[i].name)) };
    // A library change while the pictures were read forgets the groups, as any change does; the
    // info line still reports what the check found.
    dupGroups = changes === dupLibraryChanges ? groups : [];
  } finally {
    dupChecking = false;
    $('dupBtn').disabled = false;
  }
  renderDupInfo();
  $('dupUncheckBtn').hidden = dupReport.groups.length === 0;
}

export function renderDupInfo() {
  const info = $('dupInfo');
  if (!dupReport) return;
  const groups = dupReport.groups;
  if (groups.length === 0) {
    info.textContent = t('dupNone');
    return;
  }
  const n = groups.reduce((sum, g) => sum + g.length, 0);
  const lines = [esc(t('dupFound', { g: groups.length, n }))];
  for (const g of groups) lines.push(g.map(esc).join(' ≈ '));
  info.innerHTML = lines.join('<br>');
}

// Keeps the best copy of each group (keptCopy: the most pixels, then the larger file, then the
// earlier import) and unchecks the others.
export function uncheckDuplicates() {
  const others = [];
  for (const g of dupGroups) {
    const members = g.map((pos) => images[pos]).filter(Boolean);
    const kept = members[keptCopy(members)];
    for (const im of members) if (im !== kept) others.push(im);
  }
  dupGroups = [];
  $('dupUncheckBtn').hidden = true;
  const n = uncheckImages(others);
  toast(t('dupUncheckDone', { n }));
}

// The SKU picture's photo: { bitmap, x, y } already reduced into the 800 x 700 area by a photo
// worker, or { picture } (the turned source) to be scaled here.
async function skuPhoto(im, s) {
  const pre = await workerSource(im, makeRecord({ ...s, preset: PRESET_CUSTOM, customW: 800, customH: 700, fit: 'contain', smartCrop: false }));
  if (pre && pre.bitmap) return { bitmap: pre.bitmap, x: pre.x, y: pre.y, close: () => pre.bitmap.close() };
  if (pre) return { picture: pre.whole, close: () => pre.whole.close() };
  return { picture: rotatedSource(await libraryPicture(im), s.rotate, s.flip) };
}

// One 800 x 800 spec picture: the photo on white above a dark label bar with the variant text.
// `photo` is what skuPhoto gives, or any picture to be contained here.
export function drawSkuImage(ctx, photo, variant, s) {
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, 800, 800);
  ctx.save();
  ctx.filter = adjustmentFilter(s);
  ctx.imageSmoothingQuality = 'high';
  if (photo.bitmap) {
    ctx.drawImage(photo.bitmap, photo.x, photo.y);
  } else {
    const src = photo.picture || photo;
    const { w, h } = sourceSize(src);
    const f = fitCalc(w, h, 800, 700, 'contain');
    ctx.drawImage(src, f.dx, f.dy, f.dw, f.dh);
  }
  ctx.restore();
  ctx.fillStyle = grad2(ctx, 0, 700, 800, 800, '#17275c', '#2456d6');
  ctx.fillRect(0, 700, 800, 100);
  ctx.fillStyle = '#ffd166';
  ctx.fillRect(0, 700, 800, 5);
  ctx.save();
  useDocumentLang(ctx);
  fitTextPx(ctx, variant, 720, 44, 20, '800', 'sans-serif');
  ctx.fillStyle = '#ffffff';
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(variant, 400, 752);
  ctx.restore();
  drawBadge(ctx, 800, 800, s);
}

export async function applySkuSpecs() {
  const list = requireSelected();
  if (!list) return;
  const variants = parseSkuSpecs(settingValue('skuSpecs'));
  if (variants.length === 0) {
    toast(t('skuNoSpecs'));
    return;
  }
  const plan = skuPairs(list.length, variants.length, settingValue('skuMode'));
  if (plan.pairs.length > SKU_MAX_IMAGES) {
    toast(t('skuTooMany'));
    return;
  }
  const s = getSettings();
  saveSettings();
  // Asked for one photo per variant with counts that do not pair up: every photo was made with
  // every variant, and the seller is told so.
  const crossed = plan.crossed ? t('skuCrossed', { p: list.length, n: variants.length, total: plan.pairs.length }) : '';
  $('skuInfo').textContent = crossed;
  if (crossed) toast(crossed);
  // The photo of each image contained in the 800 x 700 area, reduced in a photo worker when there
  // is one, shared by all its variants.
  const uses = new Map();
  for (const [p] of plan.pairs) uses.set(list[p], (uses.get(list[p]) || 0) + 1);
  const withPhoto = sourceCache((im) => skuPhoto(im, s), (im) => uses.get(im));
  const bases = [];
  const items = [];
  for (const [p, k] of plan.pairs) {
    const im = list[p];
    const v = variants[k];
    bases.push(sanitizeFilename(baseName(im.name) + '-' + v));
    items.push(
      batchItem(null, im, async () => {
        const c = makeCanvas(800, 800);
        await withPhoto(im, (photo) => drawSkuImage(c.getContext('2d'), photo, v, s));
        return encodeOutput(c, s);
      }),
    );
  }
  await runNamedBatch(items, bases, s.format, { inFlight: photoBatchDepth() });
}
