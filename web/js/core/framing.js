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

// ---- the head of a portrait's matte, and an ID photo framed by it ----
//
// Chinese ID photos are judged by the head: its width (hair included) 55 to 75 % of the photo's
// width, a little backdrop over the crown (5 to 12 % of the height) and the shoulders running out
// at the bottom edge. A bust framed whole shows a head a quarter of the height, which print shops
// refuse. The head is found from the matte alone: walking down from the crown, the subject's run
// about the head's centre widens to the head's widest row, narrows to the neck and widens again
// into the shoulders. The head is everything above the narrowest row before that widening.

export const ID_HEAD_WIDTH = { min: 0.55, aim: 0.65, max: 0.75 }; // of the photo's width
export const ID_CROWN_SPACE = { min: 0.05, aim: 0.08, max: 0.12 }; // of the photo's height
// The neck: a row this much narrower than the widest head row above it (a fraction of that width).
const NECK_NARROWING = 0.85;
// ...and it ends where the run widens again by this factor over the narrowest neck row.
const SHOULDER_WIDENING = 1.15;
// A head is about 1.2 to 1.4 times as tall as it is wide; with no neck before this depth (long
// hair falling onto the shoulders hides it) the head is taken to end there.
const HEAD_TALL = 1.4;
// Gaps in a row narrower than this fraction of the box's width (strands, holes of a soft matte)
// do not split the run.
const RUN_GAP = 0.02;

// The run of subject pixels in row y of the box that holds column cx, or else the one nearest to
// it: { x0, x1 } (inclusive), or null for an empty row. Gaps up to `gap` pixels are bridged.
function runAt(data, w, box, y, cx, gap, minAlpha) {
  let best = null;
  let bestDist = Infinity;
  let x0 = -1;
  let last = -1;
  const close = () => {
    if (x0 < 0) return;
    const dist = cx < x0 ? x0 - cx : cx > last ? cx - last : 0;
    if (dist < bestDist) {
      bestDist = dist;
      best = { x0, x1: last };
    }
  };
  for (let x = box.x; x < box.x + box.w; x++) {
    if (data[(y * w + x) * 4 + 3] < minAlpha) continue;
    if (x0 >= 0 && x - last - 1 > gap) {
      close();
      x0 = -1;
    }
    if (x0 < 0) x0 = x;
    last = x;
  }
  close();
  return best;
}

// The head in a person's box (idPersonBox): { top, bottom, width, cx } in the matte's pixels, top
// the crown's row, bottom the neck's, cx the centre of the widest head row; or null when the box
// shows no head shape (nothing above a neck, or the rows never settle into one).
export function findHead(data, w, box, minAlpha = SUBJECT_ALPHA_MIN) {
  const gap = Math.max(1, Math.round(box.w * RUN_GAP));
  const crown = crownOf(data, w, box, gap, minAlpha);
  if (!crown) return null;
  const top = crown.y;
  let cx = (crown.run.x0 + crown.run.x1) / 2;
  let widest = 0;
  let widestCx = cx;
  let neck = -1;
  let neckW = Infinity;
  const head = (bottom) => ({ top, bottom, width: widest, cx: widestCx });
  for (let y = top; y < box.y + box.h; y++) {
    const run = runAt(data, w, box, y, cx, gap, minAlpha);
    if (!run) break;
    const rw = run.x1 - run.x0 + 1;
    const depth = y - top + 1;
    if (neck < 0) {
      if (rw < widest * NECK_NARROWING && depth > widest * 0.5) {
        neck = y;
        neckW = rw;
      } else if (widest > 0 && depth > widest && rw > widest * SHOULDER_WIDENING) {
        // Below a head's height the run widens without a neck first: hair on the shoulders.
        return head(y);
      } else {
        // Past a head's width in depth the head grows no wider: what widens there is below it.
        if (rw > widest && (widest === 0 || depth <= widest)) {
          widest = rw;
          widestCx = (run.x0 + run.x1) / 2;
        }
        if (depth >= widest * HEAD_TALL) return head(y);
      }
    } else if (rw < neckW) {
      neck = y;
      neckW = rw;
    } else if (rw > neckW * SHOULDER_WIDENING) {
      return head(neck);
    }
    // Follow the run down: a head turned or tilted drifts off the box's centre.
    cx = (run.x0 + run.x1) / 2;
  }
  return neck >= 0 ? head(neck) : null;
}

// The head sits over the body: the body's centre is the alpha-weighted mean column of the box's
// lowest quarter, and the crown is the top of the shape first met above it (within a tenth of the
// box's width), followed up to its highest row. So a flag, a prop or a second person beside the
// head and reaching higher is not taken for the top of it. { y, run }, or null for an empty box.
function crownOf(data, w, box, gap, minAlpha) {
  let sum = 0;
  let wsum = 0;
  for (let y = box.y + Math.floor(box.h * 0.75); y < box.y + box.h; y++) {
    for (let x = box.x; x < box.x + box.w; x++) {
      const a = data[(y * w + x) * 4 + 3];
      sum += a * x;
      wsum += a;
    }
  }
  const body = wsum > 0 ? sum / wsum : box.x + box.w / 2;
  const reach = Math.max(2, box.w * 0.1);
  for (let y = box.y; y < box.y + box.h; y++) {
    let run = runAt(data, w, box, y, body, gap, minAlpha);
    if (!run || body < run.x0 - reach || body > run.x1 + reach) continue;
    // Up the same shape: its first rows may lie beside the body's centre (a head tilted).
    while (y > box.y) {
      const up = runAt(data, w, box, y - 1, (run.x0 + run.x1) / 2, gap, minAlpha);
      if (!up || up.x0 > run.x1 || up.x1 < run.x0) break;
      run = up;
      y--;
    }
    return { y, run };
  }
  return null;
}

// Where the person's box goes in a W × H ID photo, framed by its head (findHead): the scale that
// makes the head ID_HEAD_WIDTH.aim of the width, the crown ID_CROWN_SPACE.aim down, the head's
// centre on the centre line. Where the figure below the crown is too short to reach the bottom
// edge at that, the crown space grows up to its most, then the scale grows while the head stays
// within its widest; what still does not reach stays short (the head's rules come first). Returns
// the box's rectangle { x, y, w, h } and the head's share of the width and the crown's of the height.
export function idHeadRect(box, head, W, H) {
  const figure = box.y + box.h - head.top; // crown to the bottom of the matte, in matte pixels
  let k = (ID_HEAD_WIDTH.aim * W) / head.width;
  const crownFor = (scale) => Math.min(ID_CROWN_SPACE.max, Math.max(ID_CROWN_SPACE.aim, 1 - (figure * scale) / H));
  if (1 - (figure * k) / H > ID_CROWN_SPACE.max) {
    k = Math.min((ID_HEAD_WIDTH.max * W) / head.width, ((1 - ID_CROWN_SPACE.max) * H) / figure);
  }
  const crown = crownFor(k);
  return {
    x: W / 2 - (head.cx + 0.5 - box.x) * k,
    y: crown * H - (head.top - box.y) * k,
    w: box.w * k,
    h: box.h * k,
    headShare: (head.width * k) / W,
    crownShare: crown,
  };
}
