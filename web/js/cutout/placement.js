// Where a photo lands on the output canvas (drawMode, sourcePlacement), for the page's main job and
// for the cut-out path, which also runs in a worker: nothing here reaches the document.

import { fitCalc, fitCalcFocal, smartFocal } from '../core/geometry.js';
import { PRESET_DETAIL, PRESET_ORIGINAL } from '../core/platforms.js';
import { focalSample } from './canvas.js';

// Subject point of the source; a canvas that cannot be read back gives the centre.
function estimateFocal(src) {
  try {
    return smartFocal(focalSample(src, 0, false));
  } catch {
    return { fx: 0.5, fy: 0.5 };
  }
}

// Where the source lands on the output: the focal cover crop when smart centering is on in cover
// mode (the only case that pays for the estimate), else the plain fit of that mode.
export function sourcePlacement(src, target, mode, s) {
  if (mode === 'cover' && s.smartCrop) {
    const f = estimateFocal(src);
    return fitCalcFocal(src.width, src.height, target.w, target.h, f.fx, f.fy);
  }
  return fitCalc(src.width, src.height, target.w, target.h, mode);
}

// Detail and original canvases already have the source's aspect ratio: draw it over all of it.
export function drawMode(s) {
  return s.preset === PRESET_DETAIL || s.preset === PRESET_ORIGINAL ? 'stretch' : s.fit;
}
