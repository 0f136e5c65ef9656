/*
 * Runs station scripts under Node against a server started for the test. RpcSite writes the
 * settings, adds certificates when TLS is asked for, and starts the server; its run() then hands
 * the port and the trust file to run_rpc_station(), which builds a shell command and collects its
 * output. Whether the trust file is empty decides between ws and wss.
 */
#include "e2e/rpc_station.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "support/build_folder.hpp"

namespace radu::e2e {

ScriptResult run_rpc_station(const std::string& script, unsigned short ws_port, const std::string& station_id,
                             const std::string& trust_file) {
  const std::filesystem::path here = std::filesystem::path(__FILE__).parent_path() / "ocpp_rpc";
  // The station's node packages, one folder per build folder.
  const std::filesystem::path work = radu::test::build_work_dir("ocpp_rpc");
  // Node adds the authority to the ones it trusts when it starts.
  const std::string trust = trust_file.empty() ? "" : "NODE_EXTRA_CA_CERTS='" + trust_file + "' ";
  const std::string scheme = trust_file.empty() ? "ws" : "wss";
  // Single quotes keep paths with spaces whole, but an argument must not itself contain one. 2>&1
  // puts error output into the same captured text.
  const std::string cmd = trust + "bash '" + (here / "run.sh").string() + "' '" + work.string() + "' " + scheme +
                          "://127.0.0.1:" + std::to_string(ws_port) + "/ocpp '" + station_id + "' '" + script +
                          "' 2>&1";
  ScriptResult result;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) {
    result.output = "popen failed";
    return result;
  }
  char buf[4096];
  while (auto n = fread(buf, 1, sizeof buf, pipe)) result.output.append(buf, n);
  // This is a wait status, not the bare exit code: on Linux an exit with 1 reads as 256. Zero
  // still means success.
  result.status = pclose(pipe);
  return result;
}

RpcSite::RpcSite(RpcTransport transport) {
  const auto config = dir_.path() / "config.toml";
  std::ofstream cfg(config);
  cfg << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << api_port << "\nws_host = \"127.0.0.1\"\nws_port = "
      << ws_port << "\n\n[database.sqlite]\npath = \"" << database() << "\"\n\n[security]\njwt_secret = \""
      << kJwtSecret << "\"\n\n[admin]\npassword = \"" << kAdminPassword << "\"\n";
  // For the plain transport trust_ stays empty, which later makes run() choose ws.
  if (transport == RpcTransport::tls) {
    auto ca = certs_.authority("server-ca");
    certs_.issue(ca, "server", "localhost", {.server = true});
    trust_ = certs_.pem("server-ca");
    cfg << "\n[tls]\ncert_file = \"" << certs_.pem("server") << "\"\nkey_file = \"" << certs_.key("server")
        << "\"\nws = true\n";
  }
  // Closing flushes the settings to disk; the server started next could otherwise read a partial
  // file.
  cfg.close();
  server_ = std::make_unique<ServerProcess>(
      RADU_SERVER_BINARY, std::vector<std::string>{"--config", config.string()},
      std::map<std::string, std::string>{{"XDG_CONFIG_HOME", dir_.path().string()}, {"HOME", dir_.path().string()}});
}

ScriptResult RpcSite::run(const std::string& script, const std::string& station_id) const {
  return run_rpc_station(script, ws_port, station_id, trust_);
}

// Used as the suffix of parameterized test names, where GoogleTest takes only letters, digits and
// underscores.
std::string transport_name(RpcTransport transport) { return transport == RpcTransport::tls ? "Tls" : "Plain"; }

}  // namespace radu::e2e
