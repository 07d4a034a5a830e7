// Drawn text stays inside its shape whatever face the machine gives "sans-serif": the burst badge
// label inside its star, the template's point capsules, price plate, bottom strip and discount
// star. Each face runs in a browser whose fontconfig holds only that face (lib/fonts.mjs), and
// every bound is taken from what that browser measures and where the page drew the shape.
import test from 'node:test';
import assert from 'node:assert/strict';
import { suiteApp, launchBrowser, openApp } from './harness.mjs';
import { FONT_SETS } from './lib/fonts.mjs';
import { installHelpers } from './lib/overlays.mjs';

// The launcher for the file; each face gets a browser of its own below.
suiteApp({ browser: false });

const LOCALES = ['en-US', 'zh-CN', 'ru-RU', 'vi-VN', 'fr-FR', 'es-ES', 'id-ID'];
// Twelve units, the most a text of the seller's own takes: the widest Latin letters, and long words
// of two scripts; '' draws the style's own label, whole, in each language.
const BADGE_TEXTS = ['', 'WWWWWWWWWWWW', 'Распродажа!!', 'Giảm giá sốc'];
const TEMPLATE_CASES = [
  { tplPoints: 'Machine washable and foldable for easy storage anywhere you go\nWashable', tplPrice: '¥1,234,567,890.00', tplOrigPrice: '¥9,999,999,999.00' },
  { tplPoints: 'Стирается в машине и складывается для удобного хранения где угодно\n可水洗', tplPrice: '0', tplOrigPrice: '¥59' },
  { tplPoints: 'WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW', tplPrice: '¥WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW', tplOrigPrice: '' },
];

// Draws every case in the page and returns, per drawn text, its width as drawn and the bound of
// the shape it sits in.
async function measureShapes(page) {
  return page.evaluate(
    ({ BADGE_TEXTS, TEMPLATE_CASES }) => {
      const out = [];
      const rects = [];
      // Every rounded rectangle (rrPath: a path of four arcTo corners, the first two at the top
      // right and the bottom right) as { x, y, w, h }, read from the calls the canvas gets.
      const proto = CanvasRenderingContext2D.prototype;
      const { beginPath, arcTo } = proto;
      let corners = [];
      proto.beginPath = function (...a) {
        corners = [];
        return beginPath.apply(this, a);
      };
      proto.arcTo = function (x1, y1, x2, y2, r) {
        corners.push([x1, y1, x2, y2]);
        if (corners.length === 4) {
          const [topRight, bottomRight] = corners;
          rects.push({ x: bottomRight[2], y: topRight[1], w: topRight[0] - bottomRight[2], h: bottomRight[3] - topRight[1] });
        }
        return arcTo.call(this, x1, y1, x2, y2, r);
      };
      try {
        for (const style of ['discount', 'limited']) {
          for (const badgeText of BADGE_TEXTS) {
            const { ctx } = window.ov.canvas(800, 800, '#fff');
            const calls = window.ov.spyText(ctx);
            drawBadge(ctx, 800, 800, window.ov.settings({ badgeStyle: style, badgeText, badgePos: 'tl' }));
            // The star's body between its spikes has radius 0.8 r, r = 64 at 800 px: one line may
            // be as wide as that body; each of two lines only as wide as the body at its height.
            for (const label of calls) {
              const px = Number(/([\d.]+)px/.exec(label.font)[1]);
              const reach = calls.length > 1 ? Math.abs(label.y - 1) + px / 2 : 0;
              const limit = 2 * Math.sqrt(Math.max(0, (0.8 * 64) ** 2 - reach ** 2));
              out.push({ what: `${style} badge "${label.text}"`, width: label.width, limit, text: label.text, font: label.font });
            }
          }
        }
        for (const c of TEMPLATE_CASES) {
          rects.length = 0;
          const { ctx } = window.ov.canvas(800, 800);
          const calls = window.ov.spyText(ctx);
          drawTemplate(ctx, 800, 800, window.ov.settings({ badgeStyle: 'none', tplStyle: 'orange', tplTag: '', tplTitle: '', ...c }), window.ov.photo(1200, 1000), {});
          const price = calls.find((k) => k.text === c.tplPrice || (c.tplPrice && k.text.endsWith('…') && c.tplPrice.startsWith(k.text.slice(0, -1))));
          // The plate is the rounded rectangle whose left edge the price is drawn 24 px into.
          const plate = rects.find((r) => Math.abs(price.x - 24 - r.x) < 1e-6 && price.y > r.y && price.y < r.y + r.h);
          out.push({ what: `price "${price.text}"`, width: price.x - plate.x + price.width, limit: plate.w, text: price.text, font: price.font });
          for (const p of calls.filter((k) => k.text.startsWith('✓ '))) {
            const pill = rects.find((r) => Math.abs(p.x - 20 - r.x) < 1e-6 && p.y > r.y && p.y < r.y + r.h);
            // Inside the capsule, short of its round end's last few pixels.
            out.push({ what: `point "${p.text}"`, width: p.x - pill.x + p.width, limit: pill.w - 4, text: p.text, font: p.font });
          }
          const star = calls.find((k) => /^-\d+%$/.test(k.text));
          if (star) out.push({ what: `star "${star.text}"`, width: star.width, limit: 2 * 0.8 * 52, text: star.text, font: star.font });
          const strip = calls.find((k) => k.text === t('tplDefaultBottom') || k.text.endsWith('…'));
          if (strip && strip.align === 'center' && strip.y > 740) out.push({ what: `strip "${strip.text}"`, width: strip.width, limit: 800 - 46, text: strip.text, font: strip.font });
        }
      } finally {
        Object.assign(proto, { beginPath, arcTo });
      }
      const probe = window.ov.canvas(10, 10).ctx;
      probe.font = '800 15px sans-serif';
      return { shapes: out, probe: probe.measureText('Limited time').width };
    },
    { BADGE_TEXTS, TEMPLATE_CASES },
  );
}

test('badge, capsule, plate, strip and star texts stay inside their shapes in DejaVu Sans, Liberation Sans and Noto Sans CJK', async () => {
  const probes = {};
  let cut = 0;
  for (const [face, set] of Object.entries(FONT_SETS)) {
    const browser = await launchBrowser({ fonts: set });
    try {
      for (const locale of LOCALES) {
        const { context, page } = await openApp(browser, { locale });
        await page.waitForFunction(() => typeof drawTemplate === 'function');
        await installHelpers(page);
        const { shapes, probe } = await measureShapes(page);
        probes[face] = probe;
        assert.ok(shapes.length >= 2 * BADGE_TEXTS.length + 3 * 3, `${face} ${locale}: every shape measured`);
        for (const s of shapes) {
          assert.ok(s.width <= s.limit + 0.5, `${face} ${locale}: ${s.what} is ${s.width.toFixed(1)} wide in ${s.font}, its shape ${s.limit.toFixed(1)}`);
          if (s.text.endsWith('…')) cut++;
        }
        await context.close();
      }
    } finally {
      await browser.close();
    }
  }
  // Each browser really drew with its own face: the same label measures differently in each.
  assert.equal(new Set(Object.values(probes).map((w) => w.toFixed(2))).size, 3, JSON.stringify(probes));
  // The widest texts are too long for their shape even at the floor size: they end in "…".
  assert.ok(cut > 0, 'some text was cut');
});
