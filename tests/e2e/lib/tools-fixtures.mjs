// Image files for the batch-tool tests, drawn and encoded by the browser's own encoders so the
// page imports real PNG and JPEG files from disk.
import fs from 'node:fs';
import path from 'node:path';
import { pagePixels } from '../harness.mjs';

// spec: { name, w, h, type: 'image/png'|'image/jpeg', quality, paint: 'bands'|'noise'|'holes'|'photo', seed }
export async function writeImages(page, dir, specs) {
  const files = [];
  for (const spec of specs) {
    const b64 = await page.evaluate(async (sp) => {
      const c = document.createElement('canvas');
      c.width = sp.w;
      c.height = sp.h;
      const ctx = c.getContext('2d');
      let seed = sp.seed || 1;
      const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
      if (sp.paint === 'noise') {
        const d = ctx.createImageData(sp.w, sp.h);
        for (let i = 0; i < d.data.length; i += 4) {
          d.data[i] = rnd() * 256;
          d.data[i + 1] = rnd() * 256;
          d.data[i + 2] = rnd() * 256;
          d.data[i + 3] = 255;
        }
        ctx.putImageData(d, 0, 0);
      } else if (sp.paint === 'holes') {
        // opaque red square in the middle of a fully transparent picture
        ctx.fillStyle = '#d01010';
        ctx.fillRect(sp.w / 4, sp.h / 4, sp.w / 2, sp.h / 2);
      } else if (sp.paint === 'photo') {
        // a soft "product shot": gradient backdrop, a round object with a highlight, some texture
        const g = ctx.createLinearGradient(0, 0, sp.w, sp.h);
        g.addColorStop(0, sp.c0 || '#e8eef5');
        g.addColorStop(1, sp.c1 || '#9fb4cc');
        ctx.fillStyle = g;
        ctx.fillRect(0, 0, sp.w, sp.h);
        for (let i = 0; i < 40; i++) {
          ctx.fillStyle = `hsla(${rnd() * 360},60%,50%,0.35)`;
          ctx.beginPath();
          ctx.arc(rnd() * sp.w, rnd() * sp.h, (0.03 + rnd() * 0.12) * sp.w, 0, Math.PI * 2);
          ctx.fill();
        }
      } else {
        ctx.fillStyle = sp.color || '#3366cc';
        ctx.fillRect(0, 0, sp.w, sp.h);
        ctx.fillStyle = '#ffffff';
        ctx.fillRect(0, 0, sp.w, Math.max(1, sp.h / 10));
      }
      const url = c.toDataURL(sp.type || 'image/png', sp.quality);
      return url.slice(url.indexOf(',') + 1);
    }, spec);
    const file = path.join(dir, spec.name);
    fs.writeFileSync(file, Buffer.from(b64, 'base64'));
    files.push(file);
  }
  return files;
}

// Decodes an image file in the page and returns { w, h, px(x, y) -> [r, g, b, a] } data.
export function decodeInPage(page, buffer) {
  return pagePixels(page, (b64) => new Blob([Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0))]), buffer.toString('base64'));
}
