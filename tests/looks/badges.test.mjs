// Pictures for a person to look at, not a test: every badge style at every corner of a photo, in
// zh and en, drawn by the real page. Run by `make looks`, which prints the folder they are
// written to.
import test from 'node:test';
import path from 'node:path';
import { suiteFixture } from '../e2e/lib/overlays.mjs';
import { looksDir } from './lib.mjs';

const fx = suiteFixture();
const out = looksDir();

const STYLE_COLORS = { freeship: '#12c07e', new: '#3b82f6', discount: '#ff5a3c', limited: '#ffb03a' };

test('badges: every style at every corner', async () => {
  for (const locale of ['zh-CN', 'en-US']) {
    const { context, page } = await fx.open(locale);
    await page.evaluate((colors) => {
      const wrap = document.createElement('div');
      wrap.id = 'gallery';
      wrap.style.cssText = 'position:fixed;left:0;top:0;z-index:1000;background:#fff;display:grid;grid-template-columns:repeat(4,400px);gap:4px';
      for (const style of Object.keys(colors)) {
        const { c, ctx } = window.ov.canvas(800, 800);
        ctx.drawImage(window.ov.photo(800, 800), 0, 0);
        for (const pos of ['tl', 'tr', 'bl', 'br']) drawBadge(ctx, 800, 800, window.ov.settings({ badgeStyle: style, badgeText: '', badgePos: pos }));
        c.style.width = '400px';
        wrap.appendChild(c);
      }
      document.body.appendChild(wrap);
    }, STYLE_COLORS);
    await page.setViewportSize({ width: 1620, height: 410 });
    await page.locator('#gallery').screenshot({ path: path.join(out, `badges-${locale}.png`) });
    await context.close();
  }
});
