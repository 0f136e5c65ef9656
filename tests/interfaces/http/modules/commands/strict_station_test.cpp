// The frames of the command flows against the published OCPP schemas: a station run by
// the npm package ocpp-rpc in strict mode (tests/e2e/ocpp_rpc/commands_station.js)
// answers a CALLERROR to any CALL its schema refuses, which the REST answer would show
// as a 500. Every flow of each version must therefore come back 200.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "command_routes_fixture.hpp"
#include "support/build_folder.hpp"

namespace radu::http::testing {
namespace {

using verb = beast::http::verb;

// The station's process and the lines it printed. Its node packages are installed before
// it starts (however long the install takes, it is no part of the wait for the station),
// and it runs in a process group of its own, so a test that fails before the server
// closes the station ends it instead of waiting for it.
class StrictStation {
 public:
  // Blocks until the package install is over. On any failure it stores the reason in `output_` and
  // sets `ended_`, so `wait_for` returns false at once and the caller can print the reason. No
  // reader thread runs on those paths, so they need no lock.
  StrictStation(unsigned short ws_port, const std::string& id, const std::string& protocol) {
    // Four steps up from tests/interfaces/http/modules/commands lead to tests, and e2e/ocpp_rpc
    // hangs below that. A relative `__FILE__` is resolved against the current directory, so it
    // must match the folder the compiler was run from.
    const auto here = std::filesystem::absolute(std::filesystem::path(__FILE__).parent_path() / ".." / ".." / ".." /
                                                ".." / "e2e" / "ocpp_rpc");
    const auto work = radu::test::build_work_dir("ocpp_rpc");
    // The shell splits this line into words, and the single quotes keep a path with spaces as one
    // argument.
    const std::string install = "bash '" + (here / ".." / ".." / "support" / "node_packages.sh").string() + "' '" +
                                here.string() + "' '" + work.string() + "' ocpp_rpc";
    if (std::system(install.c_str()) != 0) {
      output_ = "the station's node packages could not be installed";
      ended_ = true;
      return;
    }
    const std::string script = (here / "run.sh").string();
    const std::string work_text = work.string();
    const std::string endpoint = "ws://127.0.0.1:" + std::to_string(ws_port) + "/ocpp";
    // `argv` below points into these strings, so the vector must be complete before the pointers
    // are taken and must live until the spawn. The first entry is the program's own name.
    std::vector<std::string> args{"bash", script, work_text, endpoint, id, "commands_station.js", protocol};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // The spawn call finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    int out[2];
    if (::pipe(out) != 0) {
      output_ = "pipe failed";
      ended_ = true;
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams go into the one pipe, so error messages of the script and of node also
    // show up in `output()`. The copies are made first, because the original descriptors are
    // closed by the next actions.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 asks for a new group whose id is the child's own pid. That is what lets the
    // destructor reach bash and the processes it started through `-pid_`.
    posix_spawnattr_setpgroup(&attributes, 0);
    const int spawned = posix_spawnp(&pid_, "bash", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    // posix_spawnp returns the error number itself instead of setting errno. `pid_` is put back to
    // -1 because its content is not defined after a failed spawn, and the destructor would
    // otherwise signal it.
    if (spawned != 0) {
      ::close(out[0]);
      pid_ = -1;
      output_ = "the station could not be started";
      ended_ = true;
      return;
    }
    // Drains the pipe for as long as the station runs, so that the station never blocks on a full
    // pipe. The loop ends when no process holds the write end, which is why the parent closed its
    // own copy above.
    reader_ = std::thread([this, fd = out[0]] {
      char buf[4096];
      // read(2) hands over what the pipe holds at once.
      for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // Taken after the read, not before it: a read that waits for output must not keep
        // `output()` and `wait_for` from the lock.
        std::lock_guard lock(mutex_);
        // Zero is the end of the output and a negative value an error. Both wake the waiters, so
        // nobody sits out the full patience for text that can't come.
        if (n <= 0) {
          ended_ = true;
          changed_.notify_all();
          break;
        }
        output_.append(buf, static_cast<std::size_t>(n));
        changed_.notify_all();
      }
      ::close(fd);
    });
  }
  // A station the test did not see to its end (a failed wait) is ended with its group.
  ~StrictStation() {
    // After `finish()` has reaped the process `pid_` is -1 and nothing is signalled. Without the
    // check, -(-1) would address process 1.
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
    finish();
  }

  // Waits for the process to end (the server closed the connection): its wait status, 0
  // when it exited 0.
  int finish() {
    // Reaps the process once. A later call, such as the destructor's after a test has already
    // called it, skips this and returns the saved status. A station that never started gives -1,
    // which no caller can take for a clean exit.
    if (pid_ > 0) {
      int status = 0;
      // A signal may interrupt the wait before the child has ended, so that one error is retried.
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      status_ = status;
      pid_ = -1;
    }
    // The thread ends at the end of the output, so once this returns `output()` holds everything
    // the station printed.
    if (reader_.joinable()) reader_.join();
    return status_;
  }
  std::string output() {
    // Returns a copy made under the lock, because the reader may append to the text at any moment.
    std::lock_guard lock(mutex_);
    return output_;
  }
  // Waits until the output holds `text`; false when the output ends without it.
  bool wait_for(const std::string& text) {
    // The predicate also ends the wait when the output is over. The result is searched for again
    // instead of being taken from `ended_`, so text that came in the last piece before the end
    // still counts as found.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, radu::test::kTestPatience,
                      [&] { return ended_ || output_.find(text) != std::string::npos; });
    return output_.find(text) != std::string::npos;
  }
  // The text after "TX " up to the end of its line.
  std::string transaction() {
    // For "TX 42\n" the marker is at 0 and the line break at 5, so 5 - 0 - 3 = 2 characters are
    // taken from index 3: "42". If the line break is missing, the count is huge and substr stops
    // at the end of the text. Without the marker the result is empty.
    const std::string out = output();
    const auto at = out.find("TX ");
    if (at == std::string::npos) return {};
    return out.substr(at + 3, out.find('\n', at) - at - 3);
  }

 private:
  // -1 means there is no process to signal or to reap.
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;  // with `mutex_`: output came or ended
  std::string output_;
  // Set by the reader at the end of the output, or by the constructor when no station could be
  // started.
  bool ended_ = false;
  // The raw status of waitpid, -1 until a process has been reaped.
  int status_ = -1;
};

// One REST request: `path` is what follows the charge point's id in the URL, and a "$TX" in `body`
// stands for the transaction's id.
struct Call {
  verb method;
  std::string path;
  std::string body;
};

// Runs a list of REST requests against one strict station and checks two things: each request is
// answered 200, and each expected OCPP action really reached the station.
class StrictSchemas : public CommandRoutesFixture {
 protected:
  // `tx_id` is a query that yields the transaction's id from the database; when it is empty, the
  // id is read from the "TX " line the station printed.
  void run_flows(const std::string& protocol, const std::string& tx_id, const std::vector<Call>& calls,
                 const std::vector<std::string>& actions) {
    // The skip leaves this function only, so a test must not do further work after calling it.
    if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
    start_commands();
    operator_ = bearer(role_);
    StrictStation station(ws_port_, "RPC", protocol);
    // On failure this returns at once, and the station's destructor then kills the process group.
    ASSERT_TRUE(station.wait_for("READY")) << station.output();
    std::string tx = tx_id.empty() ? station.transaction() : sql(tx_id);
    for (const Call& c : calls) {
      std::string body = c.body;
      // Replaces the first "$TX" only. With the id 7, {"transaction_id":$TX} becomes
      // {"transaction_id":7}; a body that needs a string puts its own quotes around the mark.
      if (const auto at = body.find("$TX"); at != std::string::npos) body.replace(at, 3, tx);
      // Waiting for the answer here keeps the requests strictly one after the other.
      Reply r = rest_async(c.method, "/api/v1/charge-points/RPC/" + c.path, body).get();
      EXPECT_EQ(r.status, 200u) << c.path << ": " << r.body << "\n" << station.output();
    }
    shutdown_.trigger();  // closes the station's connection: the process ends
    // Must come before the search below: it joins the reader, so the output is complete by then.
    EXPECT_EQ(station.finish(), 0) << station.output();
    for (const auto& action : actions) {
      // The space after the name keeps an action from being matched by a longer one that starts
      // the same way.
      EXPECT_NE(station.output().find("CALL " + action + " "), std::string::npos) << action << "\n" << station.output();
    }
  }
  // The role the requests are sent with (firmware update admits the admin role only).
  Role role_ = Role::Operator;
};

TEST_F(StrictSchemas, EveryOcpp16FlowSendsASchemaValidCall) {
  // Eleven requests but ten actions, because both configuration reads, with and without keys, are
  // sent as GetConfiguration. The inputs include a lower-case message name, a time with an offset
  // and one with a fraction, which still have to leave in a form the schema takes.
  run_flows(
      "ocpp1.6", "",
      {{verb::post, "clear-cache", ""},
       {verb::get, "local-list-version", ""},
       {verb::post, "trigger-message", R"({"message":"metervalues","connector_id":1})"},
       {verb::post, "diagnostics",
        R"({"location":"ftp://h/d","retries":2,"retry_interval":30,"start_time":"2024-01-01T10:00:00+05:00","stop_time":"2024-01-02T10:00:00.250Z"})"},
       {verb::post, "charging-profile/set",
        R"({"evse_id":1,"charging_profile":{"chargingProfileId":1,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Absolute","validFrom":"2024-01-01T00:00:00Z","chargingSchedule":{"chargingRateUnit":"A","chargingSchedulePeriod":[{"startPeriod":0,"limit":16.5}]}}})"},
       {verb::get, "configuration?keys=A,B", ""},
       {verb::get, "configuration", ""},
       {verb::put, "configuration", R"({"key":"HeartbeatInterval","value":"60"})"},
       {verb::post, "unlock-connector", R"({"connector_id":1})"},
       {verb::post, "reset", R"({"type":"Hard"})"},
       {verb::post, "remote-stop", R"({"transaction_id":$TX})"}},
      {"ClearCache", "GetLocalListVersion", "TriggerMessage", "GetDiagnostics", "SetChargingProfile",
       "GetConfiguration", "ChangeConfiguration", "UnlockConnector", "Reset", "RemoteStopTransaction"});
}

// The charging profile flows, each with every member it can send.
TEST_F(StrictSchemas, EveryOcpp16ProfileFlowSendsASchemaValidCall) {
  // Each action is requested with its optional members and with few or none. The lower-case rate
  // unit and the purpose ChargingStationMaxProfile, a name from OCPP 2.0.1, must be turned into
  // the spellings of 1.6, or the schema refuses the call.
  run_flows(
      "ocpp1.6", "",
      {{verb::post, "composite-schedule", R"({"connector_id":1,"duration":3600,"charging_rate_unit":"a"})"},
       {verb::post, "composite-schedule", R"({"connector_id":0,"duration":60})"},
       {verb::post, "charging-profile/clear",
        R"({"charging_profile_id":1,"evse_id":1,"charging_profile_purpose":"ChargingStationMaxProfile","stack_level":0})"},
       {verb::post, "charging-profile/clear", "{}"}},
      {"GetCompositeSchedule", "ClearChargingProfile"});
}

TEST_F(StrictSchemas, EveryOcpp201ProfileFlowSendsASchemaValidCall) {
  // The reverse of the 1.6 case: ChargePointMaxProfile is the older name and has to be sent under
  // its 2.0.1 one.
  run_flows(
      "ocpp2.0.1", "SELECT id FROM transactions WHERE charge_point_id = 'RPC'",
      {{verb::post, "composite-schedule", R"({"connector_id":1,"duration":3600,"charging_rate_unit":"A"})"},
       {verb::post, "composite-schedule", R"({"connector_id":0,"duration":60})"},
       {verb::post, "charging-profiles/request",
        R"({"request_id":3,"evse_id":1,"purpose":"ChargePointMaxProfile","stack_level":0,"profile_ids":[1,2]})"},
       {verb::post, "charging-profiles/request", R"({"request_id":4})"},
       {verb::post, "charging-profile/clear",
        R"({"charging_profile_id":1,"evse_id":1,"charging_profile_purpose":"ChargingStationExternalConstraints","stack_level":0})"},
       {verb::post, "charging-profile/clear", "{}"}},
      {"GetCompositeSchedule", "GetChargingProfiles", "ClearChargingProfile"});
}

// Remote start, availability, data transfer and transaction status.
TEST_F(StrictSchemas, StartAvailabilityAndDataTransferSendSchemaValidOcpp16Calls) {
  // Starts with and without a limit, both availability types in different letter case, and a data
  // transfer whose data is itself JSON text, which must arrive as a string.
  run_flows("ocpp1.6", "",
            {{verb::post, "remote-start",
              R"({"id_tag":"RPC-TAG","connector_id":1,"limit_type":"energy","limit_value":5000})"},
             {verb::post, "remote-start", R"({"id_tag":"RPC-TAG"})"},
             {verb::post, "change-availability", R"({"connector_id":0,"type":"Inoperative"})"},
             {verb::post, "change-availability", R"({"connector_id":1,"type":"operative"})"},
             {verb::post, "data-transfer", R"({"vendor_id":"RPC"})"},
             {verb::post, "data-transfer", R"({"vendor_id":"RPC","message_id":"ping","data":"{\"a\":1}"})"}},
            {"RemoteStartTransaction", "ChangeAvailability", "DataTransfer"});
}

TEST_F(StrictSchemas, StartAvailabilityDataTransferAndStatusSendSchemaValidOcpp201Calls) {
  // The last body quotes "$TX" because it passes the id as a string, and with no query given that
  // id is the one the station printed. The empty status request covers the call without a
  // transaction.
  run_flows(
      "ocpp2.0.1", "",
      {{verb::post, "remote-start", R"({"id_tag":"RPC-TAG","connector_id":1,"limit_type":"soc","limit_value":80})"},
       {verb::post, "remote-start", R"({"id_tag":"RPC-TAG"})"},
       {verb::post, "change-availability", R"({"connector_id":0,"type":"inoperative"})"},
       {verb::post, "change-availability", R"({"connector_id":1,"type":"Operative"})"},
       {verb::post, "data-transfer", R"({"vendor_id":"RPC"})"},
       {verb::post, "data-transfer", R"({"vendor_id":"RPC","message_id":"ping","data":"{\"a\":1}"})"},
       {verb::post, "transaction-status", "{}"},
       {verb::post, "transaction-status", R"({"transaction_id":"$TX"})"}},
      {"RequestStartTransaction", "ChangeAvailability", "DataTransfer", "GetTransactionStatus"});
}

TEST_F(StrictSchemas, EveryOcpp201FlowSendsASchemaValidCall) {
  // The stop request takes the id of the database row as a bare JSON number, hence the query and
  // the unquoted "$TX". The diagnostics request must go out as GetLog here, and
  // DiagnosticsStatusNotification is a 1.6 name that needs its 2.0.1 counterpart.
  run_flows(
      "ocpp2.0.1", "SELECT id FROM transactions WHERE charge_point_id = 'RPC'",
      {{verb::post, "clear-cache", ""},
       {verb::get, "local-list-version", ""},
       {verb::post, "trigger-message", R"({"message":"DiagnosticsStatusNotification","connector_id":1})"},
       {verb::post, "diagnostics",
        R"({"location":"https://h/l","retries":1,"start_time":"2024-01-01T10:00:00Z","log_type":"SecurityLog"})"},
       {verb::post, "charging-profile/set",
        R"({"evse_id":1,"charging_profile":{"id":1,"stackLevel":0,"chargingProfilePurpose":"TxDefaultProfile","chargingProfileKind":"Absolute","chargingSchedule":[{"id":1,"chargingRateUnit":"W","chargingSchedulePeriod":[{"startPeriod":0,"limit":11000}]}]}})"},
       {verb::post, "variables/get", R"({"variables":[{"component":"OCPPCommCtrlr","variable":"HeartbeatInterval"}]})"},
       {verb::post, "variables/set",
        R"({"variables":[{"component":"OCPPCommCtrlr","variable":"HeartbeatInterval","value":"60"}]})"},
       {verb::post, "unlock-connector", R"({"connector_id":1})"},
       {verb::post, "reset", R"({"type":"soft"})"},
       {verb::post, "remote-stop", R"({"transaction_id":$TX})"}},
      {"ClearCache", "GetLocalListVersion", "TriggerMessage", "GetLog", "SetChargingProfile", "GetVariables",
       "SetVariables", "UnlockConnector", "Reset", "RequestStopTransaction"});
}

// Local list, firmware, base report and monitoring.
TEST_F(StrictSchemas, Ocpp16ListAndFirmwareFlowsSendSchemaValidCalls) {
  // Has to be set before `run_flows`, which makes the token from it.
  role_ = Role::Admin;
  // The second list update carries no entries at all, and the first mixes a bare tag with one that
  // has every member filled.
  run_flows(
      "ocpp1.6", "",
      {{verb::post, "local-list",
        R"({"list_version":2,"update_type":"Full","local_authorization_list":[{"id_tag":"A"},{"id_tag":"B","status":"Blocked","expiry_date":"2025-06-01T12:00:00.250+02:00","parent_id_tag":"P"}]})"},
       {verb::post, "local-list", R"({"list_version":3,"update_type":"differential"})"},
       {verb::post, "firmware/update",
        R"({"location":"ftp://u:p@h/fw.bin","retrieve_date":"2024-01-01T10:00:00+05:00","retries":3,"retry_interval":60})"}},
      {"SendLocalList", "UpdateFirmware"});
}

TEST_F(StrictSchemas, Ocpp201ListFirmwareReportAndMonitoringFlowsSendSchemaValidCalls) {
  role_ = Role::Admin;
  // The first monitor fills the optional members and the second leaves them out; their severities
  // 9 and 0 are the two ends of the range OCPP 2.0.1 allows.
  run_flows(
      "ocpp2.0.1", "SELECT id FROM transactions WHERE charge_point_id = 'RPC'",
      {{verb::post, "local-list",
        R"({"list_version":2,"update_type":"Full","local_authorization_list":[{"id_tag":"A"},{"id_tag":"B","status":"NotAtThisTime","expiry_date":"2025-06-01T12:00:00+02:00","parent_id_tag":"P"}]})"},
       {verb::post, "firmware/update",
        R"({"location":"https://h/fw.bin","retrieve_date":"2024-01-01T10:00:00Z","retries":1,"retry_interval":5})"},
       {verb::post, "report", R"({"report_base":"ConfigurationInventory"})"},
       {verb::post, "monitoring/set",
        R"({"monitors":[{"component":"EVSE","variable":"Power","monitor_type":"Delta","value":0.1,"severity":9,"transaction":true,"id":4},{"component":"C","variable":"V","monitor_type":"PeriodicClockAligned","value":900,"severity":0}]})"},
       {verb::post, "monitoring/base", R"({"monitoring_base":"FactoryDefault"})"},
       {verb::post, "monitoring/clear", R"({"ids":[4,1]})"}},
      {"SendLocalList", "UpdateFirmware", "GetBaseReport", "SetVariableMonitoring", "SetMonitoringBase",
       "ClearVariableMonitoring"});
}

}  // namespace
}  // namespace radu::http::testing
