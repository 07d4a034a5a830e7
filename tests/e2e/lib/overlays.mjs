// Page-side helpers of the overlay tests: scratch canvases, bounding boxes of pixels that match a
// test, and a record of every text drawn (with the font and transform in effect at that moment).
import { suiteApp, openApp, pageBytes } from '../harness.mjs';

export async function installHelpers(page) {
  await page.evaluate(() => {
    window.ov = {
      canvas(W, H, bg) {
        const c = document.createElement('canvas');
        c.width = W;
        c.height = H;
        const ctx = c.getContext('2d', { willReadFrequently: true });
        if (bg) {
          ctx.fillStyle = bg;
          ctx.fillRect(0, 0, W, H);
        }
        return { c, ctx };
      },
      // Bounding box of the pixels for which test(r, g, b, a) holds, or null; with the count.
      bbox(ctx, W, H, test) {
        const d = ctx.getImageData(0, 0, W, H).data;
        let x0 = W, y0 = H, x1 = -1, y1 = -1, n = 0;
        for (let y = 0; y < H; y++) {
          for (let x = 0; x < W; x++) {
            const i = (y * W + x) * 4;
            if (test(d[i], d[i + 1], d[i + 2], d[i + 3])) {
              n++;
              if (x < x0) x0 = x;
              if (x > x1) x1 = x;
              if (y < y0) y0 = y;
              if (y > y1) y1 = y;
            }
          }
        }
        return n ? { x0, y0, x1, y1, n } : null;
      },
      px(ctx, x, y) {
        return Array.from(ctx.getImageData(Math.round(x), Math.round(y), 1, 1).data);
      },
      saturated: (r, g, b) => Math.max(r, g, b) - Math.min(r, g, b) > 70,
      bright: (r, g, b) => r > 128 && g > 128 && b > 128,
      // Records each fillText call: text, x, y, font, alignment and the transform's translation.
      spyText(ctx) {
        const calls = [];
        const orig = ctx.fillText.bind(ctx);
        ctx.fillText = (text, x, y, ...rest) => {
          const m = ctx.getTransform();
          calls.push({ text, x, y, font: ctx.font, align: ctx.textAlign, base: ctx.textBaseline, width: ctx.measureText(text).width, e: m.e, f: m.f });
          return orig(text, x, y, ...rest);
        };
        return calls;
      },
      settings(over) {
        return Object.assign(getSettings(), over || {});
      },
      // A photo-like test picture: a diagonal gradient with a dark block, as a canvas.
      photo(W, H) {
        const { c, ctx } = window.ov.canvas(W, H);
        const g = ctx.createLinearGradient(0, 0, W, H);
        g.addColorStop(0, '#9ad0f5');
        g.addColorStop(1, '#2d6aa3');
        ctx.fillStyle = g;
        ctx.fillRect(0, 0, W, H);
        ctx.fillStyle = '#333';
        ctx.fillRect(W * 0.3, H * 0.3, W * 0.4, H * 0.4);
        return c;
      },
    };
  });
}

// A PNG or JPEG made by the page's own canvas: { name, mimeType, buffer } for setInputFiles.
export async function makeImageFile(page, name, W, H, paint) {
  const mimeType = name.endsWith('.png') ? 'image/png' : 'image/jpeg';
  const buffer = await pageBytes(
    page,
    ({ W, H, paint, mimeType }) => {
      const c = document.createElement('canvas');
      c.width = W;
      c.height = H;
      new Function('ctx', 'W', 'H', paint)(c.getContext('2d'), W, H);
      return new Promise((r) => c.toBlob(r, mimeType, 0.92));
    },
    { W, H, paint, mimeType },
  );
  return { name, mimeType, buffer };
}

// Decodes an image file in the page: { w, h } and, for each requested point, its RGBA.
export async function decodeInPage(page, buffer, points = []) {
  return page.evaluate(
    async ({ b64, points }) => {
      const bin = atob(b64);
      const bytes = new Uint8Array(bin.length);
      for (let i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
      const bmp = await createImageBitmap(new Blob([bytes]));
      const c = document.createElement('canvas');
      c.width = bmp.width;
      c.height = bmp.height;
      const ctx = c.getContext('2d');
      ctx.drawImage(bmp, 0, 0);
      return { w: bmp.width, h: bmp.height, px: points.map(([x, y]) => Array.from(ctx.getImageData(x, y, 1, 1).data)) };
    },
    { b64: buffer.toString('base64'), points },
  );
}

// One launcher and one browser for a whole test file (suiteApp), and pages of the app with the
// overlay helpers installed.
export function suiteFixture() {
  const fx = suiteApp();
  fx.open = async (locale = 'zh-CN') => {
    const { context, page } = await openApp(fx.browser, { locale });
    await page.waitForFunction(() => typeof drawBadge === 'function');
    await installHelpers(page);
    return { context, page };
  };
  return fx;
}
