#pragma once
// Runs a station script of tests/e2e/ocpp_rpc (the npm package ocpp-rpc in strict mode)
// against a server's OCPP port on loopback and waits for it to end.

#include <string>

namespace radu::e2e {

struct ScriptResult {
  int status = -1;     // as pclose reports it: 0 when the script exited 0
  std::string output;  // its stdout and stderr
};

// ocpp_rpc/run.sh with `script` (a file of that folder) as station `station_id` against
// ws://127.0.0.1:`ws_port`/ocpp.
ScriptResult run_rpc_station(const std::string& script, unsigned short ws_port, const std::string& station_id);

}  // namespace radu::e2e
