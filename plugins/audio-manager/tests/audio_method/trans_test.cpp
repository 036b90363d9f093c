/*
 * Checks that convert_origin_to_f32 turns raw PCM bytes of a given bit depth into float samples or
 * refuses with a fixed message. Sixteen-bit samples are expected scaled by 1/32767, and 32-bit
 * input is read as floats, non-finite values included. Lengths that are not whole samples, and
 * depths other than 16 and 32, are refused.
 */
#include "audio_manager/audio_method/trans.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using audio_manager::audio_method::trans::convert_origin_to_f32;

// A null error means the conversion must succeed with exactly these samples; otherwise it must
// fail with this text.
struct Case {
  std::vector<std::uint8_t> bytes;
  std::uint32_t depth;
  std::vector<float> samples;
  const char* error;
};

TEST(ConvertOriginToF32, ConvertsOrRefusesEachDepth) {
  // Kept as named strings so the c_str pointers placed in the table stay valid for the whole loop.
  const std::string unsupported_8 = "Unsupported bit depth 8. Only 16 and 32-bit PCM are supported.";
  const std::string unsupported_0 = "Unsupported bit depth 0. Only 16 and 32-bit PCM are supported.";
  // The most negative 16-bit value maps to -32768/32767, just below -1, because the divisor is
  // 32767. Empty input succeeds with no samples, but depth 8 is refused even with no bytes.
  const Case cases[] = {
      {{0xFF, 0x7F}, 16, {1.0f}, nullptr},
      {{0x00, 0x80}, 16, {-32768.0f / 32767.0f}, nullptr},
      {{0x00, 0x00, 0x01, 0x00}, 16, {0.0f, 1.0f / 32767.0f}, nullptr},
      {{}, 16, {}, nullptr},
      {{0x00, 0x00, 0x80, 0x3F}, 32, {1.0f}, nullptr},
      {{}, 32, {}, nullptr},
      {{1, 2, 3}, 16, {}, "Data length must be even for 16-bit samples."},
      {{1, 2, 3, 4, 5, 6}, 32, {}, "Data length must be a multiple of 4 for 32-bit samples."},
      {{}, 8, {}, unsupported_8.c_str()},
      {{1, 2}, 0, {}, unsupported_0.c_str()},
  };
  for (const auto& c : cases) {
    auto result = convert_origin_to_f32(c.bytes, c.depth);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      continue;
    }
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, c.samples);
  }
}

TEST(ConvertOriginToF32, PassesNonFiniteFloatsThrough) {
  const std::uint8_t nan_and_inf[] = {0x00, 0x00, 0xC0, 0x7F, 0x00, 0x00, 0x80, 0xFF};
  auto result = convert_origin_to_f32(nan_and_inf, 32);
  ASSERT_TRUE(result);
  EXPECT_TRUE(std::isnan((*result)[0]));
  // NaN equals nothing, so it is tested with isnan, while minus infinity compares equal exactly.
  EXPECT_EQ((*result)[1], -INFINITY);
}

}  // namespace
