// The grey grid of the duplicate check: areaGrayGrid.
//
// One browser shrink of a whole photo straight to 9 x 8 reads only a handful of source pixels per
// cell, so a resized copy or a re-encode of the same photo can land on other pixels and get another
// hash. Here every cell is the mean grey of exactly its part of the picture: each source pixel adds
// to the cells it covers, split by the share of its area in each, so the grid barely moves under
// resizing, re-encoding or a change of format.

// 72 (gw x gh) mean grey values, row by row, of RGBA pixels `data` (w x h). Grey is (R + G + B) / 3
// scaled by alpha, so transparent areas count as black, as they did on the canvas before.
export function areaGrayGrid(data, w, h, gw = 9, gh = 8) {
  const xs = coverSpans(w, gw);
  const ys = coverSpans(h, gh);
  const grid = new Float64Array(gw * gh);
  const row = new Float64Array(gw);
  for (let y = 0; y < h; y++) {
    row.fill(0);
    let p = y * w * 4;
    for (let x = 0; x < w; x++, p += 4) {
      const g = ((data[p] + data[p + 1] + data[p + 2]) * data[p + 3]) / 765;
      const sx = xs[x];
      for (let k = 0; k < sx.length; k += 2) row[sx[k]] += g * sx[k + 1];
    }
    const sy = ys[y];
    for (let k = 0; k < sy.length; k += 2) {
      const base = sy[k] * gw;
      const wy = sy[k + 1];
      for (let c = 0; c < gw; c++) grid[base + c] += row[c] * wy;
    }
  }
  const area = (w / gw) * (h / gh);
  for (let i = 0; i < grid.length; i++) grid[i] /= area;
  return grid;
}

// For each of n source pixels along one axis, the cells it overlaps when the axis is cut into
// `cells` equal parts: a flat list of (cell, share of that pixel inside the cell) pairs.
function coverSpans(n, cells) {
  const spans = new Array(n);
  const step = n / cells;
  for (let i = 0; i < n; i++) {
    const pairs = [];
    let c = Math.min(cells - 1, Math.floor(i / step));
    let from = i;
    while (from < i + 1 && c < cells) {
      const to = Math.min(i + 1, (c + 1) * step);
      if (to > from) pairs.push(c, to - from);
      from = to;
      c++;
    }
    spans[i] = pairs;
  }
  return spans;
}
