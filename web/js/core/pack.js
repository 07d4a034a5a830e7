// Plain values with byte arrays in them (a photo's brush grids), turned into JSON and back. A
// Uint8Array becomes { $bytes: length, runs: [value, count, ...] }: a brush grid is long runs of
// 0 with a few strokes of 1, so a 240 × 960 grid with a stroke on it writes down as a few hundred
// numbers instead of 230,400.

export function packValue(value) {
  if (value instanceof Uint8Array) return { $bytes: value.length, runs: byteRuns(value) };
  if (Array.isArray(value)) return value.map(packValue);
  if (value && typeof value === 'object') {
    const out = {};
    for (const [k, v] of Object.entries(value)) if (v !== undefined) out[k] = packValue(v);
    return out;
  }
  return value;
}

// The value packValue was given, from its parsed JSON. Runs that do not add up to the length
// (a damaged file) give null for that array rather than a grid of another size.
export function unpackValue(value) {
  if (Array.isArray(value)) return value.map(unpackValue);
  if (value && typeof value === 'object') {
    if (typeof value.$bytes === 'number' && Array.isArray(value.runs)) return bytesOfRuns(value.$bytes, value.runs);
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = unpackValue(v);
    return out;
  }
  return value;
}

function byteRuns(bytes) {
  const runs = [];
  let i = 0;
  while (i < bytes.length) {
    const v = bytes[i];
    let j = i + 1;
    while (j < bytes.length && bytes[j] === v) j++;
    runs.push(v, j - i);
    i = j;
  }
  return runs;
}

function bytesOfRuns(length, runs) {
  if (!Number.isInteger(length) || length < 0 || runs.length % 2) return null;
  const out = new Uint8Array(length);
  let at = 0;
  for (let k = 0; k < runs.length; k += 2) {
    const v = runs[k];
    const n = runs[k + 1];
    if (!Number.isInteger(n) || n <= 0 || at + n > length || !Number.isInteger(v) || v < 0 || v > 255) return null;
    out.fill(v, at, at + n);
    at += n;
  }
  return at === length ? out : null;
}
