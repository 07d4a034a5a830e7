// The page's script: start-up, and the names the tests and outside scripts may reach.
//
// The modules stand in folders, in layers. A folder imports only the folders below it, never one
// above, so no two folders import each other (make lint checks it: tools/check-layers.mjs):
//
//   app       start-up and wiring, the test surface: the only folder that imports every feature
//    ↓
//   views     the live preview, the viewer, the results, the action bar
//    ↓
//   tools     templates, detail page, nine-grid, duplicates, SKU, ID photos (and their workers)
//    ↓
//   mainjob   action, runner, pipeline, encoder; the photo, resampling and palette workers
//    ↓
//   cutout    the cut-out and its modes, the segmentation network (and their workers)
//    ↓
//   import    the library, the file store, folders, HEIC (and its worker)
//    ↓
//   workers   transport only: the bridge, the serving side, the pool helper
//    ↓
//   ui        dom, i18n and messages, toasts, clock, settings and their controls
//    ↓
//   core      pure functions: no document, canvas, storage or globalThis
//
// A feature that must hear of a change above it subscribes to that change's event, and one that
// needs another above it is handed it by the app at start-up (app/start.js wires them all).
import './app/start.js';
import './app/test-surface.js';
