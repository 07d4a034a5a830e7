// Plain, slow implementations that the page's fast code is checked against, one per property.
import { clampNum } from '../../../web/js/core/base.js';

// The edge adjustment: each alpha becomes the maximum (amount > 0) or minimum (amount < 0) of the
// square of radius |amount| around it, clipped at the borders; the amount normalised as the page
// does it. Yields the new pixels and how many alphas changed.
export function adjustReference(data, w, h, amount) {
  const amt = Math.floor(clampNum(amount, -5, 5, 0) + 0.5);
  const out = Uint8ClampedArray.from(data);
  if (amt === 0) return { out, count: 0 };
  const r = Math.abs(amt);
  let count = 0;
  for (let y = 0; y < h; y++) {
    for (let x = 0; x < w; x++) {
      let best = amt > 0 ? 0 : 255;
      for (let yy = y - r; yy <= y + r; yy++) {
        for (let xx = x - r; xx <= x + r; xx++) {
          if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
          const a = data[(yy * w + xx) * 4 + 3];
          best = amt > 0 ? Math.max(best, a) : Math.min(best, a);
        }
      }
      const i = (y * w + x) * 4 + 3;
      if (out[i] !== best) {
        out[i] = best;
        count++;
      }
    }
  }
  return { out, count };
}
