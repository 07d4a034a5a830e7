// Framing a cut-out subject: its box in the matte, where a product goes in a frame, and where a
// person goes in an ID photo. Rectangles are { x, y, w, h } in pixels, fractions allowed.

// Pixels at least this opaque count as subject when the cutout is trimmed (8 % of 255, rounded
// up): faint specks of a soft matte do not widen the box.
export const SUBJECT_ALPHA_MIN = 21;
// In an ID photo the top of the head sits this fraction of the frame's height below its top.
const ID_HEAD_TOP = 0.1;
// The head's centre is taken from this top fraction of the subject's height.
const ID_HEAD_BAND = 0.2;

// Bounding box of the pixels whose alpha is at least `minAlpha`, or null when there are none.
export function alphaBox(data, w, h, minAlpha = SUBJECT_ALPHA_MIN) {
  let x0 = w;
  let x1 = -1;
  let y0 = -1;
  let y1 = -1;
  for (let y = 0; y < h; y++) {
    const row = y * w * 4 + 3;
    let first = -1;
    for (let x = 0; x < w; x++) {
      if (data[row + x * 4] >= minAlpha) {
        first = x;
        break;
      }
    }
    if (first < 0) continue;
    if (y0 < 0) y0 = y;
    y1 = y;
    if (first < x0) x0 = first;
    for (let x = w - 1; x > x1; x--) {
      if (data[row + x * 4] >= minAlpha) {
        x1 = x;
        break;
      }
    }
  }
  if (y0 < 0) return null;
  return { x: x0, y: y0, w: x1 - x0 + 1, h: y1 - y0 + 1 };
}

// A product of boxW × boxH contained in the W × H frame at `scale` of the contain size (so at
// 0.92 its limiting side spans 92 % of the frame's matching side), centred; with the reflection
// on, its centre rises by 12 % of its height to leave room below, but never so far that its top
// leaves the frame: a trimmed product that fills 92 % of the height would otherwise lose its top.
export function framedRect(boxW, boxH, W, H, scale, reflect) {
  const k = Math.min(W / boxW, H / boxH) * scale;
  const w = boxW * k;
  const h = boxH * k;
  const cy = H / 2 - (reflect ? h * 0.12 : 0);
  return { x: (W - w) / 2, y: Math.max(Math.min(0, (H - h) / 2), cy - h / 2), w, h };
}

// Where a person's trimmed cutout (boxW × boxH) goes in a W × H ID photo: the bottom of the matte
// on the frame's bottom edge, its top row ID_HEAD_TOP of the height below the frame's top, the
// head (at headX, a fraction of the box's width from its left) on the frame's centre line. The
// shoulders may run past the sides; the frame crops them as a photographer would.
export function idPersonRect(boxW, boxH, W, H, headX = 0.5) {
  const top = H * ID_HEAD_TOP;
  const k = (H - top) / boxH;
  const w = boxW * k;
  return { x: W / 2 - headX * w, y: top, w, h: H - top };
}

// Horizontal centre of the head, as a fraction of the box's width: the alpha-weighted mean column
// of the box's top ID_HEAD_BAND rows. No face detector: the top of a portrait's matte is the head.
export function headCentreX(data, w, box) {
  const rows = Math.max(1, Math.round(box.h * ID_HEAD_BAND));
  let sum = 0;
  let wsum = 0;
  for (let y = box.y; y < box.y + rows; y++) {
    for (let x = box.x; x < box.x + box.w; x++) {
      const a = data[(y * w + x) * 4 + 3];
      sum += a * (x - box.x + 0.5);
      wsum += a;
    }
  }
  return wsum > 0 ? sum / wsum / box.w : 0.5;
}

// The person's box for an ID photo: the subject box from its first row that is more than a stray
// speck (at least 1 % of the box's width, and two pixels, of alpha ≥ 8 %) down to its bottom. A
// colour key on a mottled studio backdrop leaves single pixels above the hair, which would
// otherwise count as the top of the head.
export function idPersonBox(data, w, box, minAlpha = SUBJECT_ALPHA_MIN) {
  const need = Math.max(2, Math.ceil(box.w * 0.01));
  for (let y = box.y; y < box.y + box.h; y++) {
    let n = 0;
    for (let x = box.x; x < box.x + box.w && n < need; x++) if (data[(y * w + x) * 4 + 3] >= minAlpha) n++;
    if (n >= need) return { x: box.x, y, w: box.w, h: box.y + box.h - y };
  }
  return box;
}
