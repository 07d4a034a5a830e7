// Edge colour error of cutouts before and after cleaning the edges, on product shots made here
// with a known foreground on a white (and a light grey) background, composited onto a dark
// backdrop. Runs the page's own core functions in node; no browser.
//
//   node bench/edges.mjs
//
// Mattes: the colour key at its defaults, and an AI-like soft matte (the true coverage blurred
// a little, through the page's AI softness curve at its default feather).
import { loadScripts } from '../tests/unit/harness.mjs';
import { makeShot, edgeError } from '../tests/e2e/lib/shots.mjs';

const core = loadScripts(['core/base.js', 'core/keying.js', 'core/edges.js']);

function keyed(shot) {
  const d = new Uint8ClampedArray(shot.rgba);
  core.removeBgData(d, shot.w, shot.h, 40, 30, null);
  return d;
}

// Coverage blurred by two 3 × 3 box passes: a matte as soft as a network's upscaled output.
function aiLike(shot) {
  const { w, h, cov } = shot;
  let a = Float32Array.from(cov);
  for (let pass = 0; pass < 2; pass++) {
    const b = new Float32Array(w * h);
    for (let y = 0; y < h; y++) {
      for (let x = 0; x < w; x++) {
        let s = 0;
        let n = 0;
        for (let dy = -1; dy <= 1; dy++) {
          for (let dx = -1; dx <= 1; dx++) {
            const xx = x + dx;
            const yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
            s += a[yy * w + xx];
            n++;
          }
        }
        b[y * w + x] = s / n;
      }
    }
    a = b;
  }
  const d = new Uint8ClampedArray(shot.rgba);
  core.applyAiSoftness(d, a, 30);
  return d;
}

const rows = [];
for (const [bgName, bg] of [['white', [250, 250, 250]], ['light grey', [226, 228, 232]]]) {
  const shot = makeShot(320, 320, bg);
  for (const [mode, matte] of [['colour key', keyed], ['AI-like', aiLike]]) {
    const before = matte(shot);
    const after = new Uint8ClampedArray(before);
    core.decontaminateEdges(after, shot.w, shot.h, null);
    const eb = edgeError(before, shot);
    const ea = edgeError(after, shot);
    rows.push({ bgName, mode, eb, ea });
  }
}

const f = (v) => v.toFixed(1).padStart(6);
console.log('background  matte        colour error before → after (ratio)   composite error before → after (ratio)');
for (const { bgName, mode, eb, ea } of rows) {
  console.log(
    `${bgName.padEnd(11)} ${mode.padEnd(11)} ${f(eb.colour)} → ${f(ea.colour)} (${(ea.colour / eb.colour).toFixed(2)})` +
      `              ${f(eb.composite)} → ${f(ea.composite)} (${(ea.composite / eb.composite).toFixed(2)})   band ${eb.pixels} px`,
  );
}
