#pragma once
// Measurements of a captured test tone.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace test_support {

constexpr float loud_threshold = 0.05f;

inline std::size_t count_loud(const std::vector<float>& s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](float v) { return std::fabs(v) > loud_threshold; }));
}

inline float peak(const std::vector<float>& s) {
  float p = 0;
  for (float v : s) p = std::max(p, std::fabs(v));
  return p;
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

}  // namespace test_support
