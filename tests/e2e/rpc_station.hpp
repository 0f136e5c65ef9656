#pragma once
// Runs a station script of tests/e2e/ocpp_rpc (the npm package ocpp-rpc in strict mode)
// against a server's OCPP port on loopback and waits for it to end; and the server those
// scripts run against, with its OCPP listener in the clear or over TLS.
//
//   RpcSite site(RpcTransport::tls);   // wss://, a certificate for 127.0.0.1 made here
//   ASSERT_TRUE(site.server().wait_for("🚀 All servers started."));
//   const ScriptResult station = site.run("driver.js", "RPC-CP");

#include <memory>
#include <string>

#include "e2e/server_process.hpp"
#include "support/test_certs.hpp"

namespace radu::e2e {

struct ScriptResult {
  int status = -1;     // as pclose reports it: 0 when the script exited 0
  std::string output;  // its stdout and stderr
};

// ocpp_rpc/run.sh with `script` (a file of that folder) as station `station_id` against
// ws://127.0.0.1:`ws_port`/ocpp, or against wss:// when `trust_file` (the authority of
// the server's certificate, which the station then trusts) is given.
ScriptResult run_rpc_station(const std::string& script, unsigned short ws_port, const std::string& station_id,
                             const std::string& trust_file = {});

enum class RpcTransport { plain, tls };

// A real radu-server on free loopback ports, its settings file and SQLite database in a
// temporary folder; the REST API in the clear, the stations' listener as `transport` says.
class RpcSite {
 public:
  static constexpr const char* kAdminPassword = "change-me-now";
  static constexpr const char* kJwtSecret = "e2e-rpc-secret-0123456789abcdef";

  explicit RpcSite(RpcTransport transport);

  ServerProcess& server() { return *server_; }
  ScriptResult run(const std::string& script, const std::string& station_id) const;
  [[nodiscard]] std::string database() const { return (dir_.path() / "ocpp.db").string(); }

  const unsigned short api_port = free_port();
  const unsigned short ws_port = free_port();

 private:
  TempDir dir_;
  test::CertFolder certs_{dir_.path()};
  std::string trust_;  // empty in the clear
  std::unique_ptr<ServerProcess> server_;
};

// The name of a transport, for parameterised tests.
std::string transport_name(RpcTransport transport);

}  // namespace radu::e2e
