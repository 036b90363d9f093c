#pragma once
// Measurements of a captured test tone.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace test_support {

constexpr float loud_threshold = 0.05f;

inline std::size_t count_loud(const std::vector<float>& s) {
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](float v) { return std::fabs(v) > loud_threshold; }));
}

inline float peak(const std::vector<float>& s) {
  float p = 0;
  for (float v : s) p = std::max(p, std::fabs(v));
  return p;
}

// The median of the peaks of the loud 256-sample blocks: the tone's amplitude,
// unmoved by a lone click where a loaded sound server skipped.
inline float typical_peak(const std::vector<float>& s) {
  constexpr std::size_t block = 256;
  std::vector<float> peaks;
  for (std::size_t from = 0; from + block <= s.size(); from += block) {
    float p = 0;
    for (std::size_t i = from; i < from + block; ++i) p = std::max(p, std::fabs(s[i]));
    if (p > loud_threshold) peaks.push_back(p);
  }
  if (peaks.empty()) return 0;
  std::nth_element(peaks.begin(), peaks.begin() + static_cast<std::ptrdiff_t>(peaks.size() / 2), peaks.end());
  return peaks[peaks.size() / 2];
}

// The frequency of a tone sampled at `rate`, from the zero crossings between its
// first and last loud stretch (half a cycle per crossing).
inline double tone_frequency(const std::vector<float>& s, double rate) {
  std::size_t first = 0;
  while (first < s.size() && std::fabs(s[first]) < loud_threshold) ++first;
  std::size_t crossings = 0, last = first;
  for (std::size_t i = first + 1; i < s.size(); ++i)
    if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings, last = i;
  if (last == first) return 0;
  return static_cast<double>(crossings) / 2.0 / (static_cast<double>(last - first) / rate);
}

// Signal-to-noise-and-distortion in dB of s[from, to) against the best-fitting
// sine of `freq` at `rate`.
inline double sinad_db(const std::vector<float>& s, double freq, double rate, std::size_t from, std::size_t to) {
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (std::size_t n = from; n < to; ++n) {
    const double t = 2.0 * std::numbers::pi * freq * static_cast<double>(n) / rate;
    const double sn = std::sin(t), cn = std::cos(t);
    ss += sn * sn, sc += sn * cn, cc += cn * cn, ys += s[n] * sn, yc += s[n] * cn;
  }
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
  double signal = 0, noise = 0;
  for (std::size_t n = from; n < to; ++n) {
    const double t = 2.0 * std::numbers::pi * freq * static_cast<double>(n) / rate;
    const double fit = a * std::sin(t) + b * std::cos(t);
    signal += fit * fit;
    noise += (s[n] - fit) * (s[n] - fit);
  }
  return 10.0 * std::log10(signal / std::max(noise, 1e-30));
}

inline double rms(const std::vector<float>& s, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t n = from; n < to; ++n) sum += static_cast<double>(s[n]) * s[n];
  return std::sqrt(sum / static_cast<double>(to - from));
}

inline std::vector<float> sine(double freq, double rate, std::size_t n, double amplitude = 0.5) {
  std::vector<float> s(n);
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(i) / rate));
  return s;
}

}  // namespace test_support
