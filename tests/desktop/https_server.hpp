// A small HTTPS server on 127.0.0.1 for the updater's tests: a certificate made for the
// test (key and self-signed certificate for 127.0.0.1, written to a CA file), fixed answers
// by request path, one thread serving one connection at a time. It can also speak plain
// HTTP, answer with extra header lines (a redirect), send its body in paced chunks (a slow
// line) or stop sending after the header (a stalled line, held until the server ends).
#pragma once

#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace radu::desktop::test {

// Serves canned answers to a client over TLS or plain TCP. The constructor prepares the
// certificate and the listening socket, then starts the thread, so url() works as soon as it
// returns. For each connection the thread reads one request header, records its path, copies the
// matching answer and sends it. Tests may call set() and requests() meanwhile, as both share a
// lock with the thread. The destructor wakes and joins the thread before freeing what it uses.
struct Answer {
  // Not explicit, so a bare status or a braced list converts to an answer; chunk, pause and stall
  // are set afterwards.
  Answer(int status = 200, std::string body = {}, std::string headers = {})
      : status(status), body(std::move(body)), headers(std::move(headers)) {}

  int status;
  std::string body;
  std::string headers;    // extra header lines, each ending in "\r\n"
  std::size_t chunk = 0;  // > 0: the body in chunks of this size, `pause` apart
  std::chrono::milliseconds pause{0};
  bool stall = false;  // the header, then nothing
};

enum class Scheme { https, http };

class HttpsServer {
 public:
  explicit HttpsServer(const std::filesystem::path& ca_file, Scheme scheme = Scheme::https) : scheme_(scheme) {
    // A client that gives up mid-answer must not end the test process.
    ::signal(SIGPIPE, SIG_IGN);
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), 1);
    // Valid from a minute ago, which tolerates small clock differences, until an hour from now.
    X509_gmtime_adj(X509_getm_notBefore(cert_), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    // Issuer equals subject, which makes the certificate self-signed.
    X509_set_issuer_name(cert_, name);
    // Clients match an IP address against this extension rather than the common name.
    add_extension(NID_subject_alt_name, "IP:127.0.0.1");
    add_extension(NID_basic_constraints, "critical,CA:TRUE");
    // Signing comes last because the signature covers every field and extension set above.
    X509_sign(cert_, key_, EVP_sha256());
    if (FILE* f = std::fopen(ca_file.c_str(), "w")) {
      PEM_write_X509(f, cert_);
      std::fclose(f);
    }
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert_);
    SSL_CTX_use_PrivateKey(ctx_, key_);

    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname() below reads back which one.
    addr.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }

  ~HttpsServer() {
    {
      // Setting the flag under the lock keeps a stalled answer from missing the wake-up between
      // its check and its wait.
      std::lock_guard lock(stop_mutex_);
      stopping_ = true;
    }
    stopped_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // The thread uses the TLS context until it ends, so the join precedes the frees.
    thread_.join();
    SSL_CTX_free(ctx_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
  }

  std::string url(std::string_view path) const {
    return std::string(scheme_ == Scheme::https ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           std::string(path);
  }
  // Replaces any earlier answer for the path; one already being sent is a copy and stays as it
  // was.
  void set(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void add_extension(int nid, const char* value) {
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert_, cert_, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    // The certificate stores its own copy, so the extension is freed here; -1 appends it.
    X509_add_ext(cert_, ext, -1);
    X509_EXTENSION_free(ext);
  }

  void serve() {
    while (!stopping_) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      // Shutting down the listener in the destructor makes accept() fail, which ends the thread.
      if (fd < 0) return;
      if (scheme_ == Scheme::http) {
        handle(nullptr, fd);
        ::close(fd);
        continue;
      }
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, fd);
      // A failed handshake, such as a client rejecting the certificate, just drops this
      // connection; the loop goes on and no path is recorded.
      if (SSL_accept(ssl) == 1) handle(ssl, fd);
      SSL_shutdown(ssl);
      SSL_free(ssl);
      ::close(fd);
    }
  }

  int read_some(SSL* ssl, int fd, char* buffer, int size) {
    // A null ssl means plain HTTP, here and in write_all().
    return ssl ? SSL_read(ssl, buffer, size) : static_cast<int>(::recv(fd, buffer, size, 0));
  }
  bool write_all(SSL* ssl, int fd, std::string_view data) {
    if (ssl) return SSL_write(ssl, data.data(), static_cast<int>(data.size())) > 0;
    return ::send(fd, data.data(), data.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(data.size());
  }

  void handle(SSL* ssl, int fd) {
    std::string request;
    char buffer[4096];
    // Reads up to the blank line that ends the header; the size check stops a header that never
    // ends.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const int n = read_some(ssl, fd, buffer, sizeof buffer);
      if (n <= 0) return;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const auto first_space = request.find(' ');
    const auto second_space = request.find(' ', first_space + 1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so this takes 2 characters from 4: "/a". A
    // query string stays part of the path.
    const std::string path = request.substr(first_space + 1, second_space - first_space - 1);
    // Stands when no answer was set for the path; the request is recorded either way.
    Answer answer{404, ""};
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(path);
      if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
    }
    std::string response = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\n";
    // A 204 response carries no body, so it gets no length either.
    if (answer.status != 204) response += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    response += answer.headers;
    response += "Connection: close\r\n\r\n";
    if (answer.stall) {
      write_all(ssl, fd, response);
      // This occupies the only serving thread, so later connections wait unanswered until
      // destruction.
      std::unique_lock lock(stop_mutex_);
      stopped_.wait(lock, [this] { return stopping_.load(); });
      return;
    }
    if (answer.chunk == 0) {
      if (answer.status != 204) response += answer.body;
      write_all(ssl, fd, response);
      return;
    }
    if (!write_all(ssl, fd, response)) return;
    // Each piece follows a pause: 10 bytes in chunks of 4 go out as 4, 4 and 2, since substr()
    // clips the last. Destruction stops the loop between pieces.
    for (std::size_t at = 0; at < answer.body.size() && !stopping_; at += answer.chunk) {
      std::this_thread::sleep_for(answer.pause);
      if (!write_all(ssl, fd, std::string_view(answer.body).substr(at, answer.chunk))) return;
    }
  }

  Scheme scheme_;
  EVP_PKEY* key_ = nullptr;
  X509* cert_ = nullptr;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  // Atomic because the accept and chunk loops read it without stop_mutex_.
  std::atomic<bool> stopping_{false};
  std::mutex stop_mutex_;  // with `stopped_`: a stalled answer waits for the end
  std::condition_variable stopped_;
  std::thread thread_;
  // Guards answers_ and requests_, which the test and the serving thread share.
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
};

}  // namespace radu::desktop::test
