#pragma once
// A certificate authority made for one test, and a server certificate it signed.

#include <string>
#include <vector>

namespace test_support {

struct TestCa {
  std::string ca_cert;    // PEM of the authority, to trust
  std::string leaf_cert;  // PEM of the server certificate
  std::string leaf_key;   // PEM of its private key
};

// Writes the files into `dir`. The leaf names each of `names` (DNS names, or
// IP addresses when they parse as one) in its subject alternative names.
TestCa make_test_ca(const std::string& dir, const std::vector<std::string>& names = {"localhost", "127.0.0.1"});

}  // namespace test_support
