/*
 * Provides two sets of float dot-product kernels, one using SSE2 and one built for AVX2 with FMA
 * through target attributes, plus a dispatcher that picks a set for the running processor. Every
 * kernel keeps several independent vector sums and has no scalar remainder step, so each reads
 * whole blocks and n must be a multiple of 16. Each set is a table of function pointers.
 * dot_kernels checks the processor on its first call and returns the same table afterwards, while
 * baseline_dot_kernels always returns the SSE2 table.
 */
#include "dot_product.hpp"

#include <immintrin.h>

namespace platform::resample_detail {
namespace {

// Adds the four lanes of v. For v = [a, b, c, d] the shuffle gives [b, a, d, c] and the add gives
// [a+b, a+b, c+d, c+d]. movehl then brings c+d down to lane 0, and add_ss leaves a+b+c+d in lane
// 0.
float hsum128(__m128 v) {
  __m128 shuf = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 3, 0, 1));
  __m128 sums = _mm_add_ps(v, shuf);
  shuf = _mm_movehl_ps(shuf, sums);
  sums = _mm_add_ss(sums, shuf);
  return _mm_cvtss_f32(sums);
}

// Takes sixteen floats per pass into four separate sums that are combined only at the end; n = 0
// returns 0.
float dot_sse2(const float* x, const float* h, std::size_t n) {
  __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
  for (std::size_t i = 0; i < n; i += 16) {
    a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(h + i)));
    a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(x + i + 4), _mm_loadu_ps(h + i + 4)));
    a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_loadu_ps(x + i + 8), _mm_loadu_ps(h + i + 8)));
    a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_loadu_ps(x + i + 12), _mm_loadu_ps(h + i + 12)));
  }
  return hsum128(_mm_add_ps(_mm_add_ps(a0, a1), _mm_add_ps(a2, a3)));
}

// Loads each block of x once and multiplies it by both filter rows; the rows are blended only
// after the reduction, so w costs two multiplies per call rather than per tap.
float blend_dot_sse2(const float* x, const float* a, const float* b, float w, std::size_t n) {
  __m128 sa0 = _mm_setzero_ps(), sa1 = _mm_setzero_ps(), sb0 = _mm_setzero_ps(), sb1 = _mm_setzero_ps();
  for (std::size_t i = 0; i < n; i += 8) {
    const __m128 x0 = _mm_loadu_ps(x + i);
    const __m128 x1 = _mm_loadu_ps(x + i + 4);
    sa0 = _mm_add_ps(sa0, _mm_mul_ps(x0, _mm_loadu_ps(a + i)));
    sa1 = _mm_add_ps(sa1, _mm_mul_ps(x1, _mm_loadu_ps(a + i + 4)));
    sb0 = _mm_add_ps(sb0, _mm_mul_ps(x0, _mm_loadu_ps(b + i)));
    sb1 = _mm_add_ps(sb1, _mm_mul_ps(x1, _mm_loadu_ps(b + i + 4)));
  }
  return (1.0f - w) * hsum128(_mm_add_ps(sa0, sa1)) + w * hsum128(_mm_add_ps(sb0, sb1));
}

// Loads each four-float block of h once and shares it among the four windows in x.
void dot4_sse2(const float* const* x, const float* h, std::size_t n, float* out) {
  __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), a2 = _mm_setzero_ps(), a3 = _mm_setzero_ps();
  for (std::size_t i = 0; i < n; i += 4) {
    const __m128 f = _mm_loadu_ps(h + i);
    a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(x[0] + i), f));
    a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(x[1] + i), f));
    a2 = _mm_add_ps(a2, _mm_mul_ps(_mm_loadu_ps(x[2] + i), f));
    a3 = _mm_add_ps(a3, _mm_mul_ps(_mm_loadu_ps(x[3] + i), f));
  }
  out[0] = hsum128(a0);
  out[1] = hsum128(a1);
  out[2] = hsum128(a2);
  out[3] = hsum128(a3);
}

// Computes two unrelated dot products in one loop, eight floats of each per pass.
void dot2_sse2(const float* x0, const float* h0, const float* x1, const float* h1, std::size_t n, float* out) {
  __m128 a0 = _mm_setzero_ps(), a1 = _mm_setzero_ps(), b0 = _mm_setzero_ps(), b1 = _mm_setzero_ps();
  for (std::size_t i = 0; i < n; i += 8) {
    a0 = _mm_add_ps(a0, _mm_mul_ps(_mm_loadu_ps(x0 + i), _mm_loadu_ps(h0 + i)));
    a1 = _mm_add_ps(a1, _mm_mul_ps(_mm_loadu_ps(x0 + i + 4), _mm_loadu_ps(h0 + i + 4)));
    b0 = _mm_add_ps(b0, _mm_mul_ps(_mm_loadu_ps(x1 + i), _mm_loadu_ps(h1 + i)));
    b1 = _mm_add_ps(b1, _mm_mul_ps(_mm_loadu_ps(x1 + i + 4), _mm_loadu_ps(h1 + i + 4)));
  }
  out[0] = hsum128(_mm_add_ps(a0, a1));
  out[1] = hsum128(_mm_add_ps(b0, b1));
}

// Folds the upper 128-bit half onto the lower one, then reduces the four lanes with hsum128.
__attribute__((target("avx2,fma"))) float hsum256(__m256 v) {
  return hsum128(_mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
}

__attribute__((target("avx2,fma"))) float dot_avx2(const float* x, const float* h, std::size_t n) {
  // Four independent sums keep the FMA units busy despite their latency.
  __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
  std::size_t i = 0;
  // The main loop takes 32 floats per pass, and the second loop takes the last 16 when n % 32 is
  // 16. For n = 48 the first loop covers 0..31 and the second covers 32..47.
  for (; i + 32 <= n; i += 32) {
    a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i), _mm256_loadu_ps(h + i), a0);
    a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 8), _mm256_loadu_ps(h + i + 8), a1);
    a2 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 16), _mm256_loadu_ps(h + i + 16), a2);
    a3 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 24), _mm256_loadu_ps(h + i + 24), a3);
  }
  for (; i < n; i += 16) {
    a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i), _mm256_loadu_ps(h + i), a0);
    a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x + i + 8), _mm256_loadu_ps(h + i + 8), a1);
  }
  // Fused multiply-adds round once per step, so results can differ in the last bits from the SSE2
  // kernels.
  return hsum256(_mm256_add_ps(_mm256_add_ps(a0, a1), _mm256_add_ps(a2, a3)));
}

__attribute__((target("avx2,fma"))) void dot2_avx2(const float* x0, const float* h0, const float* x1, const float* h1,
                                                   std::size_t n, float* out) {
  __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps();
  for (std::size_t i = 0; i < n; i += 16) {
    // Uses aligned loads on h0 and h1, so those pointers must be 32-byte aligned, as the
    // declaration requires; the windows in x0 and x1 may start anywhere.
    a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x0 + i), _mm256_load_ps(h0 + i), a0);
    b0 = _mm256_fmadd_ps(_mm256_loadu_ps(x1 + i), _mm256_load_ps(h1 + i), b0);
    a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x0 + i + 8), _mm256_load_ps(h0 + i + 8), a1);
    b1 = _mm256_fmadd_ps(_mm256_loadu_ps(x1 + i + 8), _mm256_load_ps(h1 + i + 8), b1);
  }
  out[0] = hsum256(_mm256_add_ps(a0, a1));
  out[1] = hsum256(_mm256_add_ps(b0, b1));
}

__attribute__((target("avx2,fma"))) void dot4_avx2(const float* const* x, const float* h, std::size_t n, float* out) {
  __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
  // Loads one eight-float block of h per pass and shares it among all four windows.
  for (std::size_t i = 0; i < n; i += 8) {
    const __m256 f = _mm256_loadu_ps(h + i);
    a0 = _mm256_fmadd_ps(_mm256_loadu_ps(x[0] + i), f, a0);
    a1 = _mm256_fmadd_ps(_mm256_loadu_ps(x[1] + i), f, a1);
    a2 = _mm256_fmadd_ps(_mm256_loadu_ps(x[2] + i), f, a2);
    a3 = _mm256_fmadd_ps(_mm256_loadu_ps(x[3] + i), f, a3);
  }
  out[0] = hsum256(a0);
  out[1] = hsum256(a1);
  out[2] = hsum256(a2);
  out[3] = hsum256(a3);
}

__attribute__((target("avx2,fma"))) float blend_dot_avx2(const float* x, const float* a, const float* b, float w,
                                                         std::size_t n) {
  __m256 sa0 = _mm256_setzero_ps(), sa1 = _mm256_setzero_ps(), sb0 = _mm256_setzero_ps(), sb1 = _mm256_setzero_ps();
  // Takes sixteen floats of x per pass and uses each for both rows.
  for (std::size_t i = 0; i < n; i += 16) {
    const __m256 x0 = _mm256_loadu_ps(x + i);
    const __m256 x1 = _mm256_loadu_ps(x + i + 8);
    sa0 = _mm256_fmadd_ps(x0, _mm256_loadu_ps(a + i), sa0);
    sa1 = _mm256_fmadd_ps(x1, _mm256_loadu_ps(a + i + 8), sa1);
    sb0 = _mm256_fmadd_ps(x0, _mm256_loadu_ps(b + i), sb0);
    sb1 = _mm256_fmadd_ps(x1, _mm256_loadu_ps(b + i + 8), sb1);
  }
  return (1.0f - w) * hsum256(_mm256_add_ps(sa0, sa1)) + w * hsum256(_mm256_add_ps(sb0, sb1));
}

// The initializers follow the field order of DotKernels: dot, blend_dot, dot2, dot4, then the
// name.
const DotKernels sse2_kernels{dot_sse2, blend_dot_sse2, dot2_sse2, dot4_sse2, "sse2"};
const DotKernels avx2_kernels{dot_avx2, blend_dot_avx2, dot2_avx2, dot4_avx2, "avx2+fma"};

}  // namespace

// Returns the SSE2 table whatever the processor supports.
const DotKernels& baseline_dot_kernels() { return sse2_kernels; }

const DotKernels& dot_kernels() {
  // Runs once, on the first call: C++ initializes a function-local static exactly once even with
  // concurrent callers, and every later call returns the same table.
  static const DotKernels& chosen = []() -> const DotKernels& {
    // Fills in the CPU feature data that __builtin_cpu_supports reads.
    __builtin_cpu_init();
    // Both AVX2 and FMA are required, because the AVX2 kernels use fused multiply-adds.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return avx2_kernels;
    return sse2_kernels;
  }();
  return chosen;
}

}  // namespace platform::resample_detail
