// Repairs of stored settings members, without the page: storedText, storedPosition,
// COLOR_EXTRA_FILTERS.

import { clampNum, round } from './base.js';

// The extra filters a colour preset can set; a stored one outside the list restores as none.
export const COLOR_EXTRA_FILTERS = ['', 'sepia(35%)', 'sepia(15%)'];

// A stored member as the text a control takes: null and absent are empty text. JSON can hold an
// object whose own toString is not a function, which String() refuses; such a member gives null
// and is skipped, so its control keeps its default instead of the whole start-up stopping here.
export function storedText(v) {
  if (v === null || v === undefined) return '';
  try {
    return String(v);
  } catch {
    return null;
  }
}

// A stored checkbox state: only false, 0, "" and null untick.
export function storedChecked(v) {
  return !(v === false || v === 0 || v === '' || v === null);
}

// A stored position index (a number) as a cell 0..8; a non-finite one gives 8.
export function storedPosition(n) {
  return round(clampNum(n, 0, 8, 8));
}
