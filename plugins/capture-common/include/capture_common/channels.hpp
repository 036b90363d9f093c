#pragma once
// The two bounded async channels between a capture back end and the listening task.

#include <cstddef>

#include "platform/sample_channel.hpp"

namespace capture_common {

template <class T>
using AsyncChannel = platform::AsyncChannel<T>;

using AudioChannel = platform::AudioChannel;

inline constexpr std::size_t channel_capacity = 100;

}  // namespace capture_common
