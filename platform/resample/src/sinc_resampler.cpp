#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <numbers>
#include <numeric>

#include "dot_product.hpp"
#include "platform/resampler.hpp"

namespace platform {
namespace {

constexpr std::size_t taps = SincResampler::sinc_len;
constexpr std::size_t oversampling = SincResampler::oversampling_factor;
// Above this many distinct output phases the per-phase filters would take more
// than a megabyte; the two neighbouring oversampled rows are blended per sample instead.
constexpr std::uint64_t max_phase_filters = 1024;

double squared_blackman_harris(double u) {
  constexpr double a0 = 0.35875, a1 = 0.48829, a2 = 0.14128, a3 = 0.01168;
  const double t = 2.0 * std::numbers::pi * u;
  const double w = a0 - a1 * std::cos(t) + a2 * std::cos(2.0 * t) - a3 * std::cos(3.0 * t);
  return w * w;
}

double sinc(double x) {
  if (x == 0.0) return 1.0;
  const double px = std::numbers::pi * x;
  return std::sin(px) / px;
}

// Row r holds the filter for a fractional delay of r / oversampling samples:
// tap k sits at distance k - (taps/2 - 1) - r/oversampling from the point estimated.
std::vector<float> oversampled_sinc_table(double cutoff) {
  std::vector<float> table((oversampling + 1) * taps);
  std::vector<double> row(taps);
  for (std::size_t r = 0; r <= oversampling; ++r) {
    const double frac = static_cast<double>(r) / oversampling;
    double sum = 0.0;
    for (std::size_t k = 0; k < taps; ++k) {
      const double d = static_cast<double>(k) - (taps / 2.0 - 1.0) - frac;
      row[k] = cutoff * sinc(cutoff * d) * squared_blackman_harris((d + taps / 2.0) / taps);
      sum += row[k];
    }
    // Unit gain at DC for every fractional delay.
    for (std::size_t k = 0; k < taps; ++k) table[r * taps + k] = static_cast<float>(row[k] / sum);
  }
  return table;
}

// Filter rows start on cache-line boundaries, so the kernels read them with aligned loads.
template <class T>
struct CacheAligned {
  using value_type = T;
  static constexpr std::align_val_t alignment{64};
  CacheAligned() = default;
  template <class U>
  CacheAligned(const CacheAligned<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, alignment); }
  bool operator==(const CacheAligned&) const = default;
};

}  // namespace

struct SincResampler::Impl {
  std::size_t chunk = 0;
  double ratio = 0.0;
  // Output sample j lies at input position j * step / den (a reduced fraction).
  std::uint64_t step = 0;
  std::uint64_t den = 0;
  std::vector<float> table;                               // (oversampling + 1) rows of taps
  std::vector<float, CacheAligned<float>> phase_filters;  // den rows of taps, when den is small
  std::vector<float> buffer;                              // taps samples of history, then one chunk
  // Eight copies of `buffer`, copy r starting r samples later, so that every
  // window starts on a 32-byte boundary in one of them: no load splits a cache line.
  std::vector<float, CacheAligned<float>> shifted;
  std::size_t shifted_stride = 0;
  std::size_t index = 0;    // window start of the next output, in buffer
  std::uint64_t phase = 0;  // its fractional position, in 1/den samples
  const resample_detail::DotKernels* kernels = &resample_detail::dot_kernels();

  const float* blended_rows(std::uint64_t p, float& weight) const {
    const double sub = static_cast<double>(p) / static_cast<double>(den) * oversampling;
    const auto row = static_cast<std::size_t>(sub);
    weight = static_cast<float>(sub - static_cast<double>(row));
    return table.data() + row * taps;
  }

  void build_phase_filters() {
    phase_filters.resize(den * taps);
    for (std::uint64_t p = 0; p < den; ++p) {
      float w = 0.0f;
      const float* a = blended_rows(p, w);
      const float* b = a + taps;
      float* out = phase_filters.data() + p * taps;
      for (std::size_t k = 0; k < taps; ++k) out[k] = (1.0f - w) * a[k] + w * b[k];
    }
  }
};

base::Result<std::unique_ptr<SincResampler>> SincResampler::create(std::uint32_t input_rate, std::uint32_t target_rate,
                                                                    std::size_t chunk) {
  const double ratio = static_cast<double>(target_rate) / static_cast<double>(input_rate);
  const double max_relative_ratio = std::min(1.0 / (static_cast<double>(target_rate) / highest_target_rate), 1.0);
  if (!std::isfinite(ratio) || !(ratio > 0.0)) return base::fail("Invalid resample ratio: " + format_ratio(ratio));
  if (max_relative_ratio < 1.0)
    return base::fail("Invalid max relative resample ratio: " + format_ratio(max_relative_ratio) +
                       ", target rate above 96000");
  if (chunk == 0) return base::fail("Invalid chunk size: 0");

  auto impl = std::make_unique<Impl>();
  impl->chunk = chunk;
  impl->ratio = ratio;
  const std::uint64_t g = std::gcd<std::uint64_t, std::uint64_t>(input_rate, target_rate);
  impl->step = input_rate / g;
  impl->den = target_rate / g;
  impl->table = oversampled_sinc_table(f_cutoff * std::min(ratio, 1.0));
  if (impl->den <= max_phase_filters) impl->build_phase_filters();
  impl->buffer.assign(taps + chunk, 0.0f);
  if (!impl->phase_filters.empty()) {
    impl->shifted_stride = (taps + chunk + 15) / 16 * 16;
    impl->shifted.assign(8 * impl->shifted_stride, 0.0f);
  }
  return std::unique_ptr<SincResampler>(new SincResampler(std::move(impl)));
}

SincResampler::SincResampler(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SincResampler::~SincResampler() = default;

std::size_t SincResampler::chunk() const { return impl_->chunk; }
double SincResampler::ratio() const { return impl_->ratio; }

std::size_t SincResampler::max_output_len() const {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(impl_->chunk) * impl_->den) / impl_->step + 2);
}

base::Result<std::vector<float>> SincResampler::process(std::span<const float> input) {
  Impl& s = *impl_;
  if (input.size() < s.chunk)
    return base::fail("Insufficient buffer size " + std::to_string(input.size()) + " for input channel 0, expected " +
                       std::to_string(s.chunk));

  std::memcpy(s.buffer.data() + taps, input.data(), s.chunk * sizeof(float));
  std::vector<float> out;
  out.reserve(max_output_len());
  const float* x = s.buffer.data();
  const auto& k = *s.kernels;
  if (!s.shifted.empty()) {
    const std::size_t all = taps + s.chunk;
    for (std::size_t r = 0; r < 8; ++r)
      std::memcpy(s.shifted.data() + r * s.shifted_stride, s.buffer.data() + r, (all - r) * sizeof(float));
  }
  const auto window = [&s](std::size_t i) { return s.shifted.data() + (i % 8) * s.shifted_stride + (i - i % 8); };
  // Window [index, index + taps) must lie inside history plus the new chunk.
  if (s.den == 1) {
    // One phase: every output uses the same filter, four at a time share its loads.
    const float* h = s.phase_filters.data();
    while (s.index + 3 * s.step <= s.chunk) {
      float four[4];
      const float* windows[4] = {window(s.index), window(s.index + s.step), window(s.index + 2 * s.step),
                                 window(s.index + 3 * s.step)};
      k.dot4(windows, h, taps, four);
      out.insert(out.end(), four, four + 4);
      s.index += 4 * s.step;
    }
    for (; s.index <= s.chunk; s.index += s.step) out.push_back(k.dot(x + s.index, h, taps));
  } else if (!s.phase_filters.empty()) {
    const float* filters = s.phase_filters.data();
    // Two outputs per pass keep two independent sums in flight.
    for (;;) {
      std::uint64_t next_phase = s.phase + s.step;
      const std::size_t next_index = s.index + next_phase / s.den;
      next_phase %= s.den;
      if (next_index > s.chunk) break;
      float two[2];
      k.dot2(window(s.index), filters + s.phase * taps, window(next_index), filters + next_phase * taps, taps, two);
      out.insert(out.end(), two, two + 2);
      s.phase = next_phase + s.step;
      s.index = next_index + s.phase / s.den;
      s.phase %= s.den;
    }
    while (s.index <= s.chunk) {
      out.push_back(k.dot(x + s.index, s.phase_filters.data() + s.phase * taps, taps));
      s.phase += s.step;
      s.index += s.phase / s.den;
      s.phase %= s.den;
    }
  } else {
    while (s.index <= s.chunk) {
      float w = 0.0f;
      const float* a = s.blended_rows(s.phase, w);
      out.push_back(k.blend_dot(x + s.index, a, a + taps, w, taps));
      s.phase += s.step;
      s.index += s.phase / s.den;
      s.phase %= s.den;
    }
  }
  std::memmove(s.buffer.data(), s.buffer.data() + s.chunk, taps * sizeof(float));
  s.index -= s.chunk;
  return out;
}

std::string format_ratio(double ratio) {
  char text[400];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, ratio, std::chars_format::fixed);
  if (ec != std::errc()) return std::to_string(ratio);
  return std::string(text, end);
}

}  // namespace platform
