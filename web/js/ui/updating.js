// The sign a preview wears while it is being drawn again for a new photo or new settings: its
// picture dimmed under a small "Updating…", so the old picture is never taken for the new one.
// `frame` is the positioned box around the preview's picture; a bare canvas gets such a box (a
// block of its own, the canvas inside as before) on first use.

import { t } from './i18n.js';

// The box the sign lies in: the element itself when it is not a canvas, else its wrapper.
function frameOf(el) {
  if (el.tagName !== 'CANVAS') return el;
  const parent = el.parentElement;
  if (parent && parent.classList.contains('updatingFrame')) return parent;
  const box = document.createElement('div');
  box.className = 'updatingFrame';
  el.replaceWith(box);
  box.appendChild(el);
  return box;
}

// Shows (on) or removes the sign over `el` (a preview's canvas, or its positioned frame).
export function showUpdating(el, on) {
  if (!el) return;
  const frame = on ? frameOf(el) : el.tagName === 'CANVAS' ? el.parentElement : el;
  if (!frame || (!on && !frame.classList.contains('updating'))) return;
  frame.classList.toggle('updating', !!on);
  let note = frame.querySelector(':scope > .updatingNote');
  if (on && !note) {
    note = document.createElement('span');
    note.className = 'updatingNote';
    note.setAttribute('role', 'status');
    note.dataset.i18n = 'updating';
    frame.appendChild(note);
  }
  if (note) {
    note.hidden = !on;
    note.textContent = t('updating');
  }
}
