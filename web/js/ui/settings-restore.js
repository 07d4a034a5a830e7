// A whole settings record put back at once (Undo of a tool that set many, "Reset all settings"):
// the controls take it, it is kept, and everything on screen that shows settings hears of it
// through onSettingsRestored, so the tool that restores need not know who shows what.

import { toast } from './toasts.js';
import { t } from './i18n.js';
import { applySettingsRecord, saveSettings } from './settings.js';

const restoredListeners = [];

// `fn()` runs after every restore, once the record is on the controls and kept.
export function onSettingsRestored(fn) {
  restoredListeners.push(fn);
}

// Puts a whole settings record back and keeps it; the toast says `doneKey`'s text.
export function restoreSettings(rec, doneKey) {
  applySettingsRecord(rec);
  saveSettings();
  for (const fn of restoredListeners) fn();
  toast(t(doneKey));
}
