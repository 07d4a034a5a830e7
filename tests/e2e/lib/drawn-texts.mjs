// The texts the page draws on its canvases, recorded from the moment recordDrawnTexts is called:
// what a picture says, read without reading glyphs back from pixels.

// Records the texts drawn on any canvas of the page from now on.
export async function recordDrawnTexts(page) {
  await page.evaluate(() => {
    window.__drawn = [];
    const real = CanvasRenderingContext2D.prototype.fillText;
    CanvasRenderingContext2D.prototype.fillText = function (text, ...rest) {
      window.__drawn.push(String(text));
      return real.call(this, text, ...rest);
    };
  });
}

// The texts drawn since the last call (or since recording began), and a fresh start.
export const drawnTexts = (page) => page.evaluate(() => window.__drawn.splice(0));
