// Pictures for a person to look at, not a test: the four template styles in zh and en, with the
// default texts and with long ones and badges, drawn by the real page. Run by `make looks`, which
// prints the folder they are written to.
import test from 'node:test';
import path from 'node:path';
import { suiteFixture } from '../e2e/lib/overlays.mjs';
import { looksDir } from './lib.mjs';

const fx = suiteFixture();
const out = looksDir();

const STYLES = ['orange', 'blue', 'dark', 'pink'];

test('templates: four styles, zh and en, short and long texts, with badges', async () => {
  const sets = {
    'zh-CN': [
      { tplTag: '', tplTitle: '', tplPoints: '', tplPrice: '¥99', tplOrigPrice: '¥199', badgeStyle: 'none' },
      { tplTag: '限时秒杀', tplTitle: '夏季冰丝凉席三件套可折叠可水洗清凉透气', tplPoints: '冰丝面料\n可水洗\n双面可用\n折叠收纳\n第五条', tplPrice: '¥1,299', tplOrigPrice: '¥2,599', badgeStyle: 'discount', badgePos: 'tr' },
    ],
    'en-US': [
      { tplTag: '', tplTitle: '', tplPoints: '', tplPrice: '$99', tplOrigPrice: '$199', badgeStyle: 'none' },
      { tplTag: 'Hot deal', tplTitle: 'Ultra Soft Breathable Summer Cooling Mat for Double Beds', tplPoints: 'Machine washable\nTwo-sided\nFoldable\nAnti-slip', tplPrice: '$1,299.50', tplOrigPrice: '$2,599', badgeStyle: 'freeship', badgePos: 'tr' },
    ],
  };
  for (const [locale, variants] of Object.entries(sets)) {
    const { context, page } = await fx.open(locale);
    await page.evaluate(
      ({ styles, variants }) => {
        const wrap = document.createElement('div');
        wrap.id = 'gallery';
        wrap.style.cssText = 'position:fixed;left:0;top:0;z-index:1000;background:#fff;display:grid;grid-template-columns:repeat(4,400px);gap:4px';
        for (const v of variants) {
          for (const style of styles) {
            const { c, ctx } = window.ov.canvas(800, 800);
            drawTemplate(ctx, 800, 800, window.ov.settings({ ...v, tplStyle: style }), window.ov.photo(1200, 1000), {});
            c.style.width = '400px';
            wrap.appendChild(c);
          }
        }
        document.body.appendChild(wrap);
      },
      { styles: STYLES, variants },
    );
    await page.setViewportSize({ width: 1620, height: 820 });
    await page.locator('#gallery').screenshot({ path: path.join(out, `templates-${locale}.png`) });
    await context.close();
  }
});
