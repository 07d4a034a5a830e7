// What an ONNX model file says about itself, read from its first bytes.
//
// A model file is one protocol-buffer message. The build's stand-in models carry the metadata
// entry STAND_IN_KEY, written ahead of the graph, so the head of the file (a few hundred bytes)
// tells a stand-in from a published network without downloading the weights.

export const STAND_IN_KEY = 'lorvanta.stand_in';

// Reads a base-128 varint at `pos`; { value, next } or null when the bytes end inside it.
function pbVarint(bytes, pos) {
  let value = 0;
  let mul = 1;
  for (let i = pos; i < bytes.length && i < pos + 10; i++) {
    const b = bytes[i];
    value += (b & 127) * mul;
    if (b < 128) return { value, next: i + 1 };
    mul *= 128;
  }
  return null;
}

// The top-level fields of a message as { field, wire, value | start, end } records, in file order,
// as far as the bytes go: a field cut off by the end of the bytes ends the list.
function pbFields(bytes, from = 0, to = bytes.length) {
  const out = [];
  let pos = from;
  while (pos < to) {
    const tag = pbVarint(bytes, pos);
    if (!tag) break;
    const field = Math.floor(tag.value / 8);
    const wire = tag.value % 8;
    pos = tag.next;
    if (wire === 0) {
      const v = pbVarint(bytes, pos);
      if (!v) break;
      out.push({ field, wire, value: v.value });
      pos = v.next;
    } else if (wire === 2) {
      const len = pbVarint(bytes, pos);
      if (!len || len.next + len.value > to) break;
      out.push({ field, wire, start: len.next, end: len.next + len.value });
      pos = len.next + len.value;
    } else if (wire === 1 || wire === 5) {
      pos += wire === 1 ? 8 : 4;
      if (pos > to) break;
    } else {
      break; // groups are not used by ONNX: treat as the end of what can be read
    }
  }
  return out;
}

function pbText(bytes, f) {
  return new TextDecoder().decode(bytes.subarray(f.start, f.end));
}

// { producer, metadata } from the head of a model file: the producer name and every metadata
// entry that lies within the bytes given. Entries after the graph are not seen in a mere head.
export function onnxHeadInfo(bytes) {
  const info = { producer: '', metadata: {} };
  for (const f of pbFields(bytes)) {
    if (f.wire !== 2) continue;
    if (f.field === 2) info.producer = pbText(bytes, f);
    if (f.field === 14) {
      let key = '';
      let value = '';
      for (const g of pbFields(bytes, f.start, f.end)) {
        if (g.wire === 2 && g.field === 1) key = pbText(bytes, g);
        if (g.wire === 2 && g.field === 2) value = pbText(bytes, g);
      }
      info.metadata[key] = value;
    }
  }
  return info;
}

export function isStandInModel(info) {
  return !!info && !!info.metadata && info.metadata[STAND_IN_KEY] === '1';
}
