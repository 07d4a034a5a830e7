// Switches the browser tests set to make one part of the page fail, wait or report, each consulted
// at the one place where it applies. All are off in a user's page: nothing sets them but a test,
// through window.lorvantaHooks or, before the page starts, window.lorvantaHookPresets
// (test-surface.js).
export const hooks = {
  // true: the main job and the tools go the page's own way, as on a page without photo workers.
  noPhotoWorkers: false,
  // (w, h) -> null, { fail: true } or { webpAs: type }: how a photo worker's encoder answers the
  // encode job of a w x h picture (null: as the browser does). While it is set, photo batches
  // run one item at a time, so the n-th encode job is the n-th item's.
  encodeRule: null,
  // (index) -> promise: the main job waits for it before it takes photo `index`'s job record.
  beforePhoto: null,
  // (canvas, mode) -> promise of the alpha map, in place of the segmentation network.
  aiMask: null,
  // (src, s, im) -> promise of a cutout canvas, in place of every makeCutout.
  cutout: null,
  // true: cut-outs are made on the page's thread, as in a browser without cut-out workers.
  cutoutOnPage: false,
  // () -> anything, run in place of the cutout preview's render when its timer fires.
  mattePreviewRender: null,
  // true: the live preview of the main job does not redraw.
  holdLivePreview: false,
  // (name, files, take) -> anything: takes the files the page's controls hand over to addFiles,
  // loadLogo or loadScene (`name`, the function itself `take`), instead of that function.
  handOver: null,
  // ({ pool, op, job }) -> promise or nothing: told of every job a worker starts, which waits
  // there until the promise settles.
  workerJobStarted: null,
  // ({ pool, slot, op }) -> true: the worker `slot` of `pool` dies on receiving this job.
  crashWorker: null,
  // () -> anything, called for every turned copy the page's own thread makes (rotatedSource).
  pageSource: null,
  // { now(), setTimeout(fn, ms), clearTimeout(handle) }: the clock of the page's own delays
  // (clock.js) in place of the browser's. Set before the page starts (see test-surface.js), as
  // timers set on one clock cannot be cleared on the other.
  clock: null,
};
