// Server, logging and rate-limit settings: the sections `server`, `logging` and
// `rate_limit` of the settings record, and the OCPP server settings derived from
// `server`.
//
// Plain value records; copies are deep and independent. Pure functions only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace radu::config {

// Section `server`.
struct ServerConfig {
  std::string api_host = "0.0.0.0";
  std::uint16_t api_port = 8080;
  std::string ws_host = "0.0.0.0";
  std::uint16_t ws_port = 9000;
  std::int32_t heartbeat_interval = 300;  // seconds; validation wants >= 10
  std::uint64_t shutdown_timeout = 30;    // seconds; validation wants >= 5
  // Open connections on the REST port at most (notification streams included); one
  // more is answered 503 at once and counted in "http_connections_refused_total". A
  // server run uses at most a quarter of what the process's descriptor limit leaves
  // after its reserve (interfaces/net/descriptors.hpp). Validation wants >= 1.
  std::uint32_t max_http_connections = 10000;
  // Open connections on the REST port that one client address may hold; one more is
  // answered 503 at once and counted in "http_connections_address_refused_total". 0: a
  // tenth of the run's connection cap, at least 1.
  std::uint32_t max_http_connections_per_address = 0;
  // Bytes that the unfinished station messages of all connections may hold together;
  // past it the connection holding the most is closed with 1009. Validation wants at
  // least one whole message (4 MiB).
  std::uint64_t max_unfinished_message_bytes = 64 * 1024 * 1024;
  // Bytes that the commands waiting for their turn at their stations may hold together
  // (their CALL texts); past it a command that would wait is refused with 503 at once.
  // Validation wants at least one whole REST body (1 MiB).
  std::uint64_t max_waiting_command_bytes = 64 * 1024 * 1024;
  // Peers whose PROXY protocol header and X-Forwarded-For header tell the client's
  // address: each an IPv4 or IPv6 address or a CIDR range ("10.0.0.0/8"). Empty: none,
  // every peer is its own client. Validation wants every entry readable.
  std::vector<std::string> trusted_proxies;
  // Bytes the device reports of one 2.0.1 station, and of all stations, may hold in
  // memory; past either the reports opened earliest are dropped first. Validation wants
  // at least 1 MiB each, and the per-station bound at most the whole.
  std::uint64_t max_device_report_bytes_per_station = 32 * 1024 * 1024;
  std::uint64_t max_device_report_bytes = 256 * 1024 * 1024;

  static ServerConfig defaults() { return {}; }

  // The REST listener's bind address text: api_host, ":", api_port in decimal
  // (built like OcppServerConfig::address; splitting for binding is the server's).
  std::string api_address() const;

  bool operator==(const ServerConfig&) const = default;
};

// Section `tls`: the certificate and key the listeners present and which of them speak
// TLS. `cert_file` is a PEM chain (the server's certificate first), `key_file` its PEM
// private key (readable by its owner only), `client_ca_file` the PEM authority that signs
// station certificates (empty: none; needed by ws_auth.mode "certificate"). The files are
// checked at the start (servers/net/tls): validation only wants the two paths set when a
// listener speaks TLS.
struct TlsConfig {
  std::string cert_file;
  std::string key_file;
  std::string client_ca_file;
  bool ws = false;
  bool api = false;

  static TlsConfig defaults() { return {}; }
  bool operator==(const TlsConfig&) const = default;
};

// Section `logging`. Read, overridden, validated and edited; it does not
// configure the process-wide log output.
struct LoggingConfig {
  std::string level = "info";
  std::string format = "text";

  static LoggingConfig defaults() { return {}; }
  bool operator==(const LoggingConfig&) const = default;
};

// Section `rate_limit`: three limits per client address; no validation rule.
struct RateLimitConfig {
  std::uint32_t api_requests_per_minute = 100;
  std::uint32_t login_attempts_per_minute = 10;
  std::uint32_t ws_connections_per_minute = 600;

  static RateLimitConfig defaults() { return {}; }
  bool operator==(const RateLimitConfig&) const = default;
};

// The settings handed to the OCPP connection server, one independent copy per
// server run (`AppConfig::ocpp_server_config`).
struct OcppServerConfig {
  std::string host;                   // copy of server.ws_host
  std::int32_t heartbeat_interval{};  // copy of server.heartbeat_interval
  std::uint16_t port{};               // copy of server.ws_port

  // host unchanged, ":", port in decimal. Not validated, no IPv6 brackets:
  // "0.0.0.0:9000", "::1:9000", ":9000".
  std::string address() const;

  bool operator==(const OcppServerConfig&) const = default;
};

}  // namespace radu::config
