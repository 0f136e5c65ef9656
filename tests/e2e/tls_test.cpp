// End-to-end over TLS, with an authority, server and station certificates the test makes:
// stations on wss:// with Basic (profile 2) and with client certificates (profile 3), a
// plain upgrade and TLS 1.1 refused by the TLS listener, REST sign-in and a command over
// https://, certificates renewed by SIGHUP while 50 stations stay connected, a reconnect
// that resumes its TLS session, and the start refused for a key others may read or that
// belongs to another certificate.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <array>
#include <csignal>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/write.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "e2e/server_process.hpp"
#include "support/async_util.hpp"
#include "shared/json/json.hpp"
#include "support/test_certs.hpp"

namespace radu::e2e {
namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::string_view kTlsSecret = "e2e-tls-jwt-secret-0123456789abcdef";
constexpr std::string_view kTlsAdminPassword = "tls-admin-password";
constexpr std::string_view kBoot16 = R"([2,"b1","BootNotification",{"chargePointVendor":"V","chargePointModel":"M"}])";
constexpr std::string_view kBoot201 =
    R"([2,"b1","BootNotification",{"reason":"PowerUp","chargingStation":{"model":"M","vendorName":"V"}}])";

// What a station (or a client) presents and trusts.
struct ClientTls {
  std::string trust;  // the authority of the server's certificate
  std::string cert;   // the station's certificate (empty: none)
  std::string key;
  bool tls11_only = false;
  int version = 0;                // only this protocol version (0: 1.2 and 1.3)
  SSL_SESSION* resume = nullptr;  // offered for resumption
};

std::shared_ptr<ssl::context> client_context(const ClientTls& c) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
  ctx->load_verify_file(c.trust);
  ctx->set_verify_mode(ssl::verify_peer);
  if (!c.cert.empty()) {
    ctx->use_certificate_chain_file(c.cert);
    ctx->use_private_key_file(c.key, ssl::context::pem);
  }
  if (c.tls11_only) {
    SSL_CTX_set_security_level(ctx->native_handle(), 0);
    SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_1_VERSION);
    SSL_CTX_set_max_proto_version(ctx->native_handle(), TLS1_1_VERSION);
  }
  if (c.version != 0) {
    SSL_CTX_set_min_proto_version(ctx->native_handle(), c.version);
    SSL_CTX_set_max_proto_version(ctx->native_handle(), c.version);
  }
  return ctx;
}

using TlsWs = websocket::stream<ssl::stream<tcp::socket>>;

// One station over wss://, kept open after its boot.
struct TlsStation {
  asio::io_context io;
  std::shared_ptr<ssl::context> ctx;
  std::unique_ptr<TlsWs> ws;
  int http_status = 0;
  std::string boot_reply;
  std::string error;
  std::string server_serial;  // the serial of the certificate the server presented
  bool resumed = false;       // the handshake resumed the offered session

  bool open() const { return http_status == 101 && error.empty(); }

  // The session to offer next time (once the boot's answer has brought TLS 1.3's tickets).
  std::shared_ptr<SSL_SESSION> session() const {
    return {SSL_get1_session(ws->next_layer().native_handle()), SSL_SESSION_free};
  }
  // A clean close (the WebSocket's, then TLS's close_notify), which keeps the session
  // resumable.
  void close() {
    boost::system::error_code ec;
    ws->close(websocket::close_code::normal, ec);
  }

  // A text and its answer.
  std::string call(std::string_view text) {
    boost::system::error_code ec;
    ws->text(true);
    ws->write(asio::buffer(text), ec);
    beast::flat_buffer buffer;
    if (!ec) ws->read(buffer, ec);
    if (ec) return "error: " + ec.message();
    return beast::buffers_to_string(buffer.data());
  }
};

std::string peer_serial(SSL* ssl) {
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (cert == nullptr) return {};
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get_serialNumber(cert), nullptr);
  char* hex = BN_bn2hex(bn);
  std::string out = hex;
  OPENSSL_free(hex);
  BN_free(bn);
  X509_free(cert);
  return out;
}

std::string basic_of(const std::string& id, std::string_view password) {
  const std::string plain = id + ":" + std::string(password);
  std::string out(beast::detail::base64::encoded_size(plain.size()), '\0');
  out.resize(beast::detail::base64::encode(out.data(), plain.data(), plain.size()));
  return "Basic " + out;
}

// Connects to /ocpp/<id> over TLS with `subprotocol`, optionally Basic credentials, and
// boots (the boot for the version of the subprotocol).
// Binds the client's socket to `source` (a loopback address) and connects to 127.0.0.1.
void connect_from(tcp::socket& socket, const std::string& source, unsigned short port, boost::system::error_code& ec) {
  socket.open(tcp::v4(), ec);
  if (!ec) socket.bind(tcp::endpoint(asio::ip::make_address(source), 0), ec);
  if (!ec) socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
}

std::unique_ptr<TlsStation> tls_station(unsigned short port, const ClientTls& tls, const std::string& id,
                                        const std::string& subprotocol = "ocpp1.6",
                                        std::optional<std::string> authorization = std::nullopt,
                                        const std::string& source = "127.0.0.1") {
  auto st = std::make_unique<TlsStation>();
  st->ctx = client_context(tls);
  st->ws = std::make_unique<TlsWs>(st->io, *st->ctx);
  boost::system::error_code ec;
  auto& socket = beast::get_lowest_layer(*st->ws);
  connect_from(socket, source, port, ec);
  if (ec) {
    st->error = "connect: " + ec.message();
    return st;
  }
  SSL_set_tlsext_host_name(st->ws->next_layer().native_handle(), "localhost");
  st->ws->next_layer().set_verify_callback(ssl::host_name_verification("localhost"));
  if (tls.resume != nullptr) SSL_set_session(st->ws->next_layer().native_handle(), tls.resume);
  st->ws->next_layer().handshake(ssl::stream_base::client, ec);
  if (ec) {
    st->error = "tls: " + ec.message();
    return st;
  }
  st->resumed = SSL_session_reused(st->ws->next_layer().native_handle()) == 1;
  st->server_serial = peer_serial(st->ws->next_layer().native_handle());
  st->ws->set_option(websocket::stream_base::decorator([subprotocol, authorization](websocket::request_type& req) {
    req.set(http::field::sec_websocket_protocol, subprotocol);
    if (authorization) req.set(http::field::authorization, *authorization);
  }));
  websocket::response_type res;
  st->ws->handshake(res, "localhost", "/ocpp/" + id, ec);
  st->http_status = static_cast<int>(res.result_int());
  if (ec) {
    if (st->http_status == 101) st->error = "handshake: " + ec.message();
    return st;
  }
  st->boot_reply = st->call(subprotocol == "ocpp2.0.1" ? kBoot201 : kBoot16);
  return st;
}

// One request over https:// (a connection of its own).
struct HttpsAnswer {
  int status = 0;
  std::string body;
  std::string error;
};

HttpsAnswer https_call(unsigned short port, const std::string& trust, http::verb method, const std::string& target,
                       const std::string& body = {}, const std::string& token = {},
                       const std::string& source = "127.0.0.1") {
  HttpsAnswer out;
  asio::io_context io;
  auto ctx = client_context(ClientTls{trust, "", "", false});
  beast::ssl_stream<beast::tcp_stream> stream(io, *ctx);
  boost::system::error_code ec;
  connect_from(beast::get_lowest_layer(stream).socket(), source, port, ec);
  if (!ec) SSL_set_tlsext_host_name(stream.native_handle(), "localhost");
  if (!ec) stream.handshake(ssl::stream_base::client, ec);
  if (ec) {
    out.error = ec.message();
    return out;
  }
  http::request<http::string_body> req{method, target, 11};
  req.set(http::field::host, "localhost");
  if (!token.empty()) req.set(http::field::authorization, "Bearer " + token);
  if (!body.empty()) {
    req.set(http::field::content_type, "application/json");
    req.body() = body;
  }
  req.prepare_payload();
  http::write(stream, req, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  if (!ec) http::read(stream, buffer, res, ec);
  if (ec) {
    out.error = ec.message();
    return out;
  }
  out.status = static_cast<int>(res.result_int());
  out.body = res.body();
  return out;
}

std::string token_from(const HttpsAnswer& login) {
  auto parsed = json::parse(login.body);
  if (!parsed || !parsed->is_object()) return {};
  const json::Value* data = parsed->as_object().find("data");
  const json::Value* token = data && data->is_object() ? data->as_object().find("token") : nullptr;
  return token && token->is_string() ? std::string(token->as_string()) : std::string();
}

// A folder with a server authority and certificate, a station authority with station
// certificates, and the settings of one server run over them.
class TlsSite {
 public:
  TlsSite() {
    server_ca_ = certs_.authority("server-ca");
    certs_.issue(server_ca_, "server", "localhost", {.server = true});
    station_ca_ = certs_.authority("station-ca");
    auto other = certs_.authority("other-ca");
    certs_.issue(station_ca_, "CP1", "CP1");
    certs_.issue(station_ca_, "CP201", "CP201");
    certs_.issue(station_ca_, "CP1-expired", "CP1", {.expired = true});
    certs_.issue(other, "CP1-other", "CP1");
  }

  // The settings file: both listeners over TLS, `ws_auth` lines as given.
  std::filesystem::path write_config(const std::string& ws_auth) {
    const auto path = dir_.path() / "config.toml";
    std::ofstream cfg(path);
    cfg << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << api_port << "\nws_host = \"127.0.0.1\"\nws_port = "
        << ws_port << "\n\n[database.sqlite]\npath = \"" << (dir_.path() / "ocpp.db").string()
        << "\"\n\n[security]\njwt_secret = \"" << kTlsSecret << "\"\n\n[admin]\npassword = \"" << kTlsAdminPassword
        << "\"\n\n[ws_auth]\n"
        << ws_auth << "\n\n[tls]\ncert_file = \"" << certs_.pem("server") << "\"\nkey_file = \""
        << certs_.key("server") << "\"\nclient_ca_file = \"" << certs_.pem("station-ca")
        << "\"\nws = true\napi = true\n";
    return path;
  }

  std::unique_ptr<ServerProcess> start(const std::filesystem::path& config) {
    return std::make_unique<ServerProcess>(RADU_SERVER_BINARY, std::vector<std::string>{"--config", config.string()},
                                           std::map<std::string, std::string>{{"XDG_CONFIG_HOME", dir_.path().string()},
                                                                              {"HOME", dir_.path().string()}});
  }

  ClientTls station(const std::string& file = {}) const {
    if (file.empty()) return ClientTls{certs_.pem("server-ca"), "", "", false};
    return ClientTls{certs_.pem("server-ca"), certs_.pem(file), certs_.key(file), false};
  }
  [[nodiscard]] std::string trust() const { return certs_.pem("server-ca"); }

  std::string login() const {
    return token_from(https_call(api_port, trust(), http::verb::post, "/api/v1/auth/login",
                                 R"({"username":"admin","password":")" + std::string(kTlsAdminPassword) + R"("})"));
  }

  // The settings of a server in the clear behind a proxy on 127.0.0.1.
  std::filesystem::path write_plain_config(const std::string& ws_auth) {
    const auto path = dir_.path() / "config.toml";
    std::ofstream cfg(path);
    cfg << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << api_port << "\nws_host = \"127.0.0.1\"\nws_port = "
        << ws_port << "\ntrusted_proxies = [\"127.0.0.1\"]\n\n[database.sqlite]\npath = \""
        << (dir_.path() / "ocpp.db").string() << "\"\n\n[security]\njwt_secret = \"" << kTlsSecret
        << "\"\n\n[admin]\npassword = \"" << kTlsAdminPassword << "\"\n\n[ws_auth]\n"
        << ws_auth << "\n";
    return path;
  }

  test::CertFolder& certs() { return certs_; }
  test::CertFolder::Authority& server_ca() { return server_ca_; }
  [[nodiscard]] const std::filesystem::path& path() const { return dir_.path(); }

  const unsigned short ws_port = free_port();
  const unsigned short api_port = free_port();

 private:
  TempDir dir_;
  test::CertFolder certs_{dir_.path()};
  test::CertFolder::Authority server_ca_;
  test::CertFolder::Authority station_ca_;
};

// Profile 2: Basic over TLS, both versions; a wrong password is refused at the upgrade
// (401, nothing registered). The REST sign-in and a command to the station go over
// https:// on the same certificate.
TEST(TlsEndToEnd, BasicOverTlsAdmitsTheRightPasswordAndRefusesAWrongOneAtTheUpgrade) {
  TlsSite site;
  auto server = site.start(site.write_config("mode = \"basic\""));
  ASSERT_TRUE(server->wait_for("🚀 All servers started.")) << server->dump();
  const std::string token = site.login();
  ASSERT_FALSE(token.empty()) << server->dump();
  for (const std::string id : {"CP16", "CP201"}) {
    ASSERT_EQ(https_call(site.api_port, site.trust(), http::verb::post, "/api/v1/charge-points",
                         R"({"id":")" + id + R"("})", token)
                  .status,
              201);
    ASSERT_EQ(https_call(site.api_port, site.trust(), http::verb::put, "/api/v1/charge-points/" + id + "/password",
                         R"({"password":"station-key-0123456789"})", token)
                  .status,
              200);
  }
  struct Case {
    std::string id;
    std::string subprotocol;
    std::string password;
    int status;
  };
  const Case cases[] = {
      {"CP16", "ocpp1.6", "wrong-station-key", 401},
      {"CP201", "ocpp2.0.1", "wrong-station-key", 401},
      {"CP201", "ocpp2.0.1", "station-key-0123456789", 101},
      {"CP16", "ocpp1.6", "station-key-0123456789", 101},
  };
  std::unique_ptr<TlsStation> cp16;
  for (const auto& c : cases) {
    auto st = tls_station(site.ws_port, site.station(), c.id, c.subprotocol, basic_of(c.id, c.password));
    EXPECT_EQ(st->http_status, c.status) << c.id << " " << st->error;
    if (c.status == 101) {
      EXPECT_TRUE(st->boot_reply.starts_with(R"([3,"b1",)")) << st->boot_reply;
      if (c.id == "CP16") cp16 = std::move(st);
    }
  }
  ASSERT_TRUE(cp16 && cp16->open());
  // A command over https:// reaches the station over wss:// and its answer comes back.
  std::thread station([&] {
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    cp16->ws->read(buffer, ec);
    if (ec) return;
    auto call = json::parse(beast::buffers_to_string(buffer.data()));
    if (!call || !call->is_array() || call->as_array().size() < 2) return;
    std::string reply = R"([3,")" + std::string(call->as_array()[1].as_string()) + R"(",{"status":"Accepted"}])";
    cp16->ws->write(asio::buffer(reply), ec);
  });
  const auto reset = https_call(site.api_port, site.trust(), http::verb::post, "/api/v1/charge-points/CP16/reset",
                                R"({"type":"Soft"})", token);
  station.join();
  EXPECT_EQ(reset.status, 200) << reset.body << reset.error;
  EXPECT_NE(reset.body.find("Accepted"), std::string::npos) << reset.body;
}

// Profile 3: a station is admitted when its certificate chains to the station authority,
// is within its dates and names it; every other case is refused at the upgrade with 401
// and nothing is registered. The admission logs the certificate's subject and serial.
TEST(TlsEndToEnd, ClientCertificatesAdmitTheStationTheyNameAndNothingElse) {
  TlsSite site;
  auto server = site.start(site.write_config("mode = \"certificate\""));
  ASSERT_TRUE(server->wait_for("🚀 All servers started.")) << server->dump();
  struct Case {
    std::string name;
    std::string cert;  // empty: none
    std::string id;
    std::string subprotocol;
    int status;
  };
  const Case cases[] = {
      {"names another id", "CP1", "CP2", "ocpp1.6", 401},
      {"another authority", "CP1-other", "CP1", "ocpp1.6", 401},
      {"expired", "CP1-expired", "CP1", "ocpp1.6", 401},
      {"none at all", "", "CP1", "ocpp1.6", 401},
      {"its own, 1.6", "CP1", "CP1", "ocpp1.6", 101},
      {"its own, 2.0.1", "CP201", "CP201", "ocpp2.0.1", 101},
  };
  std::vector<std::unique_ptr<TlsStation>> admitted;
  for (const auto& c : cases) {
    auto st = tls_station(site.ws_port, site.station(c.cert), c.id, c.subprotocol);
    EXPECT_EQ(st->http_status, c.status) << c.name << ": " << st->error;
    if (c.status == 101) {
      EXPECT_TRUE(st->boot_reply.starts_with(R"([3,"b1",)")) << c.name << ": " << st->boot_reply;
      admitted.push_back(std::move(st));
    }
  }
  EXPECT_TRUE(server->wait_for("[CP1] Client certificate accepted: subject CN=CP1,O=RADU tests, serial "))
      << server->dump();
  EXPECT_GE(server->count("certificate has expired"), 1u) << server->dump();
  EXPECT_EQ(server->count("BEGIN"), 0u);  // no key or certificate text in the log
}

// A station that reconnects offering its session resumes it through the listener (no
// certificate exchange), on TLS 1.3 and 1.2, and the resumed session admits the station
// its certificate names at the upgrade, and no other id. (The registration's reconnect
// debounce then turns the quick reconnect away: the upgrade has judged it already.)
TEST(TlsEndToEnd, AReconnectingStationResumesItsSessionAndItsCertificateStillDecides) {
  TlsSite site;
  auto server = site.start(site.write_config("mode = \"certificate\""));
  ASSERT_TRUE(server->wait_for("🚀 All servers started.")) << server->dump();
  for (const int version : {TLS1_3_VERSION, TLS1_2_VERSION}) {
    SCOPED_TRACE(version == TLS1_3_VERSION ? "TLS 1.3" : "TLS 1.2");
    auto tls = site.station("CP1");
    tls.version = version;
    auto first = tls_station(site.ws_port, tls, "CP1");
    ASSERT_TRUE(first->open()) << first->error;
    EXPECT_FALSE(first->resumed);
    const auto session = first->session();
    first->close();

    tls.resume = session.get();
    auto again = tls_station(site.ws_port, tls, "CP1");
    EXPECT_EQ(again->http_status, 101) << again->error;
    EXPECT_TRUE(again->resumed);
    const auto renewed = again->session();
    again->close();

    tls.resume = renewed.get();
    auto other = tls_station(site.ws_port, tls, "CP2");
    EXPECT_TRUE(other->resumed);
    EXPECT_EQ(other->http_status, 401) << other->error;
  }
  // The lines are read from the server's output on a thread of their own: waited for first.
  EXPECT_TRUE(server->wait_for("does not name the charge point in its common name", kE2ePatience, 1))
      << server->dump();
  EXPECT_EQ(server->count("[CP1] Client certificate accepted: subject CN=CP1,O=RADU tests"), 4u) << server->dump();
  EXPECT_EQ(server->count("does not name the charge point in its common name"), 2u) << server->dump();
}

// The TLS listener answers a plain upgrade with nothing an HTTP client could take for a
// service, and refuses TLS 1.1.
TEST(TlsEndToEnd, APlainUpgradeAndTls11AreRefused) {
  TlsSite site;
  auto server = site.start(site.write_config("mode = \"none\""));
  ASSERT_TRUE(server->wait_for("🚀 All servers started.")) << server->dump();
  for (const unsigned short port : {site.ws_port, site.api_port}) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    const std::string upgrade =
        "GET /ocpp/CP1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    asio::write(socket, asio::buffer(upgrade));
    std::string answer;
    boost::system::error_code ec;
    std::array<char, 1024> chunk{};
    while (!ec) {
      const std::size_t n = socket.read_some(asio::buffer(chunk), ec);
      answer.append(chunk.data(), n);
    }
    EXPECT_FALSE(answer.starts_with("HTTP/")) << port << ": " << answer;
  }
  auto old = site.station();
  old.tls11_only = true;
  auto st = tls_station(site.ws_port, old, "CP1");
  EXPECT_TRUE(st->error.starts_with("tls: ")) << st->error;
  EXPECT_EQ(st->http_status, 0);
  auto fine = tls_station(site.ws_port, site.station(), "CP1");
  EXPECT_TRUE(fine->open()) << fine->error;
}

// Certificates renewed on disk and a SIGHUP: all 50 stations stay connected and keep
// talking, and the next handshake gets the new certificate.
TEST(TlsEndToEnd, ACertificateRenewedBySighupKeepsEveryStationConnected) {
  TlsSite site;
  auto server = site.start(site.write_config("mode = \"none\""));
  ASSERT_TRUE(server->wait_for("🚀 All servers started.")) << server->dump();
  std::vector<std::unique_ptr<TlsStation>> fleet;
  for (int i = 0; i < 50; ++i) {
    fleet.push_back(tls_station(site.ws_port, site.station(), "FLEET-" + std::to_string(i)));
    ASSERT_TRUE(fleet.back()->open()) << i << ": " << fleet.back()->error;
  }
  const std::string old_serial = fleet.front()->server_serial;
  ASSERT_FALSE(old_serial.empty());

  site.certs().issue(site.server_ca(), "server", "localhost", {.server = true});  // the same paths, new contents
  server->signal(SIGHUP);
  ASSERT_TRUE(server->wait_for("certificates reloaded for new TLS handshakes")) << server->dump();
  EXPECT_EQ(server->count("Restarting the server"), 0u) << server->dump();

  for (std::size_t i = 0; i < fleet.size(); ++i) {
    const std::string answer = fleet[i]->call(R"([2,"h1","Heartbeat",{}])");
    EXPECT_TRUE(answer.starts_with(R"([3,"h1",)")) << i << ": " << answer;
  }
  auto fresh = tls_station(site.ws_port, site.station(), "FRESH");
  ASSERT_TRUE(fresh->open()) << fresh->error;
  EXPECT_FALSE(fresh->server_serial.empty());
  EXPECT_NE(fresh->server_serial, old_serial);

  // A renewal that does not load keeps the certificate in use.
  { std::ofstream(site.certs().pem("server"), std::ios::trunc) << "not a certificate\n"; }
  server->signal(SIGHUP);
  ASSERT_TRUE(server->wait_for("the new certificates cannot be used, the ones in use stay")) << server->dump();
  auto after = tls_station(site.ws_port, site.station(), "AFTER");
  ASSERT_TRUE(after->open()) << after->error;
  EXPECT_EQ(after->server_serial, fresh->server_serial);
  EXPECT_TRUE(fleet.front()->call(R"([2,"h2","Heartbeat",{}])").starts_with(R"([3,"h2",)"));

  // A change that needs a new run, onto that certificate: refused before anything stops.
  site.write_config("mode = \"none\"\n\n[database.pool]\nmax_connections = 7");
  server->signal(SIGHUP);
  ASSERT_TRUE(server->wait_for("Settings not loaded, keeping the previous settings: ")) << server->dump();
  EXPECT_EQ(server->count("Restarting the server"), 0u) << server->dump();
  EXPECT_EQ(server->count("Shutting down"), 0u) << server->dump();
  for (std::size_t i = 0; i < fleet.size(); ++i) {
    const std::string answer = fleet[i]->call(R"([2,"h3","Heartbeat",{}])");
    EXPECT_TRUE(answer.starts_with(R"([3,"h3",)")) << i << ": " << answer;
  }
}

// A start refuses, naming the file, a key others may read and a key that belongs to
// another certificate.
TEST(TlsEndToEnd, TheStartRefusesKeysItMustNotUse) {
  TlsSite site;
  site.certs().issue(site.server_ca(), "stranger", "localhost", {.server = true});
  struct Case {
    std::string name;
    std::string ws_auth;
    std::function<void()> prepare;
    std::string text;
  };
  const Case cases[] = {
      {"key readable by others", "mode = \"none\"",
       [&] { ::chmod(site.certs().key("server").c_str(), 0644); }, "may be read by its group or others"},
      {"key of another certificate", "mode = \"none\"",
       [&] {
         ::chmod(site.certs().key("server").c_str(), 0600);
         std::filesystem::copy_file(site.certs().key("stranger"), site.certs().key("server"),
                                    std::filesystem::copy_options::overwrite_existing);
       },
       "does not match the certificate"},
  };
  for (const auto& c : cases) {
    c.prepare();
    auto server = site.start(site.write_config(c.ws_auth));
    EXPECT_EQ(server->wait_exit(), 1) << c.name << server->dump();
    EXPECT_NE(server->dump().find(c.text), std::string::npos) << c.name << server->dump();
    EXPECT_NE(server->dump().find(site.certs().key("server")), std::string::npos) << c.name;
  }
}

// HAProxy terminates TLS and sends the PROXY header (version 2 to the stations' port,
// version 1 to the REST port). RADU trusts it, so a guesser at one loopback address
// (wrong station passwords and wrong sign-ins, through the proxy) is limited as itself:
// the station and the administrator at another address, through the same proxy, get in.
// A forged X-Forwarded-For straight from an untrusted peer changes nothing.
TEST(TlsEndToEnd, BehindHaproxyEveryLimitCountsTheClientsOwnAddress) {
  const std::string haproxy = "/usr/sbin/haproxy";
  ASSERT_TRUE(std::filesystem::exists(haproxy)) << "haproxy is not installed (scripts/install-deps.sh)";
  TlsSite site;
  auto server = site.start(site.write_plain_config("mode = \"basic\"\nauth_failures_per_minute = 3"));
  ASSERT_TRUE(server->wait_for("🚀 All servers started.")) << server->dump();

  const unsigned short proxy_ws = free_port();
  const unsigned short proxy_api = free_port();
  const auto combined = site.path() / "haproxy.pem";
  {
    std::ofstream pem(combined);
    pem << std::ifstream(site.certs().pem("server")).rdbuf() << std::ifstream(site.certs().key("server")).rdbuf();
  }
  ::chmod(combined.c_str(), 0600);
  const auto cfg_path = site.path() / "haproxy.cfg";
  {
    std::ofstream cfg(cfg_path);
    cfg << "global\n  maxconn 1000\ndefaults\n  mode tcp\n  timeout connect 5s\n  timeout client 60s\n"
        << "  timeout server 60s\n"
        << "frontend stations\n  bind 127.0.0.1:" << proxy_ws << " ssl crt " << combined.string()
        << "\n  default_backend radu_ws\n"
        << "backend radu_ws\n  server radu 127.0.0.1:" << site.ws_port << " send-proxy-v2\n"
        << "frontend api\n  bind 127.0.0.1:" << proxy_api << " ssl crt " << combined.string()
        << "\n  default_backend radu_api\n"
        << "backend radu_api\n  server radu 127.0.0.1:" << site.api_port << " send-proxy\n";
  }
  ServerProcess proxy(haproxy, {"-db", "-f", cfg_path.string()}, {});
  // HAProxy tells nothing when it listens: its port is tried until it answers.
  ASSERT_TRUE(radu::test::poll_until([&] {
    asio::io_context io;
    tcp::socket probe(io);
    boost::system::error_code ec;
    probe.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), proxy_api), ec);
    return !ec;
  })) << proxy.dump();

  const auto login_from = [&](const std::string& source, std::string_view password) {
    return https_call(proxy_api, site.trust(), http::verb::post, "/api/v1/auth/login",
                      R"({"username":"admin","password":")" + std::string(password) + R"("})", {}, source);
  };
  const auto first = login_from("127.0.0.3", kTlsAdminPassword);
  const std::string token = token_from(first);
  ASSERT_FALSE(token.empty()) << first.status << " " << first.body << first.error << proxy.dump();
  ASSERT_EQ(https_call(proxy_api, site.trust(), http::verb::post, "/api/v1/charge-points", R"({"id":"CP-SITE"})",
                       token, "127.0.0.3")
                .status,
            201);
  ASSERT_EQ(https_call(proxy_api, site.trust(), http::verb::put, "/api/v1/charge-points/CP-SITE/password",
                       R"({"password":"station-key-0123456789"})", token, "127.0.0.3")
                .status,
            200);

  // The guesser at 127.0.0.2: wrong station passwords, then wrong sign-ins, until refused.
  int station_statuses[2] = {0, 0};  // 401s, 429s
  for (int i = 0; i < 6; ++i) {
    auto st = tls_station(proxy_ws, site.station(), "CP-SITE", "ocpp1.6", basic_of("CP-SITE", "wrong-key"),
                          "127.0.0.2");
    if (st->http_status == 401) ++station_statuses[0];
    if (st->http_status == 429) ++station_statuses[1];
  }
  EXPECT_EQ(station_statuses[0], 3);
  EXPECT_EQ(station_statuses[1], 3);
  int login_refused = 0;
  for (int i = 0; i < 15; ++i) {
    if (login_from("127.0.0.2", "a-guess").status == 429) ++login_refused;
  }
  EXPECT_GT(login_refused, 0);
  EXPECT_TRUE(server->wait_for("Authentication failed from 127.0.0.2")) << server->dump();

  // The site at 127.0.0.3, through the same proxy, is not touched by it.
  auto station = tls_station(proxy_ws, site.station(), "CP-SITE", "ocpp1.6",
                             basic_of("CP-SITE", "station-key-0123456789"), "127.0.0.3");
  EXPECT_EQ(station->http_status, 101) << station->error;
  EXPECT_TRUE(station->boot_reply.starts_with(R"([3,"b1",)")) << station->boot_reply;
  const auto admin = login_from("127.0.0.3", kTlsAdminPassword);
  EXPECT_EQ(admin.status, 200) << admin.body;

  // Straight to RADU from 127.0.0.4 (not a listed proxy), claiming to be 127.0.0.3: the
  // header is ignored, so the guesser uses up its own sign-in budget, not the site's.
  int forged_refused = 0;
  for (int i = 0; i < 15; ++i) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code ec;
    connect_from(socket, "127.0.0.4", site.api_port, ec);
    ASSERT_FALSE(ec) << ec.message();
    const std::string body = R"({"username":"admin","password":"a-guess"})";
    const std::string request = "POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Forwarded-For: 127.0.0.3\r\n"
                                "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    asio::write(socket, asio::buffer(request));
    std::string answer;
    std::array<char, 1024> chunk{};
    while (!ec) answer.append(chunk.data(), socket.read_some(asio::buffer(chunk), ec));
    if (answer.starts_with("HTTP/1.1 429")) ++forged_refused;
  }
  EXPECT_GT(forged_refused, 0);
  EXPECT_EQ(login_from("127.0.0.3", kTlsAdminPassword).status, 200);
  proxy.signal(SIGTERM);
}

}  // namespace
}  // namespace radu::e2e
