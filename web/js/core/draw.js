// Drawing helpers shared by badges, templates, SKU images and samples: grad2, rrPath, fontOf, fitTextPx, starburstPath.

// A linear gradient from (x0, y0) to (x1, y1): c0 at 0 and c1 at 1, or with c2 given, c1 at 0.55
// and c2 at 1.
function grad2(ctx, x0, y0, x1, y1, c0, c1, c2) {
  const g = ctx.createLinearGradient(x0, y0, x1, y1);
  g.addColorStop(0, c0);
  if (c2 !== undefined && c2 !== null) {
    g.addColorStop(0.55, c1);
    g.addColorStop(1, c2);
  } else {
    g.addColorStop(1, c1);
  }
  return g;
}
