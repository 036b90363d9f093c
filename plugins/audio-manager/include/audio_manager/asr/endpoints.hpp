#pragma once
// Hosts of the three recognition services. Schemes and paths are fixed by the
// provider code; only the host (and, for tests, the port) can be replaced.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace audio_manager::asr {

enum class ProviderId { tencent, bytedance, baidu };

struct Endpoint {
  std::string host;
  std::optional<std::uint16_t> port;

  // "host" or "host:port", as it stands in a URL.
  std::string authority() const;
  std::uint16_t port_or(std::uint16_t fallback) const { return port.value_or(fallback); }
};

Endpoint asr_endpoint(ProviderId provider);

// "PROVIDER=HOST[:PORT]" with PROVIDER one of tencent, bytedance, baidu.
base::Status override_asr_endpoint(std::string_view spec);

}  // namespace audio_manager::asr
