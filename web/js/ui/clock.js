// The clock of the page's own delays: the previews' wait for a burst of changes to end, a toast's
// time on screen, a download link's life, the reset button's wait for its second click, the time a
// Clear can be undone. They read the time and set their timers here, so that a
// browser test can run them on a clock it moves by hand (hooks.clock) instead of waiting on them.

import { hooks } from './hooks.js';

export function now() {
  return hooks.clock ? hooks.clock.now() : Date.now();
}

export function later(fn, ms) {
  return hooks.clock ? hooks.clock.setTimeout(fn, ms) : setTimeout(fn, ms);
}

export function cancelLater(handle) {
  if (hooks.clock) hooks.clock.clearTimeout(handle);
  else clearTimeout(handle);
}
