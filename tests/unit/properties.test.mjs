// Property tests of the pure core: random inputs from fast-check under one fixed seed. A failure
// prints the seed and the shrunk counterexample; rerun with PROP_SEED=<seed> to replay it.
import { nineGridPlan, slicePlan } from '../../web/js/core/plans.js';
import { adjustMaskAlpha, idSheetPlan, removeBgData } from '../../web/js/core/keying.js';
import { adjustReference } from './lib/references.mjs';
import { fitCalc, fitCalcFocal } from '../../web/js/core/geometry.js';
import { makeZip } from '../../web/js/core/zip.js';
import { dedupeNames, plannedNames, sanitizeFilename } from '../../web/js/core/names.js';
import { makeRecord } from '../../web/js/core/settings-schema.js';
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import fc from 'fast-check';
import { clampNum } from '../../web/js/core/base.js';
import { tmpDir } from '../lib/tmp.mjs';


const SEED = Number(process.env.PROP_SEED || 20261220);

function check(prop, numRuns = 300) {
  try {
    fc.assert(prop, { seed: SEED, numRuns });
  } catch (e) {
    console.error(`property failed under seed ${SEED} (rerun with PROP_SEED=${SEED})`);
    e.message = `[seed ${SEED}] ${e.message}`;
    throw e;
  }
}

// ---- text generators -------------------------------------------------------------------------

const SPACES = [' ', '\u00a0', '\u2003', '\u3000', '\u202f', '\ufeff', '\u2028', '\u2029', '\u1680'];
const FORBIDDEN = ['\\', '/', ':', '*', '?', '"', '<', '>', '|', '\t', '\n', '\r', '\u0000', '\u001f'];
const DEVICES = ['con', 'PRN', 'Aux', 'nul', 'COM1', 'com9', 'lpt1', 'LPT9', 'com0', 'con1'];
const isLone = (s) => /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/.test(s);

// One UTF-16 unit or pair at a time, weighted toward what sanitising has to deal with.
const unit = fc.oneof(
  { arbitrary: fc.constantFrom('a', 'B', '7', '-', '_', '中', 'é', 'ñ', 'Ж', 'ا', 'ह', '한'), weight: 6 },
  { arbitrary: fc.constantFrom('.', '..'), weight: 3 },
  { arbitrary: fc.constantFrom(...SPACES), weight: 3 },
  { arbitrary: fc.constantFrom(...FORBIDDEN), weight: 2 },
  { arbitrary: fc.constantFrom('😀', '𝄞', '👍🏽', '𠀀'), weight: 2 },
  { arbitrary: fc.integer({ min: 0xd800, max: 0xdfff }).map((c) => String.fromCharCode(c)), weight: 1 },
  { arbitrary: fc.integer({ min: 0, max: 0xffff }).map((c) => String.fromCharCode(c)), weight: 2 },
);
const anyName = fc.oneof(
  fc.string({ unit, maxLength: 40 }),
  fc.string({ unit, minLength: 100, maxLength: 200 }),
  fc.tuple(fc.string({ unit: fc.constantFrom(' ', '.', '\u3000'), maxLength: 4 }), fc.constantFrom(...DEVICES),
    fc.string({ unit: fc.constantFrom(' ', '.', '\u3000'), maxLength: 4 })).map((p) => p.join('')),
  fc.constantFrom(undefined, null, '', 42),
);

const EDGE_SPACE = /^[\p{Zs}\uFEFF\u2028\u2029]|[\p{Zs}\uFEFF\u2028\u2029]$/u;
const trimEnds = (s) => s.replace(/^[\p{Zs}\uFEFF\u2028\u2029]+|[\p{Zs}\uFEFF\u2028\u2029]+$/gu, '');
// eslint-disable-next-line no-control-regex
const BAD = /[\\/:*?"<>|\u0000-\u001f]/g;

test('sanitizeFilename: never empty, no device name, no forbidden character, clean ends, at most 120 units', () => {
  check(
    fc.property(anyName, (name) => {
      const out = sanitizeFilename(name);
      assert.equal(typeof out, 'string');
      assert.ok(out.length >= 1 && out.length <= 120, `length ${out.length}`);
      assert.ok(!new RegExp(BAD.source).test(out), `forbidden character in ${JSON.stringify(out)}`);
      assert.ok(!/^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i.test(out), `device name ${out}`);
      assert.ok(!EDGE_SPACE.test(out), `space at an end of ${JSON.stringify(out)}`);
      // End dots are taken away once, then the ends trimmed again: a dot survives at an end only
      // where white space stood between it and the removed dots (". .a" gives ".a", "a. ."
      // gives "a."), or, at the end, where the 120-unit cut exposed it. Every caller appends an
      // extension or a suffix, so such a dot never ends a file name.
      const once = trimEnds(String(name ?? '').replace(BAD, '_')).replace(/^\.+/, '').replace(/\.+$/, '');
      if (out.startsWith('.')) assert.ok(/^[\p{Zs}\uFEFF\u2028\u2029]+\./u.test(once), `leading dot in ${JSON.stringify(out)}`);
      if (out.endsWith('.')) {
        assert.ok(trimEnds(once).length > 120 || /\.[\p{Zs}\uFEFF\u2028\u2029]+$/u.test(once), `trailing dot in ${JSON.stringify(out)}`);
      }
      // The cut never splits a surrogate pair of a well-formed name.
      if (typeof name === 'string' && !isLone(name)) assert.ok(!isLone(out), `split pair in ${JSON.stringify(out)}`);
    }),
    1000,
  );
});

test('sanitizeFilename: a well-formed short name of plain characters comes back unchanged', () => {
  const plain = fc.string({ unit: fc.constantFrom('a', 'Z', '9', '中', '-', '_', 'é', '😀', '.', ' '), minLength: 1, maxLength: 60 })
    .filter((s) => /^[^. ]/.test(s) && /[^. ]$/.test(s) && !/^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i.test(s));
  check(fc.property(plain, (s) => assert.equal(sanitizeFilename(s), s)));
});

// ---- dedupeNames -----------------------------------------------------------------------------

const clashing = fc.array(
  fc.oneof(
    fc.constantFrom('a', 'A', 'a-2', 'A-2', 'a-3', 'a-2-2', 'x', 'X-2', 'İ', 'i̇', 'ß', 'SS', 'Straße'),
    fc.string({ unit: fc.constantFrom('a', 'A', '-', '2', '3'), minLength: 1, maxLength: 5 }),
  ),
  { maxLength: 40 },
);

test('dedupeNames: same length and order, unique without case, each kept unless an earlier output took it', () => {
  check(
    fc.property(clashing, (names) => {
      const out = dedupeNames(names);
      assert.equal(out.length, names.length);
      const taken = new Set();
      out.forEach((o, i) => {
        const key = names[i].toLowerCase();
        if (!taken.has(key)) {
          assert.equal(o, names[i], `name ${i} must stay ${names[i]}`);
        } else {
          // A repeat keeps its own spelling and gets a number of 2 or more.
          assert.ok(o.startsWith(names[i] + '-'), `${o} does not extend ${names[i]}`);
          const n = o.slice(names[i].length + 1);
          assert.match(n, /^[1-9]\d*$/);
          assert.ok(Number(n) >= 2, `${o}`);
        }
        assert.ok(!taken.has(o.toLowerCase()), `${o} repeats an earlier name`);
        taken.add(o.toLowerCase());
      });
    }),
    500,
  );
});

test('plannedNames: every planned file name is safe, carries the format\'s extension and is unique without case', () => {
  const piece = fc.oneof(fc.constantFrom('{name}', '{n}', '{sku}', '{N}', '{ n }', '_', '-', ' ', '.', 'CON', '/'), fc.string({ unit, maxLength: 6 }));
  const settings = fc.record({
    pattern: fc.array(piece, { maxLength: 5 }).map((a) => a.join('')),
    sku: fc.oneof(fc.constant(''), fc.string({ unit, maxLength: 10 })),
    prefix: fc.oneof(fc.constant(''), fc.string({ unit, maxLength: 4 })),
    suffix: fc.oneof(fc.constant(''), fc.string({ unit, maxLength: 4 })),
    start: fc.constantFrom('', '1', '0', '-5', '999999', '2.5', 'x'),
    digits: fc.constantFrom('', '2', '0', '9', '2.5'),
    format: fc.constantFrom('jpg', 'png', 'webp', 'gif', undefined),
  });
  const files = fc.array(fc.oneof(fc.constantFrom('a.jpg', 'A.JPG', 'a.png', '.png', 'con.jpg', 'x'), anyName.map((n) => String(n ?? '') + '.jpg')), { maxLength: 12 });
  check(
    fc.property(files, settings, (names, s) => {
      const out = plannedNames(names.map((name) => ({ name })), makeRecord(s));
      const ext = ['jpg', 'png', 'webp'].includes(s.format) ? s.format : 'jpg';
      assert.equal(out.length, names.length);
      assert.equal(new Set(out.map((n) => n.toLowerCase())).size, out.length, 'two names equal without case');
      for (const n of out) {
        assert.ok(n.endsWith('.' + ext), n);
        const base = n.slice(0, -ext.length - 1);
        assert.ok(base.length >= 1 && !new RegExp(BAD.source).test(base) && !EDGE_SPACE.test(base), JSON.stringify(n));
        assert.ok(!/^(con|prn|aux|nul|com[1-9]|lpt[1-9])$/i.test(base), n);
      }
    }),
    500,
  );
});

// ---- makeZip through a real extractor ---------------------------------------------------------

// Names Linux can create as one file: no slash or NUL, not "." or "..", at most 255 UTF-8 bytes.
// Backslashes and control characters are left out too: unzip rewrites them, and the page never
// hands such names over (sanitizeFilename removes them).
const zipUnit = fc.oneof(
  { arbitrary: fc.constantFrom('a', 'Q', '0', ' ', '.', '-', '中', 'ß', 'Ω', 'é', '€', '😀', '𝄞', '\u00a0', '\ufeff'), weight: 5 },
  { arbitrary: fc.integer({ min: 0xd800, max: 0xdfff }).map((c) => String.fromCharCode(c)), weight: 1 },
  { arbitrary: fc.integer({ min: 0xa0, max: 0xffff }).map((c) => String.fromCharCode(c)), weight: 2 },
);
const wellFormed = (s) => s.toWellFormed();

// Debian's unzip 6.0 reads the names of an archive marked as made on MS-DOS in code page 437 even
// when the UTF-8 flag is set, so names are checked with an extractor that honours the flag:
// bsdtar when it is installed, else the zipfile module of Debian's Python.
const UTF8_ENV = { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' };
function extractAll(zipFile, out) {
  fs.mkdirSync(out, { recursive: true });
  if (fs.existsSync('/usr/bin/bsdtar')) execFileSync('/usr/bin/bsdtar', ['-xf', zipFile, '-C', out], { env: UTF8_ENV });
  else execFileSync('/usr/bin/python3', ['-m', 'zipfile', '-e', zipFile, out], { env: UTF8_ENV });
}
const zipEntries = fc
  .uniqueArray(fc.string({ unit: zipUnit, minLength: 1, maxLength: 30 }), { minLength: 1, maxLength: 8, selector: wellFormed })
  .filter((ns) => ns.every((n) => !['.', '..'].includes(wellFormed(n)) && Buffer.byteLength(wellFormed(n)) <= 255))
  .chain((ns) => fc.tuple(fc.constant(ns), fc.array(fc.uint8Array({ maxLength: 3000 }), { minLength: ns.length, maxLength: ns.length })));

test('makeZip: every random entry extracts to the same name (U+FFFD for a lone surrogate) and bytes', () => {
  const root = tmpDir('reliability-zip-');
  let run = 0;
  try {
    check(
      fc.property(zipEntries, fc.date({ min: new Date(1970, 0, 1), max: new Date(2107, 11, 31), noInvalidDate: true }), ([names, datas], date) => {
        const dir = path.join(root, String(run++));
        fs.mkdirSync(dir);
        const zipFile = path.join(dir, 'a.zip');
        fs.writeFileSync(zipFile, makeZip(names.map((name, i) => ({ name, data: datas[i] })), date));
        const out = path.join(dir, 'out');
        extractAll(zipFile, out);
        // unzip checks every CRC against the data it reads.
        execFileSync('unzip', ['-tqq', zipFile]);
        const listed = fs.readdirSync(out, { encoding: 'buffer' }).map((b) => b.toString('hex')).sort();
        const want = names.map((n) => Buffer.from(wellFormed(n), 'utf8').toString('hex')).sort();
        assert.deepEqual(listed, want);
        names.forEach((n, i) => {
          const got = fs.readFileSync(path.join(out, wellFormed(n)));
          assert.ok(got.equals(Buffer.from(datas[i])), `bytes of entry ${i}`);
        });
        // Every entry stored, not compressed, with the CRC unzip computes itself.
        const verbose = execFileSync('unzip', ['-v', zipFile], { encoding: 'latin1' });
        assert.equal((verbose.match(/ Stored /g) || []).length, names.length);
        fs.rmSync(dir, { recursive: true, force: true });
      }),
      40,
    );
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

// ---- fitting ---------------------------------------------------------------------------------

const side = fc.oneof(fc.integer({ min: 1, max: 12000 }), fc.integer({ min: 1, max: 20 }));

test('fitCalc: cover always covers the target, contain always fits inside it, one side matching', () => {
  check(
    fc.property(side, side, side, side, (sw, sh, tw, th) => {
      const c = fitCalc(sw, sh, tw, th, 'cover');
      assert.deepEqual([c.canvasW, c.canvasH], [tw, th]);
      assert.ok(c.dx <= 0 && c.dy <= 0 && c.dx + c.dw >= tw && c.dy + c.dh >= th, JSON.stringify(c));
      assert.ok(c.dw === tw || c.dh === th, `cover matches no side: ${JSON.stringify(c)}`);
      const f = fitCalc(sw, sh, tw, th, 'contain');
      assert.ok(f.dx >= 0 && f.dy >= 0 && f.dx + f.dw <= tw && f.dy + f.dh <= th, JSON.stringify(f));
      assert.ok(f.dw === tw || f.dh === th, `contain matches no side: ${JSON.stringify(f)}`);
      assert.ok(f.dw >= 1 && f.dh >= 1);
    }),
    2000,
  );
});

test('fitCalcFocal: the cover rectangle always covers, wherever the focal point is', () => {
  const focal = fc.oneof(fc.double({ min: -2, max: 3, noNaN: true }), fc.constantFrom(NaN, undefined, null, '', 'x', 0, 1));
  // Whole sides, and any size a caller may pass, fractions and zero included.
  const any = fc.oneof(side, fc.double({ min: 0, max: 5000, noNaN: true }));
  check(
    fc.property(any, any, any, any, focal, focal, (sw, sh, tw, th, fx, fy) => {
      const r = fitCalcFocal(sw, sh, tw, th, fx, fy);
      const base = fitCalc(sw, sh, tw, th, 'cover');
      assert.deepEqual([r.dw, r.dh, r.canvasW, r.canvasH], [base.dw, base.dh, base.canvasW, base.canvasH]);
      if (Number.isInteger(tw) && Number.isInteger(th) && tw > 0 && th > 0) assert.deepEqual([r.canvasW, r.canvasH], [tw, th]);
      assert.ok(r.dx <= 0 && r.dy <= 0 && r.dx + r.dw >= r.canvasW && r.dy + r.dh >= r.canvasH, JSON.stringify(r));
      assert.ok(Number.isInteger(r.dx) && Number.isInteger(r.dy), JSON.stringify(r));
    }),
    2000,
  );
});

// ---- colour key ------------------------------------------------------------------------------

// Small pictures drawn from a few colours, so floods meet walls, bands and enclosed holes.
const PALETTE = [[255, 255, 255], [250, 250, 245], [230, 235, 240], [200, 200, 200], [120, 60, 20], [0, 0, 0]];
const picture = fc.record({ w: fc.integer({ min: 1, max: 14 }), h: fc.integer({ min: 1, max: 14 }) }).chain(({ w, h }) =>
  fc.record({
    w: fc.constant(w),
    h: fc.constant(h),
    px: fc.array(
      fc.tuple(
        fc.oneof(fc.constantFrom(...PALETTE), fc.tuple(fc.nat(255), fc.nat(255), fc.nat(255))),
        fc.oneof(fc.constant(255), fc.constant(0), fc.nat(255)),
      ),
      { minLength: w * h, maxLength: w * h },
    ),
  }),
).map(({ w, h, px }) => {
  const data = new Uint8ClampedArray(w * h * 4);
  px.forEach(([[r, g, b], a], i) => data.set([r, g, b, a], i * 4));
  return { w, h, data };
});

// The colour key by its definition: every pixel joined to the border through pixels that are not
// transparent and lie within tol + feather of the base is reached, and judged on its old values.
function keyReference(data, w, h, tol, feather, base) {
  const t = clampNum(tol, 0, 255, 40);
  const f = Math.max(1, clampNum(feather, 1, 120, 30));
  let b = base;
  if (!(Array.isArray(b) && b.length === 3 && b.every((v) => typeof v === 'number' && Number.isFinite(v)))) {
    const c = [0, w - 1, (h - 1) * w, h * w - 1];
    b = [0, 1, 2].map((k) => c.reduce((s, p) => s + data[p * 4 + k], 0) / 4);
  }
  const dist = (p) => Math.hypot(data[p * 4] - b[0], data[p * 4 + 1] - b[1], data[p * 4 + 2] - b[2]);
  const passes = (p) => data[p * 4 + 3] > 0 && dist(p) <= t + f;
  const out = Uint8ClampedArray.from(data);
  const seen = new Uint8Array(w * h);
  const stack = [];
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) if (x === 0 || y === 0 || x === w - 1 || y === h - 1) stack.push(y * w + x);
  let count = 0;
  while (stack.length) {
    const p = stack.pop();
    if (seen[p]) continue;
    seen[p] = 1;
    if (!passes(p)) continue;
    const d = dist(p);
    out[p * 4 + 3] = d <= t ? 0 : Math.floor((data[p * 4 + 3] * (d - t)) / f + 0.5);
    count++;
    const x = p % w;
    if (x > 0) stack.push(p - 1);
    if (x < w - 1) stack.push(p + 1);
    if (p >= w) stack.push(p - w);
    if (p < (h - 1) * w) stack.push(p + w);
  }
  return { out, count };
}

test('removeBgData: only lowers alpha, never touches red, green or blue, and matches the flood by definition', () => {
  const tol = fc.oneof(fc.integer({ min: 0, max: 300 }), fc.double({ min: 0, max: 260, noNaN: true }), fc.constantFrom(undefined, '', 'abc', -5));
  const feather = fc.oneof(fc.integer({ min: 0, max: 130 }), fc.constantFrom(undefined, null, 0.5));
  const base = fc.oneof(fc.constant(null), fc.constantFrom(...PALETTE), fc.constant([]), fc.constant([1, 2, 3, 4]));
  check(
    fc.property(picture, tol, feather, base, ({ w, h, data }, t, f, b) => {
      const before = Uint8ClampedArray.from(data);
      const count = removeBgData(data, w, h, t, f, b);
      for (let i = 0; i < data.length; i += 4) {
        assert.deepEqual([data[i], data[i + 1], data[i + 2]], [before[i], before[i + 1], before[i + 2]], `colour of pixel ${i / 4}`);
        assert.ok(data[i + 3] <= before[i + 3], `alpha of pixel ${i / 4} rose`);
      }
      const ref = keyReference(before, w, h, t, f, b);
      assert.equal(count, ref.count);
      assert.deepEqual(Array.from(data), Array.from(ref.out));
    }),
    600,
  );
});

// ---- edge shrink/grow ------------------------------------------------------------------------


test('adjustMaskAlpha equals the clipped square maximum or minimum taken pixel by pixel', () => {
  const amount = fc.oneof(fc.integer({ min: -7, max: 7 }), fc.double({ min: -6, max: 6, noNaN: true }), fc.constantFrom('', null, 'x', '3', -2.5, 0.4));
  check(
    fc.property(picture, amount, ({ w, h, data }, amt) => {
      const before = Uint8ClampedArray.from(data);
      const ref = adjustReference(before, w, h, amt);
      const count = adjustMaskAlpha(data, w, h, amt);
      assert.equal(count, ref.count);
      assert.deepEqual(Array.from(data), Array.from(ref.out));
    }),
    600,
  );
});

// ---- plans of the batch tools ----------------------------------------------------------------

test('slicePlan: slices run from 0 without gap or overlap to the total height', () => {
  const total = fc.oneof(fc.integer({ min: 1, max: 30000 }), fc.double({ min: -10, max: 5000, noNaN: true }));
  const slice = fc.oneof(fc.integer({ min: 1, max: 10000 }), fc.integer({ min: 1, max: 60 }), fc.constantFrom(0, -1, undefined, NaN));
  check(
    fc.property(total, slice, (t, s) => {
      const T = Math.max(1, Math.floor(t + 0.5));
      const plan = slicePlan(t, s);
      let y = 0;
      plan.forEach((p, i) => {
        assert.equal(p.y, y, `slice ${i} starts at ${p.y}, not ${y}`);
        assert.ok(p.h > 0);
        if (i < plan.length - 1) assert.equal(p.h, s);
        else if (plan.length > 1) assert.ok(p.h <= s);
        y += p.h;
      });
      assert.equal(y, T);
      if (s > 0 && s < T) assert.equal(plan.length, Math.ceil(T / s));
      else assert.equal(plan.length, 1);
    }),
    1000,
  );
});

test('nineGridPlan: nine equal squares side by side inside the picture, the largest that fit', () => {
  check(
    fc.property(fc.integer({ min: 1, max: 60 }), fc.integer({ min: 1, max: 60 }), fc.double({ min: -1, max: 2, noNaN: true }), fc.double({ min: -1, max: 2, noNaN: true }), (w, h, fx, fy) => {
      const cells = nineGridPlan(w, h, fx, fy);
      const tile = Math.floor(Math.min(w, h) / 3);
      assert.equal(cells.length, 9);
      for (let i = 0; i < 9; i++) {
        const c = cells[i];
        assert.deepEqual([c.w, c.h], [tile, tile], JSON.stringify(c));
        assert.ok(c.x >= 0 && c.y >= 0 && c.x + c.w <= w && c.y + c.h <= h, JSON.stringify(c));
        // Row by row, left to right, each tile right beside and under the previous ones.
        assert.deepEqual([c.x, c.y], [cells[0].x + (i % 3) * tile, cells[0].y + Math.floor(i / 3) * tile]);
      }
    }),
    1000,
  );
});

test('idSheetPlan: copies that fit stay on the sheet, apart by the gap, and no further copy would fit', () => {
  const dim = fc.integer({ min: 1, max: 2400 });
  const gap = fc.oneof(fc.integer({ min: 0, max: 80 }), fc.double({ min: -5, max: 60, noNaN: true }), fc.constantFrom(undefined, null, 'x'));
  check(
    fc.property(dim, dim, dim, dim, gap, (pw, ph, w, h, g) => {
      const plan = idSheetPlan(pw, ph, w, h, g);
      const G = Math.max(0, Math.floor((Number(g) || 0) + 0.5));
      assert.equal(plan.count, plan.cols * plan.rows);
      assert.equal(plan.positions.length, plan.count);
      const xs = [...new Set(plan.positions.map((p) => p.x))];
      const ys = [...new Set(plan.positions.map((p) => p.y))];
      assert.equal(xs.length, plan.cols);
      assert.equal(ys.length, plan.rows);
      for (let i = 1; i < xs.length; i++) assert.equal(xs[i] - xs[i - 1], w + G);
      for (let i = 1; i < ys.length; i++) assert.equal(ys[i] - ys[i - 1], h + G);
      if (w <= pw) {
        for (const p of plan.positions) assert.ok(p.x >= 0 && p.x + w <= pw, `x ${p.x} of ${pw}`);
        assert.ok((plan.cols + 1) * w + plan.cols * G > pw, 'another column would have fitted');
      } else {
        assert.deepEqual([plan.cols, xs[0]], [1, 0]);
      }
      if (h <= ph) {
        for (const p of plan.positions) assert.ok(p.y >= 0 && p.y + h <= ph, `y ${p.y} of ${ph}`);
        assert.ok((plan.rows + 1) * h + plan.rows * G > ph, 'another row would have fitted');
      } else {
        assert.deepEqual([plan.rows, ys[0]], [1, 0]);
      }
    }),
    2000,
  );
});
