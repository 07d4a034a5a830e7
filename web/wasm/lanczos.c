// Lanczos-3 resampling of RGBA pixels in WebAssembly SIMD: the same two passes as the page's
// lanczosBand (core/resample.js), one pixel's four channels in one f32x4. The caller lays the
// source, the taps of both axes and the float buffers out in this module's memory and passes
// their addresses; nothing is allocated here.
//
// The sums are single precision and in another order than the script's double ones, so an
// output differs from it by one level at most, and only where a value sits on a rounding boundary.

#include <stdint.h>
#include <wasm_simd128.h>

// Four bytes (one RGBA pixel) as four floats.
static inline v128_t pixel(const uint8_t* p) {
  v128_t v = wasm_v128_load32_zero(p);
  return wasm_f32x4_convert_u32x4(wasm_u32x4_extend_low_u16x8(wasm_u16x8_extend_low_u8x16(v)));
}

// Math.round then the clamp of a Uint8ClampedArray, for four channels: floor(x + 0.5), saturated.
static inline void store_pixel(uint8_t* o, v128_t v) {
  v128_t i =
      wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_floor(wasm_f32x4_add(v, wasm_f32x4_splat(0.5f))));
  v128_t s = wasm_i16x8_narrow_i32x4(i, i);
  v128_t b = wasm_u8x16_narrow_i16x8(s, s);
  *(uint32_t*)o = (uint32_t)wasm_i32x4_extract_lane(b, 0);
}

// Sum of n float pixels 4 floats apart times their weights, on four accumulators so one add need
// not wait for the one before it.
static inline v128_t taps_sum(const float* p, const float* w, int n) {
  v128_t a0 = wasm_f32x4_splat(0.0f);
  v128_t a1 = a0;
  v128_t a2 = a0;
  v128_t a3 = a0;
  int t = 0;
  for (; t + 3 < n; t += 4, p += 16) {
    a0 = wasm_f32x4_add(a0, wasm_f32x4_mul(wasm_v128_load(p), wasm_f32x4_splat(w[t])));
    a1 = wasm_f32x4_add(a1, wasm_f32x4_mul(wasm_v128_load(p + 4), wasm_f32x4_splat(w[t + 1])));
    a2 = wasm_f32x4_add(a2, wasm_f32x4_mul(wasm_v128_load(p + 8), wasm_f32x4_splat(w[t + 2])));
    a3 = wasm_f32x4_add(a3, wasm_f32x4_mul(wasm_v128_load(p + 12), wasm_f32x4_splat(w[t + 3])));
  }
  for (; t < n; t++, p += 4)
    a0 = wasm_f32x4_add(a0, wasm_f32x4_mul(wasm_v128_load(p), wasm_f32x4_splat(w[t])));
  return wasm_f32x4_add(wasm_f32x4_add(a0, a1), wasm_f32x4_add(a2, a3));
}

// One source row through the horizontal pass into dst (ow float pixels): the row as floats
// (premultiplied where the picture is not opaque, so transparent pixels lend no colour), then
// each output column's taps.
static void horizontal(const uint8_t* s, int sw, int ow, const int32_t* hstart,
                       const float* hweights, int htaps, int opaque, float* line, float* dst) {
  if (opaque) {
    for (int x = 0; x < sw; x++) wasm_v128_store(line + x * 4, pixel(s + x * 4));
  } else {
    const v128_t full = wasm_f32x4_splat(255.0f);
    const v128_t inv255 = wasm_f32x4_splat(1.0f / 255.0f);
    for (int x = 0; x < sw; x++) {
      v128_t v = pixel(s + x * 4);
      v128_t a = wasm_i32x4_shuffle(v, v, 3, 3, 3, 3);
      // (r, g, b, 255) x a / 255: colour premultiplied, alpha as it is.
      v128_t c = wasm_i32x4_shuffle(v, full, 0, 1, 2, 7);
      wasm_v128_store(line + x * 4, wasm_f32x4_mul(c, wasm_f32x4_mul(a, inv255)));
    }
  }
  for (int k = 0; k < ow; k++) {
    int n = sw - hstart[k];
    if (n > htaps) n = htaps;
    v128_t acc = taps_sum(line + hstart[k] * 4, hweights + (long)k * htaps, n);
    if (opaque) acc = wasm_f32x4_replace_lane(acc, 3, 255.0f);
    wasm_v128_store(dst + k * 4, acc);
  }
}

// Output rows q0 .. q1 - 1 of an ow-wide window into out, row q0 first (ow x (q1 - q0) RGBA).
// hstart/hweights: htaps taps per output column; vstart/vweights: vtaps taps per output row (row
// q's at index q); sh is the whole picture's height. Scratch: ring, vtaps x ow x 4 floats; line,
// sw x 4 floats; acc, ow x 4 floats.
//
// The horizontal pass's rows go round a ring of vtaps rows: the taps of one output row span at
// most vtaps source rows, and the first source row of each output row never moves back, so a
// row is overwritten only once no output row after it reads it. The buffer then stays in the
// cache whatever the picture's height. `next` is the first source row not yet in the ring and
// src holds the rows from there on (rows of sw RGBA pixels) up to the last that rows q0 .. q1 - 1
// read; the next source row not yet made is returned. So a band can go in one call (next =
// vstart[q0], src its rows) or in several calls over consecutive runs of rows, each handing on
// the returned `next` and only the source rows from there: the ring carries the rest over.
__attribute__((export_name("lanczos_band"))) int lanczos_band(
    const uint8_t* src, int sw, int sh, int ow, const int32_t* hstart, const float* hweights,
    int htaps, const int32_t* vstart, const float* vweights, int vtaps, int q0, int q1, int opaque,
    float* ring, float* line, float* acc, uint8_t* out, int next) {
  const int first = next;
  const int stride = ow * 4;
  for (int q = q0; q < q1; q++) {
    const float* w = vweights + (long)q * vtaps;
    const int r0 = vstart[q];
    int n = sh - r0;
    if (n > vtaps) n = vtaps;
    for (; next < r0 + n; next++) {
      horizontal(src + (long)(next - first) * sw * 4, sw, ow, hstart, hweights, htaps, opaque, line,
                 ring + (long)(next % vtaps) * stride);
    }
    // Vertical taps, one source row at a time across the whole output row.
    for (int t = 0; t < n; t++) {
      const float* row = ring + (long)((r0 + t) % vtaps) * stride;
      const v128_t wt = wasm_f32x4_splat(w[t]);
      if (t == 0) {
        for (int k = 0; k < stride; k += 4)
          wasm_v128_store(acc + k, wasm_f32x4_mul(wasm_v128_load(row + k), wt));
      } else {
        for (int k = 0; k < stride; k += 4) {
          wasm_v128_store(acc + k, wasm_f32x4_add(wasm_v128_load(acc + k),
                                                  wasm_f32x4_mul(wasm_v128_load(row + k), wt)));
        }
      }
    }
    uint8_t* o = out + (long)(q - q0) * stride;
    for (int k = 0; k < stride; k += 4) {
      v128_t sum = wasm_v128_load(acc + k);
      if (opaque) {
        store_pixel(o + k, wasm_f32x4_replace_lane(sum, 3, 255.0f));
      } else {
        float a = wasm_f32x4_extract_lane(sum, 3);
        a = a < 0 ? 0 : a > 255 ? 255 : a;
        const float f = a > 0 ? 255.0f / a : 0.0f;
        store_pixel(o + k, wasm_f32x4_replace_lane(wasm_f32x4_mul(sum, wasm_f32x4_splat(f)), 3, a));
      }
    }
  }
  return next;
}
