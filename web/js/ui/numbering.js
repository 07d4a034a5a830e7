// The numbers of the last runs, kept for "Continue from last" under a local-storage key of their
// own: a reload or another day goes on where the last run of a pattern and SKU stopped. The rules
// are the core's (core/names.js); this file reads and writes them and tells who shows them.

import { highestNumber, soundNumbers, withRunNumbers } from '../core/names.js';

export const NUMBERING_KEY = 'tessiro_numbering_v1';

const listeners = [];

// Called after a run's numbers were remembered (the rename preview shows the next ones).
export function onRunNumbersRemembered(fn) {
  listeners.push(fn);
}

// The remembered numbers; storage that fails or holds something else gives none.
export function lastRunNumbers() {
  try {
    const text = localStorage.getItem(NUMBERING_KEY);
    return text ? soundNumbers(JSON.parse(text)) : {};
  } catch {
    return {};
  }
}

// A run named `list` under the record `s` has started: its highest number is remembered for the
// pattern and SKU, whether or not this run continued, so ticking the box later goes on from it.
export function rememberRunNumbers(list, s) {
  const highest = highestNumber(list, s);
  if (highest === null) return;
  try {
    localStorage.setItem(NUMBERING_KEY, JSON.stringify(withRunNumbers(lastRunNumbers(), s, highest)));
  } catch {
    // full or refused: the next run starts where the settings say
  }
  for (const fn of listeners) fn();
}
