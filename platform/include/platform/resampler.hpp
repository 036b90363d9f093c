#pragma once
// Windowed-sinc resampler for one channel with a fixed input chunk.
//
// Fixed settings: 256 taps, cutoff 0.96 of the Nyquist frequency (scaled by the
// ratio when downsampling), sinc tables oversampled 128 times with linear
// interpolation between neighbouring tables, squared Blackman-Harris window.
// Filter history is kept between calls, so consecutive chunks form one signal.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace platform {

class SincResampler {
 public:
  static constexpr std::size_t sinc_len = 256;
  static constexpr std::size_t oversampling_factor = 128;
  static constexpr double f_cutoff = 0.96;
  static constexpr double highest_target_rate = 96000.0;

  // Fails when target/input is not a positive finite number or the target rate
  // is above 96000 samples per second.
  static base::Result<std::unique_ptr<SincResampler>> create(std::uint32_t input_rate, std::uint32_t target_rate,
                                                              std::size_t chunk);

  ~SincResampler();
  SincResampler(const SincResampler&) = delete;
  SincResampler& operator=(const SincResampler&) = delete;

  // Consumes exactly chunk() samples from the front of `input` and returns the
  // output they complete (about chunk() * ratio() samples). Fewer than chunk()
  // samples is an error and leaves the history untouched.
  base::Result<std::vector<float>> process(std::span<const float> input);

  std::size_t chunk() const;
  double ratio() const;
  // The largest number of samples one process() call can return.
  std::size_t max_output_len() const;

 private:
  struct Impl;
  explicit SincResampler(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The ratio as a shortest round-trip decimal without exponent, e.g. "0.3333333333333333", "1".
std::string format_ratio(double ratio);

}  // namespace platform
