// Toasts that stack and can carry one action (Undo), and messages that name files: toast,
// pushToast, renderToasts, placeToasts, namedCount, fileIncomplete.

import { incompleteKind, nameList } from '../core/intake.js';
import { TOAST_MS, toastLive, toastNextExpiry, toastPush } from '../core/toast-list.js';
import { cancelLater, later, now } from './clock.js';
import { $ } from './dom.js';
import { t } from './i18n.js';

let toastList = []; // entries on screen, oldest first: { id, text, until, action }
let toastSeq = 0;
export const TOAST_ACTION_MS = 8000; // a toast with Undo stays long enough to reach the button
let toastTick = null; // pending removal of the next entry to expire

// A new message shows at once; the ones still up stay visible above it for their own
// time, so an import's three reports are all read. `action` adds one button (Undo).
// Returns the toast's id (for dropToast).
export function toast(msg, action) {
  return pushToast(String(msg), action);
}

// Shows `msg` as the newest toast, with the ones still up above it; `action` ({ label, run })
// adds one button that runs once and closes its toast. Returns the toast's id. The newest stays in
// #toast itself, so its text is always the one message there; the older ones move to #toastStack until their time ends.
function pushToast(msg, action, ms) {
  const id = ++toastSeq;
  toastList = toastPush(toastList, msg, now(), id, ms || (action ? TOAST_ACTION_MS : TOAST_MS));
  const entry = toastList.find((e) => e.id === id);
  if (entry && action) entry.action = action;
  renderToasts();
  return id;
}

export function dropToast(id) {
  toastList = toastList.filter((e) => e.id !== id);
  renderToasts();
}

let toastShownId = 0; // the entry #toast holds, so a redraw for an older one leaves it alone

function renderToasts() {
  toastList = toastLive(toastList, now());
  const newest = toastList[toastList.length - 1];
  const box = $('toast');
  if (!newest) {
    box.hidden = true;
    toastShownId = 0;
  } else {
    if (newest.id !== toastShownId) {
      box.replaceChildren(document.createTextNode(newest.text));
      if (newest.action) box.append(...toastActionParts(newest));
      toastShownId = newest.id;
    }
    box.hidden = false;
  }
  const stack = $('toastStack');
  if (stack) {
    stack.replaceChildren(
      ...toastList.slice(0, -1).map((e) => {
        const line = document.createElement('div');
        line.className = 'toastLine';
        line.textContent = e.text;
        if (e.action) line.append(...toastActionParts(e));
        return line;
      }),
    );
    stack.hidden = toastList.length < 2;
  }
  placeToasts();
  cancelLater(toastTick);
  const next = toastNextExpiry(toastList);
  toastTick = next === null ? null : later(renderToasts, Math.max(0, next - now()) + 5);
}

// Where the column of toasts stands: in the viewer's panel above its toolbar while the viewer is
// open (the panel lays its pictures out below them), else fixed at the bottom of the window, above
// the action bar. The bar's height (it grows when its line wraps on a narrow window) reaches the
// style sheet as --actionBarH from a ResizeObserver, so a toast reads no layout: after an import
// of hundreds of cards, asking where the bar stands made the browser lay them all out at once.
function placeToasts() {
  const host = $('toasts');
  if (!host) return;
  const viewer = $('viewer');
  const panel = viewer && !viewer.hidden ? viewer.querySelector('.viewerPanel') : null;
  if (panel) {
    if (host.parentElement !== panel) panel.prepend(host);
    return;
  }
  if (host.parentElement !== document.body) document.body.append(host);
}

// The column follows the bar's height, and the viewer opening and closing.
export function wireToastPlacement() {
  const bar = $('actionBar');
  if (bar && typeof ResizeObserver === 'function') {
    let shown = -1;
    new ResizeObserver((entries) => {
      const box = entries[entries.length - 1].borderBoxSize;
      const h = Math.ceil(box && box[0] ? box[0].blockSize : entries[entries.length - 1].contentRect.height);
      if (h === shown) return;
      shown = h;
      document.documentElement.style.setProperty('--actionBarH', h + 'px');
    }).observe(bar, { box: 'border-box' });
  }
  const viewer = $('viewer');
  if (viewer) new MutationObserver(() => placeToasts()).observe(viewer, { attributes: true, attributeFilter: ['hidden'] });
  placeToasts();
}

// The button after the message, set off by a space of its own: the message stays the toast's one
// text node, as it is for every other toast (what a screen reader and a recorder of toasts read).
function toastActionParts(e) {
  const gap = document.createElement('span');
  gap.textContent = ' ';
  return [gap, toastActionButton(e)];
}

function toastActionButton(e) {
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.className = 'toastAction';
  btn.textContent = e.action.label;
  btn.addEventListener('click', () => {
    dropToast(e.id);
    e.action.run();
  });
  return btn;
}

// A counted message that names the files: the count in {n}, the first three names and "and N more"
// in {names}. The names go last, so a brace in a file name is never taken for a placeholder.
export function namedCount(key, names) {
  const { shown, more } = nameList(names, 3);
  const list = more > 0 ? t('namesMore', { n: more, names: shown }) : shown;
  return t(key, { n: names.length, names: list });
}

// Whether an image file ends where its format says it ends ('' when whole or not checked, else
// the format whose end is missing). A file that cannot be read counts as whole here: decoding
// will report it.
export async function fileIncomplete(file) {
  try {
    return incompleteKind(new Uint8Array(await file.arrayBuffer()));
  } catch {
    return '';
  }
}
