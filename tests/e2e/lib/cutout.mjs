// Helpers of the cutout browser tests: a real product photograph on white, synthetic pictures
// drawn in the page, driving the controls, and reading pixels of produced files.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { tmpDir, pageBytes } from '../harness.mjs';
import { debianFiles, madeFile } from '../../lib/fixtures.mjs';

// A real photograph of sweets on a white background (413 × 356, some touching the border), from
// Debian's OpenCV examples, fetched by `make fixtures`; nothing of it is committed.
export function productPhoto() {
  return debianFiles('sweets')[0];
}

// The same photograph on a wider white margin (593 × 536, the photo at (90, 90)), so that its
// whole border is the plain ground, as a segmentation model that reads the border expects.
export function productPhotoOnWhite() {
  return madeFile('smarties-white.png', (out) =>
    execFileSync('vips', ['embed', productPhoto(), out, '90', '90', '593', '536', '--extend', 'white'], { stdio: 'ignore' }),
  );
}

// Centres of a few sweets in the photograph, and spots of its white background.
export const SWEETS = [
  [33, 228], // red, left
  [377, 81], // blue, top right
  [268, 117], // green
  [152, 271], // brown
  [205, 211], // orange
  [294, 320], // blue, bottom
];
export const PHOTO_BACKGROUND = [
  [0, 0],
  [412, 0],
  [200, 40],
  [100, 120],
];

// Draws a PNG in the page and writes it to `dir/name`. `shapes`: { fill, rect: [x, y, w, h] } or
// { fill, circle: [cx, cy, r] }, painted in order over nothing (transparent) or `background`.
export async function drawPng(page, dir, name, w, h, background, shapes = []) {
  const url = await page.evaluate(
    ({ w, h, background, shapes }) => {
      const c = document.createElement('canvas');
      c.width = w;
      c.height = h;
      const g = c.getContext('2d');
      if (background) {
        g.fillStyle = background;
        g.fillRect(0, 0, w, h);
      }
      for (const s of shapes) {
        g.fillStyle = s.fill;
        if (s.rect) g.fillRect(...s.rect);
        else {
          g.beginPath();
          g.arc(s.circle[0], s.circle[1], s.circle[2], 0, Math.PI * 2);
          g.fill();
        }
      }
      return c.toDataURL('image/png');
    },
    { w, h, background, shapes },
  );
  const file = path.join(dir, name);
  fs.writeFileSync(file, Buffer.from(url.split(',')[1], 'base64'));
  return file;
}

export { importFiles, clearLibrary, setControls, runAndWait } from '../harness.mjs';



// Clicks the live preview at a point of its 360 × 360 buffer (after its pending render).
export async function clickPreview(page, x, y) {
  await waitPreview(page);
  await page.locator('#mattePreviewCanvas').scrollIntoViewIfNeeded();
  const box = await page.locator('#mattePreviewCanvas').boundingBox();
  await page.mouse.click(box.x + (x / 360) * box.width, box.y + (y / 360) * box.height);
}

// Waits until no preview render is pending and the last one has finished drawing.
export async function waitPreview(page) {
  await page.waitForFunction(() => mattePreviewTimer === null && document.getElementById('mattePreviewCanvas')._view !== undefined);
  await page.evaluate(() => renderMattePreview());
}

// Pixels [r, g, b, a] of result i's blob at the given points, plus its size.
export function resultPixels(page, i, points) {
  return page.evaluate(
    async ({ i, points }) => {
      const bmp = await createImageBitmap(results[i].blob, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
      const c = new OffscreenCanvas(bmp.width, bmp.height);
      const g = c.getContext('2d');
      g.drawImage(bmp, 0, 0);
      const d = g.getImageData(0, 0, bmp.width, bmp.height).data;
      const px = points.map(([x, y]) => Array.from(d.slice((y * bmp.width + x) * 4, (y * bmp.width + x) * 4 + 4)));
      return { w: bmp.width, h: bmp.height, px };
    },
    { i, points },
  );
}

// The same for a file on disk (a real download), decoded by the browser.
export function filePixels(page, buffer, points) {
  return page.evaluate(
    async ({ b64, points }) => {
      const bytes = Uint8Array.from(atob(b64), (ch) => ch.charCodeAt(0));
      const bmp = await createImageBitmap(new Blob([bytes]), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
      const c = new OffscreenCanvas(bmp.width, bmp.height);
      const g = c.getContext('2d');
      g.drawImage(bmp, 0, 0);
      const d = g.getImageData(0, 0, bmp.width, bmp.height).data;
      const px = points.map(([x, y]) => Array.from(d.slice((y * bmp.width + x) * 4, (y * bmp.width + x) * 4 + 4)));
      return { w: bmp.width, h: bmp.height, px };
    },
    { b64: buffer.toString('base64'), points },
  );
}

// Pixels of the live preview canvas.
export function previewPixels(page, points) {
  return page.evaluate((points) => {
    const g = document.getElementById('mattePreviewCanvas').getContext('2d');
    return points.map(([x, y]) => Array.from(g.getImageData(x, y, 1, 1).data));
  }, points);
}

// Writes result i's blob to a PNG file so a failing case can be looked at.
export async function saveResult(page, i, file) {
  fs.writeFileSync(file, await pageBytes(page, (i) => results[i].blob, i));
}

export const hex = (h) => [1, 3, 5].map((k) => parseInt(h.slice(k, k + 2), 16));

// Channel-wise closeness of a pixel to a colour.
export function near(px, rgb, tol) {
  return Math.abs(px[0] - rgb[0]) <= tol && Math.abs(px[1] - rgb[1]) <= tol && Math.abs(px[2] - rgb[2]) <= tol;
}

export function shotsDir() {
  const dir = process.env.LORVANTA_SHOTS || tmpDir('lorvanta-cutout-shots-');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// The output controls "Apply ID size" changes, as the page shows them.
export const outputControls = (page) =>
  page.evaluate(() => ({
    preset: document.getElementById('preset').value,
    customW: document.getElementById('customW').value,
    customH: document.getElementById('customH').value,
    fit: document.querySelector('input[name="fit"]:checked').value,
    bgRemove: document.getElementById('bgRemove').checked,
    matteType: document.getElementById('matteType').value,
  }));
