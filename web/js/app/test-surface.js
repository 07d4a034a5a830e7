// The names the browser tests and outside scripts (the benchmarks) reach from the page's context,
// published on window with getters: each always reads the owner module's current binding, and none
// can be assigned from outside. Faults are injected through the switches of hooks.js alone, which
// appear as window.lorvantaHooks. A name is added here only when a test needs it.
import * as names from '../core/names.js';
import * as geometry from '../core/geometry.js';
import * as settingsSchema from '../core/settings-schema.js';
import * as zip from '../core/zip.js';
import * as draw from '../core/draw.js';
import * as keying from '../core/keying.js';
import * as plans from '../core/plans.js';
import * as resample from '../core/resample.js';
import * as graygrid from '../core/graygrid.js';
import * as messages from '../ui/messages.js';
import * as dom from '../ui/dom.js';
import * as toasts from '../ui/toasts.js';
import * as i18n from '../ui/i18n.js';
import * as settings from '../ui/settings.js';
import { hooks } from '../ui/hooks.js';
import { TEST_SURFACE_NAMES } from './test-names.js';
import * as fileStore from '../import/file-store.js';
import * as library from '../import/library.js';
import * as importQueue from '../import/import-queue.js';
import * as pictures from '../import/pictures.js';
import * as session from '../import/session.js';
import * as samples from '../import/samples.js';
import * as action from '../mainjob/action.js';
import * as runner from '../mainjob/runner.js';
import * as pipeline from '../mainjob/pipeline.js';
import * as reduce from '../mainjob/reduce.js';
import * as encoder from '../mainjob/encoder.js';
import * as overlays from '../mainjob/overlays.js';
import * as lanczosKernel from '../mainjob/lanczos-kernel.js';
import * as resamplePool from '../mainjob/resample-pool.js';
import * as photoPool from '../mainjob/photo-pool.js';
import * as palettePool from '../mainjob/palette-pool.js';
import * as cutoutPool from '../cutout/cutout-pool.js';
import * as edits from '../cutout/edits.js';
import * as cutout from '../cutout/cutout.js';
import * as aiMatte from '../cutout/ai-matte.js';
import * as modelNote from '../cutout/model-note.js';
import * as mattePreview from '../cutout/matte-preview.js';
import * as templates from '../tools/templates.js';
import * as batchTools from '../tools/batch-tools.js';
import * as results from '../views/results.js';
import * as livePreview from '../views/live-preview.js';

const MODULES = {
  'core/names.js': names,
  'core/geometry.js': geometry,
  'core/settings-schema.js': settingsSchema,
  'core/zip.js': zip,
  'core/draw.js': draw,
  'core/keying.js': keying,
  'core/plans.js': plans,
  'core/resample.js': resample,
  'core/graygrid.js': graygrid,
  'ui/messages.js': messages,
  'ui/dom.js': dom,
  'ui/toasts.js': toasts,
  'ui/i18n.js': i18n,
  'ui/settings.js': settings,
  'import/file-store.js': fileStore,
  'import/library.js': library,
  'import/import-queue.js': importQueue,
  'import/pictures.js': pictures,
  'import/session.js': session,
  'import/samples.js': samples,
  'mainjob/action.js': action,
  'mainjob/runner.js': runner,
  'mainjob/pipeline.js': pipeline,
  'mainjob/reduce.js': reduce,
  'mainjob/encoder.js': encoder,
  'mainjob/overlays.js': overlays,
  'mainjob/lanczos-kernel.js': lanczosKernel,
  'mainjob/resample-pool.js': resamplePool,
  'mainjob/photo-pool.js': photoPool,
  'mainjob/palette-pool.js': palettePool,
  'cutout/cutout-pool.js': cutoutPool,
  'cutout/edits.js': edits,
  'cutout/cutout.js': cutout,
  'cutout/ai-matte.js': aiMatte,
  'cutout/model-note.js': modelNote,
  'cutout/matte-preview.js': mattePreview,
  'tools/templates.js': templates,
  'tools/batch-tools.js': batchTools,
  'views/results.js': results,
  'views/live-preview.js': livePreview,
};

for (const [path, published] of TEST_SURFACE_NAMES) {
  const module = MODULES[path];
  for (const name of published) {
    if (!(name in module)) throw new Error(`${name} is not exported by ${path}`);
    Object.defineProperty(window, name, { get: () => module[name], enumerable: true });
  }
}
Object.defineProperty(window, 'lorvantaHooks', { value: hooks, enumerable: true });

// Switches a test sets before start-up does anything (a script the browser runs before the page's,
// writing window.lorvantaHookPresets): the live preview held from the first change, the page's
// delays on the test's clock from the first timer. This module runs before start-up.
for (const [name, value] of Object.entries(window.lorvantaHookPresets || {})) {
  if (!(name in hooks)) throw new Error(`no hook ${name}`);
  hooks[name] = value;
}

// A batch that holds the runner as a running one does (processing is set, the action buttons are
// off) until the returned release() is called; it then ends with its one item failed.
function holdBatch() {
  let release = null;
  const held = new Promise((resolve) => (release = resolve));
  const item = runner.batchItem('held', { size: 0, w: 0, h: 0 }, () => held.then(() => Promise.reject(new Error('held'))));
  const done = runner.runBatch([item]);
  return () => {
    release();
    return done;
  };
}
Object.defineProperty(window, 'holdBatch', { value: holdBatch, enumerable: true });
