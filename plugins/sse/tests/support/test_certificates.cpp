/*
 * Builds a throwaway certificate authority and three server certificates with the openssl tool on
 * first use, and deletes them when the program exits. The function-local static creates the folder
 * once, and its destructor removes the folder with everything in it.
 */
#include "test_certificates.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace sse_test {

namespace {

// Discards the command's output and reports success only for a zero exit status.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

struct CertificateFolder {
  std::filesystem::path dir;
  TestCertificates files;

  CertificateFolder() {
    char name[] = "/tmp/sse-certs-XXXXXX";
    if (!::mkdtemp(name)) return;
    dir = name;
    auto at = [&](const char* file) { return (dir / file).string(); };
    const std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes ";
    {
      // These extension files give the signed certificates their subject alternative names and
      // mark them as non-authorities; openssl reads them when it signs.
      std::ofstream(at("leaf.ext")) << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
      std::ofstream(at("other.ext")) << "subjectAltName=DNS:other.example\nbasicConstraints=CA:FALSE\n";
    }
    bool ok =
        run("openssl req -x509 " + ec + "-keyout " + at("ca.key") + " -out " + at("ca.pem") +
            " -days 30 -subj /CN=sse-test-ca -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign") &&
        run("openssl req " + ec + "-keyout " + at("leaf.key") + " -out " + at("leaf.csr") + " -subj /CN=localhost") &&
        run("openssl x509 -req -in " + at("leaf.csr") + " -CA " + at("ca.pem") + " -CAkey " + at("ca.key") +
            " -CAcreateserial -days 30 -out " + at("leaf.pem") + " -extfile " + at("leaf.ext")) &&
        run("openssl req " + ec + "-keyout " + at("other.key") + " -out " + at("other.csr") +
            " -subj /CN=other.example") &&
        run("openssl x509 -req -in " + at("other.csr") + " -CA " + at("ca.pem") + " -CAkey " + at("ca.key") +
            " -CAcreateserial -days 30 -out " + at("other.pem") + " -extfile " + at("other.ext")) &&
        run("openssl req -x509 " + ec + "-keyout " + at("rogue.key") + " -out " + at("rogue.pem") +
            " -days 30 -subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1");
    // On any failure files keeps its empty paths, and the destructor still removes the folder.
    if (!ok) return;
    // The order matches the fields of TestCertificates.
    files = {at("ca.pem"), at("leaf.pem"), at("leaf.key"), at("other.pem"), at("other.key"), at("rogue.pem"),
             at("rogue.key")};
  }

  ~CertificateFolder() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
};

}  // namespace

const TestCertificates& test_certificates() {
  static CertificateFolder folder;
  return folder.files;
}

}  // namespace sse_test
