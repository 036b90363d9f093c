#pragma once
// Baidu real-time recognition: the session address.

#include <string>

#include "asr/ws_client/connection.hpp"
#include "audio_manager/asr/baidu.hpp"

namespace audio_manager::asr {

// The session address with a fresh session number.
std::string baidu_url();

}  // namespace audio_manager::asr
