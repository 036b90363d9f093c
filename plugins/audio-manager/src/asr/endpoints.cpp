/*
 * Keeps one host and optional port per provider in a table guarded by a mutex, so asr_endpoint may
 * read while override_asr_endpoint replaces an entry from another thread. Each lookup returns a
 * copy of the entry.
 */
#include "audio_manager/asr/endpoints.hpp"

#include <array>
#include <charconv>
#include <mutex>

namespace audio_manager::asr {

namespace {

std::mutex endpoints_lock;
// Indexed by ProviderId's value, so the order must stay tencent, bytedance, baidu.
std::array<Endpoint, 3> endpoints = {
    Endpoint{"asr.cloud.tencent.com", std::nullopt},
    Endpoint{"openspeech.bytedance.com", std::nullopt},
    Endpoint{"vop.baidu.com", std::nullopt},
};

std::optional<ProviderId> provider_named(std::string_view name) {
  if (name == "tencent") return ProviderId::tencent;
  if (name == "bytedance") return ProviderId::bytedance;
  if (name == "baidu") return ProviderId::baidu;
  return std::nullopt;
}

bool valid_host(std::string_view host) {
  if (host.empty()) return false;
  for (unsigned char c : host) {
    // Only letters, digits, '-' and '.' pass, which keeps ':' and '/' out of the authority.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string Endpoint::authority() const {
  if (!port) return host;
  return host + ":" + std::to_string(*port);
}

Endpoint asr_endpoint(ProviderId provider) {
  std::lock_guard lock(endpoints_lock);
  return endpoints[static_cast<std::size_t>(provider)];
}

base::Status override_asr_endpoint(std::string_view spec) {
  const auto usage = [&] {
    return base::fail("invalid endpoint \"" + std::string(spec) +
                       "\", expected PROVIDER=HOST[:PORT] with PROVIDER one of tencent, bytedance, baidu");
  };
  auto eq = spec.find('=');
  if (eq == std::string_view::npos) return usage();
  auto provider = provider_named(spec.substr(0, eq));
  if (!provider) return usage();
  auto rest = spec.substr(eq + 1);
  Endpoint endpoint;
  auto colon = rest.find(':');
  // The host ends at the first ':' or at the end. An override without a port drops any port set
  // before, because the whole entry is replaced.
  endpoint.host = std::string(rest.substr(0, colon));
  if (!valid_host(endpoint.host)) return usage();
  if (colon != std::string_view::npos) {
    auto digits = rest.substr(colon + 1);
    std::uint16_t port = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // from_chars fails on values above 65535, so "baidu=h:70000", "baidu=h:" and "baidu=h:80x" all
    // give the usage error, and so does port 0.
    if (ec != std::errc{} || end != digits.data() + digits.size() || digits.empty() || port == 0) return usage();
    endpoint.port = port;
  }
  std::lock_guard lock(endpoints_lock);
  endpoints[static_cast<std::size_t>(*provider)] = std::move(endpoint);
  return {};
}

}  // namespace audio_manager::asr
