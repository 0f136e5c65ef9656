#pragma once
// Certificates made by a test with OpenSSL: an authority, a server certificate for
// loopback and station certificates, written as PEM files (keys 0600) into a folder.
//
//   test::CertFolder certs(dir);
//   auto ca = certs.authority("Test CA");
//   certs.issue(ca, "server", "localhost", {.server = true});  // server.pem, server.key
//   certs.issue(ca, "CP1", "CP1");                             // CP1.pem, CP1.key
//   certs.issue(ca, "old", "CP1", {.expired = true});
#include <filesystem>
#include <memory>
#include <string>

namespace radu::test {

struct CertOptions {
  bool server = false;   // for 127.0.0.1 / localhost (subject alternative names)
  bool expired = false;  // its validity ended yesterday
};

class CertFolder {
 public:
  // An authority: its key and self-signed certificate (`<name>.pem`, `<name>.key`).
  struct Authority {
    std::string name;
    std::shared_ptr<void> key;   // EVP_PKEY
    std::shared_ptr<void> cert;  // X509
  };

  explicit CertFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  Authority authority(const std::string& name);
  // `<file>.pem` (the certificate) and `<file>.key`, with subject CN `common_name`.
  void issue(const Authority& ca, const std::string& file, const std::string& common_name, CertOptions options = {});

  [[nodiscard]] std::string pem(const std::string& file) const { return (folder_ / (file + ".pem")).string(); }
  [[nodiscard]] std::string key(const std::string& file) const { return (folder_ / (file + ".key")).string(); }

 private:
  std::filesystem::path folder_;
  long serial_ = 1;
};

}  // namespace radu::test
