// Batch tools: detail-page stitching and slicing, the nine-grid split, the duplicate check and
// SKU spec images. The generators build batch items and hand them to runBatch like the main job.

const DETAIL_MAX_HEIGHT = 30000;
const DETAIL_MAX_SLICES = 200;
const SKU_MAX_IMAGES = 200;
const DUP_THRESHOLD = 5;

let dupGroups = []; // groups of library positions of the last duplicate check

// The library changed: the groups of the last check no longer point at the right pictures.
function forgetDuplicates() {
  dupGroups = [];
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

// Runs one tool's items under the names made unique together from their bases.
async function runNamedBatch(items, bases, format) {
  const names = uniqueOutputNames(bases, format);
  items.forEach((it, k) => (it.name = names[k]));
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
  const names = uniqueOutputNames(
    plan.map((_, i) => renameOne(s.pattern, s, i, 'detail')),
    s.format,
  );
  // Every slice comes from all the pictures together: its "before" is the whole long image.
  const whole = { size: list.reduce((sum, im) => sum + im.size, 0), w: W, h: total };
  const items = plan.map((slice, i) =>
    batchItem(names[i], whole, async () => {
      const c = makeCanvas(W, slice.h);
      c.getContext('2d').drawImage(long, 0, slice.y, W, slice.h, 0, 0, W, slice.h);
      return encodeOutput(c, s);
    }),
  );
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
  const sourceOf = sourceCache(s);

  const bases = [];
  const items = [];
  for (const im of list) {
    const base = sanitizeFilename(baseName(im.name));
    for (let i = 1; i <= 9; i++) {
      bases.push(base + '-' + i);
      items.push(
        batchItem(null, im, async () => {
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
          return encodeOutput(c, s);
        }),
      );
    }
  }
  await runNamedBatch(items, bases, s.format);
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
  const sourceOf = sourceCache(s);
  const bases = [];
  const items = [];
  for (const im of list) {
    for (const v of variants) {
      bases.push(sanitizeFilename(baseName(im.name) + '-' + v));
      items.push(
        batchItem(null, im, async () => {
          const c = makeCanvas(800, 800);
          drawSkuImage(c.getContext('2d'), sourceOf(im), v, s);
          return encodeOutput(c, s);
        }),
      );
    }
  }
  await runNamedBatch(items, bases, s.format);
}
