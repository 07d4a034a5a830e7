// Photos in flight: how many photos the workers hold at once (photosInFlight, ALONE_JOB_PIXELS),
// and where a window of the turned and mirrored picture lies in the picture as decoded
// (windowBeforeTurn).

// A decoded 16 MP photo, its halved copy and the resampling buffers take about 120 MB in a
// worker; this many per gigabyte of device memory keeps a batch well inside the browser's share.
const INFLIGHT_PER_GB = 1;
const INFLIGHT_MAX = 6;
// Jobs on pictures this large run alone on the photo workers: the other workers' photos wait, so
// one 100-megapixel photo (400 MB decoded, more while a 200 MP one is reduced) never meets five
// other decodes in memory at once.
export const ALONE_JOB_PIXELS = 40000000;

// Workers for a batch: one core is left to the page's own thread, and memory caps the count
// (navigator.deviceMemory reports at most 8 and may be missing: then 4 GB is assumed). At least
// one, so a small machine still takes the decode off the page's thread.
export function photosInFlight(cores, memoryGB) {
  const c = Number(cores) > 0 ? Math.floor(Number(cores)) : 4;
  const gb = Number(memoryGB) > 0 ? Number(memoryGB) : 4;
  return Math.max(1, Math.min(INFLIGHT_MAX, c - 1, Math.floor(gb * INFLIGHT_PER_GB)));
}

// The picture R that the pipeline draws is the decoded picture S mirrored left to right (when
// `flip`) and then turned clockwise by `turn` degrees. Given R's window (ox, oy, ow, oh) at a
// scale where S measures sw x sh, returns the window of S that turns into it: { ox, oy, ow, oh },
// so the decoded picture can be resampled first and only the small result turned.
export function windowBeforeTurn(turn, flip, sw, sh, ox, oy, ow, oh) {
  const t = Number(turn) || 0;
  let w;
  if (t === 90) w = { ox: oy, oy: sh - ox - ow, ow: oh, oh: ow };
  else if (t === 180) w = { ox: sw - ox - ow, oy: sh - oy - oh, ow, oh };
  else if (t === 270) w = { ox: sw - oy - oh, oy: ox, ow: oh, oh: ow };
  else w = { ox, oy, ow, oh };
  if (flip) w.ox = sw - w.ox - w.ow;
  return w;
}
