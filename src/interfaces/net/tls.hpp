#pragma once
// The TLS side of both listeners: the contexts their new handshakes use, made from the
// `tls` settings, and their exchange for renewed certificates.
//
//   auto tls = TlsContexts::load(config.tls);        // or the text naming what is wrong
//   ... net::Stream(std::move(socket), tls->ws());   // each handshake takes the current one
//   if (auto renewed = tls->reload(new_settings.tls); !renewed) log(renewed.error());
//
// A load checks every file it is given: a missing or unreadable file, a file that holds no
// PEM certificate or key, a key that does not belong to the certificate and a key file
// that its group or others may read all fail it, with a text naming the setting and the
// file. Both contexts speak TLS 1.2 and 1.3 only, with OpenSSL's default ciphers, and keep
// sessions for resumption, so a station that reconnects skips the certificate exchange
// and its signatures: tickets (TLS 1.3, and TLS 1.2 clients that ask for them) and a
// server session cache for TLS 1.2 clients without tickets, each for OpenSSL's default
// lifetime (two hours). Every load makes new contexts, so a reload starts with new ticket
// keys and an empty cache: no session made before it resumes. The station context asks for a
// client certificate when `client_ca_file` is set and lets the handshake finish whatever
// the certificate is: the upgrade judges it (`verify_station_certificate`), so a refused
// station gets an HTTP answer and not a broken handshake. The REST context never asks.
//
// Thread safety: `ws`, `api` and `reload` may be called from any thread at once; a reload
// swaps both contexts under a lock, and a handshake keeps the context it started with
// (a shared reference) for as long as its connection lives.
#include <ctime>
#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/ssl/context.hpp>

#include "config/server_settings.hpp"

struct ssl_st;

namespace radu::net {

using TlsContext = boost::asio::ssl::context;

class TlsContexts {
 public:
  static std::expected<std::shared_ptr<TlsContexts>, std::string> load(const config::TlsConfig& settings);

  // Loads the files of `settings` for every handshake from now on; on failure keeps the
  // contexts in use and tells why. Connections already open are not touched.
  std::expected<void, std::string> reload(const config::TlsConfig& settings);

  [[nodiscard]] std::shared_ptr<TlsContext> ws() const;
  [[nodiscard]] std::shared_ptr<TlsContext> api() const;

 private:
  struct Pair {
    std::shared_ptr<TlsContext> ws;
    std::shared_ptr<TlsContext> api;
  };
  static std::expected<Pair, std::string> make(const config::TlsConfig& settings);

  mutable std::mutex mutex_;
  Pair current_;
};

// What a station's certificate says, once it passed.
struct StationCertificate {
  std::string subject;  // one line, RFC 2253
  std::string serial;   // hexadecimal
};

// Whether the peer of a finished handshake presented a certificate that chains to the
// station authority, is within its dates at `now` and whose subject common name is
// `station_id`; the certificate's subject and serial, or why not (a short text for the
// log). A resumed session answers for the certificate of the handshake that made it.
std::expected<StationCertificate, std::string> verify_station_certificate(ssl_st* ssl, std::string_view station_id,
                                                                         std::time_t now = std::time(nullptr));

}  // namespace radu::net
