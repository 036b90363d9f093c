/*
 * Turns raw little-endian PCM bytes into float samples: 16-bit data is scaled by 1/32767, 32-bit
 * data is copied unchanged as IEEE floats, and a buffer of the wrong length or any other depth
 * gives an error instead.
 */
#include "audio_manager/audio_method/trans.hpp"

#include <bit>
#include <cstring>

namespace audio_manager::audio_method::trans {

base::Result<std::vector<float>> convert_origin_to_f32(std::span<const std::uint8_t> data, std::uint32_t bit_depth) {
  static_assert(std::endian::native == std::endian::little, "samples are read as little-endian");
  switch (bit_depth) {
    case 16: {
      if (data.size() % 2 != 0) return base::fail("Data length must be even for 16-bit samples.");
      std::vector<float> samples(data.size() / 2);
      for (std::size_t i = 0; i < samples.size(); ++i) {
        auto value = static_cast<std::int16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        // Dividing by 32767 maps 32767 to 1.0 and -32768 to about -1.00003, just below -1.
        samples[i] = static_cast<float>(value) / 32767.0f;
      }
      return samples;
    }
    case 32: {
      if (data.size() % 4 != 0) return base::fail("Data length must be a multiple of 4 for 32-bit samples.");
      std::vector<float> samples(data.size() / 4);
      // The bytes are taken as floats, not integers; memcpy is skipped for empty input.
      if (!samples.empty()) std::memcpy(samples.data(), data.data(), data.size());
      return samples;
    }
    default:
      return base::fail("Unsupported bit depth " + std::to_string(bit_depth) +
                         ". Only 16 and 32-bit PCM are supported.");
  }
}

}  // namespace audio_manager::audio_method::trans
