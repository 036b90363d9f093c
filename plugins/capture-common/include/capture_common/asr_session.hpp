#pragma once
// The capture plug-ins on the speech-recognition client: their traits and the
// session opener they use unless a test gives another.

#include "audio_manager/asr/models.hpp"
#include "audio_manager/asr/ws_client.hpp"
#include "capture_common/session.hpp"

namespace capture_common {

template <class StatusType>
struct AsrTraits {
  using Client = audio_manager::asr::WsClient;
  using Config = audio_manager::asr::ASRConfig;
  using Control = audio_manager::asr::AudioControlConfig;
  using Status = StatusType;
};

using AsrOpener = SessionOpener<audio_manager::asr::WsClient, audio_manager::asr::ASRConfig>;

// Opens a WsClient whose result callback feeds `sink`, installed on the
// running read loop and on the client.
AsrOpener ws_client_opener();

}  // namespace capture_common
