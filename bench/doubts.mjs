// How well a cut-out's own matte tells when it needs a check: the build's networks (through
// onnxruntime-node, their maps cached as bench/matting.mjs caches them) and the page's refinement
// on the matting set of bench/lib/matteset.mjs, both halves and the variant with every busy object
// at the picture's edge. Each cut-out is scored against its true alpha (IoU at one half) and judged
// by core/doubts.js.
//
//   node bench/doubts.mjs
//
// Prints, per mode and for all together, the share of the cut-outs under IoU 0.8 that are flagged
// (the aim: at least 80 %) and of those over 0.9 (at most 15 %), how often each reason fires, and
// the cut-outs it gets wrong. Not a test: it never fails on a figure.
import os from 'node:os';
import { matteSet, readPicture } from './lib/matteset.mjs';
import { aiSide, shrinkRgba, growAlpha, iou, session, cachedNetworkAlpha } from './lib/matting.mjs';
import { refineMatte } from '../web/js/core/matte.js';
import { cutoutMeasures, doubtsOf } from '../web/js/core/doubts.js';

const MODES = (process.env.MATTING_MODES || 'ai,aihq').split(',').filter(Boolean);

const rows = [];
for (const mode of MODES) {
  const S = aiSide(mode);
  const s = await session(mode, Math.min(4, os.availableParallelism()));
  for (const edge of [false, true]) {
    for (const p of matteSet({ edge })) {
      const { rgba, alpha: truth } = readPicture(p);
      const { w, h } = p;
      const coarse = growAlpha(await cachedNetworkAlpha(s, mode, p, shrinkRgba(rgba, w, h, S), false), S, w, h);
      const refined = refineMatte(rgba, coarse, w, h);
      rows.push({ name: p.name, mode, iou: iou(refined, truth), doubts: doubtsOf(cutoutMeasures(refined, w, h, coarse)) });
      process.stderr.write('.');
    }
  }
}
process.stderr.write('\n');

const pct = (k, n) => (n ? `${k}/${n} (${Math.round((100 * k) / n)} %)` : '—');
console.log(`Flags on ${rows.length} cut-outs (${MODES.join(', ')}; plain, busy and busy at the edge)\n`);
console.log('| mode | under IoU 0.8 flagged | over IoU 0.9 flagged |');
console.log('| --- | ---: | ---: |');
for (const mode of [...MODES, 'all']) {
  const rs = rows.filter((r) => mode === 'all' || r.mode === mode);
  const bad = rs.filter((r) => r.iou < 0.8);
  const good = rs.filter((r) => r.iou > 0.9);
  console.log(`| ${mode} | ${pct(bad.filter((r) => r.doubts.length).length, bad.length)} | ${pct(good.filter((r) => r.doubts.length).length, good.length)} |`);
}
const fired = {};
for (const r of rows) for (const d of r.doubts) fired[d] = (fired[d] || 0) + 1;
console.log('\nreasons given: ' + Object.entries(fired).map(([d, n]) => `${d} ${n}`).join(', '));
const missed = rows.filter((r) => r.iou < 0.8 && !r.doubts.length).map((r) => `${r.mode} ${r.name} ${r.iou.toFixed(2)}`);
const false_ = rows.filter((r) => r.iou > 0.9 && r.doubts.length).map((r) => `${r.mode} ${r.name} ${r.iou.toFixed(2)} (${r.doubts.join(', ')})`);
console.log('bad, not flagged: ' + (missed.join('; ') || 'none'));
console.log('good, flagged: ' + (false_.join('; ') || 'none'));
