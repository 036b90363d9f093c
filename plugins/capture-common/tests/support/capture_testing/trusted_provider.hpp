#pragma once
// A Tencent Cloud mock provider on loopback whose certificate this process
// trusts, with the "tencent" endpoint pointed at it.

#include <memory>
#include <stdexcept>
#include <string>

#include "audio_manager/asr/endpoints.hpp"
#include "mock_provider.hpp"
#include "shell/net/tls_context.hpp"
#include "test_support/subprocess.hpp"
#include "test_support/test_ca.hpp"

namespace capture_testing {

inline std::unique_ptr<audio_manager::testing::MockProviderServer> start_trusted_tencent_provider(
    const std::string& host = "localhost") {
  // One authority per process: trusted authorities are never removed again.
  static const test_support::TempDir folder;
  static const auto certificates = test_support::make_test_ca(folder.path());
  static const bool trusted = shell::net::trust_extra_ca_file(certificates.ca_cert).has_value();
  if (!trusted) throw std::runtime_error("test certificate authority not trusted");
  auto server = std::make_unique<audio_manager::testing::MockProviderServer>(certificates.leaf_cert,
                                                                              certificates.leaf_key);
  if (!audio_manager::asr::override_asr_endpoint("tencent=" + host + ":" + std::to_string(server->port())))
    throw std::runtime_error("endpoint override refused");
  return server;
}

}  // namespace capture_testing
