// Watermarks, the logo and promo badges, drawn by the real page in real Chromium.
import test from 'node:test';
import assert from 'node:assert/strict';
import { waitToast, captureDownload, waitImported, SETTINGS_KEY } from './harness.mjs';
import { suiteFixture, makeImageFile } from './lib/overlays.mjs';

const fx = suiteFixture();

// Ink of white text drawn on black: the shadow is black too, so only the glyphs count.
async function placedInk(page, W, H, over) {
  return page.evaluate(
    ({ W, H, over }) => {
      const { ctx } = window.ov.canvas(W, H, '#000');
      const s = window.ov.settings({ wmColor: '#ffffff', wmOpacity: 1, wmTile: false, ...over });
      const calls = window.ov.spyText(ctx);
      drawWatermarks(ctx, W, H, s);
      return { ink: window.ov.bbox(ctx, W, H, window.ov.bright), calls };
    },
    { W, H, over },
  );
}

test('placed text lands in the cell of its position index', async () => {
  const { context, page } = await fx.open('en-US');
  const W = 800, H = 600, pad = 18;
  for (let pos = 0; pos < 9; pos++) {
    await page.evaluate((p) => setWmPos(p), pos);
    const { ink, calls } = await placedInk(page, W, H, { wmText: 'Hg Shop', wmSize: 36 });
    assert.equal(calls.length, 1);
    const { width: tw, font } = calls[0];
    assert.equal(font, 'bold 36px sans-serif');
    const col = pos % 3, row = Math.floor(pos / 3);
    const x = [pad, (W - tw) / 2, W - tw - pad][col];
    const y = [pad, (H - 36) / 2, H - 36 - pad][row];
    // The glyphs sit inside the text's box (measured width x font size) and fill most of its width.
    assert.ok(ink.x0 >= x - 1 && ink.x1 <= x + tw + 1, `pos ${pos}: ink x ${ink.x0}..${ink.x1}, box ${x}..${x + tw}`);
    assert.ok(ink.y0 >= y - 1 && ink.y1 <= y + 36 + 2, `pos ${pos}: ink y ${ink.y0}..${ink.y1}, box ${y}..${y + 36}`);
    assert.ok(ink.x1 - ink.x0 > tw - 8, `pos ${pos}: ink narrower than the text`);
  }
  await context.close();
});

test('text size: floor of 10 px on small canvases, shrink of long placed text, tiled never shrinks', async () => {
  const { context, page } = await fx.open('en-US');
  await page.evaluate(() => setWmPos(3));
  const small = await placedInk(page, 300, 300, { wmText: 'HHHHHHHH', wmSize: 12 });
  assert.equal(small.calls[0].font, 'bold 10px sans-serif');
  assert.ok(Math.abs(small.ink.x1 - small.ink.x0 + 1 - small.calls[0].width) < 3, 'ink as wide as the 10 px text');

  const long = 'Official flagship store of the Lorvanta brand, all rights reserved';
  const placed = await placedInk(page, 800, 800, { wmText: long, wmSize: 36 });
  const px = Number(/(\d+)px/.exec(placed.calls[0].font)[1]);
  assert.ok(px < 36 && px >= 9, `shrunk to ${px}`);
  assert.ok(placed.calls[0].width <= 736 + 1, `width ${placed.calls[0].width}`);
  assert.ok(placed.ink.x0 >= 17 && placed.ink.x1 <= 800 - 17, 'inside the margins');

  const tiled = await placedInk(page, 800, 800, { wmText: long, wmSize: 36, wmTile: true });
  assert.ok(tiled.calls.length > 1 && tiled.calls.every((c) => c.font === 'bold 36px sans-serif'));
  // Detail size: the longer side sets the start size, 36 x 25 = 900 px.
  const detail = await placedInk(page, 750, 20000, { wmText: 'Lorvanta', wmSize: 36, wmTile: true });
  assert.equal(detail.calls[0].font, 'bold 900px sans-serif');
  const detailPlaced = await placedInk(page, 750, 20000, { wmText: 'Lorvanta', wmSize: 36 });
  assert.ok(detailPlaced.calls[0].width <= 690 + 1 && !detailPlaced.calls[0].font.includes('900px'));
  await context.close();
});

test('tiled text covers the whole canvas, corners included, at 30 degrees', async () => {
  const { context, page } = await fx.open('en-US');
  const r = await page.evaluate(() => {
    const W = 800, H = 800;
    const { ctx } = window.ov.canvas(W, H, '#000');
    const calls = window.ov.spyText(ctx);
    drawWatermarks(ctx, W, H, window.ov.settings({ wmText: 'Lorvanta Store', wmColor: '#ffffff', wmOpacity: 1, wmTile: true, wmSize: 36 }));
    const empty = [];
    for (let gy = 0; gy < 4; gy++) {
      for (let gx = 0; gx < 4; gx++) {
        const d = ctx.getImageData(gx * 200, gy * 200, 200, 200).data;
        let ink = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] > 128) ink++;
        if (ink < 200) empty.push([gx, gy, ink]);
      }
    }
    const m = ctx.getTransform();
    return { empty, calls: calls.length, first: calls[0], identity: m.isIdentity };
  });
  assert.deepEqual(r.empty, [], 'every 200 x 200 cell carries text');
  assert.equal(r.first.align, 'center');
  // Rotated by -30 degrees about the centre: the translation of the text's frame is the centre.
  assert.equal(r.first.e, 400);
  assert.equal(r.first.f, 400);
  assert.ok(r.identity, 'transform undone afterwards');
  await context.close();
});

test('the text shadow is drawn with the text alpha, and the context is left as it was', async () => {
  const { context, page } = await fx.open('en-US');
  const r = await page.evaluate(() => {
    const { ctx } = window.ov.canvas(400, 400, '#ffffff');
    setWmPos(4);
    drawWatermarks(ctx, 400, 400, window.ov.settings({ wmText: 'SHADOW', wmColor: '#ffffff', wmOpacity: 1, wmSize: 60 }));
    const dark = window.ov.bbox(ctx, 400, 400, (r, g, b) => r < 235);
    return { dark, alpha: ctx.globalAlpha, blur: ctx.shadowBlur, align: ctx.textAlign, base: ctx.textBaseline };
  });
  assert.ok(r.dark && r.dark.n > 50, 'white text on white shows only through its shadow');
  assert.deepEqual([r.alpha, r.blur, r.align, r.base], [1, 0, 'start', 'alphabetic']);
  await context.close();
});

// A solid red logo of the given size, chosen through the real logo picker.
async function pickLogo(page, W, H) {
  const file = await makeImageFile(page, `logo-${W}x${H}.png`, W, H, "ctx.fillStyle = '#ff0000'; ctx.fillRect(0, 0, W, H);");
  await page.setInputFiles('#logoInput', file);
  return file;
}

async function logoBox(page, W, H, over) {
  return page.evaluate(
    ({ W, H, over }) => {
      const { ctx } = window.ov.canvas(W, H, '#000');
      drawWatermarks(ctx, W, H, window.ov.settings({ wmText: '', logoOpacity: 1, ...over }));
      return window.ov.bbox(ctx, W, H, (r, g, b) => r > 128 && g < 100);
    },
    { W, H, over },
  );
}

test('logo upload, half-height cap, position grid and removal', async () => {
  const { context, page } = await fx.open('en-US');
  assert.equal(await page.isVisible('#logoRemoveBtn'), false);
  assert.equal(await page.locator('#logoPosGrid button').count(), 9);
  assert.deepEqual(await page.locator('#logoPosGrid button').allTextContents(), ['↖', '↑', '↗', '←', '●', '→', '↙', '↓', '↘']);
  assert.equal(await page.getAttribute('#logoPosGrid button:nth-child(1)', 'class'), 'on', 'the logo starts at the top left');

  await pickLogo(page, 100, 1000);
  assert.equal(await waitToast(page, /Logo loaded/), 'Logo loaded');
  assert.equal(await page.textContent('#logoName'), 'logo-100x1000.png');
  assert.equal(await page.isVisible('#logoRemoveBtn'), true);
  // 22 % of 800 is 176 wide, 1760 tall: capped to 40 x 400, 18 px from the top left.
  assert.deepEqual(await logoBox(page, 800, 800, { logoScale: 0.22 }), { x0: 18, y0: 18, x1: 57, y1: 417, n: 40 * 400 });

  await page.click('#logoPosGrid button:nth-child(9)');
  assert.equal(await page.getAttribute('#logoPosGrid button:nth-child(9)', 'class'), 'on');
  assert.equal(await page.getAttribute('#logoPosGrid button:nth-child(1)', 'class'), null);
  const saved = await page.evaluate((key) => JSON.parse(localStorage.getItem(key)).logoPos, SETTINGS_KEY);
  assert.equal(saved, 8);
  assert.deepEqual(await logoBox(page, 800, 800, { logoScale: 0.22 }), { x0: 742, y0: 382, x1: 781, y1: 781, n: 40 * 400 });
  await page.click('#logoPosGrid button:nth-child(1)');

  // An 800 x 400 logo at 80 % on 400 x 200 would be 320 x 160; drawn 200 x 100, margin 9.
  await pickLogo(page, 800, 400);
  // The first logo's toast may still be up: wait for the new logo itself.
  await page.waitForFunction(() => document.getElementById('logoName').textContent === 'logo-800x400.png');
  assert.deepEqual(await logoBox(page, 400, 200, { logoScale: 0.8 }), { x0: 9, y0: 9, x1: 208, y1: 108, n: 200 * 100 });

  // A file that does not decode keeps the previous logo.
  await page.setInputFiles('#logoInput', { name: 'broken.png', mimeType: 'image/png', buffer: Buffer.from('not a picture') });
  assert.equal(await waitToast(page, /Failed to read image/), 'Failed to read image');
  assert.equal(await page.textContent('#logoName'), 'logo-800x400.png');
  assert.ok(await logoBox(page, 400, 200, { logoScale: 0.8 }));

  await page.click('#logoRemoveBtn');
  assert.equal(await page.isVisible('#logoRemoveBtn'), false);
  assert.equal(await page.textContent('#logoName'), '');
  assert.equal(await logoBox(page, 400, 200, { logoScale: 0.8 }), null);
  await context.close();
});

// Draws one badge on a white canvas; returns the saturated-pixel box, the texts drawn and probes.
async function badge(page, W, H, over, probes = []) {
  return page.evaluate(
    ({ W, H, over, probes }) => {
      const { ctx } = window.ov.canvas(W, H, '#ffffff');
      const calls = window.ov.spyText(ctx);
      drawBadge(ctx, W, H, window.ov.settings(over));
      return {
        box: window.ov.bbox(ctx, W, H, window.ov.saturated),
        calls,
        probes: probes.map(([x, y]) => window.ov.saturated(...window.ov.px(ctx, x, y))),
        clean: ctx.getTransform().isIdentity && ctx.shadowBlur === 0 && ctx.globalAlpha === 1,
      };
    },
    { W, H, over, probes },
  );
}

test('burst badges sit 88 px from both edges of every corner', async () => {
  const { context, page } = await fx.open('en-US');
  for (const style of ['discount', 'limited']) {
    for (const pos of ['tl', 'tr', 'bl', 'br']) {
      const r = await badge(page, 800, 800, { badgeStyle: style, badgeText: '', badgePos: pos });
      const cx = pos.endsWith('r') ? 712 : 88;
      const cy = pos.startsWith('b') ? 712 : 88;
      const mx = (r.box.x0 + r.box.x1) / 2, my = (r.box.y0 + r.box.y1) / 2;
      assert.ok(Math.abs(mx - cx) < 4 && Math.abs(my - cy) < 4, `${style} ${pos}: centre ${mx},${my}`);
      assert.ok(r.box.x1 - r.box.x0 <= 130 && r.box.x1 - r.box.x0 > 110, `${style} ${pos}: width ${r.box.x1 - r.box.x0}`);
      const label = r.calls.at(-1);
      assert.equal(label.text, style === 'discount' ? 'Discount' : 'Limited time');
      // At the 15 px floor a long label may pass 1.25 r, but it stays inside the star's inner body.
      assert.ok(label.width <= 2 * 0.8 * 64, `${style}: label ${label.width} wide in ${label.font}`);
      assert.ok(r.clean);
    }
  }
  await context.close();
});

test('ribbons: square corner outward, round cap inward, mirrored on the right', async () => {
  const { context, page } = await fx.open('en-US');
  for (const style of ['freeship', 'new']) {
    for (const pos of ['tl', 'tr', 'bl', 'br']) {
      const first = await badge(page, 800, 800, { badgeStyle: style, badgeText: '', badgePos: pos });
      const tw = first.calls.at(-1).width;
      const bw = tw + 1.75 * 33, bh = 1.62 * 33;
      const right = pos.endsWith('r'), bottom = pos.startsWith('b');
      const x = right ? 800 - bw - 24 : 24;
      const y = bottom ? 800 - bh - 24 : 24;
      const outerX = right ? x + bw - 3 : x + 3;
      const innerX = right ? x + 3 : x + bw - 3;
      const r = await badge(page, 800, 800, { badgeStyle: style, badgeText: '', badgePos: pos }, [
        [outerX, y + 3], // square top corner toward the edge
        [innerX, y + 3], // round cap: background
        [outerX, y + bh - 3], // cut outer bottom corner: background
        [(x + x + bw) / 2, y + 4], // inside the band
      ]);
      assert.deepEqual(r.probes, [true, false, false, true], `${style} ${pos}`);
      assert.ok(Math.abs(r.box.x0 - x) < 3 && Math.abs(r.box.x1 - (x + bw)) < 3, `${style} ${pos}: x ${r.box.x0}..${r.box.x1} vs ${x}..${x + bw}`);
      assert.ok(Math.abs(r.box.y0 - y) < 3 && Math.abs(r.box.y1 - (y + bh)) < 3, `${style} ${pos}: y ${r.box.y0}..${r.box.y1}`);
      // Dot and check mark on the inner side of the text: left of it on the left, right of it on the right.
      const [check, text] = r.calls;
      assert.equal(check.text, '✓');
      assert.ok(right ? check.x > text.x : check.x < text.x, `${style} ${pos}: check at ${check.x}, text at ${text.x}`);
    }
  }
  await context.close();
});

test("badge texts: the seller's own cut to 12 units, the styles' labels whole, long ribbons shrink, none draws nothing", async () => {
  const { context, page } = await fx.open('en-US');
  const cases = [
    [{ badgeStyle: 'freeship', badgeText: '' }, 'Free shipping'],
    [{ badgeStyle: 'new', badgeText: '   ' }, 'New arrival'],
    [{ badgeStyle: 'discount', badgeText: '1234567890ABCDEF' }, '1234567890AB'],
    [{ badgeStyle: 'new', badgeText: '双十一狂欢购物节限时抢购最后一天' }, '双十一狂欢购物节限时抢购'],
    // Twelve CJK characters are too wide for the star even at its smallest size: cut with "…".
    [{ badgeStyle: 'limited', badgeText: '双十一狂欢购物节限时抢购最后一天' }, '双十一狂欢购物…'],
  ];
  for (const [over, want] of cases) {
    const r = await badge(page, 800, 800, { badgePos: 'tl', ...over });
    assert.equal(r.calls.at(-1).text, want);
  }
  // A wide text shrinks the ribbon in one step (it may end a little over 52 % of the width); at
  // the 14-unit floor a text still too long makes the ribbon wider.
  for (const [W, H, text, wantPx] of [[800, 800, '双十一狂欢购物节限时抢购', 31], [800, 2000, '双十一狂欢购物节限时抢购', 35]]) {
    const r = await badge(page, W, H, { badgeStyle: 'freeship', badgeText: text, badgePos: 'tl' });
    const label = r.calls.at(-1);
    assert.equal(label.font, `800 ${wantPx}px sans-serif`);
    const bw = label.width + 1.75 * wantPx;
    // The white outline covers half its width of the fill on each side.
    const inner = bw - 2.5 * (Math.max(W, H) / 800);
    assert.ok(Math.abs(r.box.x1 - r.box.x0 + 1 - inner) < 3, `ribbon ${r.box.x1 - r.box.x0} wide, want ${bw}`);
    if (H > W) assert.ok(bw > 0.52 * W);
  }
  // On the 400 x 400 preview every length is halved.
  const half = await badge(page, 400, 400, { badgeStyle: 'discount', badgeText: '', badgePos: 'br' });
  assert.ok(Math.abs((half.box.x0 + half.box.x1) / 2 - 356) < 3);
  for (const style of ['none', 'bogus', '__proto__']) {
    const r = await badge(page, 300, 300, { badgeStyle: style });
    assert.equal(r.box, null, style);
    assert.equal(r.calls.length, 0);
  }
  const zh = await fx.open('zh-CN');
  const z = await badge(zh.page, 800, 800, { badgeStyle: 'freeship', badgeText: '', badgePos: 'tl' });
  assert.equal(z.calls.at(-1).text, '包邮');
  await zh.context.close();
  // The labels longer than 12 units come out whole: on the ribbon, or on the star (on two lines
  // where one would not fit).
  for (const [locale, style, label] of [
    ['fr-FR', 'freeship', 'Livraison offerte'],
    ['ru-RU', 'freeship', 'Бесплатная доставка'],
    ['ms-MY', 'freeship', 'Penghantaran percuma'],
    ['es-ES', 'limited', 'Tiempo limitado'],
    ['id-ID', 'limited', 'Waktu terbatas'],
  ]) {
    const o = await fx.open(locale);
    const r = await badge(o.page, 800, 800, { badgeStyle: style, badgeText: '', badgePos: 'tl' });
    const drawn = r.calls.filter((c) => c.text !== '✓').map((c) => c.text);
    assert.equal(drawn.join(' '), label, `${locale} ${style}`);
    await o.context.close();
  }
  // A star label that fits on no single line goes on two, split between its words.
  const two = await badge(page, 800, 800, { badgeStyle: 'limited', badgeText: 'WWWWW WWWWWW', badgePos: 'tl' });
  assert.deepEqual(
    two.calls.map((c) => c.text),
    ['WWWWW', 'WWWWWW'],
  );
  assert.ok(two.calls[0].y < two.calls[1].y);
  // Its field takes no more than the 12 units a badge shows.
  await page.fill('#badgeText', 'Free shipping today');
  assert.equal(await page.inputValue('#badgeText'), 'Free shippin');
  await context.close();
});

test('start processing: tiled shop name, logo bottom right, free-shipping ribbon top left', async () => {
  const { context, page } = await fx.open('en-US');
  const photo = await makeImageFile(page, 'dark.png', 1200, 1000, "ctx.fillStyle = '#203040'; ctx.fillRect(0, 0, W, H);");
  await page.setInputFiles('#fileInput', photo);
  await waitImported(page, 1);
  await page.fill('#wmText', 'Lorvanta Shop');
  await page.check('#wmTile');
  await pickLogo(page, 200, 100);
  await waitToast(page, /Logo loaded/);
  await page.click('#logoPosGrid button:nth-child(9)');
  await page.selectOption('#badgeStyle', 'freeship');
  await page.selectOption('#badgePos', 'tl');
  await page.selectOption('#format', 'png');
  await page.click('#processBtn');
  await waitToast(page, /Done: 1 succeeded, 0 failed/);
  const dl = await captureDownload(page, () => page.click('#results button'));
  const r = await page.evaluate(async (b64) => {
    const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
    const bmp = await createImageBitmap(new Blob([bytes]));
    const { ctx } = window.ov.canvas(bmp.width, bmp.height);
    ctx.drawImage(bmp, 0, 0);
    const light = [];
    for (let gy = 0; gy < 4; gy++) {
      for (let gx = 0; gx < 4; gx++) {
        const d = ctx.getImageData(gx * 200, gy * 200, 200, 200).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) if (d[i] > 90 && d[i + 1] > 90 && d[i + 2] > 90) n++;
        light.push(n);
      }
    }
    return { w: bmp.width, h: bmp.height, light, ribbon: window.ov.px(ctx, 28, 28), logo: window.ov.px(ctx, 694, 738), plain: window.ov.px(ctx, 2, 400) };
  }, dl.buffer.toString('base64'));
  assert.deepEqual([r.w, r.h], [800, 800]);
  assert.ok(r.light.every((n) => n > 150), `text in every 200 x 200 cell: ${r.light}`);
  const [rr, rg, rb] = r.ribbon;
  assert.ok(rg > rr + 80 && rg > rb, `green ribbon at the top left: ${r.ribbon}`);
  const [lr, lg, lb] = r.logo;
  assert.ok(lr > 180 && lg < 80 && lb < 80, `red logo at the bottom right: ${r.logo}`);
  await context.close();
});
