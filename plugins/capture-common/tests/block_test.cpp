/*
 * Checks the block helpers against fixed inputs, including empty buffers, NaN, infinities and
 * out-of-range values.
 */
#include "capture_common/block.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace {

using capture_common::block_is_full;
using capture_common::calculate_volume;
using capture_common::convert_to_pcm;

struct VolumeCase {
  float sample;
  std::size_t count;
  std::uint32_t expected;
};

class Volume : public ::testing::TestWithParam<VolumeCase> {};

TEST_P(Volume, OfAChunkOfEqualSamples) {
  const auto& c = GetParam();
  std::vector<float> chunk(c.count, c.sample);
  EXPECT_EQ(calculate_volume(chunk), c.expected) << "sample " << c.sample;
}

// 0.5 is -6.02 dB, giving 44.98, so 45; 10 is +20 dB, giving 66.7, so 67; 0.001 is -60 dB and maps
// to exactly 0. Zero samples (count 0) and NaN samples both end as 0.
INSTANTIATE_TEST_SUITE_P(
    Levels, Volume,
    ::testing::Values(VolumeCase{1.0f, 512, 50}, VolumeCase{-1.0f, 512, 50}, VolumeCase{0.5f, 512, 45},
                      VolumeCase{0.1f, 512, 33}, VolumeCase{0.01f, 512, 17}, VolumeCase{0.001f, 512, 0},
                      VolumeCase{0.0001f, 512, 0}, VolumeCase{10.0f, 512, 67}, VolumeCase{1000.0f, 512, 100},
                      VolumeCase{1.0e6f, 512, 100}, VolumeCase{0.0f, 512, 0}, VolumeCase{0.0f, 0, 0},
                      VolumeCase{std::numeric_limits<float>::quiet_NaN(), 4, 0},
                      // The squares overflow float: +inf dB clamps to 100.
                      VolumeCase{1.0e30f, 4, 100}));

TEST(VolumeOfMixedChunk, IsTheRootMeanSquareOfAllSamples) {
  // rms of {1, 0, 0, 0} is 0.5: -6.02 dB -> 44.98 -> 45.
  EXPECT_EQ(calculate_volume(std::vector<float>{1.0f, 0.0f, 0.0f, 0.0f}), 45u);
}

struct PcmCase {
  float sample;
  std::uint8_t low;
  std::uint8_t high;
};

class Pcm : public ::testing::TestWithParam<PcmCase> {};

TEST_P(Pcm, IsLittleEndianSixteenBit) {
  const auto& c = GetParam();
  EXPECT_EQ(convert_to_pcm(std::vector<float>{c.sample}), (std::vector<std::uint8_t>{c.low, c.high}))
      << "sample " << c.sample;
}

// -2.0 scales to -65534 and clamps to -32768 (00 80); -1.0001 gives -32770.3, also clamped;
// 0.99999 gives 32766.67, truncated to 32766 (FE 7F); 1.0e12 saturates at the int32 maximum before
// clamping to 32767.
INSTANTIATE_TEST_SUITE_P(
    Samples, Pcm,
    ::testing::Values(PcmCase{1.0f, 0xFF, 0x7F}, PcmCase{-1.0f, 0x01, 0x80}, PcmCase{0.5f, 0xFF, 0x3F},
                      PcmCase{-0.5f, 0x01, 0xC0}, PcmCase{2.0f, 0xFF, 0x7F}, PcmCase{-2.0f, 0x00, 0x80},
                      PcmCase{0.0f, 0x00, 0x00}, PcmCase{-1.0001f, 0x00, 0x80},
                      // Truncated toward zero, not rounded.
                      PcmCase{0.99999f, 0xFE, 0x7F}, PcmCase{std::numeric_limits<float>::quiet_NaN(), 0x00, 0x00},
                      PcmCase{std::numeric_limits<float>::infinity(), 0xFF, 0x7F},
                      PcmCase{-std::numeric_limits<float>::infinity(), 0x00, 0x80}, PcmCase{1.0e12f, 0xFF, 0x7F}));

// Each sample gives its low byte first, then its high byte, in input order; an empty buffer gives
// no bytes.
TEST(PcmOfBuffer, KeepsSampleOrderAndTwoBytesEach) {
  EXPECT_EQ(convert_to_pcm(std::vector<float>{1.0f, -1.0f, 0.0f}),
            (std::vector<std::uint8_t>{0xFF, 0x7F, 0x01, 0x80, 0x00, 0x00}));
  EXPECT_TRUE(convert_to_pcm(std::vector<float>{}).empty());
}

struct BlockCase {
  std::size_t samples;
  std::optional<std::uint32_t> rate;
  std::uint32_t block_ms;
  bool full;
};

class Block : public ::testing::TestWithParam<BlockCase> {};

TEST_P(Block, IsFullFromTheThresholdOn) {
  const auto& c = GetParam();
  EXPECT_EQ(block_is_full(c.samples, c.rate, c.block_ms), c.full)
      << c.samples << " samples at " << (c.rate ? std::to_string(*c.rate) : "none") << " for " << c.block_ms << " ms";
}

// 1536 samples at 16000 are 96 ms and 2048 are 128 ms; at 44100, 4410 samples are exactly 100 ms,
// while 4409 are 99.98 ms.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, Block,
    ::testing::Values(BlockCase{1599, 16000, 100, false}, BlockCase{1600, 16000, 100, true},
                      BlockCase{1536, 16000, 100, false}, BlockCase{2048, 16000, 100, true},
                      // Absent rate counts as 16000.
                      BlockCase{1599, std::nullopt, 100, false}, BlockCase{1600, std::nullopt, 100, true},
                      // Rate 0: any sample fills a block; no sample is 0/0, never full.
                      BlockCase{1, 0, 100, true}, BlockCase{0, 0, 100, false},
                      // Block 0: even an empty buffer is full.
                      BlockCase{0, 16000, 0, true}, BlockCase{4409, 44100, 100, false},
                      BlockCase{4410, 44100, 100, true}));

}  // namespace
