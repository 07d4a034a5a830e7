// Live preview of the main job: one photo drawn exactly as "Start processing" would make it, by
// the same processOne with the same kind of snapshot, at the output size, shown scaled to fit.
//
// The picture shown is the encoded file decoded again, so it carries the encoder's real artefacts
// and the size line under it is the real file's size; the finished canvas stands in for it while
// it is encoded. The photo's decoded, reduced window is kept between redraws (livePreviewSource).
// Redraws go through a latest-wins scheduler: a burst of changes gives one run, and a change
// during a run drops that run's result.

import { hooks } from '../ui/hooks.js';
import { cancelLater, later } from '../ui/clock.js';
import { extFor, formatBytes } from '../core/names.js';
import { checkedPlatforms, platformLabel } from '../ui/platforms.js';
import { makeLatestScheduler } from '../core/schedule.js';
import { $ } from '../ui/dom.js';
import { t } from '../ui/i18n.js';
import { showUpdating } from '../ui/updating.js';
import { getSettings } from '../ui/settings.js';
import { refusedCustomFields } from '../mainjob/custom-size.js';
import { selectedImages } from '../import/library.js';
import { paintLibraryPicture } from '../import/pictures.js';
import { drawSample } from '../import/samples.js';
import { processing } from '../mainjob/runner.js';
import { SOURCE_SETTINGS, photoJob, processOne, workerSource } from '../mainjob/pipeline.js';

const LIVE_PREVIEW_DELAY = 40; // ms of quiet after the last change before a redraw starts
const LIVE_SAMPLE = { name: 'sample-shoe.jpg', kind: 'shoe', w: 1200, h: 1000 };

export const livePreview = {
  pos: 0, // position among the checked photos
  platform: '', // with several platforms ticked: the one shown ('' = the first ticked)
  showBefore: false, // the switch under the picture: the original instead of the output
  shown: null, // { im, out: { blob, w, h, over, ext }, bitmap } of the picture on screen
  sample: null, // image-like record of the built-in sample, made on first use
  runs: 0, // finished runs whose result was shown (tests wait on it)
  shownAt: 0, // performance.now() when the last result reached the screen
  draftAt: 0, // performance.now() when the last run's picture reached the screen, before its encode
  requestedAt: 0, // performance.now() of the last change that asked for a redraw
  scheduler: null,
  waiting: false, // a change came while a batch ran; redrawn when it ends
  source: null, // { im, file, key, pre }: the source stage's window for the previewed photo
  halved: null, // { im, file, kept }: that photo decoded and halved, from its last reduction
  sourceRuns: 0, // source stages actually run for the preview (tests tell a kept window by it)
};

// The photo the preview follows: the checked photo at `pos`, or the sample when none is checked.
// Returns { im, index, count }; index is the photo's place in the batch (the rotating backdrop
// picks by it), count the number of checked photos.
function livePreviewSubject() {
  const list = selectedImages();
  if (!list.length) return { im: liveSampleRecord(), index: 0, count: 0 };
  const pos = Math.min(Math.max(0, livePreview.pos), list.length - 1);
  return { im: list[pos], index: pos, count: list.length };
}

// A stand-in image record of the sample drawing; id 0 matches no library photo, so no brush edit
// of a real photo applies to it.
function liveSampleRecord() {
  if (!livePreview.sample) {
    const c = document.createElement('canvas');
    c.width = LIVE_SAMPLE.w;
    c.height = LIVE_SAMPLE.h;
    drawSample(c.getContext('2d'), c.width, c.height, LIVE_SAMPLE.kind);
    livePreview.sample = { id: 0, name: LIVE_SAMPLE.name, size: 0, w: c.width, h: c.height, url: '', img: c, checked: false };
  }
  return livePreview.sample;
}

// A running batch has the machine to itself: changes made meanwhile are drawn once it ends.
export function scheduleLivePreview() {
  if (hooks.holdLivePreview) return;
  if (!$('livePreviewCanvas')) return;
  if (processing) {
    livePreview.waiting = true;
    return;
  }
  livePreview.waiting = false;
  syncLivePreviewPlatforms();
  if (!livePreview.scheduler) {
    livePreview.scheduler = makeLatestScheduler({
      delay: LIVE_PREVIEW_DELAY,
      run: runLivePreview,
      onResult: showLivePreview,
      onError: showLivePreviewError,
      // A newer redraw cancels the worker jobs of the one under way.
      onCancel: (ticket) => ticket.abort && ticket.abort.abort(),
      setTimer: later,
      clearTimer: cancelLater,
    });
  }
  $('livePreview').classList.add('busy');
  // Until the new picture is drawn, what shows is the old one: dimmed, under "Updating…".
  showUpdating($('livePreviewFrame'), true);
  livePreview.requestedAt = performance.now();
  livePreview.scheduler.request();
}

// One redraw: the main job's own processOne on the subject, then the file decoded for display.
async function runLivePreview(ticket) {
  // A batch that started while this redraw waited for its timer goes first.
  if (processing) {
    livePreview.waiting = true;
    return null;
  }
  // What Start would refuse is not drawn either: the preview says why instead.
  if (refusedCustomFields().length) return { refused: 'customSizeBad' };
  const subj = livePreviewSubject();
  const job = livePreviewJob(subj.im);
  job.drawn = (canvas) => {
    if (!ticket.cancelled) showLiveDraft(canvas, job.s, subj);
  };
  ticket.abort = new AbortController();
  const out = await processOne(subj.im, job.s, subj.index, job, ticket.abort.signal);
  if (ticket.cancelled) return null;
  const bitmap = await createImageBitmap(out.blob);
  return { subj, snap: job.s, out, bitmap };
}

// What the preview hands processOne: the job record "Start processing" would take now for this
// photo, from the settings record read fresh from the controls, with the preview's source step.
// With several platforms it is the record of the platform chosen under the picture, as the batch
// makes it for that platform.
function livePreviewJob(im) {
  const s = getSettings();
  const key = livePreviewPlatform(s);
  const ps = key ? { ...s, preset: key } : s;
  return { ...photoJob(ps, im), source: livePreviewSource };
}

// The platform the preview shows: the chosen one while it is ticked, else the first ticked; ''
// when one preset is in use (or none is ticked, which Start refuses).
function livePreviewPlatform(s) {
  const list = s.platforms || [];
  if (!list.length) return '';
  return list.includes(livePreview.platform) ? livePreview.platform : list[0];
}

// The platform menu under the picture lists the ticked platforms, in the page's language; it shows
// only when there is more than one to choose from.
function syncLivePreviewPlatforms() {
  const sel = $('livePreviewPlatform');
  if (!sel) return;
  const list = checkedPlatforms() || [];
  const shown = livePreviewPlatform({ platforms: list });
  sel.textContent = '';
  for (const key of list) {
    const o = document.createElement('option');
    o.value = key;
    o.textContent = platformLabel(key);
    sel.appendChild(o);
  }
  sel.value = shown;
  $('livePreviewPlatformRow').hidden = list.length < 2;
}

function chooseLivePreviewPlatform(key) {
  livePreview.platform = key;
  scheduleLivePreview();
}

// The source stage for the preview. Decoding and reducing a 12 MP photo is most of a redraw, and
// most changes (background, adjustments, overlays, format) leave its result as it was, so the
// reduced window of the previewed photo is kept while the photo, its file and the settings the
// stage reads stay the same. processOne closes the picture it is handed: it gets a copy. Only a
// window (at most the output's size) is kept; the whole picture of an unreduced photo is not.
// A change of size, fit or turn needs a new reduction; the photo worker then starts from the
// photo's halved picture of the last one, when it halves to the same size, instead of the file.
async function livePreviewSource(im, s, signal) {
  const key = JSON.stringify(SOURCE_SETTINGS.map((k) => s[k]));
  const win = livePreview.source;
  if (!win || win.im !== im || win.file !== im.file || win.key !== key) {
    dropLiveSource();
    livePreview.sourceRuns++;
    // The halved picture travels to the worker and comes back with the answer.
    const h = livePreview.halved;
    const halved = h && h.im === im && h.file === im.file ? h.kept : null;
    livePreview.halved = null;
    const pre = await workerSource(im, s, { kept: halved }, signal);
    if (!pre) return pre;
    // A batch that started meanwhile has the memory to itself.
    if (pre.kept && !processing) livePreview.halved = { im, file: im.file, kept: pre.kept };
    delete pre.kept;
    if (!pre.bitmap) return pre;
    livePreview.source = { im, file: im.file, key, pre };
  }
  const pre = livePreview.source.pre;
  return { ...pre, bitmap: await createImageBitmap(pre.bitmap) };
}

function dropLiveSource() {
  if (livePreview.source) livePreview.source.pre.bitmap.close();
  livePreview.source = null;
}

// A batch has the memory to itself: the preview's halved picture (a photo's worth of pixels) goes
// as it starts; the window, no larger than the preview's own canvas, stays.
export function forgetLivePreviewHalved() {
  livePreview.halved = null;
}

function showLivePreview(r) {
  if (!r) return;
  if (livePreview.shown && livePreview.shown.bitmap) livePreview.shown.bitmap.close();
  showLiveRefusal(r.refused || '');
  if (r.refused) {
    livePreview.shown = null;
    livePreview.runs++;
    $('livePreview').classList.remove('busy');
    showUpdating($('livePreviewFrame'), false);
    return;
  }
  livePreview.shown = { im: r.subj.im, snap: r.snap, out: r.out, bitmap: r.bitmap, count: r.subj.count, pos: r.subj.index };
  drawLivePreview();
  livePreview.runs++;
  livePreview.shownAt = performance.now();
  $('livePreview').classList.remove('busy');
  showUpdating($('livePreviewFrame'), false);
}

// The finished canvas, shown while it is encoded (a size ceiling's search can take a while): the
// picture follows the change at once, and the file decoded again replaces it when the encode is
// done, with the size line. The line gives the new pixel size meanwhile, the spinner turning.
// A redraw of what is already shown (after a batch, say) leaves the encoded picture in place.
function showLiveDraft(canvas, s, subj) {
  if (livePreview.showBefore || processing) return;
  showLiveRefusal('');
  const sh = livePreview.shown;
  if (sh && sh.im === subj.im && JSON.stringify(sh.snap) === JSON.stringify(s)) return;
  $('livePreviewName').textContent = subj.count ? subj.im.name : t('lpSample');
  $('livePreviewPos').textContent = subj.count ? subj.index + 1 + ' / ' + subj.count : '';
  const cv = $('livePreviewCanvas');
  cv.width = canvas.width;
  cv.height = canvas.height;
  cv.getContext('2d').drawImage(canvas, 0, 0);
  $('livePreviewInfo').textContent = t('lpInfo', { w: canvas.width, h: canvas.height, size: '…', ext: extFor(s.format).toUpperCase() });
  // The new picture is up; only its file size is still to come (the spinner turns for it).
  showUpdating($('livePreviewFrame'), false);
  livePreview.draftAt = performance.now();
}

// The reason the main job refuses its settings, in place of the picture and its size line ('' puts
// the picture back). The key goes on the element, so a language switch relabels it.
function showLiveRefusal(key) {
  const box = $('livePreviewRefusal');
  $('livePreview').classList.toggle('refused', !!key);
  box.hidden = !key;
  // Nothing is drawn to step through or compare with: the buttons rest until the size is fixed
  // (drawing the picture again sets Previous and Next by the photo count).
  for (const id of ['livePreviewPrevBtn', 'livePreviewNextBtn', 'livePreviewBeforeBtn']) $(id).disabled = !!key;
  if (key) {
    box.dataset.i18n = key;
    box.textContent = t(key);
    $('livePreviewInfo').textContent = '';
    $('livePreviewName').textContent = '';
    $('livePreviewPos').textContent = '';
  } else {
    delete box.dataset.i18n;
  }
}

function showLivePreviewError(err) {
  $('livePreview').classList.remove('busy');
  showUpdating($('livePreviewFrame'), false);
  $('livePreviewInfo').textContent = t('failReason') + ': ' + ((err && err.message) || String(err));
}

// Paints what was last produced: the output 1:1 into a canvas of its size (CSS scales it to fit),
// or with the switch on, the original contained in the same frame.
function drawLivePreview() {
  const sh = livePreview.shown;
  const cv = $('livePreviewCanvas');
  if (!sh || !cv) return;
  cv.width = sh.out.w;
  cv.height = sh.out.h;
  const ctx = cv.getContext('2d');
  ctx.clearRect(0, 0, cv.width, cv.height);
  if (livePreview.showBefore) {
    // The original is decoded from the photo's file once and held; drawn when it is ready.
    paintLibraryPicture(sh.im, ctx, () => livePreview.shown === sh && livePreview.showBefore);
  } else {
    ctx.drawImage(sh.bitmap, 0, 0);
  }
  renderLivePreviewInfo();
}

function renderLivePreviewInfo() {
  const sh = livePreview.shown;
  if (!sh) return;
  $('livePreviewName').textContent = sh.count ? sh.im.name : t('lpSample');
  $('livePreviewPos').textContent = sh.count ? sh.pos + 1 + ' / ' + sh.count : '';
  $('livePreviewPrevBtn').disabled = sh.count < 2;
  $('livePreviewNextBtn').disabled = sh.count < 2;
  let info = t('lpInfo', { w: sh.out.w, h: sh.out.h, size: formatBytes(sh.out.blob.size), ext: sh.out.ext.toUpperCase() });
  if (sh.out.over) info += ' · ' + t('overTarget');
  if (sh.out.cost) info += ' · ' + t('qualityCost', sh.out.cost);
  $('livePreviewInfo').textContent = info;
}

function stepLivePreview(delta) {
  const n = selectedImages().length;
  if (n < 2) return;
  // From the place shown: a library that shrank since may have left pos past its end.
  const from = Math.min(livePreview.pos, n - 1);
  livePreview.pos = (((from + delta) % n) + n) % n;
  scheduleLivePreview();
}

function setLivePreviewBefore(on) {
  livePreview.showBefore = !!on;
  $('livePreviewBeforeBtn').setAttribute('aria-pressed', String(livePreview.showBefore));
  drawLivePreview();
}

// Below 1000 px the preview is a small picture in the corner (style.css); a click on it opens the
// whole preview over the page, with its buttons, until Close or Escape.
const LIVE_PREVIEW_CORNER = '(max-width: 999px)';

function livePreviewInCorner() {
  return window.matchMedia(LIVE_PREVIEW_CORNER).matches;
}

function setLivePreviewOpen(on) {
  const open = !!on && livePreviewInCorner();
  const el = $('livePreview');
  if (el.classList.contains('open') === open) return;
  el.classList.toggle('open', open);
  if (open) $('livePreviewCloseBtn').focus();
  else if (livePreviewInCorner()) $('livePreviewFrame').focus();
}

// In the corner the picture is the button that opens the preview; beside the cards it is not.
function syncLivePreviewCorner() {
  const frame = $('livePreviewFrame');
  if (livePreviewInCorner()) {
    frame.setAttribute('role', 'button');
    frame.tabIndex = 0;
  } else {
    frame.removeAttribute('role');
    frame.removeAttribute('tabindex');
    setLivePreviewOpen(false);
  }
}

function wireLivePreviewCorner() {
  const el = $('livePreview');
  el.addEventListener('click', () => {
    if (livePreviewInCorner() && !el.classList.contains('open')) setLivePreviewOpen(true);
  });
  $('livePreviewFrame').addEventListener('keydown', (e) => {
    if ((e.key === 'Enter' || e.key === ' ') && livePreviewInCorner() && !el.classList.contains('open')) {
      e.preventDefault();
      setLivePreviewOpen(true);
    }
  });
  $('livePreviewCloseBtn').addEventListener('click', (e) => {
    e.stopPropagation();
    setLivePreviewOpen(false);
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && el.classList.contains('open')) setLivePreviewOpen(false);
  });
  window.matchMedia(LIVE_PREVIEW_CORNER).addEventListener('change', () => syncLivePreviewCorner());
  syncLivePreviewCorner();
}

// Every control of the page that the main job reads fires input or change; the position grids,
// the colour presets and the reset button are clicks inside the main-job cards. A redraw request
// is cheap (one timer), so the preview listens broadly instead of to a list that could fall behind.
export function wireLivePreview() {
  const ignore = (e) => e.target.closest && e.target.closest('#viewer, #livePreview, #actionBar, #langSel');
  for (const type of ['input', 'change']) {
    document.addEventListener(type, (e) => {
      if (!ignore(e)) scheduleLivePreview();
    });
  }
  for (const el of document.querySelectorAll('.mainCards')) el.addEventListener('click', () => scheduleLivePreview());
  $('livePreviewPrevBtn').addEventListener('click', () => stepLivePreview(-1));
  $('livePreviewNextBtn').addEventListener('click', () => stepLivePreview(1));
  $('livePreviewBeforeBtn').addEventListener('click', () => setLivePreviewBefore(!livePreview.showBefore));
  $('livePreviewPlatform').addEventListener('change', (e) => chooseLivePreviewPlatform(e.target.value));
  wireLivePreviewCorner();
  scheduleLivePreview();
}
