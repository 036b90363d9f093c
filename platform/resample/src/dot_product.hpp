#pragma once
// Dot products of sinc_len samples with one or two filter rows, picked once for
// the processor the program runs on (AVX2 with FMA when present, SSE2 otherwise).

#include <cstddef>

namespace platform::resample_detail {

struct DotKernels {
  float (*dot)(const float* x, const float* h, std::size_t n);
  // Returns (1 - w) * dot(x, a) + w * dot(x, b) in one pass over x.
  float (*blend_dot)(const float* x, const float* a, const float* b, float w, std::size_t n);
  // Two outputs at once: out[0] = dot(x0, h0), out[1] = dot(x1, h1); h0 and h1 32-byte aligned.
  void (*dot2)(const float* x0, const float* h0, const float* x1, const float* h1, std::size_t n, float* out);
  // Four outputs of one filter: out[k] = dot(x[k], h).
  void (*dot4)(const float* const* x, const float* h, std::size_t n, float* out);
  const char* name;
};

// n must be a multiple of 16.
const DotKernels& dot_kernels();
const DotKernels& baseline_dot_kernels();

}  // namespace platform::resample_detail
