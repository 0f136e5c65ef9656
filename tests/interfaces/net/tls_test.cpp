// The TLS contexts of the listeners: what a load refuses (by the file it names) and a
// reload that fails keeping the contexts in use.
#include "interfaces/net/tls.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "support/temp_dir.hpp"
#include "support/test_certs.hpp"

namespace radu::net {
namespace {

class TlsContextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ca = certs_.authority("ca");
    certs_.issue(ca, "server", "localhost", {.server = true});
    certs_.issue(ca, "other", "localhost", {.server = true});
  }
  config::TlsConfig good() const {
    return config::TlsConfig{certs_.pem("server"), certs_.key("server"), certs_.pem("ca"), true, true};
  }
  std::string in_dir(const std::string& name) const { return (dir_.path() / name).string(); }

  test::TempDir dir_;
  test::CertFolder certs_{dir_.path()};
};

TEST_F(TlsContextsTest, ALoadRefusesWhatCannotBeUsedNamingTheFile) {
  { std::ofstream(in_dir("garbage.pem")) << "-----BEGIN CERTIFICATE-----\nnot base64\n"; }
  { std::ofstream(in_dir("open.key")) << std::ifstream(certs_.key("server")).rdbuf(); }
  ::chmod(in_dir("open.key").c_str(), 0640);
  struct Case {
    const char* name;
    std::function<void(config::TlsConfig&)> edit;
    std::string text;  // empty: loads
  };
  const Case cases[] = {
      {"good", [](config::TlsConfig&) {}, ""},
      {"no authority", [](config::TlsConfig& t) { t.client_ca_file.clear(); }, ""},
      {"missing certificate", [&](config::TlsConfig& t) { t.cert_file = in_dir("none.pem"); },
       "tls.cert_file \"" + in_dir("none.pem") + "\" cannot be read: No such file or directory"},
      {"not a certificate", [&](config::TlsConfig& t) { t.cert_file = in_dir("garbage.pem"); },
       "tls.cert_file \"" + in_dir("garbage.pem") + "\" holds no usable PEM certificate"},
      {"missing key", [&](config::TlsConfig& t) { t.key_file = in_dir("none.key"); },
       "tls.key_file \"" + in_dir("none.key") + "\" cannot be read: No such file or directory"},
      {"key readable by its group", [&](config::TlsConfig& t) { t.key_file = in_dir("open.key"); },
       "tls.key_file \"" + in_dir("open.key") +
           "\" may be read by its group or others (mode 0640); make it readable by its owner only (chmod 600)"},
      {"key of another certificate", [&](config::TlsConfig& t) { t.key_file = certs_.key("other"); },
       "tls.key_file \"" + certs_.key("other") + "\" does not match the certificate of tls.cert_file \"" +
           certs_.pem("server") + "\""},
      {"missing authority", [&](config::TlsConfig& t) { t.client_ca_file = in_dir("none-ca.pem"); },
       "tls.client_ca_file \"" + in_dir("none-ca.pem") + "\" cannot be read"},
      {"authority not a certificate", [&](config::TlsConfig& t) { t.client_ca_file = in_dir("garbage.pem"); },
       "tls.client_ca_file \"" + in_dir("garbage.pem") + "\" holds no usable PEM certificate"},
  };
  for (const auto& c : cases) {
    auto settings = good();
    c.edit(settings);
    auto loaded = TlsContexts::load(settings);
    if (c.text.empty()) {
      EXPECT_TRUE(loaded) << c.name << ": " << loaded.error();
      continue;
    }
    ASSERT_FALSE(loaded) << c.name;
    EXPECT_TRUE(loaded.error().starts_with(c.text)) << c.name << ": " << loaded.error();
  }
}

TEST_F(TlsContextsTest, AReloadSwapsBothContextsOrKeepsThemWhenTheNewFilesDoNotLoad) {
  auto loaded = TlsContexts::load(good());
  ASSERT_TRUE(loaded) << loaded.error();
  auto& tls = **loaded;
  const auto ws_before = tls.ws();
  const auto api_before = tls.api();
  auto broken = good();
  broken.key_file = certs_.key("other");
  EXPECT_FALSE(tls.reload(broken));
  EXPECT_EQ(tls.ws(), ws_before);
  EXPECT_EQ(tls.api(), api_before);
  EXPECT_TRUE(tls.reload(good()));
  EXPECT_NE(tls.ws(), ws_before);
  EXPECT_NE(tls.api(), api_before);
  // A handshake that started on the old context keeps it alive.
  EXPECT_EQ(ws_before.use_count(), 1);
}

}  // namespace
}  // namespace radu::net
