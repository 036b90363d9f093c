/*
 * Exercises SincResampler creation, chunked processing and output quality. resample_all feeds only
 * whole chunks and drops any shorter tail, so two runs over the same input can be compared across
 * chunk sizes or across refused calls. Quality is measured on sine tones with the tone_measure
 * helpers: SINAD and RMS for an in-band tone, and the residual level of a tone above the target's
 * Nyquist frequency.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "platform/resampler.hpp"
#include "test_support/tone_measure.hpp"

namespace {

using platform::SincResampler;
using test_support::rms;
using test_support::sinad_db;
using test_support::sine;

// Passes everything from `at` onward; the resampler uses only chunk() samples of it, which the
// next test relies on. The loop stops at the first error so one failure is not reported once per
// chunk.
std::vector<float> resample_all(SincResampler& r, const std::vector<float>& input) {
  std::vector<float> out;
  for (std::size_t at = 0; at + r.chunk() <= input.size(); at += r.chunk()) {
    auto part = r.process(std::span(input).subspan(at));
    EXPECT_TRUE(part) << part.error();
    if (!part) break;
    out.insert(out.end(), part->begin(), part->end());
  }
  return out;
}

TEST(SincResamplerCreate, AcceptsOrRefusesRates) {
  struct Case {
    std::uint32_t input, target;
    std::optional<std::string> ratio;  // empty: construction fails
    std::string error;
  };
  // The ratio is target over input, so 48000 to 44100 gives 0.91875. 96001/48000 is just above 2
  // and is refused as a maximum relative ratio. A zero target gives ratio 0, and a zero input
  // divides to inf; both are refused.
  const Case cases[] = {
      {48000, 16000, "0.3333333333333333", ""},
      {48000, 44100, "0.91875", ""},
      {48000, 96000, "2", ""},
      {16000, 16000, "1", ""},
      {48000, 96001, std::nullopt, "Invalid max relative resample ratio: "},
      {48000, 0, std::nullopt, "Invalid resample ratio: 0"},
      {0, 16000, std::nullopt, "Invalid resample ratio: inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.input) + " -> " + std::to_string(c.target));
    auto r = SincResampler::create(c.input, c.target, 512);
    if (c.ratio) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(platform::format_ratio((*r)->ratio()), *c.ratio);
    } else {
      ASSERT_FALSE(r);
      // rfind(prefix, 0) == 0 only checks that the message starts with the expected text, because
      // the 96001 case goes on with a value not pinned here.
      EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
    }
  }
}

TEST(SincResamplerProcess, ShortInputFailsAndLeavesHistoryAsItWas) {
  const auto input = sine(1000, 48000, 4096);
  auto plain = *SincResampler::create(48000, 16000, 512);
  // Both resamplers use the same rates. This one is given a refused 511-sample span before each
  // good chunk, so equal outputs show that a refusal leaves the history untouched.
  auto interrupted = *SincResampler::create(48000, 16000, 512);

  auto a = resample_all(*plain, input);
  std::vector<float> b;
  for (std::size_t at = 0; at + 512 <= input.size(); at += 512) {
    auto refused = interrupted->process(std::span(input).subspan(at, 511));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Insufficient buffer size 511 for input channel 0, expected 512");
    // Samples beyond the chunk are ignored.
    auto part = interrupted->process(std::span(input).subspan(at, std::min<std::size_t>(700, input.size() - at)));
    ASSERT_TRUE(part);
    b.insert(b.end(), part->begin(), part->end());
  }
  EXPECT_EQ(a, b);
}

TEST(SincResamplerProcess, OutputDoesNotDependOnChunking) {
  struct Rates {
    std::uint32_t input, target;
  };
  for (const auto [in, out] : {Rates{48000, 16000}, Rates{48000, 44100}, Rates{44101, 16000}, Rates{16000, 48000}}) {
    SCOPED_TRACE(std::to_string(in) + " -> " + std::to_string(out));
    const auto input = sine(440, in, 48000);
    auto big = *SincResampler::create(in, out, 4800);
    auto small = *SincResampler::create(in, out, 160);
    auto a = resample_all(*big, input);
    auto b = resample_all(*small, input);
    // Equal sizes show that the output count depends only on the samples consumed, not on how they
    // were grouped.
    ASSERT_EQ(a.size(), b.size());
    // Equal up to the rounding of differently grouped sums.
    float worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
    EXPECT_LT(worst, 1e-6f);
    // Outputs track the rate exactly: one per 1/ratio input samples consumed.
    const double ratio = static_cast<double>(out) / in;
    // The tolerance of ratio + 1 allows for rounding at the ends. For example, 48000 to 16000 over
    // 48000 samples expects about 16000 outputs, within ±1.33.
    EXPECT_NEAR(static_cast<double>(a.size()), static_cast<double>(input.size()) * ratio, ratio + 1.0);
  }
}

TEST(SincResamplerQuality, KeepsInBandSineAndRejectsToneAboveNewNyquist) {
  struct Case {
    std::uint32_t input, target;
    double min_sinad_db;
    double alias_freq;  // above the target's Nyquist frequency, or 0
  };
  const Case cases[] = {
      {48000, 16000, 90.0, 10000.0},
      {48000, 44100, 90.0, 23000.0},
      {44101, 16000, 90.0, 9000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.input) + " -> " + std::to_string(c.target));
    auto r = *SincResampler::create(c.input, c.target, 1024);
    auto y = resample_all(*r, sine(1000, c.input, c.input));
    ASSERT_GT(y.size(), 1000u);
    // Leaves out the first 400 outputs and the last 10, so the start and end of the run stay out
    // of the measurements.
    const std::size_t from = 400, to = y.size() - 10;
    EXPECT_GT(sinad_db(y, 1000, c.target, from, to), c.min_sinad_db);
    // 0.5/√2 ≈ 0.354 is the RMS of a sine of amplitude 0.5, so the passband gain must stay within
    // about 0.3%.
    EXPECT_NEAR(rms(y, from, to), 0.5 / std::numbers::sqrt2, 1e-3);

    auto rejecting = *SincResampler::create(c.input, c.target, 1024);
    auto z = resample_all(*rejecting, sine(c.alias_freq, c.input, c.input));
    // Below -80 dB means the rejected tone's RMS is under 1/10000 of 0.354, about 3.5e-5.
    EXPECT_LT(20.0 * std::log10(rms(z, from, to) / (0.5 / std::numbers::sqrt2)), -80.0);
  }
}

}  // namespace
