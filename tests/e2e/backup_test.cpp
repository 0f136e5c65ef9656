// End-to-end: the README's backup and restore commands, as an operator runs them, against
// a real radu-server while stations run transactions over loopback. Every copy is made
// while the load goes on, is owner-only, passes SQLite's integrity check and holds every
// stop the server answered before the copy began; the restored copy serves again.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/rest/rest_client.hpp"
#include "e2e/server_process.hpp"
#include "e2e/station_client.hpp"
#include "e2e/stream_token.hpp"
#include "shared/json/json.hpp"

namespace radu::e2e {
namespace {

constexpr const char* kBackupServerStarted = "🚀 All servers started.";
constexpr const char* kBackupSecret = "e2e-backup-secret-0123456789abcdef";
constexpr int kStations = 3;
constexpr int kMaxCycles = 5000;      // per station: the load ends by itself
constexpr int kStopsBeforeCopy = 30;  // answered stops before the first copy
constexpr int kCopies = 3;

struct ShellResult {
  int status = -1;
  std::string output;  // standard output and error
};

// Runs `command` with /bin/sh, as an operator's shell would.
ShellResult run_shell(const std::string& command) {
  ShellResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buf[512];
  while (std::fgets(buf, sizeof buf, pipe)) result.output += buf;
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The README's backup: an owner-only copy taken in one read transaction, waiting up to
// 10 s for the server's writes.
std::string backup_command(const std::string& database, const std::string& copy) {
  return "umask 077 && sqlite3 '" + database + "' \".timeout 10000\" \"VACUUM INTO '" + copy + "'\"";
}
std::string check_command(const std::string& copy) { return "sqlite3 '" + copy + "' \"PRAGMA integrity_check\""; }
// The README's restore, with the server stopped.
std::string restore_command(const std::string& copy, const std::string& database) {
  return "rm -f '" + database + "-wal' '" + database + "-shm' '" + database + "-journal' && install -m 600 '" + copy +
         "' '" + database + "'";
}

// The stations' load: each station boots, then runs Start, MeterValues, Stop until told
// to end (or kMaxCycles); the ids of the answered stops are kept in order.
class BackupLoad {
 public:
  explicit BackupLoad(unsigned short ws_port) {
    for (int s = 0; s < kStations; ++s) {
      threads_.emplace_back([this, ws_port, s] { run(ws_port, "BK-" + std::to_string(s + 1)); });
    }
  }
  ~BackupLoad() { finish(); }

  // Waits until `count` stops were answered in all; false when the load ended first.
  bool wait_for_stops(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopped_.size() >= count || running_ == 0; });
    return stopped_.size() >= count;
  }
  std::vector<std::string> answered_stops() {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  std::string failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  void finish() {
    end_.store(true);
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

 private:
  void fail(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (failure_.empty()) failure_ = text;
  }
  void run(unsigned short ws_port, const std::string& id) {
    try {
      StationClient st(ws_port, id, "ocpp1.6");
      if (st.call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})").find("Accepted") ==
          std::string::npos) {
        fail(id + ": boot not accepted");
      } else {
        for (int n = 0; n < kMaxCycles && !end_.load(); ++n) {
          const std::string started = st.call(
              "StartTransaction", R"({"connectorId":1,"idTag":"BACKUP","meterStart":0,"timestamp":"2024-05-01T10:00:00Z"})");
          auto reply = json::parse(started);
          const json::Value* tx = reply && reply->is_object() ? reply->as_object().find("transactionId") : nullptr;
          if (!tx || !tx->is_number()) {
            fail(id + ": start answered " + started);
            break;
          }
          const std::string tx_id(tx->as_number().text());
          st.call("MeterValues", R"({"connectorId":1,"transactionId":)" + tx_id +
                                     R"(,"meterValue":[{"timestamp":"2024-05-01T10:10:00Z","sampledValue":[{"value":"500"}]}]})");
          const std::string stopped =
              st.call("StopTransaction", R"({"transactionId":)" + tx_id +
                                             R"(,"meterStop":1000,"timestamp":"2024-05-01T10:20:00Z"})");
          if (stopped.find("idTagInfo") == std::string::npos) {
            fail(id + ": stop answered " + stopped);
            break;
          }
          std::lock_guard lock(mutex_);
          stopped_.push_back(tx_id);
          changed_.notify_all();
        }
      }
    } catch (const std::exception& e) {
      fail(id + ": " + e.what());
    }
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
  }

  std::atomic<bool> end_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> stopped_;
  std::string failure_;
  int running_ = kStations;
  std::vector<std::thread> threads_;
};

// The "data" of a REST answer that is a JSON object, or nothing.
std::optional<json::Value> answer_data(const RestAnswer& answer) {
  auto parsed = json::parse(answer.body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const json::Value* data = parsed->as_object().find("data");
  if (!data) return std::nullopt;
  return *data;
}

TEST(Backup, TheReadmeBackupWorksUnderLoadAndItsRestoredCopyServes) {
  ASSERT_EQ(run_shell("command -v sqlite3").status, 0) << "the sqlite3 shell (scripts/install-deps.sh) is missing";
  TempDir dir;
  const unsigned short api_port = free_port(), ws_port = free_port();
  const std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", dir.path().string()},
                                               {"HOME", dir.path().string()},
                                               {"OCPP_ADMIN_PASSWORD", "change-me-now"},
                                               {"OCPP_JWT_SECRET", kBackupSecret},
                                               {"OCPP_API_PORT", std::to_string(api_port)},
                                               {"OCPP_WS_PORT", std::to_string(ws_port)},
                                               {"RADU_LOG", "warn,kovalta_radu::server=info"}};
  auto server = std::make_unique<ServerProcess>(RADU_SERVER_BINARY, std::vector<std::string>{}, env);
  ASSERT_TRUE(server->wait_for(kBackupServerStarted)) << server->dump();
  const std::string database = database_below(dir.path());
  ASSERT_FALSE(database.empty()) << server->dump();

  BackupLoad load(ws_port);
  std::vector<std::string> copies;
  for (int k = 0; k < kCopies; ++k) {
    SCOPED_TRACE("copy " + std::to_string(k + 1));
    ASSERT_TRUE(load.wait_for_stops(static_cast<std::size_t>(kStopsBeforeCopy * (k + 1)))) << load.failure();
    const std::vector<std::string> answered = load.answered_stops();
    const std::string copy = (dir.path() / ("backup-" + std::to_string(k + 1) + ".db")).string();
    const ShellResult made = run_shell(backup_command(database, copy));
    ASSERT_EQ(made.status, 0) << made.output;
    EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const ShellResult checked = run_shell(check_command(copy));
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_EQ(checked.output, "ok\n");
    // Every stop answered before the copy began is in it, stopped.
    EXPECT_EQ(sql_value(copy, "SELECT COUNT(*) FROM transactions WHERE status = 'Completed' AND id IN (" +
                                  [&] {
                                    std::string ids;
                                    for (const auto& id : answered) ids += (ids.empty() ? "" : ",") + id;
                                    return ids;
                                  }() +
                                  ")"),
              std::to_string(answered.size()));
    copies.push_back(copy);
  }
  load.finish();
  ASSERT_TRUE(load.failure().empty()) << load.failure() << server->dump();
  const std::string live_total = sql_value(database, "SELECT COUNT(*) FROM transactions");

  // The restore: the server stopped, the copy put in the database's place.
  server->signal(SIGTERM);
  ASSERT_EQ(server->wait_exit(), 0) << server->dump();
  server.reset();
  const std::string restored_total = sql_value(copies.back(), "SELECT COUNT(*) FROM transactions");
  ASSERT_NE(restored_total, "<no row>");
  EXPECT_LE(std::stoll(restored_total), std::stoll(live_total));
  const ShellResult restored = run_shell(restore_command(copies.back(), database));
  ASSERT_EQ(restored.status, 0) << restored.output;
  EXPECT_EQ(std::filesystem::status(database).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // The server runs on the restored file: its administrator signs in and the stations'
  // transactions are the copy's.
  ServerProcess again(RADU_SERVER_BINARY, {}, env);
  ASSERT_TRUE(again.wait_for(kBackupServerStarted)) << again.dump();
  auto token = stream_token(api_port, "admin", "change-me-now", database, kBackupSecret);
  ASSERT_TRUE(token) << token.error() << again.dump();
  long long served_total = 0;
  for (int s = 1; s <= kStations; ++s) {
    RestRequest request;
    request.target = "/api/v1/charge-points/BK-" + std::to_string(s) + "/transactions/stats";
    request.headers["Authorization"] = "Bearer " + *token;
    const RestAnswer answer = rest_call(api_port, request);
    ASSERT_EQ(answer.status, 200) << answer.body;
    auto data = answer_data(answer);
    ASSERT_TRUE(data && data->is_object()) << answer.body;
    const json::Value* total = data->as_object().find("total");
    ASSERT_TRUE(total && total->is_number()) << answer.body;
    served_total += std::stoll(std::string(total->as_number().text()));
  }
  EXPECT_EQ(served_total, std::stoll(restored_total));
  again.signal(SIGTERM);
  EXPECT_EQ(again.wait_exit(), 0) << again.dump();
}

}  // namespace
}  // namespace radu::e2e
