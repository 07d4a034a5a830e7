// The cut-out as a seller's batch makes it, on twenty 9-16 MP photographs: the colour key one photo
// at a time (decode included, as the cut-out workers do it) against ImageMagick's decode, resize and
// flood fill of the same files, and as a 20-photo batch; each AI mode's network against native ONNX
// Runtime (onnxruntime-node, this bench's own development package) running the same model file on
// the same photos, and the mode's 20-photo batch with the page's longest task and the memory of
// every browser process.
import fs from 'node:fs';
import path from 'node:path';
import ort from 'onnxruntime-node';
import { ROOT } from '../../tests/e2e/harness.mjs';
import { aiInputValues, aiSide, aiThreadCount, AI_MODEL_FILES } from '../../web/js/core/ai-tensors.js';
import { CONVERT, median, run, timeCommand } from './common.mjs';
import { browserPss, clearLib, clickToDone, importAndWait, setControls, settle, withPeakPss } from './app.mjs';

const MB = 1024 * 1024;

// photoCutout over the library, one photo at a time, in a mode: the median ms per photo of `runs`
// passes, whether the network fell back, and the network's own times meanwhile (ms per run). For
// an AI mode only the photos whose network ran count (a photo the first runtime saw lately comes
// from its kept maps).
async function cutoutPasses(page, mode, runs) {
  return page.evaluate(
    async ({ mode, runs }) => {
      const ai = mode !== 'classic';
      const s = { ...getSettings(), bgRemove: true, matteMode: mode, edgeAdjust: 0 };
      const cut = (im) => photoCutout(im, s, async () => rotatedSource(await libraryPicture(im), s.rotate, s.flip));
      const networkRuns = async () => (ai ? (await aiRuntimeInfo()).runs : 0);
      const first = await networkRuns();
      const per = [];
      for (let r = 0; r < runs; r++) {
        const times = [];
        for (const im of images) {
          const before = await networkRuns();
          const t0 = performance.now();
          const c = await cut(im);
          const ms = performance.now() - t0;
          c.width = 0;
          if (!ai || (await networkRuns()) > before) times.push(ms);
        }
        times.sort((a, b) => a - b);
        per.push(times[times.length >> 1]);
      }
      const info = ai ? await aiRuntimeInfo() : { runs: first, times: [], threads: 0 };
      return { per, failed: aiFailed, network: info.times.slice(-(info.runs - first)), threads: info.threads };
    },
    { mode, runs },
  );
}

// The mode's model loaded in every runtime, from two pictures that are not among the photos.
function warmUp(page, mode) {
  return page.evaluate(async (mode) => {
    const s = { ...getSettings(), bgRemove: true, matteMode: mode };
    const drawn = (k) => {
      const c = document.createElement('canvas');
      c.width = 400;
      c.height = 300;
      const g = c.getContext('2d');
      g.fillStyle = '#f4f4f2';
      g.fillRect(0, 0, 400, 300);
      g.fillStyle = k ? '#1d5fa0' : '#a01d3f';
      g.fillRect(120 + 20 * k, 60, 140, 180);
      return c;
    };
    await Promise.all([makeCutout(drawn(0), s), makeCutout(drawn(1), s)]);
    if (aiFailed) throw new Error('the network did not load');
  }, mode);
}

// The main job over the whole library with the cutout on, from the click to "Done", with the
// memory of every browser process sampled meanwhile.
async function cutoutBatch(page, browser, mode) {
  await setControls(page, { bgRemove: true, matteMode: mode, matteType: 'white', preset: 'taobao', fit: 'contain', format: 'jpg', quality: '88', targetKB: '0', bgBlur: false, frameProduct: true, fxShadow: false, fxReflect: false, fxOutline: 0 });
  await settle(page, 1500);
  await page.evaluate(() => (window.benchLongTasks.length = 0));
  const { value, peak } = await withPeakPss(browser, () => clickToDone(page, 'processBtn'));
  if (value.count !== (await page.evaluate(() => images.length))) throw new Error(`cut-out batch: ${value.text}`);
  return { ...value, peak, after: await browserPss(browser) };
}

// The network under native ONNX Runtime on the same photos: each one squashed to S × S by
// ImageMagick (as the page's canvas does), the page's own input values, the model file the build
// embeds, `threads` threads. Median ms per photo after one run to warm up.
async function nativeNetwork(photos, mode, threads) {
  const S = aiSide(mode);
  const session = await ort.InferenceSession.create(fs.readFileSync(path.join(ROOT, 'web/assets', AI_MODEL_FILES[mode])), { intraOpNumThreads: threads, interOpNumThreads: 1 });
  const feed = (file) => {
    const rgba = new Uint8ClampedArray(run(CONVERT, [file, '-resize', `${S}x${S}!`, '-alpha', 'set', '-depth', '8', 'rgba:-']));
    return { [session.inputNames[0]]: new ort.Tensor('float32', aiInputValues(rgba, S, mode), [1, 3, S, S]) };
  };
  await session.run(feed(photos[0]));
  const times = [];
  for (const file of photos) {
    const input = feed(file);
    const t0 = performance.now();
    await session.run(input);
    times.push(performance.now() - t0);
  }
  return median(times);
}

function imageMagickCutout(photos, runs) {
  const per = [];
  for (let r = 0; r < Math.min(runs, 2); r++) {
    const times = photos.map((f) => timeCommand(CONVERT, [f, '-resize', '4096x4096>', '-alpha', 'set', '-fuzz', '9%', '-fill', 'none', '-draw', 'color 0,0 floodfill', 'rgba:/dev/null']));
    per.push(median(times));
  }
  return median(per);
}

export async function benchCutouts(page, browser, photos, { runs }) {
  await clearLib(page);
  await importAndWait(page, photos);
  await settle(page, 1500);
  const rows = [];

  const classic = await cutoutPasses(page, 'classic', runs);
  const im = imageMagickCutout(photos, runs);
  const key = median(classic.per);
  const keyBatch = await cutoutBatch(page, browser, 'classic');
  rows.push(
    { name: 'Colour-key cut-out, one photo at a time (20 photos 9-16 MP, decode included)', value: key, unit: 'ms/photo', peers: [['ImageMagick decode + resize + flood fill, one at a time', im]], note: 'in a cut-out worker' },
    { name: 'Colour-key cut-out batch, 20 photos to 800x800 JPEG (click to Done)', value: keyBatch.ms / photos.length, unit: 'ms/photo', peers: [['ImageMagick decode + resize + flood fill, one at a time', im]], note: `longest page task ${keyBatch.longest.toFixed(0)} ms; peak ${(keyBatch.peak / MB).toFixed(0)} MB for all browser processes` },
  );

  const cores = await page.evaluate(() => navigator.hardwareConcurrency);
  for (const mode of ['ai', 'aihq']) {
    const label = mode === 'ai' ? '"AI"' : '"AI HQ"';
    await warmUp(page, mode);
    const batch = await cutoutBatch(page, browser, mode);
    const one = await cutoutPasses(page, mode, 1);
    if (one.failed) throw new Error(`the ${mode} cut-out fell back to the colour key`);
    const pageNet = median(one.network);
    const threads = aiThreadCount(true, cores);
    const native = await nativeNetwork(photos, mode, threads);
    rows.push(
      { name: `${label} network per photo in the page (${one.threads} threads, one photo at a time)`, value: pageNet, unit: 'ms/photo', peers: [[`native ONNX Runtime, same file and photos, ${threads} threads`, native]], note: `goal ratio <= 1.5; ${one.network.length} runs` },
      { name: `${label} cut-out, one photo at a time (decode, network, refinement)`, value: median(one.per), unit: 'ms/photo', peers: [['network alone (same run)', pageNet]], note: '' },
      {
        name: `${label} cut-out batch, 20 photos to 800x800 JPEG (click to Done)`,
        value: batch.ms / photos.length,
        unit: 'ms/photo',
        peers: [['goal', mode === 'ai' ? 600 : 3000]],
        note: `longest page task ${batch.longest.toFixed(0)} ms (goal 100); peak ${(batch.peak / MB).toFixed(0)} MB for all browser processes (limit 2048), ${(batch.after / MB).toFixed(0)} MB after`,
      },
    );
  }
  return rows;
}
