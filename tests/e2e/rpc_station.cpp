#include "e2e/rpc_station.hpp"

#include <cstdio>
#include <filesystem>

#include "support/build_folder.hpp"

namespace radu::e2e {

ScriptResult run_rpc_station(const std::string& script, unsigned short ws_port, const std::string& station_id) {
  const std::filesystem::path here = std::filesystem::path(__FILE__).parent_path() / "ocpp_rpc";
  // The station's node packages, one folder per build folder.
  const std::filesystem::path work = radu::test::build_work_dir("ocpp_rpc");
  const std::string cmd = "bash '" + (here / "run.sh").string() + "' '" + work.string() +
                          "' ws://127.0.0.1:" + std::to_string(ws_port) + "/ocpp '" + station_id + "' '" + script +
                          "' 2>&1";
  ScriptResult result;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (pipe == nullptr) {
    result.output = "popen failed";
    return result;
  }
  char buf[4096];
  while (auto n = fread(buf, 1, sizeof buf, pipe)) result.output.append(buf, n);
  result.status = pclose(pipe);
  return result;
}

}  // namespace radu::e2e
