/*
 * Checks each kernel set, the baseline one and the one picked for the running processor, against a
 * double-precision reference. It covers the plain, blended, paired and four-window dot products,
 * each at several unaligned input offsets.
 */
#include "dot_product.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using platform::resample_detail::DotKernels;

// Accumulating in double gives a reference with far less rounding than a float kernel, so the 1e-4
// tolerance below only has to absorb the kernel's own error over 256 terms.
double reference_dot(const float* x, const float* h, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * h[i];
  return sum;
}

// Both the baseline kernels and the ones picked for this processor agree with
// a double-precision sum, at unaligned offsets of the input.
TEST(DotKernels, EveryKernelSetMatchesTheReference) {
  constexpr std::size_t n = 256;
  std::mt19937 random(11);
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  // The taps a and b are 64-byte aligned, while x comes from a plain vector read at odd float
  // offsets, so the input pointer is the misaligned one.
  alignas(64) float a[n], b[n];
  // The 64 spare floats cover the largest offset plus the widest window shift: 13 + 9 + 256 = 278
  // values read, within 320.
  std::vector<float> x(n + 64);
  for (auto& v : x) v = value(random);
  for (std::size_t i = 0; i < n; ++i) a[i] = value(random), b[i] = value(random);

  for (const DotKernels* k :
       {&platform::resample_detail::baseline_dot_kernels(), &platform::resample_detail::dot_kernels()}) {
    SCOPED_TRACE(k->name);
    for (std::size_t offset : {0u, 1u, 3u, 7u, 13u}) {
      const float* xs = x.data() + offset;
      EXPECT_NEAR(k->dot(xs, a, n), reference_dot(xs, a, n), 1e-4);
      // A weight of 0.25 must give 0.75·(x·a) + 0.25·(x·b), one pass over x against a linear mix
      // of the two coefficient sets.
      EXPECT_NEAR(k->blend_dot(xs, a, b, 0.25f, n), 0.75 * reference_dot(xs, a, n) + 0.25 * reference_dot(xs, b, n),
                  1e-4);
      float two[2];
      k->dot2(xs, a, xs + 5, b, n, two);
      EXPECT_NEAR(two[0], reference_dot(xs, a, n), 1e-4);
      EXPECT_NEAR(two[1], reference_dot(xs + 5, b, n), 1e-4);
      float four[4];
      // The four windows lie three samples apart and share the coefficients a; each result must
      // match its own reference.
      const float* windows[4] = {xs, xs + 3, xs + 6, xs + 9};
      k->dot4(windows, a, n, four);
      for (int w = 0; w < 4; ++w) EXPECT_NEAR(four[w], reference_dot(windows[w], a, n), 1e-4);
    }
  }
}

}  // namespace
