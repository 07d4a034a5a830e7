// Per-image processing: rotatedSource, processOne, adjustmentFilter, fillPlainBackground, colour presets.
//
// One photo's way through the main job: rotated source -> output canvas of the preset -> background
// -> picture (or cut-out subject on a backdrop) -> text watermark -> logo -> badge -> encoder.

// One click sets the three sliders and the extra filter; buttons carry the key in data-preset.
const COLOR_PRESETS = {
  fresh: { brightness: 10, contrast: -8, saturation: 18, extraFilter: '' },
  warm: { brightness: 6, contrast: 4, saturation: 22, extraFilter: 'sepia(35%)' },
  gray: { brightness: 2, contrast: 12, saturation: -45, extraFilter: '' },
  food: { brightness: 8, contrast: 10, saturation: 35, extraFilter: 'sepia(15%)' },
  cloth: { brightness: 12, contrast: 6, saturation: 8, extraFilter: '' },
};

const ADJUST_SLIDER_IDS = ['brightness', 'contrast', 'saturation'];

// Most source pixels the Lanczos reduction reads after its halvings (about 100 MB of floats).
const REDUCE_MAX_PIXELS = 16000000;

// The decoded image turned clockwise by `rotate` degrees and, with `flip`, mirrored left to right
// first. Without a turn or a mirror the image itself is returned: a 1:1 copy would cost a
// full-resolution canvas per photo for the same pixels. The image is only handed back when its
// width and height are its natural size (not laid out at another size), so callers can rely on
// `width`/`height` and draw it exactly like a canvas. Callers must not write to it.
function rotatedSource(img, rotate, flip) {
  const w = img.naturalWidth || img.width;
  const h = img.naturalHeight || img.height;
  const turn = Number(rotate) || 0;
  if (turn === 0 && !flip && img.width === w && img.height === h) return img;
  const quarter = turn === 90 || turn === 270;
  const c = document.createElement('canvas');
  c.width = quarter ? h : w;
  c.height = quarter ? w : h;
  const ctx = c.getContext('2d');
  if (!ctx) throw new Error('canvas unavailable');
  ctx.save();
  ctx.translate(c.width / 2, c.height / 2);
  ctx.rotate((turn * Math.PI) / 180);
  if (flip) ctx.scale(-1, 1);
  ctx.drawImage(img, -w / 2, -h / 2, w, h);
  ctx.restore();
  return c;
}

// brightness(B%) contrast(C%) saturate(S%) [extra]; applied even when neutral, so every tool
// draws product pixels through the same path.
function adjustmentFilter(s) {
  const b = round(100 + clampNum(s.brightness, -100, 100, 0));
  const c = round(100 + clampNum(s.contrast, -100, 100, 0));
  const sat = round(100 + clampNum(s.saturation, -100, 100, 0));
  const f = `brightness(${b}%) contrast(${c}%) saturate(${sat}%)`;
  return s.colorExtraFilter ? f + ' ' + s.colorExtraFilter : f;
}

// Paints white, the custom colour or the vertical gradient (bgColor2 at the top, bgColor at the
// bottom). Transparent stays transparent unless the output is JPEG, which cannot hold alpha.
function fillPlainBackground(ctx, W, H, s) {
  if (s.bg === 'transparent' && s.format !== 'jpg') return false;
  ctx.save();
  if (s.bg === 'gradient') ctx.fillStyle = grad2(ctx, 0, 0, 0, H, s.bgColor2, s.bgColor);
  else ctx.fillStyle = s.bg === 'custom' ? s.bgColor : '#ffffff';
  ctx.fillRect(0, 0, W, H);
  ctx.restore();
  return true;
}

// The 64 x 64 sample the focal estimate works on. Drawn with the context's default smoothing on
// purpose: the estimate's numbers are defined on that sample.
function focalSamplePixels(src) {
  const c = document.createElement('canvas');
  c.width = 64;
  c.height = 64;
  const ctx = c.getContext('2d', { willReadFrequently: true });
  ctx.drawImage(src, 0, 0, 64, 64);
  return ctx.getImageData(0, 0, 64, 64).data;
}

// Subject point of the source; a canvas that cannot be read back gives the centre.
function estimateFocal(src) {
  try {
    return smartFocal(focalSamplePixels(src));
  } catch {
    return { fx: 0.5, fy: 0.5 };
  }
}

// Where the source lands on the output: the focal cover crop when smart centering is on in cover
// mode (the only case that pays for the estimate), else the plain fit of that mode.
function sourcePlacement(src, target, mode, s) {
  if (mode === 'cover' && s.smartCrop) {
    const f = estimateFocal(src);
    return fitCalcFocal(src.width, src.height, target.w, target.h, f.fx, f.fy);
  }
  return fitCalc(src.width, src.height, target.w, target.h, mode);
}

// Detail and original canvases already have the source's aspect ratio: draw it over all of it.
function drawMode(s) {
  return s.preset === 'detail' || s.preset === 'original' ? 'stretch' : s.fit;
}

async function drawPlainPicture(ctx, src, target, s) {
  fillPlainBackground(ctx, target.w, target.h, s);
  const fc = sourcePlacement(src, target, drawMode(s), s);
  await drawSourceScaled(ctx, src, fc, adjustmentFilter(s));
}

// Draws the whole source scaled into fc's rectangle through `filter`. A real reduction goes
// through reducedWindow: the canvas's own smoothing, "high" included, is a mipmap blend that
// leaves phone photos visibly softer and moiré-prone next to a Lanczos reduction. Only the part
// of the rectangle that lands on the canvas is computed; it is then drawn 1:1.
async function drawSourceScaled(ctx, src, fc, filter) {
  const W = ctx.canvas.width;
  const H = ctx.canvas.height;
  const x0 = Math.max(0, fc.dx);
  const y0 = Math.max(0, fc.dy);
  const x1 = Math.min(W, fc.dx + fc.dw);
  const y1 = Math.min(H, fc.dy + fc.dh);
  const reduces = fc.dw <= src.width && fc.dh <= src.height && fc.dw * fc.dh < 0.8 * src.width * src.height;
  let win = null;
  if (reduces && x1 > x0 && y1 > y0) {
    try {
      win = await reducedWindow(src, fc.dw, fc.dh, x0 - fc.dx, y0 - fc.dy, x1 - x0, y1 - y0);
    } catch {
      win = null; // pixels that cannot be read back: the canvas's own scaling still gives a picture
    }
  }
  ctx.save();
  ctx.filter = filter;
  if (win) ctx.drawImage(win, x0, y0);
  else ctx.drawImage(src, fc.dx, fc.dy, fc.dw, fc.dh);
  ctx.restore();
}

// The window (ox, oy, ow, oh) of the source reduced to dw x dh, as a canvas of ow x oh, or null
// when that would take too much memory. Exact halvings are left to the canvas (at half size its
// bilinear filter is a 2 x 2 mean), each axis on its own while at least 1.5 times its target
// remains; the rest is a Lanczos-3 resampling of what is left, on the worker pool when there is
// one. Halving further lets the means alias, which the Lanczos step cannot undo.
async function reducedWindow(src, dw, dh, ox, oy, ow, oh) {
  const half = halvedPixels(src, dw, dh);
  if (!half) return null;
  const px = await lanczosResampleShared(half.pixels, half.w, half.h, dw, dh, ox, oy, ow, oh);
  const out = document.createElement('canvas');
  out.width = ow;
  out.height = oh;
  const octx = out.getContext('2d');
  const data = octx.createImageData(ow, oh);
  data.data.set(px);
  octx.putImageData(data, 0, 0);
  return out;
}

// The source's pixels after the canvas halvings: { pixels, w, h }, or null past REDUCE_MAX_PIXELS.
function halvedPixels(src, dw, dh) {
  let cur = src;
  let cw = src.width;
  let ch = src.height;
  for (;;) {
    const nw = cw >= 3 * dw ? Math.floor(cw / 2) : cw;
    const nh = ch >= 3 * dh ? Math.floor(ch / 2) : ch;
    if (nw === cw && nh === ch) break;
    const half = document.createElement('canvas');
    half.width = nw;
    half.height = nh;
    // Whole source pixels only (an odd last row or column is left out), so each output pixel is
    // exactly the mean of a 2 x 2 (or 2 x 1) block.
    half.getContext('2d').drawImage(cur, 0, 0, nw === cw ? cw : nw * 2, nh === ch ? ch : nh * 2, 0, 0, nw, nh);
    cur = half;
    cw = nw;
    ch = nh;
  }
  // A long strip squeezed along one side only (the detail preset) can leave tens of megapixels:
  // the canvas's own scaling serves there.
  if (cw * ch > REDUCE_MAX_PIXELS) return null;
  if (cur !== src) return { pixels: cur.getContext('2d').getImageData(0, 0, cw, ch).data, w: cw, h: ch };
  const read = document.createElement('canvas');
  read.width = cw;
  read.height = ch;
  const rctx = read.getContext('2d', { willReadFrequently: true });
  rctx.drawImage(src, 0, 0);
  return { pixels: rctx.getImageData(0, 0, cw, ch).data, w: cw, h: ch };
}

// Most workers the Lanczos step is split over: past this the copy in and the hand-offs outweigh
// what another band saves.
const RESAMPLE_WORKERS_MAX = 8;

// The worker pool, made on first use: { workers, busy, src, out } with the shared buffers kept
// for the next photo (fresh ones cost page faults and collections each time), or null where this
// page cannot have one (not cross-origin isolated, e.g. opened from a file) or it broke; then the
// main thread resamples.
let resamplePool;
let resampleJobId = 0;

// A worker runs the very functions of this file, so its bands are the fallback's bytes.
function resampleWorkerSource() {
  const unreadable = () => postMessage({ id: null, error: 'resample message could not be read' });
  return (
    [lanczosLastRow, lanczosBand, resampleWorkerHandler].map(String).join('\n') +
    '\nonmessage = resampleWorkerHandler();\nonmessageerror = ' +
    String(unreadable) +
    ';\n'
  );
}

// The worker's message handler (run there, not here); it keeps its float buffer from photo to photo.
function resampleWorkerHandler() {
  let scratch = null;
  return (e) => {
    const { id, src, sw, sh, job, q0, q1, out } = e.data;
    try {
      scratch = lanczosBand(new Uint8ClampedArray(src), sw, sh, job, q0, q1, new Uint8ClampedArray(out), scratch);
      postMessage({ id });
    } catch (err) {
      postMessage({ id, error: String(err) });
    }
  };
}

function resampleWorkers() {
  if (resamplePool !== undefined) return resamplePool;
  resamplePool = null;
  if (!self.crossOriginIsolated || typeof SharedArrayBuffer !== 'function' || typeof Worker !== 'function') return null;
  const workers = [];
  try {
    const url = URL.createObjectURL(new Blob([resampleWorkerSource()], { type: 'text/javascript' }));
    const n = Math.max(1, Math.min(RESAMPLE_WORKERS_MAX, navigator.hardwareConcurrency || 4));
    for (let i = 0; i < n; i++) workers.push(new Worker(url));
  } catch {
    for (const w of workers) w.terminate();
    return null;
  }
  resamplePool = { workers, busy: false, src: null, out: null };
  return resamplePool;
}

// A failed worker ends the pool for the rest of the session; its job is redone on this thread.
function dropResamplePool() {
  if (resamplePool) for (const w of resamplePool.workers) w.terminate();
  resamplePool = null;
}

function runResampleBand(worker, msg) {
  return new Promise((resolve, reject) => {
    const cleanup = () => {
      worker.removeEventListener('message', done);
      worker.removeEventListener('error', fail);
      worker.removeEventListener('messageerror', fail);
    };
    // A message the worker could not read comes back without an id: it would never answer it.
    const done = (e) => {
      if (e.data.id !== msg.id && e.data.id !== null) return;
      cleanup();
      if (e.data.error) reject(new Error(e.data.error));
      else resolve();
    };
    const fail = (e) => {
      cleanup();
      reject(new Error(e.message || 'resample worker failed'));
    };
    worker.addEventListener('message', done);
    worker.addEventListener('error', fail);
    worker.addEventListener('messageerror', fail);
    worker.postMessage(msg);
  });
}

// lanczosResample split into bands of output rows over the worker pool, on a shared copy of the
// pixels; the same bytes. The result is a view of the pool's output buffer, valid until the next
// call: copy it out, do not keep it. A call while one is running resamples here instead.
async function lanczosResampleShared(src, sw, sh, dw, dh, ox, oy, ow, oh) {
  const pool = resampleWorkers();
  const bands = pool && !pool.busy ? Math.min(pool.workers.length, oh) : 1;
  if (bands < 2) return lanczosResample(src, sw, sh, dw, dh, ox, oy, ow, oh);
  pool.busy = true;
  try {
    const job = lanczosJob(src, sw, sh, dw, dh, ox, oy, ow, oh);
    pool.src = sharedAtLeast(pool.src, src.length);
    pool.out = sharedAtLeast(pool.out, ow * oh * 4);
    new Uint8ClampedArray(pool.src, 0, src.length).set(src);
    const id = ++resampleJobId;
    const runs = [];
    for (let b = 0; b < bands; b++) {
      const q0 = Math.floor((b * oh) / bands);
      const q1 = Math.floor(((b + 1) * oh) / bands);
      runs.push(runResampleBand(pool.workers[b], { id, src: pool.src, sw, sh, job, q0, q1, out: pool.out }));
    }
    await Promise.all(runs);
    return new Uint8ClampedArray(pool.out, 0, ow * oh * 4);
  } catch (e) {
    console.error(e);
    dropResamplePool();
    return lanczosResample(src, sw, sh, dw, dh, ox, oy, ow, oh);
  } finally {
    pool.busy = false;
  }
}

function sharedAtLeast(buf, bytes) {
  return buf && buf.byteLength >= bytes ? buf : new SharedArrayBuffer(bytes);
}

function lanczos3(x) {
  if (x === 0) return 1;
  if (x <= -3 || x >= 3) return 0;
  const px = Math.PI * x;
  return (3 * Math.sin(px) * Math.sin(px / 3)) / (px * px);
}

// Filter taps for resampling n samples to m, for the outputs o0 .. o0 + count - 1: where each
// output's taps start in the source, and `taps` normalised weights per output (zero-padded).
// Centres are aligned (output pixel k covers source (k + 0.5) * n / m); at the edges the weights
// that fall outside are dropped and the rest renormalised.
function lanczosTaps(n, m, o0, count) {
  const scale = m / n;
  const stretch = Math.min(1, scale);
  const support = 3 / stretch;
  const taps = Math.ceil(support) * 2 + 1;
  const start = new Int32Array(count);
  const weights = new Float32Array(count * taps);
  for (let k = 0; k < count; k++) {
    const centre = (o0 + k + 0.5) / scale;
    const first = Math.max(0, Math.floor(centre - support));
    const last = Math.min(n - 1, Math.ceil(centre + support));
    start[k] = first;
    let sum = 0;
    for (let j = first; j <= last && j - first < taps; j++) {
      const wgt = lanczos3((j + 0.5 - centre) * stretch);
      weights[k * taps + (j - first)] = wgt;
      sum += wgt;
    }
    if (sum !== 0) for (let t = 0; t < taps; t++) weights[k * taps + t] /= sum;
  }
  return { start, weights, taps };
}

// Lanczos-3 resampling of RGBA pixels sw x sh to the window (ox, oy, ow, oh) of the same picture
// at dw x dh. Works on premultiplied colour, so transparent pixels lend no colour to their
// neighbours (an opaque picture skips that arithmetic). Pure: pixels in, pixels out. The worker
// pool runs the same lanczosBand on bands of output rows, so both give the same bytes.
function lanczosResample(src, sw, sh, dw, dh, ox, oy, ow, oh) {
  const job = lanczosJob(src, sw, sh, dw, dh, ox, oy, ow, oh);
  const out = new Uint8ClampedArray(ow * oh * 4);
  lanczosBand(src, sw, sh, job, 0, oh, out, null);
  return out;
}

// What every band of one resampling shares: the taps of both axes and whether the source rows
// they read are all opaque (decided once for the whole picture, so no band rounds differently).
function lanczosJob(src, sw, sh, dw, dh, ox, oy, ow, oh) {
  const hx = lanczosTaps(sw, dw, ox, ow);
  const vy = lanczosTaps(sh, dh, oy, oh);
  const lo = vy.start[0];
  const hi = lanczosLastRow(vy, sh, 0, oh);
  return { ow, oh, hx, vy, opaque: opaqueRows(src, sw, lo, hi) };
}

// The last source row the vertical taps of outputs q0 .. q1 - 1 reach.
function lanczosLastRow(vy, sh, q0, q1) {
  let hi = 0;
  for (let q = q0; q < q1; q++) hi = Math.max(hi, Math.min(sh - 1, vy.start[q] + vy.taps - 1));
  return hi;
}

function opaqueRows(src, sw, lo, hi) {
  for (let i = lo * sw * 4 + 3, e = (hi + 1) * sw * 4; i < e; i += 4) if (src[i] !== 255) return false;
  return true;
}

// Output rows q0 .. q1 - 1 of the job into `out` (ow x oh RGBA). The horizontal pass covers just
// the source rows this band reads and stores them transposed (column after column), so the
// vertical pass also reads its taps along memory. Every output pixel is computed the same way
// whatever the band, which keeps bands seamless. `scratch`, a Float32Array from an earlier call
// or null, is reused for that buffer when it is large enough (all of it that is read is written
// first); the buffer used is returned for the next call.
function lanczosBand(src, sw, sh, job, q0, q1, out, scratch) {
  const { ow, hx, vy, opaque } = job;
  if (q1 <= q0) return scratch;
  const rowLo = vy.start[q0];
  const rows = lanczosLastRow(vy, sh, q0, q1) - rowLo + 1;
  const mid = scratch && scratch.length >= ow * rows * 4 ? scratch : new Float32Array(ow * rows * 4);
  const hs = hx.start;
  const hw = hx.weights;
  const ht = hx.taps;
  const colStride = rows * 4;
  for (let r = 0; r < rows; r++) {
    const srow = (rowLo + r) * sw * 4;
    for (let k = 0, m = r * 4; k < ow; k++, m += colStride) {
      const base = k * ht;
      const n = Math.min(ht, sw - hs[k]);
      let p = srow + hs[k] * 4;
      let cr = 0;
      let cg = 0;
      let cb = 0;
      let ca = 255;
      if (opaque) {
        for (let t = 0; t < n; t++, p += 4) {
          const wgt = hw[base + t];
          cr += src[p] * wgt;
          cg += src[p + 1] * wgt;
          cb += src[p + 2] * wgt;
        }
      } else {
        ca = 0;
        for (let t = 0; t < n; t++, p += 4) {
          const wa = hw[base + t] * src[p + 3];
          cr += src[p] * wa;
          cg += src[p + 1] * wa;
          cb += src[p + 2] * wa;
          ca += wa;
        }
        cr /= 255;
        cg /= 255;
        cb /= 255;
      }
      mid[m] = cr;
      mid[m + 1] = cg;
      mid[m + 2] = cb;
      mid[m + 3] = ca;
    }
  }
  const vs = vy.start;
  const vw = vy.weights;
  const vt = vy.taps;
  const stride = ow * 4;
  for (let k = 0; k < ow; k++) {
    const col = k * colStride;
    for (let q = q0; q < q1; q++) {
      const base = q * vt;
      const r0 = vs[q] - rowLo;
      const n = Math.min(vt, rows - r0);
      let m = col + r0 * 4;
      let cr = 0;
      let cg = 0;
      let cb = 0;
      let ca = 0;
      const o = q * stride + k * 4;
      if (opaque) {
        for (let t = 0; t < n; t++, m += 4) {
          const wgt = vw[base + t];
          cr += mid[m] * wgt;
          cg += mid[m + 1] * wgt;
          cb += mid[m + 2] * wgt;
        }
        out[o] = Math.round(cr);
        out[o + 1] = Math.round(cg);
        out[o + 2] = Math.round(cb);
        out[o + 3] = 255;
      } else {
        for (let t = 0; t < n; t++, m += 4) {
          const wgt = vw[base + t];
          cr += mid[m] * wgt;
          cg += mid[m + 1] * wgt;
          cb += mid[m + 2] * wgt;
          ca += mid[m + 3] * wgt;
        }
        const a = Math.min(255, Math.max(0, ca));
        const f = a > 0 ? 255 / a : 0;
        out[o] = Math.round(cr * f);
        out[o + 1] = Math.round(cg * f);
        out[o + 2] = Math.round(cb * f);
        out[o + 3] = Math.round(a);
      }
    }
  }
  return mid;
}

// The blurred photo as backdrop, 20 px of overscan on each side so the blur's soft rim falls
// outside the canvas, then the whole subject contained over it.
function drawBlurredBackdropSubject(ctx, src, cutout, target, s) {
  const fc = fitCalc(src.width, src.height, target.w, target.h, 'cover');
  const blurPx = Math.max(6, round(Math.max(target.w, target.h) / 60));
  ctx.save();
  ctx.filter = `blur(${blurPx}px) ` + adjustmentFilter(s);
  ctx.drawImage(src, fc.dx - 20, fc.dy - 20, fc.dw + 40, fc.dh + 40);
  ctx.restore();
  const fcS = fitCalc(cutout.width, cutout.height, target.w, target.h, 'contain');
  drawSubject(ctx, cutout, { x: fcS.dx, y: fcS.dy, w: fcS.dw, h: fcS.dh }, s);
}

// At full subject size, cover and stretch put the cutout exactly where the plain picture would
// go; otherwise it is contained, scaled and centred (raised for the reflection when that is on).
function subjectRect(src, cutout, target, s) {
  const mode = drawMode(s);
  const full = s.subjectScale >= 0.999;
  if (mode === 'cover' && full) {
    const fc = sourcePlacement(src, target, 'cover', s);
    return { x: fc.dx, y: fc.dy, w: fc.dw, h: fc.dh };
  }
  if (mode === 'stretch' && full) return { x: 0, y: 0, w: target.w, h: target.h };
  const fc = fitCalc(cutout.width, cutout.height, target.w, target.h, 'contain');
  const dw = fc.dw * s.subjectScale;
  const dh = fc.dh * s.subjectScale;
  const cy = target.h / 2 - (s.fxReflect ? dh * 0.12 : 0);
  return { x: (target.w - dw) / 2, y: cy - dh / 2, w: dw, h: dh };
}

async function drawCutoutPicture(ctx, src, target, s, im, index) {
  const cutout = await makeCutout(src, s, im);
  if (s.bgBlur) {
    drawBlurredBackdropSubject(ctx, src, cutout, target, s);
    return;
  }
  fillMatteBackground(ctx, target.w, target.h, s, matteTypeForIndex(s.matteBatch, s.matteType, index));
  drawSubject(ctx, cutout, subjectRect(src, cutout, target, s), s);
}

// One library image to one encoded output file for the main job: { blob, w, h, over, ext }.
async function processOne(im, s, index) {
  const src = rotatedSource(im.img, s.rotate, s.flip);
  const target = targetSize(s.preset, src.width, src.height, s.customW, s.customH);
  const canvas = document.createElement('canvas');
  canvas.width = target.w;
  canvas.height = target.h;
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('canvas unavailable');
  // Output draws shrink photos several times over; the default filter aliases fine texture there.
  ctx.imageSmoothingQuality = 'high';
  if (s.bgRemove) await drawCutoutPicture(ctx, src, target, s, im, index || 0);
  else await drawPlainPicture(ctx, src, target, s);
  drawWatermarks(ctx, canvas.width, canvas.height, s);
  drawBadge(ctx, canvas.width, canvas.height, s);
  const enc = await encodeCanvas(canvas, s);
  return { blob: enc.blob, w: canvas.width, h: canvas.height, over: enc.over, ext: enc.ext };
}

function applyColorPreset(name) {
  if (!Object.prototype.hasOwnProperty.call(COLOR_PRESETS, name)) return;
  const p = COLOR_PRESETS[name];
  $('brightness').value = String(p.brightness);
  $('contrast').value = String(p.contrast);
  $('saturation').value = String(p.saturation);
  colorExtraFilter = p.extraFilter;
  syncLabels();
  saveSettings();
  toast(t('cpApplied'));
}

function resetAdjustments() {
  for (const id of ADJUST_SLIDER_IDS) $(id).value = '0';
  $('rotate').value = '0';
  $('flip').checked = false;
  colorExtraFilter = '';
  syncLabels();
  saveSettings();
}
