// Batch tools: detail-page stitching and slicing, the nine-grid split, the duplicate check and
// SKU spec images. The generators build batch items and hand them to runBatch like the main job.

const DETAIL_MAX_HEIGHT = 30000;
const DETAIL_MAX_SLICES = 200;
const SKU_MAX_IMAGES = 200;
const DUP_THRESHOLD = 5;

function makeCanvas(w, h) {
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

// Turned and mirrored sources are made once per image and dropped when the next image begins,
// so a long batch never holds more than one full-size copy.
function sourceCache(s) {
  let key = null;
  let src = null;
  return (im) => {
    if (key !== im) {
      key = im;
      src = rotatedSource(im.img, s.rotate, s.flip);
    }
    return src;
  };
}

async function encodeItem(canvas, s) {
  const r = await encodeCanvas(canvas, s);
  return { blob: r.blob, w: canvas.width, h: canvas.height, over: r.over, ext: r.ext };
}

// Runs one tool's items after making their names unique together: by base name, then the
// extension again.
async function runDedupedBatch(items, format) {
  const ext = '.' + extFor(format);
  const names = dedupeNames(items.map((it) => baseName(it.name)));
  items.forEach((it, k) => (it.name = names[k] + ext));
  await runBatch(items);
}

async function applyDetailStitch() {
  const list = requireSelected();
  if (!list) return;
  const s = getSettings();
  saveSettings();
  const W = round(s.detailWidth);

  const sources = list.map((im) => rotatedSource(im.img, s.rotate, s.flip));
  const heights = sources.map((src) => {
    const { w, h } = sourceSize(src);
    return Math.max(1, round((h * W) / w));
  });
  const total = heights.reduce((a, b) => a + b, 0);
  if (total > DETAIL_MAX_HEIGHT) {
    toast(t('detailTooLong'));
    return;
  }

  const long = makeCanvas(W, total);
  const ctx = long.getContext('2d');
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, W, total);
  let y = 0;
  sources.forEach((src, i) => {
    ctx.save();
    ctx.filter = adjustmentFilter(s);
    ctx.imageSmoothingQuality = 'high';
    ctx.drawImage(src, 0, y, W, heights[i]);
    ctx.restore();
    y += heights[i];
  });
  sources.length = 0;

  const plan = slicePlan(total, round(s.detailSlice));
  if (plan.length > DETAIL_MAX_SLICES) {
    long.width = 0;
    toast(t('detailTooLong'));
    return;
  }
  const names = dedupeNames(plan.map((_, i) => renameOne(s.pattern, s, i, 'detail'))).map((n) => n + '.' + extFor(s.format));
  const beforeSize = list.reduce((sum, im) => sum + im.size, 0);
  const items = plan.map((slice, i) => ({
    name: names[i],
    beforeSize,
    beforeWH: W + '×' + total,
    run: async () => {
      const c = makeCanvas(W, slice.h);
      c.getContext('2d').drawImage(long, 0, slice.y, W, slice.h, 0, 0, W, slice.h);
      return encodeItem(c, s);
    },
  }));
  try {
    await runBatch(items);
  } finally {
    long.width = 0; // the long image can be 2000 x 30000: let it go with the batch
  }
}

async function applyNineGrid() {
  const list = requireSelected();
  if (!list) return;
  const s = getSettings();
  saveSettings();
  const ext = extFor(s.format);
  const sourceOf = sourceCache(s);

  const items = [];
  for (const im of list) {
    const base = sanitizeFilename(baseName(im.name));
    for (let i = 1; i <= 9; i++) {
      items.push({
        name: base + '-' + i + '.' + ext,
        beforeSize: im.size,
        beforeWH: im.w + '×' + im.h,
        run: async () => {
          const src = sourceOf(im);
          const { w, h } = sourceSize(src);
          const cell = nineGridPlan(w, h)[i - 1];
          const c = makeCanvas(cell.w, cell.h);
          const ctx = c.getContext('2d');
          if (s.format === 'jpg') {
            ctx.fillStyle = '#ffffff';
            ctx.fillRect(0, 0, cell.w, cell.h);
          }
          ctx.save();
          ctx.filter = adjustmentFilter(s);
          ctx.drawImage(src, cell.x, cell.y, cell.w, cell.h, 0, 0, cell.w, cell.h);
          ctx.restore();
          return encodeItem(c, s);
        },
      });
    }
  }
  await runDedupedBatch(items, s.format);
}

// Difference hash of one decoded picture, as imported, drawn into 9 x 8 with default smoothing.
function imageDHash(img) {
  const c = makeCanvas(9, 8);
  const ctx = c.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(img, 0, 0, 9, 8);
  const px = ctx.getImageData(0, 0, 9, 8).data;
  const gray = new Array(72);
  for (let i = 0; i < 72; i++) gray[i] = (px[i * 4] + px[i * 4 + 1] + px[i * 4 + 2]) / 3;
  return dHashFromGray(gray);
}

function checkDuplicates() {
  if (images.length === 0) {
    toast(t('selectFirst'));
    return;
  }
  const hashes = images.map((im) => imageDHash(im.img));
  dupGroups = groupSimilar(hashes, DUP_THRESHOLD);
  const info = $('dupInfo');
  if (dupGroups.length === 0) {
    info.textContent = t('dupNone');
    $('dupUncheckBtn').hidden = true;
    return;
  }
  const n = dupGroups.reduce((sum, g) => sum + g.length, 0);
  const lines = [esc(t('dupFound', { g: dupGroups.length, n }))];
  for (const g of dupGroups) lines.push(g.map((i) => esc(images[i].name)).join(' ≈ '));
  info.innerHTML = lines.join('<br>');
  $('dupUncheckBtn').hidden = false;
}

function uncheckDuplicates() {
  let n = 0;
  for (const g of dupGroups) {
    for (const pos of g.slice(1)) {
      const im = images[pos];
      if (im && im.checked) {
        im.checked = false;
        n++;
      }
    }
  }
  dupGroups = [];
  $('dupUncheckBtn').hidden = true;
  renderThumbs();
  toast(t('dupUncheckDone', { n }));
}

// One 800 x 800 spec picture: the photo on white above a dark label bar with the variant text.
function drawSkuImage(ctx, src, variant, s) {
  ctx.fillStyle = '#ffffff';
  ctx.fillRect(0, 0, 800, 800);
  const { w, h } = sourceSize(src);
  const f = fitCalc(w, h, 800, 700, 'contain');
  ctx.save();
  ctx.filter = adjustmentFilter(s);
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(src, f.dx, f.dy, f.dw, f.dh);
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

async function applySkuSpecs() {
  const list = requireSelected();
  if (!list) return;
  const variants = parseSkuSpecs($('skuSpecs').value);
  if (variants.length === 0) {
    toast(t('skuNoSpecs'));
    return;
  }
  if (list.length * variants.length > SKU_MAX_IMAGES) {
    toast(t('skuTooMany'));
    return;
  }
  const s = getSettings();
  saveSettings();
  const ext = extFor(s.format);
  const sourceOf = sourceCache(s);
  const items = [];
  for (const im of list) {
    for (const v of variants) {
      items.push({
        name: sanitizeFilename(baseName(im.name) + '-' + v) + '.' + ext,
        beforeSize: im.size,
        beforeWH: im.w + '×' + im.h,
        run: async () => {
          const c = makeCanvas(800, 800);
          drawSkuImage(c.getContext('2d'), sourceOf(im), v, s);
          return encodeItem(c, s);
        },
      });
    }
  }
  await runDedupedBatch(items, s.format);
}
