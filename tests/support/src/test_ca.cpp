/*
 * Builds a throwaway certificate authority and a server certificate signed by it inside dir by
 * running the openssl command-line tool. make_test_ca first creates a self-signed P-256 CA valid
 * for two days. It then creates a leaf key and a request whose common name is the first entry of
 * names. Finally it signs that request, listing every name as a subject alternative name.
 */
#include "test_support/test_ca.hpp"

#include <arpa/inet.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace test_support {

namespace {

void run(const std::string& command) {
  // Output is discarded, so a failure reports only the command line.
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("command failed: " + command);
}

bool is_ip(const std::string& name) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 || inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

}  // namespace

// names must not be empty, because front() supplies the common name; dir is spliced unquoted into
// shell commands.
TestCa make_test_ca(const std::string& dir, const std::vector<std::string>& names) {
  TestCa ca{dir + "/ca.pem", dir + "/leaf.pem", dir + "/leaf-key.pem"};
  std::string ca_key = dir + "/ca-key.pem", csr = dir + "/leaf.csr", ext = dir + "/leaf.ext";

  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + ca_key + " -out " +
      ca.ca_cert + " -days 2 -subj /CN=quillora-test-ca -addext basicConstraints=critical,CA:TRUE" +
      " -addext keyUsage=critical,keyCertSign,cRLSign");
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + ca.leaf_key + " -out " +
      csr + " -subj /CN=" + names.front());

  std::string san = "subjectAltName=";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) san += ",";
    san += (is_ip(names[i]) ? "IP:" : "DNS:") + names[i];
  }
  std::ofstream(ext) << san << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
  run("openssl x509 -req -in " + csr + " -CA " + ca.ca_cert + " -CAkey " + ca_key +
      " -CAcreateserial -days 2 -extfile " + ext + " -out " + ca.leaf_cert);
  return ca;
}

}  // namespace test_support
