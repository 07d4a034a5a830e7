// Sample product pictures: addSampleImages, drawSample, sampleScene.
//
// Three flat illustrations on a studio scene, drawn on a canvas and imported like files, so the tool
// can be tried without photos of one's own.

import { mimeOfFormat } from '../core/encode.js';
import { fillCircle, grad2, rrPath } from '../core/draw.js';
import { decodeImage, makeCanvas } from '../ui/dom.js';
import { toast } from '../ui/toasts.js';
import { t } from '../ui/i18n.js';
import { addRecords, newImageRecord, whenIdsSettled } from './library.js';

const SAMPLE_IMAGES = [
  { name: 'sample-shoe.jpg', kind: 'shoe', w: 1200, h: 1000 },
  { name: 'sample-cup.png', kind: 'cup', w: 1200, h: 1000 },
  { name: 'sample-backpack.jpg', kind: 'bag', w: 1200, h: 1000 },
];

// Scene palettes: light, mid, accent.
const SAMPLE_PALETTES = {
  shoe: ['#fff4e0', '#ffd9a0', '#ff9f43'],
  cup: ['#e6f7f1', '#b8ecd9', '#2fbf9b'],
  bag: ['#e8f1ff', '#bfd9ff', '#4a7dd9'],
};

export function addSampleImages() {
  Promise.all(SAMPLE_IMAGES.map(makeSampleRecord)).then((slots) => {
    const added = slots.filter(Boolean);
    addRecords(added, { samples: true });
    if (added.length) toast(t('sampleAdded'));
  });
}

// The sample's canvas encoded by the browser (JPEG quality or none for PNG); rejects when the
// browser yields no file.
function sampleBlob(canvas, mime, quality) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('encode failed'))), mime, quality);
  });
}

// One sample as an image record, or null when it could not be encoded or decoded again. It is
// kept over a reload as its kind (`redraw`), not as a copy: it is drawn again.
async function makeSampleRecord(sample) {
  const pic = await samplePicture(sample.kind);
  await whenIdsSettled();
  if (!pic) return null;
  const rec = newImageRecord(sample.name, pic.size, pic.img, pic.url);
  rec.decode = 'sample';
  rec.redraw = sample.kind;
  return rec;
}

// The sample of that kind drawn, encoded and decoded again: { img, url, size }, or null.
export async function samplePicture(kind) {
  const sample = SAMPLE_IMAGES.find((x) => x.kind === kind);
  if (!sample) return null;
  const png = sample.name.toLowerCase().endsWith('.png');
  let blob;
  try {
    const c = makeCanvas(sample.w, sample.h);
    drawSample(c.getContext('2d'), sample.w, sample.h, sample.kind);
    blob = await sampleBlob(c, mimeOfFormat(png ? 'png' : 'jpg'), png ? undefined : 0.92);
  } catch {
    return null; // this slot stays empty; the other samples still come
  }
  const pic = await decodeImage(blob);
  return pic ? { img: pic.img, url: pic.url, size: blob.size } : null;
}

export function drawSample(ctx, w, h, kind) {
  sampleScene(ctx, w, h, kind);
  if (kind === 'cup') drawSampleCup(ctx, w, h);
  else if (kind === 'bag') drawSampleBag(ctx, w, h);
  else drawSampleShoe(ctx, w, h);
}

function fillEllipse(ctx, x, y, rx, ry, rot, color) {
  ctx.fillStyle = color;
  ctx.beginPath();
  ctx.ellipse(x, y, rx, ry, rot, 0, Math.PI * 2);
  ctx.fill();
}

function sampleScene(ctx, w, h, kind) {
  const [light, mid, accent] = SAMPLE_PALETTES[kind] || SAMPLE_PALETTES.shoe;
  const m = Math.min(w, h);
  ctx.save();
  ctx.fillStyle = grad2(ctx, 0, 0, w, h, light, mid);
  ctx.fillRect(0, 0, w, h);
  fillCircle(ctx, 0.5 * w, 0.46 * h, 0.34 * m, 'rgba(255,255,255,.55)');
  ctx.save();
  ctx.globalAlpha = 0.35;
  ctx.strokeStyle = accent;
  ctx.lineWidth = Math.max(3, 0.006 * w);
  ctx.beginPath();
  ctx.arc(0.5 * w, 0.46 * h, 0.385 * m, 0, Math.PI * 2);
  ctx.stroke();
  ctx.restore();
  const dots = [[0.12, 0.16], [0.86, 0.2], [0.78, 0.78], [0.16, 0.8], [0.9, 0.52], [0.08, 0.48]];
  dots.forEach(([fx, fy], k) => {
    ctx.save();
    if (k % 2 === 0) {
      ctx.globalAlpha = 0.5;
      fillCircle(ctx, fx * w, fy * h, 0.018 * w, accent);
    } else {
      fillCircle(ctx, fx * w, fy * h, 0.012 * w, 'rgba(255,255,255,.8)');
    }
    ctx.restore();
  });
  fillEllipse(ctx, 0.5 * w, 0.86 * h, 0.42 * w, 0.075 * h, 0, 'rgba(255,255,255,.5)');
  fillEllipse(ctx, 0.5 * w, 0.815 * h, 0.3 * w, 0.038 * h, 0, 'rgba(30,40,60,.16)');
  ctx.restore();
}

// Products are drawn on a 1200 x 1000 design grid scaled to the canvas.
function withDesignGrid(ctx, w, h, draw) {
  ctx.save();
  ctx.scale(w / 1200, h / 1000);
  ctx.lineJoin = 'round';
  draw();
  ctx.restore();
}

function drawSampleShoe(ctx, w, h) {
  // Top edge of the vamp, from the throat down to the toe; the laces sit just under it.
  const vampY = (x) => 368 + (x - 500) * 0.46;
  withDesignGrid(ctx, w, h, () => {
    ctx.lineCap = 'round';
    // Heel pull loop, behind the upper.
    ctx.strokeStyle = '#c81e3a';
    ctx.lineWidth = 16;
    ctx.beginPath();
    ctx.moveTo(272, 372);
    ctx.bezierCurveTo(236, 360, 226, 318, 250, 300);
    ctx.bezierCurveTo(272, 288, 298, 306, 300, 338);
    ctx.stroke();

    // Tongue with its tab, rising behind the throat.
    ctx.fillStyle = '#d92c3c';
    ctx.beginPath();
    ctx.moveTo(468, 392);
    ctx.bezierCurveTo(478, 340, 492, 298, 522, 288);
    ctx.bezierCurveTo(556, 280, 590, 290, 604, 312);
    ctx.bezierCurveTo(618, 340, 626, 380, 630, 430);
    ctx.closePath();
    ctx.fill();
    ctx.fillStyle = '#ffd166';
    rrPath(ctx, 530, 296, 46, 20, 8);
    ctx.fill();

    // Upper.
    ctx.fillStyle = grad2(ctx, 240, 330, 980, 700, '#ff6b4a', '#e83e2e', '#c81e3a');
    ctx.beginPath();
    ctx.moveTo(244, 668);
    ctx.bezierCurveTo(232, 590, 246, 470, 272, 390);
    ctx.bezierCurveTo(282, 362, 302, 344, 334, 340);
    ctx.bezierCurveTo(384, 334, 440, 352, 500, 368);
    ctx.bezierCurveTo(600, 414, 700, 460, 800, 506);
    ctx.bezierCurveTo(900, 545, 982, 585, 994, 640);
    ctx.lineTo(996, 668);
    ctx.closePath();
    ctx.fill();

    // Collar opening along the top edge: lining and its inner shade.
    ctx.fillStyle = '#7f1d2d';
    ctx.beginPath();
    ctx.moveTo(288, 356);
    ctx.bezierCurveTo(330, 336, 430, 340, 498, 370);
    ctx.bezierCurveTo(430, 384, 330, 382, 288, 356);
    ctx.fill();
    ctx.fillStyle = '#a62639';
    ctx.beginPath();
    ctx.moveTo(318, 358);
    ctx.bezierCurveTo(360, 348, 430, 352, 474, 370);
    ctx.bezierCurveTo(420, 376, 350, 374, 318, 358);
    ctx.fill();

    // Soft highlight on the upper.
    fillEllipse(ctx, 420, 448, 120, 30, -0.18, 'rgba(255,255,255,.28)');

    // Toe cap.
    ctx.fillStyle = 'rgba(255,255,255,.85)';
    ctx.beginPath();
    ctx.moveTo(846, 668);
    ctx.bezierCurveTo(850, 610, 896, 556, 944, 562);
    ctx.bezierCurveTo(982, 582, 998, 628, 996, 668);
    ctx.closePath();
    ctx.fill();

    // Side stripe with its inner stripe.
    ctx.fillStyle = 'rgba(255,255,255,.92)';
    ctx.beginPath();
    ctx.moveTo(300, 632);
    ctx.bezierCurveTo(420, 578, 600, 536, 790, 540);
    ctx.bezierCurveTo(700, 580, 540, 628, 410, 654);
    ctx.bezierCurveTo(350, 666, 298, 658, 300, 632);
    ctx.closePath();
    ctx.fill();
    ctx.fillStyle = '#ffd166';
    ctx.beginPath();
    ctx.moveTo(340, 632);
    ctx.bezierCurveTo(450, 592, 590, 560, 716, 554);
    ctx.bezierCurveTo(640, 584, 520, 616, 414, 638);
    ctx.bezierCurveTo(374, 646, 342, 644, 340, 632);
    ctx.closePath();
    ctx.fill();

    // Five laces across the throat, each end through an eyelet.
    const laces = [520, 574, 628, 682, 736].map((x) => [x, vampY(x) + 42, x + 36, vampY(x + 36) + 8]);
    ctx.strokeStyle = '#ffffff';
    ctx.lineWidth = 15;
    for (const [x0, y0, x1, y1] of laces) {
      ctx.beginPath();
      ctx.moveTo(x0, y0);
      ctx.lineTo(x1, y1);
      ctx.stroke();
    }
    for (const [x0, y0, x1, y1] of laces) {
      fillCircle(ctx, x0, y0, 8, '#8f1d2c');
      fillCircle(ctx, x1, y1, 8, '#8f1d2c');
    }

    // Sole with its lower band, the air window and its highlight.
    ctx.fillStyle = '#ffffff';
    ctx.beginPath();
    ctx.moveTo(238, 660);
    ctx.lineTo(992, 660);
    ctx.bezierCurveTo(1006, 690, 1000, 752, 950, 752);
    ctx.lineTo(280, 752);
    ctx.bezierCurveTo(240, 752, 226, 706, 238, 660);
    ctx.closePath();
    ctx.fill();
    ctx.fillStyle = '#ffb03a';
    ctx.beginPath();
    ctx.moveTo(231, 718);
    ctx.lineTo(1000, 718);
    ctx.bezierCurveTo(996, 740, 980, 752, 950, 752);
    ctx.lineTo(280, 752);
    ctx.bezierCurveTo(254, 752, 237, 740, 231, 718);
    ctx.closePath();
    ctx.fill();
    ctx.fillStyle = 'rgba(255,90,60,.85)';
    rrPath(ctx, 300, 676, 150, 30, 15);
    ctx.fill();
    ctx.fillStyle = 'rgba(255,255,255,.75)';
    rrPath(ctx, 316, 682, 72, 8, 4);
    ctx.fill();
  });
}

function drawSampleCup(ctx, w, h) {
  withDesignGrid(ctx, w, h, () => {
    // Base shadow under the cup.
    fillEllipse(ctx, 600, 838, 150, 12, 0, 'rgba(10,90,70,.35)');

    // Straw, tilted about its point inside the lid, with four stripes.
    ctx.save();
    ctx.translate(690, 300);
    ctx.rotate(0.32);
    ctx.fillStyle = '#ff7a59';
    rrPath(ctx, -15, -235, 30, 250, 10);
    ctx.fill();
    ctx.fillStyle = 'rgba(255,255,255,.85)';
    for (let k = 0; k < 4; k++) {
      ctx.beginPath();
      const y = -215 + k * 52;
      ctx.moveTo(-15, y + 16);
      ctx.lineTo(15, y);
      ctx.lineTo(15, y + 14);
      ctx.lineTo(-15, y + 30);
      ctx.closePath();
      ctx.fill();
    }
    ctx.restore();

    // Body: a tapered cup with a rounded foot.
    ctx.fillStyle = grad2(ctx, 420, 360, 780, 820, '#7fe3c3', '#25b58c', '#128a6b');
    ctx.beginPath();
    ctx.moveTo(418, 336);
    ctx.lineTo(782, 336);
    ctx.lineTo(742, 822);
    ctx.quadraticCurveTo(740, 846, 716, 846);
    ctx.lineTo(484, 846);
    ctx.quadraticCurveTo(460, 846, 458, 822);
    ctx.closePath();
    ctx.fill();

    // Highlight strip down the left of the body.
    ctx.fillStyle = 'rgba(255,255,255,.4)';
    ctx.beginPath();
    ctx.moveTo(448, 350);
    ctx.lineTo(478, 350);
    ctx.lineTo(510, 826);
    ctx.lineTo(486, 826);
    ctx.closePath();
    ctx.fill();

    // Sleeve band following the taper.
    ctx.fillStyle = 'rgba(255,255,255,.94)';
    ctx.beginPath();
    ctx.moveTo(403 + 0.0823 * 515, 515);
    ctx.lineTo(797 - 0.0823 * 515, 515);
    ctx.lineTo(797 - 0.0823 * 718, 718);
    ctx.lineTo(403 + 0.0823 * 718, 718);
    ctx.closePath();
    ctx.fill();

    // Ring mark with the word on it, and the bar below.
    fillCircle(ctx, 600, 612, 62, '#ff7a59');
    fillCircle(ctx, 600, 612, 48, '#ffffff');
    ctx.fillStyle = '#128a6b';
    ctx.font = '800 44px sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText('GO', 600, 615);
    ctx.fillStyle = '#5b7a70';
    rrPath(ctx, 548, 688, 104, 12, 6);
    ctx.fill();

    // Condensation drops.
    const drops = [[500, 420, 10], [700, 460, 8], [520, 770, 9], [688, 780, 7]];
    ctx.fillStyle = 'rgba(255,255,255,.65)';
    for (const [x, y, r] of drops) {
      ctx.beginPath();
      ctx.moveTo(x, y - 2.2 * r);
      ctx.bezierCurveTo(x + 0.4 * r, y - r, x + r, y - 0.4 * r, x + r, y);
      ctx.arc(x, y, r, 0, Math.PI);
      ctx.bezierCurveTo(x - r, y - 0.4 * r, x - 0.4 * r, y - r, x, y - 2.2 * r);
      ctx.fill();
    }

    // Lid: dome and rim in a white gradient, with the coloured band.
    ctx.fillStyle = grad2(ctx, 0, 240, 0, 350, '#ffffff', '#d9e6e1');
    ctx.beginPath();
    ctx.moveTo(440, 300);
    ctx.bezierCurveTo(448, 262, 500, 244, 600, 244);
    ctx.bezierCurveTo(700, 244, 752, 262, 760, 300);
    ctx.closePath();
    ctx.fill();
    rrPath(ctx, 400, 292, 400, 52, 22);
    ctx.fill();
    ctx.fillStyle = '#2fbf9b';
    ctx.fillRect(404, 316, 392, 10);
  });
}

function drawSampleBag(ctx, w, h) {
  withDesignGrid(ctx, w, h, () => {
    ctx.lineCap = 'round';
    // Shoulder straps, peeking out on both sides behind the body.
    ctx.strokeStyle = '#2c4f8f';
    ctx.lineWidth = 44;
    ctx.beginPath();
    ctx.moveTo(470, 300);
    ctx.bezierCurveTo(372, 320, 350, 560, 372, 790);
    ctx.moveTo(730, 300);
    ctx.bezierCurveTo(828, 320, 850, 560, 828, 790);
    ctx.stroke();

    // Top handle.
    ctx.strokeStyle = '#1f3a68';
    ctx.lineWidth = 30;
    ctx.beginPath();
    ctx.moveTo(545, 268);
    ctx.bezierCurveTo(548, 205, 652, 205, 655, 268);
    ctx.stroke();

    // Body.
    ctx.fillStyle = grad2(ctx, 400, 270, 800, 830, '#5b8def', '#3565c4', '#24498f');
    ctx.beginPath();
    ctx.moveTo(410, 838);
    ctx.lineTo(790, 838);
    ctx.quadraticCurveTo(826, 838, 825, 800);
    ctx.lineTo(815, 390);
    ctx.bezierCurveTo(810, 300, 720, 252, 600, 252);
    ctx.bezierCurveTo(480, 252, 390, 300, 385, 390);
    ctx.lineTo(375, 800);
    ctx.quadraticCurveTo(374, 838, 410, 838);
    ctx.closePath();
    ctx.fill();

    // Highlight on the upper left of the body.
    fillEllipse(ctx, 480, 400, 60, 120, 0.25, 'rgba(255,255,255,.22)');

    // Side pockets.
    ctx.fillStyle = 'rgba(20,45,90,.45)';
    rrPath(ctx, 379, 600, 52, 200, 22);
    ctx.fill();
    rrPath(ctx, 769, 600, 52, 200, 22);
    ctx.fill();

    // Zip arc over the top with its pull.
    ctx.save();
    ctx.strokeStyle = 'rgba(255,255,255,.75)';
    ctx.lineWidth = 9;
    ctx.setLineDash([16, 12]);
    ctx.beginPath();
    ctx.moveTo(425, 440);
    ctx.bezierCurveTo(430, 330, 500, 300, 600, 300);
    ctx.bezierCurveTo(700, 300, 770, 330, 775, 440);
    ctx.stroke();
    ctx.restore();
    ctx.fillStyle = '#ffd166';
    rrPath(ctx, 764, 440, 22, 46, 8);
    ctx.fill();
    fillCircle(ctx, 775, 440, 9, '#ffd166');

    // Webbing band with its buckle.
    ctx.fillStyle = '#ffd166';
    ctx.fillRect(381, 478, 438, 26);
    ctx.fillStyle = '#24498f';
    rrPath(ctx, 578, 470, 44, 42, 8);
    ctx.fill();
    ctx.fillStyle = '#ffd166';
    rrPath(ctx, 588, 480, 24, 22, 4);
    ctx.fill();

    // Front pocket: gradient, dashed seam and the badge with its letter.
    ctx.fillStyle = grad2(ctx, 440, 540, 760, 780, '#ffb03a', '#f5821f');
    rrPath(ctx, 440, 540, 320, 236, 54);
    ctx.fill();
    ctx.save();
    ctx.strokeStyle = 'rgba(255,255,255,.8)';
    ctx.lineWidth = 8;
    ctx.setLineDash([14, 11]);
    rrPath(ctx, 458, 558, 284, 200, 40);
    ctx.stroke();
    ctx.restore();
    ctx.fillStyle = '#ffffff';
    rrPath(ctx, 564, 590, 72, 72, 16);
    ctx.fill();
    ctx.fillStyle = '#f5821f';
    ctx.font = '800 42px sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'middle';
    ctx.fillText('C', 600, 628);
  });
}
