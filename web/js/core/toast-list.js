// Which toasts are on screen: toastPush, toastLive, toastNextExpiry.
//
// An import can report three things at once (skipped, imported, failed); shown one replacing the
// other, the first two vanish within milliseconds and the seller never reads them. So toasts stack:
// each stays its own time, the same text again only renews its time, and the oldest gives way
// when more than TOAST_MAX are up. A list entry is { id, text, until } (until in ms, same clock
// as `now`).

export const TOAST_MS = 3200;
const TOAST_MAX = 4;

// The list with `text` added (or renewed and moved last), expired entries gone, at most `max` kept.
export function toastPush(list, text, now, id, ms = TOAST_MS, max = TOAST_MAX) {
  const msg = String(text);
  const kept = toastLive(list, now).filter((e) => e.text !== msg);
  kept.push({ id, text: msg, until: now + ms });
  return kept.slice(Math.max(0, kept.length - max));
}

export function toastLive(list, now) {
  return (list || []).filter((e) => e.until > now);
}

// When the next entry expires, or null when nothing is shown.
export function toastNextExpiry(list) {
  let t = null;
  for (const e of list || []) if (t === null || e.until < t) t = e.until;
  return t;
}
