// Before/after viewer over the page: a result's output beside (or under a slider against) the
// library picture it was made from, zoomed together, stepped with the arrow keys.
//
// Nothing is decoded again: the output is the result's own object URL (the row's thumbnail
// already holds it), and the original is drawn from the library's decoded picture onto a canvas
// of the displayed size only, never at full resolution.

import { clampNum } from '../core/base.js';
import { formatBytes } from '../core/names.js';
import { $ } from '../ui/dom.js';
import { t } from '../ui/i18n.js';
import { images } from '../import/library.js';
import { paintLibraryPicture } from '../import/pictures.js';
import { results } from '../mainjob/runner.js';
import { cutoutDoubtsOf } from './results.js';

const VIEWER_ZOOMS = ['fit', 1, 2];
const VIEWER_CANVAS_MAX_SIDE = 8192; // larger canvases fail in some browsers; the CSS size stays
const VIEWER_CANVAS_MAX_PIXELS = 16777216;

const viewer = {
  open: false,
  index: -1, // index into `results` of the record shown
  mode: 'side', // 'side' or 'slider'
  zoom: 'fit', // 'fit', 1 or 2
  split: 50, // slider position in percent from the left
  opener: null, // element that had the focus before opening
  syncing: false, // a scroll being mirrored to the other pane
  layouts: 0, // layouts drawn so far: a picture decoded for an earlier one is not drawn
};

// Results with an output file, those marked for a check first (what the seller must look at
// comes before what is fine), each part in result order; failures have nothing to compare.
function viewableResultIndexes() {
  const flagged = [];
  const plain = [];
  results.forEach((r, k) => {
    if (r.blob) (r.check ? flagged : plain).push(k);
  });
  return flagged.concat(plain);
}

// The library picture a result was made from, while it is still in the library.
function resultSourceImage(r) {
  if (!r || r.sourceId === undefined || r.sourceId === null) return null;
  return images.find((im) => im.id === r.sourceId) || null;
}

// "800×800" -> { w: 800, h: 800 }; the output's size without waiting for the picture to load.
function parseWH(text) {
  const m = /^(\d+)×(\d+)$/.exec(String(text || ''));
  return m ? { w: Number(m[1]), h: Number(m[2]) } : null;
}

function openResultViewer(index, opener) {
  const r = results[index];
  if (!r || !r.blob) return;
  viewer.open = true;
  viewer.index = index;
  viewer.opener = opener || document.activeElement;
  $('viewer').hidden = false;
  document.body.classList.add('viewerOpen');
  const page = document.querySelector('.wrap');
  if (page) page.inert = true;
  renderViewer();
  $('viewer').focus();
}

function closeResultViewer() {
  if (!viewer.open) return;
  viewer.open = false;
  $('viewer').hidden = true;
  $('viewerAfter').removeAttribute('src');
  document.body.classList.remove('viewerOpen');
  const page = document.querySelector('.wrap');
  if (page) page.inert = false;
  // Back to the row of the result last shown (the rows may have been rebuilt meanwhile).
  const row = document.querySelector(`#results [data-result="${viewer.index}"]`);
  const back = row || viewer.opener;
  viewer.opener = null;
  if (back && back.isConnected) back.focus();
}

function viewerStep(delta) {
  const list = viewableResultIndexes();
  if (!list.length) {
    closeResultViewer();
    return;
  }
  const at = list.indexOf(viewer.index);
  const next = at < 0 ? 0 : (at + delta + list.length) % list.length;
  viewer.index = list[next];
  renderViewer();
}

function setViewerZoom(z) {
  if (!VIEWER_ZOOMS.includes(z)) return;
  viewer.zoom = z;
  layoutViewer();
}

function setViewerMode(mode) {
  if (mode !== 'side' && mode !== 'slider') return;
  viewer.mode = mode;
  renderViewer();
}

function setViewerSplit(percent) {
  viewer.split = clampNum(percent, 0, 100, 50);
  $('viewerSplit').value = String(viewer.split);
  applyViewerSplit();
}

function renderViewer() {
  const r = results[viewer.index];
  if (!r || !r.blob) {
    closeResultViewer();
    return;
  }
  const list = viewableResultIndexes();
  $('viewerName').textContent = r.name;
  $('viewerPos').textContent = list.indexOf(viewer.index) + 1 + ' / ' + list.length;
  const sizes = `${t('original')} ${r.beforeWH} · ${formatBytes(r.beforeSize)} → ${t('result')} ${r.afterWH} · ${formatBytes(r.afterSize)}`;
  $('viewerSizes').textContent = r.check ? `${sizes} · ${t(cutoutDoubtsOf(r).length ? 'checkCutout' : 'incompleteSource')}` : sizes;
  $('viewerSizes').classList.toggle('warnNote', !!r.check);
  const after = $('viewerAfter');
  if (after.getAttribute('src') !== r.url) after.src = r.url;
  const slider = viewer.mode === 'slider';
  $('viewerStage').classList.toggle('slider', slider);
  // One picture element for the output: in slider mode it lies over the original.
  (slider ? $('viewerBoxBefore') : $('viewerBoxAfter')).appendChild(after);
  $('viewerColAfter').hidden = slider;
  $('viewerSplitRow').hidden = !slider;
  for (const [id, on] of [
    ['viewerSideBtn', !slider],
    ['viewerSliderBtn', slider],
  ]) {
    $(id).setAttribute('aria-pressed', String(on));
  }
  layoutViewer();
}

// Both boxes get the output's size times the zoom; the original is contained in its box.
function layoutViewer() {
  const r = results[viewer.index];
  if (!viewer.open || !r) return;
  const wh = parseWH(r.afterWH) || { w: 800, h: 800 };
  const pane = $('viewerPaneBefore');
  let z = viewer.zoom;
  if (z === 'fit') z = Math.min((pane.clientWidth - 2) / wh.w, (pane.clientHeight - 2) / wh.h) || 1;
  const cssW = Math.max(1, Math.round(wh.w * z));
  const cssH = Math.max(1, Math.round(wh.h * z));
  const centre = viewerScrollCentre(pane);
  for (const id of ['viewerBoxBefore', 'viewerBoxAfter']) {
    const box = $(id);
    box.style.width = cssW + 'px';
    box.style.height = cssH + 'px';
  }
  drawViewerOriginal(resultSourceImage(r), cssW, cssH);
  $('viewerPaneBefore').classList.toggle('noSource', !resultSourceImage(r));
  for (const [id, key] of [
    ['viewerFitBtn', 'fit'],
    ['viewer100Btn', 1],
    ['viewer200Btn', 2],
  ]) {
    $(id).setAttribute('aria-pressed', String(viewer.zoom === key));
  }
  restoreViewerScroll(centre);
  applyViewerSplit();
}

function viewerScrollCentre(pane) {
  if (!pane.scrollWidth || !pane.scrollHeight) return { x: 0.5, y: 0.5 };
  return {
    x: (pane.scrollLeft + pane.clientWidth / 2) / pane.scrollWidth,
    y: (pane.scrollTop + pane.clientHeight / 2) / pane.scrollHeight,
  };
}

// A zoom keeps the same spot in the middle of both panes.
function restoreViewerScroll(c) {
  for (const id of ['viewerPaneBefore', 'viewerPaneAfter']) {
    const pane = $(id);
    pane.scrollLeft = c.x * pane.scrollWidth - pane.clientWidth / 2;
    pane.scrollTop = c.y * pane.scrollHeight - pane.clientHeight / 2;
  }
}

// The original, contained in a box of the output's displayed size, drawn once per layout at the
// screen's resolution from the library's picture (decoded from the photo's stored copy and held
// while the viewer shows it; a layout made before it is ready draws it when it is, unless a later
// layout came meanwhile).
function drawViewerOriginal(im, cssW, cssH) {
  const c = $('viewerBefore');
  const dpr = window.devicePixelRatio || 1;
  let scale = dpr;
  scale = Math.min(scale, VIEWER_CANVAS_MAX_SIDE / cssW, VIEWER_CANVAS_MAX_SIDE / cssH);
  scale = Math.min(scale, Math.sqrt(VIEWER_CANVAS_MAX_PIXELS / (cssW * cssH)));
  c.width = Math.max(1, Math.floor(cssW * scale));
  c.height = Math.max(1, Math.floor(cssH * scale));
  c.style.width = cssW + 'px';
  c.style.height = cssH + 'px';
  const ctx = c.getContext('2d');
  if (!ctx) return;
  ctx.clearRect(0, 0, c.width, c.height);
  if (!im) return;
  const layout = ++viewer.layouts;
  paintLibraryPicture(im, ctx, () => viewer.open && viewer.layouts === layout);
}

function applyViewerSplit() {
  const after = $('viewerAfter');
  if (viewer.mode === 'slider') {
    after.style.clipPath = `inset(0 0 0 ${viewer.split}%)`;
    $('viewerDivider').style.left = viewer.split + '%';
  } else {
    after.style.clipPath = '';
  }
  $('viewerDivider').hidden = viewer.mode !== 'slider';
}

// Scrolling one pane scrolls the other to the same place.
function mirrorViewerScroll(from, to) {
  if (viewer.syncing) return;
  viewer.syncing = true;
  to.scrollLeft = from.scrollLeft;
  to.scrollTop = from.scrollTop;
  requestAnimationFrame(() => (viewer.syncing = false));
}

function viewerFocusables() {
  return [...$('viewer').querySelectorAll('button, input, [tabindex="0"]')].filter((el) => !el.disabled && el.offsetParent !== null);
}

function onViewerKey(e) {
  if (e.key === 'Escape') {
    e.preventDefault();
    closeResultViewer();
    return;
  }
  if (e.key === 'Tab') {
    // Keep the focus inside the dialog while it is open.
    const list = viewerFocusables();
    if (!list.length) return;
    const first = list[0];
    const last = list[list.length - 1];
    if (e.shiftKey && (document.activeElement === first || document.activeElement === $('viewer'))) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    }
    return;
  }
  // The divider slider uses the arrow keys itself.
  if (e.target === $('viewerSplit')) return;
  if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
    e.preventDefault();
    viewerStep(e.key === 'ArrowRight' ? 1 : -1);
  } else if (e.key === '0' || e.key === 'f') {
    setViewerZoom('fit');
  } else if (e.key === '1') {
    setViewerZoom(1);
  } else if (e.key === '2') {
    setViewerZoom(2);
  }
}

// Wired once at start-up; the result rows open the viewer through their picture buttons.
export function wireResultViewer() {
  const v = $('viewer');
  v.addEventListener('keydown', onViewerKey);
  $('viewerCloseBtn').addEventListener('click', closeResultViewer);
  $('viewerPrevBtn').addEventListener('click', () => viewerStep(-1));
  $('viewerNextBtn').addEventListener('click', () => viewerStep(1));
  $('viewerSideBtn').addEventListener('click', () => setViewerMode('side'));
  $('viewerSliderBtn').addEventListener('click', () => setViewerMode('slider'));
  $('viewerFitBtn').addEventListener('click', () => setViewerZoom('fit'));
  $('viewer100Btn').addEventListener('click', () => setViewerZoom(1));
  $('viewer200Btn').addEventListener('click', () => setViewerZoom(2));
  $('viewerSplit').addEventListener('input', (e) => setViewerSplit(e.target.value));
  // In slider mode a press or drag on the picture moves the divider there.
  const box = $('viewerBoxBefore');
  const dragTo = (e) => {
    const r = box.getBoundingClientRect();
    if (r.width > 0) setViewerSplit(((e.clientX - r.left) / r.width) * 100);
  };
  box.addEventListener('pointerdown', (e) => {
    if (viewer.mode !== 'slider') return;
    box.setPointerCapture(e.pointerId);
    dragTo(e);
  });
  box.addEventListener('pointermove', (e) => {
    if (viewer.mode === 'slider' && box.hasPointerCapture(e.pointerId)) dragTo(e);
  });
  const a = $('viewerPaneBefore');
  const b = $('viewerPaneAfter');
  a.addEventListener('scroll', () => mirrorViewerScroll(a, b));
  b.addEventListener('scroll', () => mirrorViewerScroll(b, a));
  // A click on the backdrop outside the panes and tools closes, as Escape does.
  v.addEventListener('click', (e) => {
    if (e.target === v) closeResultViewer();
  });
  window.addEventListener('resize', () => {
    if (viewer.open && viewer.zoom === 'fit') layoutViewer();
  });
  // Toasts take room above the toolbar while they are up: a fitted picture fits the room left.
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(() => {
      if (viewer.open && viewer.zoom === 'fit') layoutViewer();
    }).observe($('viewerStage'));
  }
  // The rows' pictures are buttons for the viewer (role and tab stop set by the row).
  $('results').addEventListener('click', (e) => {
    const pic = e.target.closest('[data-result]');
    if (pic) openResultViewer(Number(pic.dataset.result), pic);
  });
  $('results').addEventListener('keydown', (e) => {
    const pic = e.target.closest('[data-result]');
    if (pic && (e.key === 'Enter' || e.key === ' ')) {
      e.preventDefault();
      openResultViewer(Number(pic.dataset.result), pic);
    }
  });
}
