#pragma once
// Certificates made once per test program with the openssl command-line tool
// in a temporary folder that is removed when the program ends.

#include <string>

namespace sse_test {

struct TestCertificates {
  std::string ca_cert;         // the authority the tests trust
  std::string leaf_cert;       // signed by it, for localhost and 127.0.0.1
  std::string leaf_key;
  std::string wrong_host_cert; // signed by it, for another host name only
  std::string wrong_host_key;
  std::string rogue_cert;      // self-signed, for localhost and 127.0.0.1
  std::string rogue_key;
};

// Empty paths when openssl failed.
const TestCertificates& test_certificates();

}  // namespace sse_test
