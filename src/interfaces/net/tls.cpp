/*
 * Builds the two OpenSSL server contexts, one for stations and one for the API, from the same
 * certificate and key, and judges a station's certificate once its handshake is over. A file that
 * cannot be used is reported by its setting and path. Both contexts are built before either is
 * published, and the mutex guards only the swap and the reads of the current pair. The station
 * handshake itself lets a bad or absent client certificate through, so the caller must follow it
 * with verify_station_certificate to have chain, dates and common name checked.
 */
#include "interfaces/net/tls.hpp"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace radu::net {

namespace ssl = boost::asio::ssl;

namespace {

// OpenSSL resumes a session only under the session id context it was made with, so a session from
// the API side cannot be resumed on the station side, where client certificates matter. OpenSSL
// allows at most 32 bytes for each.
constexpr unsigned char kStationSessionContext[] = "radu-ocpp";
constexpr unsigned char kApiSessionContext[] = "radu-api";

// The first OpenSSL error queued, or `fallback`; empties the queue.
std::string openssl_error(std::string_view fallback) {
  // Takes the oldest entry of this thread's queue, so the queue must be empty before the call
  // being reported on; make_context clears it first.
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return std::string(fallback);
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

std::string named(std::string_view setting, const std::string& path) {
  return std::string(setting) + " \"" + path + "\"";
}

// The file can be opened for reading (the open itself tells why not).
std::expected<void, std::string> readable(std::string_view setting, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(named(setting, path) + " cannot be read: " + std::strerror(errno));
  ::close(fd);
  return {};
}

// The certificate verification of station handshakes is judged after the handshake.
int accept_any_certificate(int, X509_STORE_CTX*) { return 1; }

// `stations` selects the session context and whether client certificates are asked for; everything
// else is the same for both. The certificate must be loaded before the key, because the key is
// checked against it.
std::expected<std::shared_ptr<TlsContext>, std::string> make_context(const config::TlsConfig& s, bool stations) {
  auto ctx = std::make_shared<TlsContext>(TlsContext::tls_server);
  SSL_CTX* native = ctx->native_handle();
  ERR_clear_error();
  SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
  SSL_CTX_set_options(native, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
  const unsigned char* session_context = stations ? kStationSessionContext : kApiSessionContext;
  SSL_CTX_set_session_id_context(native, session_context,
                                 static_cast<unsigned>(std::strlen(reinterpret_cast<const char*>(session_context))));
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_SERVER);

  if (auto ok = readable("tls.cert_file", s.cert_file); !ok) return std::unexpected(ok.error());
  if (SSL_CTX_use_certificate_chain_file(native, s.cert_file.c_str()) != 1) {
    return std::unexpected(named("tls.cert_file", s.cert_file) +
                           " holds no usable PEM certificate: " + openssl_error("no certificate"));
  }
  struct stat st {};
  if (::stat(s.key_file.c_str(), &st) != 0) {
    return std::unexpected(named("tls.key_file", s.key_file) + " cannot be read: " + std::strerror(errno));
  }
  // Mode 0600 passes and 0640 is refused. The stat follows symbolic links, so the mode judged is
  // that of the file the path leads to.
  if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    char mode[8];
    // The mask drops the file type bits, which leaves four octal digits.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::unexpected(named("tls.key_file", s.key_file) + " may be read by its group or others (mode " + mode +
                           "); make it readable by its owner only (chmod 600)");
  }
  if (auto ok = readable("tls.key_file", s.key_file); !ok) return std::unexpected(ok.error());
  const auto mismatch = [&] {
    return std::unexpected(named("tls.key_file", s.key_file) + " does not match the certificate of " +
                           named("tls.cert_file", s.cert_file));
  };
  if (SSL_CTX_use_PrivateKey_file(native, s.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    // A key of another certificate is refused by the load itself.
    const unsigned long code = ERR_peek_last_error();
    // The code was only peeked at, so the queue still holds its entries for openssl_error below
    // when this is some other failure.
    if (ERR_GET_LIB(code) == ERR_LIB_X509 && ERR_GET_REASON(code) == X509_R_KEY_VALUES_MISMATCH) {
      ERR_clear_error();
      return mismatch();
    }
    return std::unexpected(named("tls.key_file", s.key_file) +
                           " holds no usable PEM private key: " + openssl_error("no key"));
  }
  if (SSL_CTX_check_private_key(native) != 1) {
    ERR_clear_error();
    return mismatch();
  }
  // Without a CA file no client certificate is requested, and verify_station_certificate then ends
  // with "no client certificate".
  if (stations && !s.client_ca_file.empty()) {
    if (auto ok = readable("tls.client_ca_file", s.client_ca_file); !ok) return std::unexpected(ok.error());
    if (SSL_CTX_load_verify_locations(native, s.client_ca_file.c_str(), nullptr) != 1) {
      return std::unexpected(named("tls.client_ca_file", s.client_ca_file) +
                             " holds no usable PEM certificate: " + openssl_error("no certificate"));
    }
    // The same file is read twice: above as the authorities a chain is verified against, here for
    // their names, which the handshake sends so that a client can pick a matching certificate.
    STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(s.client_ca_file.c_str());
    if (names == nullptr) {
      return std::unexpected(named("tls.client_ca_file", s.client_ca_file) +
                             " holds no usable PEM certificate: " + openssl_error("no certificate"));
    }
    // The context takes ownership of `names`, so it is not freed here.
    SSL_CTX_set_client_CA_list(native, names);
    // Without SSL_VERIFY_FAIL_IF_NO_PEER_CERT a client may send no certificate and still connect.
    // The callback lets a failed chain go on, and the failure stays readable through
    // SSL_get_verify_result.
    SSL_CTX_set_verify(native, SSL_VERIFY_PEER, accept_any_certificate);
  }
  // SSL_get_error looks at this thread's queue, so a leftover entry could be taken for a failure
  // of a later TLS operation.
  ERR_clear_error();
  return ctx;
}

// One line of the subject, RFC 2253.
std::string subject_line(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return {};
  X509_NAME_print_ex(bio, X509_get_subject_name(cert), 0, XN_FLAG_RFC2253);
  char* data = nullptr;
  // `data` points into the BIO's own memory, so it has to be copied before BIO_free.
  const long n = BIO_get_mem_data(bio, &data);
  // Escaped to printable ASCII by the RFC 2253 form; bounded for the log.
  std::string out(data, n > 0 ? std::min<std::size_t>(static_cast<std::size_t>(n), 256) : 0);
  BIO_free(bio);
  return out;
}

std::string serial_hex(X509* cert) {
  BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get_serialNumber(cert), nullptr);
  if (bn == nullptr) return {};
  char* hex = BN_bn2hex(bn);
  std::string out = hex != nullptr ? hex : "";
  OPENSSL_free(hex);
  BN_free(bn);
  return out;
}

// The subject's common names; true when exactly one is there and it equals `id`.
bool common_name_is(X509* cert, std::string_view id) {
  X509_NAME* name = X509_get_subject_name(cert);
  const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
  // The second search starts after the first match: a subject with two common names is refused,
  // even if one of them equals `id`.
  if (at < 0 || X509_NAME_get_index_by_NID(name, NID_commonName, at) >= 0) return false;
  ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
  unsigned char* utf8 = nullptr;
  const int n = ASN1_STRING_to_UTF8(&utf8, value);
  if (n < 0) return false;
  // Compared by length, exactly and with case: a name with a zero byte after "CP01" does not pass
  // for "CP01".
  const bool same = std::string_view(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(n)) == id;
  OPENSSL_free(utf8);
  return same;
}

}  // namespace

std::expected<TlsContexts::Pair, std::string> TlsContexts::make(const config::TlsConfig& settings) {
  auto ws = make_context(settings, true);
  if (!ws) return std::unexpected(ws.error());
  auto api = make_context(settings, false);
  if (!api) return std::unexpected(api.error());
  return Pair{std::move(*ws), std::move(*api)};
}

std::expected<std::shared_ptr<TlsContexts>, std::string> TlsContexts::load(const config::TlsConfig& settings) {
  auto pair = make(settings);
  if (!pair) return std::unexpected(pair.error());
  auto out = std::make_shared<TlsContexts>();
  out->current_ = std::move(*pair);
  return out;
}

// The files are read before the lock is taken, and a failure leaves the current pair in use.
// Streams made earlier share ownership of their old context and keep it until they end.
std::expected<void, std::string> TlsContexts::reload(const config::TlsConfig& settings) {
  auto pair = make(settings);
  if (!pair) return std::unexpected(pair.error());
  std::lock_guard lock(mutex_);
  current_ = std::move(*pair);
  return {};
}

// Returns a shared owner, so a reload right after this call does not free the context under the
// caller.
std::shared_ptr<TlsContext> TlsContexts::ws() const {
  std::lock_guard lock(mutex_);
  return current_.ws;
}

std::shared_ptr<TlsContext> TlsContexts::api() const {
  std::lock_guard lock(mutex_);
  return current_.api;
}

std::expected<StationCertificate, std::string> verify_station_certificate(ssl_st* ssl, std::string_view station_id,
                                                                         std::time_t now) {
  if (ssl == nullptr) return std::unexpected("the connection does not speak TLS");
  // This call adds a reference, so the paths from here on run down to the X509_free instead of
  // returning early.
  X509* cert = SSL_get1_peer_certificate(ssl);
  if (cert == nullptr) return std::unexpected("no client certificate");
  StationCertificate out{subject_line(cert), serial_hex(cert)};
  // The chain's verdict is the one of the session's full handshake, which a resumed
  // session carries over (and a ticket renews on every resumption): the dates are
  // judged again now.
  long verified = SSL_get_verify_result(ssl);
  // X509_cmp_time gives -1 for a time earlier than or equal to `now`, 1 for a later one and 0 for
  // one it cannot read. A certificate is thus good from the very second of notBefore, already
  // expired at the second of notAfter, and refused when a date is unreadable.
  if (verified == X509_V_OK && X509_cmp_time(X509_get0_notBefore(cert), &now) != -1) {
    verified = X509_V_ERR_CERT_NOT_YET_VALID;
  } else if (verified == X509_V_OK && X509_cmp_time(X509_get0_notAfter(cert), &now) != 1) {
    verified = X509_V_ERR_CERT_HAS_EXPIRED;
  }
  std::expected<StationCertificate, std::string> result;
  if (verified != X509_V_OK) {
    result = std::unexpected("certificate " + out.subject + " (serial " + out.serial +
                             ") refused: " + X509_verify_cert_error_string(verified));
  } else if (!common_name_is(cert, station_id)) {
    result = std::unexpected("certificate " + out.subject + " (serial " + out.serial +
                             ") does not name the charge point in its common name");
  } else {
    // Moved only here, since both refusals above still read the subject and serial from `out`.
    result = std::move(out);
  }
  X509_free(cert);
  return result;
}

}  // namespace radu::net
