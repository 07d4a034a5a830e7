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

// Sum of n float pixels times their weights, on two accumulators so one add need not wait for the
// one before it.
static inline v128_t taps_sum(const float* p, int step, const float* w, int n) {
  v128_t a0 = wasm_f32x4_splat(0.0f);
  v128_t a1 = a0;
  int t = 0;
  for (; t + 1 < n; t += 2, p += 2 * step) {
    a0 = wasm_f32x4_add(a0, wasm_f32x4_mul(wasm_v128_load(p), wasm_f32x4_splat(w[t])));
    a1 = wasm_f32x4_add(a1, wasm_f32x4_mul(wasm_v128_load(p + step), wasm_f32x4_splat(w[t + 1])));
  }
  if (t < n) a0 = wasm_f32x4_add(a0, wasm_f32x4_mul(wasm_v128_load(p), wasm_f32x4_splat(w[t])));
  return wasm_f32x4_add(a0, a1);
}

// Output rows q0 .. q1 - 1 of an ow-wide window into out, row q0 first (ow x (q1 - q0) RGBA).
// src starts at source row vstart[q0], the first the band reads (rows of sw RGBA pixels; sh is
// the whole picture's height). hstart/hweights: htaps taps per output column; vstart/vweights:
// vtaps taps per output row (row q's at index q). mid holds ow x rows x 4 floats, rows being the
// source rows the band reads, and line sw x 4 floats.
__attribute__((export_name("lanczos_band"))) void lanczos_band(
    const uint8_t* src, int sw, int sh, int ow, const int32_t* hstart, const float* hweights,
    int htaps, const int32_t* vstart, const float* vweights, int vtaps, int q0, int q1, int opaque,
    float* mid, float* line, uint8_t* out) {
  if (q1 <= q0) return;
  const int rowLo = vstart[q0];
  int hi = 0;
  for (int q = q0; q < q1; q++) {
    int last = vstart[q] + vtaps - 1;
    if (last > sh - 1) last = sh - 1;
    if (last > hi) hi = last;
  }
  const int rows = hi - rowLo + 1;
  const int stride = ow * 4;

  // Horizontal pass, one source row at a time: the row as floats (premultiplied where the picture
  // is not opaque, so transparent pixels lend no colour), then each output column's taps.
  for (int r = 0; r < rows; r++) {
    const uint8_t* s = src + (long)r * sw * 4;
    if (opaque) {
      for (int x = 0; x < sw; x++) wasm_v128_store(line + x * 4, pixel(s + x * 4));
    } else {
      for (int x = 0; x < sw; x++) {
        v128_t v = pixel(s + x * 4);
        v128_t a = wasm_i32x4_shuffle(v, v, 3, 3, 3, 3);
        // (r, g, b, 255) x a / 255: colour premultiplied, alpha as it is.
        v128_t c = wasm_i32x4_shuffle(v, wasm_f32x4_splat(255.0f), 0, 1, 2, 7);
        wasm_v128_store(line + x * 4,
                        wasm_f32x4_mul(c, wasm_f32x4_mul(a, wasm_f32x4_splat(1.0f / 255.0f))));
      }
    }
    float* m = mid + (long)r * stride;
    for (int k = 0; k < ow; k++) {
      int n = sw - hstart[k];
      if (n > htaps) n = htaps;
      v128_t acc = taps_sum(line + hstart[k] * 4, 4, hweights + (long)k * htaps, n);
      if (opaque) acc = wasm_f32x4_replace_lane(acc, 3, 255.0f);
      wasm_v128_store(m + k * 4, acc);
    }
  }

  // Vertical pass, one output row at a time: its taps run down the columns of the buffer.
  for (int q = q0; q < q1; q++) {
    const float* w = vweights + (long)q * vtaps;
    const int r0 = vstart[q] - rowLo;
    int n = rows - r0;
    if (n > vtaps) n = vtaps;
    const float* col = mid + (long)r0 * stride;
    uint8_t* o = out + (long)(q - q0) * stride;
    for (int k = 0; k < ow; k++, col += 4, o += 4) {
      v128_t acc = taps_sum(col, stride, w, n);
      if (opaque) {
        store_pixel(o, wasm_f32x4_replace_lane(acc, 3, 255.0f));
      } else {
        float a = wasm_f32x4_extract_lane(acc, 3);
        a = a < 0 ? 0 : a > 255 ? 255 : a;
        const float f = a > 0 ? 255.0f / a : 0.0f;
        store_pixel(o, wasm_f32x4_replace_lane(wasm_f32x4_mul(acc, wasm_f32x4_splat(f)), 3, a));
      }
    }
  }
}
