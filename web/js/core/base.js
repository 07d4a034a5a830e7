// Number and text-unit rules shared by the whole page.

// Nearest integer, halves toward positive infinity (66.5 -> 67, -1.5 -> -1). Negative cover
// offsets depend on this, so every "round" of the page goes through here.
export function round(x) {
  return Math.floor(x + 0.5);
}

// Empty, null or absent gives the default; otherwise the number limited to lo..hi, or the default
// when it is not a finite number. No rounding: callers round where they need to.
export function clampNum(v, lo, hi, dflt) {
  if (v === '' || v === null || v === undefined) return dflt;
  const n = Number(v);
  if (!Number.isFinite(n)) return dflt;
  return Math.min(hi, Math.max(lo, n));
}

// The first half of a UTF-16 surrogate pair: a cut right after it would break the character.
export function isHighSurrogate(code) {
  return code >= 0xd800 && code <= 0xdbff;
}
