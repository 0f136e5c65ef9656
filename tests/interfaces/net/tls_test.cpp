// The TLS contexts of the listeners: what a load refuses (by the file it names), a
// reload that fails keeping the contexts in use, and sessions resumed over loopback.
#include "interfaces/net/tls.hpp"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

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

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using SessionRef = std::shared_ptr<SSL_SESSION>;

// Accepts one connection on `context` (taken when the connection arrives, as the
// listeners do), finishes the handshake, writes one byte and waits for the client's
// close_notify, answering it.
std::string serve_tls_once(tcp::acceptor& acceptor, const std::function<std::shared_ptr<TlsContext>()>& context,
                      const std::function<std::string(SSL*)>& inspect) {
  tcp::socket socket(acceptor.get_executor());
  boost::system::error_code ec;
  acceptor.accept(socket, ec);
  if (ec) return "accept: " + ec.message();
  const auto ctx = context();
  asio::ssl::stream<tcp::socket&> tls(socket, *ctx);
  tls.handshake(asio::ssl::stream_base::server, ec);
  if (ec) return "handshake: " + ec.message();
  std::string seen = inspect(tls.native_handle());
  asio::write(tls, asio::buffer("x", 1), ec);
  char byte = 0;
  if (!ec) asio::read(tls, asio::buffer(&byte, 1), ec);  // ends with the client's close_notify
  if (ec != asio::error::eof && ec != asio::ssl::error::stream_truncated) return "read: " + ec.message();
  tls.shutdown(ec);
  return seen;
}

struct ClientTry {
  std::string error;
  bool reused = false;
  SessionRef session;  // the session to resume next time
};

// A client handshake to `port` offering `resume` (none when null), one byte read (which
// also takes in TLS 1.3's tickets) and a clean close.
ClientTry connect_tls_once(unsigned short port, asio::ssl::context& ctx, SSL_SESSION* resume) {
  ClientTry out;
  asio::io_context io;
  asio::ssl::stream<tcp::socket> tls(io, ctx);
  boost::system::error_code ec;
  tls.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (resume != nullptr) SSL_set_session(tls.native_handle(), resume);
  if (!ec) tls.handshake(asio::ssl::stream_base::client, ec);
  char byte = 0;
  if (!ec) asio::read(tls, asio::buffer(&byte, 1), ec);
  if (ec) {
    out.error = ec.message();
    return out;
  }
  out.reused = SSL_session_reused(tls.native_handle()) == 1;
  out.session = SessionRef(SSL_get1_session(tls.native_handle()), SSL_SESSION_free);
  tls.shutdown(ec);
  return out;
}

// A station that reconnects with its session resumes it, on either protocol version and
// with tickets or the server's session cache, and the resumed session still carries the
// station's certificate: it admits the station it names, not another id, and its dates
// are judged at the upgrade. The REST context resumes too. After a reload no session of
// the old contexts resumes (new ticket keys, an empty cache).
TEST_F(TlsContextsTest, AReconnectResumesItsSessionWithTheStationsCertificateUntilAReload) {
  auto ca = certs_.authority("station-ca");
  certs_.issue(ca, "CP1", "CP1");
  auto settings = good();
  settings.client_ca_file = certs_.pem("station-ca");
  auto loaded = TlsContexts::load(settings);
  ASSERT_TRUE(loaded) << loaded.error();
  auto tls = *loaded;

  struct Case {
    const char* name;
    int version;
    bool no_ticket;  // the client asks for no ticket: TLS 1.2's session cache
    bool api;
  };
  const Case cases[] = {
      {"TLS 1.3, ticket", TLS1_3_VERSION, false, false},
      {"TLS 1.2, ticket", TLS1_2_VERSION, false, false},
      {"TLS 1.2, session cache", TLS1_2_VERSION, true, false},
      {"TLS 1.3, REST", TLS1_3_VERSION, false, true},
  };
  const std::time_t in_a_month = std::time(nullptr) + 31L * 24 * 3600;  // the certificates' dates end in 30 days
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asio::ssl::context client(asio::ssl::context::tls_client);
    client.load_verify_file(certs_.pem("ca"));
    client.set_verify_mode(asio::ssl::verify_peer);
    if (!c.api) {
      client.use_certificate_chain_file(certs_.pem("CP1"));
      client.use_private_key_file(certs_.key("CP1"), asio::ssl::context::pem);
    }
    SSL_CTX_set_min_proto_version(client.native_handle(), c.version);
    SSL_CTX_set_max_proto_version(client.native_handle(), c.version);
    if (c.no_ticket) SSL_CTX_set_options(client.native_handle(), SSL_OP_NO_TICKET);

    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const unsigned short port = acceptor.local_endpoint().port();
    const auto context = [&] { return c.api ? tls->api() : tls->ws(); };
    const auto station_check = [&](SSL* ssl) {
      if (c.api) return std::string(SSL_get0_peer_certificate(ssl) == nullptr ? "no certificate" : "a certificate");
      const auto as_cp1 = verify_station_certificate(ssl, "CP1");
      const auto as_cp2 = verify_station_certificate(ssl, "CP2");
      const auto later = verify_station_certificate(ssl, "CP1", in_a_month);
      return std::string(as_cp1 ? "CP1 admitted as " + as_cp1->subject : "CP1 refused: " + as_cp1.error()) +
             (as_cp2 ? "; CP2 admitted" : "; CP2 refused") +
             (later ? "; admitted in a month" : "; in a month: " + later.error());
    };
    const std::string admitted = "CP1 admitted as CN=CP1,O=RADU tests; CP2 refused; in a month: certificate ";
    const auto check_served = [&](const std::string& seen) {
      if (c.api) {
        EXPECT_EQ(seen, "no certificate");
      } else {
        EXPECT_TRUE(seen.starts_with(admitted) && seen.ends_with("refused: certificate has expired")) << seen;
      }
    };
    const auto round = [&](SSL_SESSION* resume) {
      auto served = std::async(std::launch::async, [&] { return serve_tls_once(acceptor, context, station_check); });
      ClientTry tried = connect_tls_once(port, client, resume);
      check_served(served.get());
      return tried;
    };

    const ClientTry first = round(nullptr);
    ASSERT_TRUE(first.error.empty()) << first.error;
    EXPECT_FALSE(first.reused);
    ASSERT_TRUE(first.session && SSL_SESSION_is_resumable(first.session.get()));
    const ClientTry second = round(first.session.get());
    ASSERT_TRUE(second.error.empty()) << second.error;
    EXPECT_TRUE(second.reused);
    const ClientTry third = round(second.session.get());
    EXPECT_TRUE(third.reused);  // a resumed session is resumed again

    ASSERT_TRUE(tls->reload(settings));
    const ClientTry after_reload = round(third.session.get());
    ASSERT_TRUE(after_reload.error.empty()) << after_reload.error;
    EXPECT_FALSE(after_reload.reused);
  }
}

}  // namespace
}  // namespace radu::net
