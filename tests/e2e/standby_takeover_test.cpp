// End-to-end: two real servers on one PostgreSQL database (a server of the test's own).
// The first serves, the second waits as the standby with its listeners closed; stations
// run transactions against the first, which is killed with SIGKILL mid-load. The standby
// serves within 10 s, the stations reconnect to it and resend what was not answered (as
// OCPP 1.6 stations do), and every stop that was answered is stored once, billed once.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/server_process.hpp"
#include "e2e/station_client.hpp"
#include "infrastructure/database/engine/postgres.hpp"
#include "server/active_standby.hpp"
#include "shared/json/json.hpp"
#include "support/postgres_cluster.hpp"

namespace radu::e2e {
namespace {

using namespace std::chrono_literals;
using radu::test::PostgresCluster;

// Checks a server takeover from the stations' side: the client threads record a stop only once its
// answer arrived, and the test then compares that record with the rows in the database. Each
// thread keeps its unanswered call across connections, so a kill in the middle of a call ends in a
// resend and not in a gap. Threads and test share the record under one mutex. The order matters:
// the first server must be serving before the second starts, and the load must be finished before
// its record and the database are compared.
constexpr int kTakeoverStations = 8;
constexpr std::size_t kStopsBefore = 3;  // per station, before the kill
constexpr std::size_t kStopsAfter = 3;   // per station, after the takeover
constexpr const char* kTakeoverSecret = "e2e-takeover-jwt-secret-0123456789";

// One server of the pair: its own settings folder and ports, the shared database.
struct PairMember {
  // Members are destroyed in reverse order, so the process object goes before the folder holding
  // its settings.
  TempDir dir;
  // Ports are picked when the member is constructed, so a test can probe them or hand them to the
  // load whatever state the server is in.
  unsigned short api_port = free_port();
  unsigned short ws_port = free_port();
  std::unique_ptr<ServerProcess> process;

  void start(const db::PostgresTarget& pg) {
    const auto folder = dir.path() / "kovalta-csms";
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the process starts and reads it. The high connection limit leaves room for the
    // reconnect loop: 8 stations retrying at most every 50 ms make up to 8 * 20 * 60 = 9600
    // attempts a minute on each port, all from 127.0.0.1.
    std::ofstream(folder / "config.toml")
        << "[server]\napi_host = \"127.0.0.1\"\napi_port = " << api_port << "\nws_host = \"127.0.0.1\"\nws_port = "
        << ws_port << "\n\n[database]\ndriver = \"postgres\"\n\n[database.postgres]\nhost = \"" << pg.host
        << "\"\nport = " << pg.port << "\nusername = \"" << pg.user << "\"\npassword = \"" << pg.password
        << "\"\ndatabase = \"" << pg.database << "\"\n\n[security]\njwt_secret = \"" << kTakeoverSecret
        << "\"\n\n[admin]\npassword = \"takeover-admin-password\"\n\n[rate_limit]\nws_connections_per_minute = "
           "100000\n";
    process = std::make_unique<ServerProcess>(RADU_SERVER_BINARY, std::vector<std::string>{},
                                              std::map<std::string, std::string>{{"XDG_CONFIG_HOME", dir.path().string()},
                                                                                 {"HOME", dir.path().string()}});
  }
};

// Makes a blocking connect and reports a refusal through the error code instead of an exception.
// The socket closes on return, so the probe leaves no connection behind.
bool accepts(unsigned short port) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

// Gives minute n after the base time: n = 5 is 2024-05-01T10:05:00Z. Cycle n of a station uses
// minutes 2n and 2n + 1, so its starts and stops strictly alternate in time. gmtime_r fills a
// local tm because the station threads call this concurrently.
std::string takeover_time(int n) {
  const std::time_t t = 1'714'557'600 + static_cast<std::time_t>(n) * 60;  // 2024-05-01T10:00:00Z on
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// The energy is meterStop minus meterStart as the station sent them, which is what the stored
// transaction must show.
struct AnsweredStop {
  std::string station;
  std::string transaction;
  std::int64_t energy = 0;
};

// Stations that run start/stop cycles on connector 1, reconnecting to whichever of the
// two ports accepts and resending the start or stop whose answer they did not get.
class TakeoverLoad {
 public:
  // The threads start in the constructor body, when every member is initialised, including the
  // mutex and the maps declared after the thread vector.
  TakeoverLoad(std::vector<unsigned short> ports) : ports_(std::move(ports)) {
    for (int s = 0; s < kTakeoverStations; ++s) {
      // The index is captured by value, since the loop variable changes while the threads run.
      threads_.emplace_back([this, s] { run("TK-" + std::to_string(s + 1)); });
    }
  }
  // A failed ASSERT returns from the test early; without this join, destroying a running
  // std::thread would terminate the whole test program.
  ~TakeoverLoad() { finish(); }

  // Waits until every station has `count` answered stops; false when a station gave up.
  bool wait_for_each(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate also ends the wait on a failure, so a station that gave up is reported at once
    // and not after the full patience. The check after the wait turns that case into false; a
    // timeout gives false too, with an empty failure text.
    return changed_.wait_for(lock, kE2ePatience, [&] {
      if (!failure_.empty()) return true;
      for (int s = 0; s < kTakeoverStations; ++s) {
        if (per_station_["TK-" + std::to_string(s + 1)] < count) return false;
      }
      return true;
    }) && failure_.empty();
  }
  void finish() {
    // The flag is read only between cycles, so a station with a working connection completes its
    // start and stop before its thread ends. The exact totals compared later rely on this. Calling
    // it twice is harmless, as joined threads are skipped.
    end_.store(true);
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  std::vector<AnsweredStop> answered() {
    std::lock_guard lock(mutex_);
    return answered_;
  }
  std::size_t answered_by(const std::string& station) {
    std::lock_guard lock(mutex_);
    return per_station_[station];
  }
  std::string failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  std::size_t reconnects() const { return reconnects_.load(); }

 private:
  void fail(const std::string& text) {
    std::lock_guard lock(mutex_);
    // The first failure is kept, and later ones do not overwrite it.
    if (failure_.empty()) failure_ = text;
    changed_.notify_all();
  }
  // Tries the ports in turn until one takes the station, and returns null when the patience runs
  // out. The connection counts only after the boot was accepted and the status answered, so the
  // caller can send transactions right away.
  std::unique_ptr<StationClient> connect(const std::string& id) {
    const auto until = std::chrono::steady_clock::now() + kE2ePatience;
    while (std::chrono::steady_clock::now() < until) {
      for (unsigned short port : ports_) {
        // The try block sits inside the port loop, so a refused or dropped connection on one port
        // still lets the next one be tried.
        try {
          auto st = std::make_unique<StationClient>(port, id, "ocpp1.6");
          if (st->call("BootNotification", R"({"chargePointVendor":"V","chargePointModel":"M"})").find("Accepted") !=
                  std::string::npos &&
              st->call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Available"})") ==
                  "{}") {
            return st;
          }
        } catch (const std::exception&) {
        }
      }
      std::this_thread::sleep_for(50ms);
    }
    return nullptr;
  }
  void run(const std::string& id) {
    std::int64_t meter = 1000;
    int n = 0;
    // The call whose answer is awaited, sent again on the next connection.
    std::optional<std::string> start_payload;
    // Between steps at most one of the two payloads is set, and it tells what to do next: neither
    // means a new cycle, otherwise that call is sent.
    std::optional<std::string> stop_payload;
    std::string tx_id;
    std::int64_t energy = 0;
    std::unique_ptr<StationClient> st;
    bool connected_before = false;
    while (!end_.load()) {
      if (!st) {
        st = connect(id);
        if (!st) return fail(id + ": no server took the station back");
        // The first connection is not counted, only the ones that replace a lost one.
        if (connected_before) ++reconnects_;
        connected_before = true;
      }
      try {
        if (!start_payload && !stop_payload) {
          // Energies run from 100 to 160 and repeat every seven cycles. The first cycle goes from
          // meter 1000 to 1100, the second from 1100 to 1210.
          energy = 100 + (n % 7) * 10;
          // The payload is kept as text, so a resend carries the same meter value and timestamp as
          // the first attempt.
          start_payload = R"({"connectorId":1,"idTag":"TAKEOVER","meterStart":)" + std::to_string(meter) +
                          R"(,"timestamp":")" + takeover_time(2 * n) + R"("})";
        }
        if (start_payload) {
          const std::string started = st->call("StartTransaction", *start_payload);
          auto reply = json::parse(started);
          const json::Value* tx = reply && reply->is_object() ? reply->as_object().find("transactionId") : nullptr;
          if (!tx || !tx->is_number()) return fail(id + ": start answered " + started);
          tx_id = std::string(tx->as_number().text());
          // Cleared only now that the id is known. If the stop below then loses its connection,
          // the next round skips the start and resends the stop with this id.
          start_payload.reset();
          stop_payload = R"({"transactionId":)" + tx_id + R"(,"meterStop":)" + std::to_string(meter + energy) +
                         R"(,"timestamp":")" + takeover_time(2 * n + 1) + R"("})";
        }
        const std::string stopped = st->call("StopTransaction", *stop_payload);
        if (stopped.find("idTagInfo") == std::string::npos) return fail(id + ": stop answered " + stopped);
        stop_payload.reset();
        meter += energy;
        ++n;
        // The stop and its station's count change under one lock, so a reader never sees one
        // without the other.
        std::lock_guard lock(mutex_);
        answered_.push_back(AnsweredStop{id, tx_id, energy});
        ++per_station_[id];
        changed_.notify_all();
      } catch (const std::exception&) {
        st.reset();  // the server went away mid-call: reconnect and send the call again
      }
    }
  }

  std::vector<unsigned short> ports_;
  std::vector<std::thread> threads_;
  std::atomic<bool> end_{false};
  std::atomic<std::size_t> reconnects_{0};
  // Guards the answered stops, the counts per station and the failure text. The ports need no
  // lock, as they are set before the threads start.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<AnsweredStop> answered_;
  std::map<std::string, std::size_t> per_station_;
  std::string failure_;
};

// Returns the first column as text, or a marker in angle brackets for a missing row or a failed
// query, so that an equality check fails with the cause in its message.
std::string pg_value(db::Connection& c, const std::string& sql, std::vector<db::Value> params = {}) {
  std::string out = "<no row>";
  auto r = c.query(sql, params, [&](const db::Row& row) -> std::expected<void, db::DbError> {
    out = row.type(0) == db::StoredType::Null ? "NULL" : row.text(0);
    return {};
  });
  if (!r) return "<failed: " + r.error().to_string() + ">";
  return out;
}

TEST(StandbyTakeover, TheStandbyServesWithinTenSecondsOfTheActivesSigkillAndNoAnsweredStopIsLostOrBilledTwice) {
  const std::string url = PostgresCluster::shared().create_database();
  auto pg = db::parse_postgres_url(url);
  ASSERT_TRUE(pg);

  PairMember active;
  active.start(*pg);
  // Waiting here settles which server is the active one before the second starts.
  ASSERT_TRUE(active.process->wait_for("🚀 All servers started.")) << active.process->dump();
  PairMember standby;
  standby.start(*pg);
  ASSERT_TRUE(standby.process->wait_for(std::string(server::kStandbyPrefix))) << standby.process->dump();
  // The standby binds nothing while it waits.
  EXPECT_FALSE(accepts(standby.ws_port));
  EXPECT_FALSE(accepts(standby.api_port));
  EXPECT_EQ(standby.process->count("🚀 All servers started."), 0u);

  TakeoverLoad load({active.ws_port, standby.ws_port});
  ASSERT_TRUE(load.wait_for_each(kStopsBefore)) << load.failure() << active.process->dump();
  std::map<std::string, std::size_t> before;
  for (int s = 0; s < kTakeoverStations; ++s) {
    const std::string id = "TK-" + std::to_string(s + 1);
    before[id] = load.answered_by(id);
  }

  // Taken before the signal, so the measured time includes the end of the old process.
  const auto killed_at = std::chrono::steady_clock::now();
  active.process->signal(SIGKILL);
  (void)active.process->wait_exit();
  ASSERT_TRUE(standby.process->wait_for("🚀 All servers started.")) << standby.process->dump();
  const auto took = std::chrono::steady_clock::now() - killed_at;
  const auto took_ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  RecordProperty("takeover_ms", std::to_string(took_ms));
  std::cout << "standby served " << took_ms << " ms after the active server's SIGKILL" << std::endl;
  EXPECT_LT(took, 10s) << took_ms << " ms";
  EXPECT_GE(standby.process->find(std::string(server::kTakingOverText)), 0) << standby.process->dump();

  // The stations came back to the standby and went on.
  ASSERT_TRUE(load.wait_for_each(kStopsBefore + kStopsAfter + 3)) << load.failure() << standby.process->dump();
  // From here on no station sends anything, so the record and the database stand still for the
  // comparison.
  load.finish();
  // All eight had stops answered before the kill, so each had a connection to lose.
  EXPECT_GE(load.reconnects(), static_cast<std::size_t>(kTakeoverStations));
  for (const auto& [id, count] : before) {
    EXPECT_GE(load.answered_by(id), count + kStopsAfter) << id;
  }

  // Every answered stop is stored, Completed and billed; each station's connector counted
  // each of its stops once, with its energy once.
  auto c = db::Connection::open_postgres(*pg);
  ASSERT_TRUE(c) << c.error().to_string();
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> expected;  // station → (stops, energy)
  std::map<std::string, int> seen;
  for (const auto& stop : load.answered()) {
    SCOPED_TRACE(stop.station + " transaction " + stop.transaction);
    ASSERT_EQ(++seen[stop.transaction], 1) << "one transaction id answered as two stops";
    EXPECT_EQ(pg_value(*c, "SELECT status || '/' || CAST(energy_consumed AS TEXT) FROM transactions WHERE id = ?",
                       {db::Value(static_cast<std::int64_t>(std::stoll(stop.transaction)))}),
              "Completed/" + std::to_string(stop.energy));
    EXPECT_NE(pg_value(*c, "SELECT billing_status FROM transactions WHERE id = ?",
                       {db::Value(static_cast<std::int64_t>(std::stoll(stop.transaction)))}),
              "Pending");
    expected[stop.station].first += 1;
    expected[stop.station].second += stop.energy;
  }
  for (const auto& [station, totals] : expected) {
    SCOPED_TRACE(station);
    // Three cycles of 100, 110 and 120 must read "3/330"; a stop counted twice would raise both
    // numbers.
    EXPECT_EQ(pg_value(*c,
                       "SELECT CAST(total_transaction_count AS TEXT) || '/' || CAST(total_energy_wh AS TEXT) "
                       "FROM connectors WHERE charge_point_id = ? AND connector_id = 1",
                       {db::Value(station)}),
              std::to_string(totals.first) + "/" + std::to_string(totals.second));
    // Finds completed transactions beyond those the station got an answer for, which the checks by
    // id cannot see.
    EXPECT_EQ(pg_value(*c, "SELECT CAST(COUNT(*) AS TEXT) FROM transactions WHERE charge_point_id = ? AND "
                           "status = 'Completed'",
                       {db::Value(station)}),
              std::to_string(totals.first));
  }

  // A third server waits as the standby of the new active one; SIGTERM ends its wait.
  PairMember third;
  third.start(*pg);
  ASSERT_TRUE(third.process->wait_for(std::string(server::kStandbyPrefix))) << third.process->dump();
  third.process->signal(SIGTERM);
  EXPECT_EQ(third.process->wait_exit(), 0) << third.process->dump();
  EXPECT_GE(third.process->find(std::string(server::kStandbyStoppedText)), 0) << third.process->dump();

  // The active server whose lock session is ended from outside stops serving at once.
  EXPECT_EQ(pg_value(*c,
                     "SELECT CAST(COUNT(pg_terminate_backend(pid)) AS TEXT) FROM pg_locks WHERE locktype = 'advisory' "
                     "AND granted AND database = (SELECT oid FROM pg_database WHERE datname = current_database())"),
            "1");
  // This process has been the active server since the takeover. Losing the lock ends it with
  // status 1, unlike the 0 of a SIGTERM.
  EXPECT_EQ(standby.process->wait_exit(), 1) << standby.process->dump();
  EXPECT_GE(standby.process->find(std::string(server::kActiveLockLostPrefix)), 0) << standby.process->dump();
}

}  // namespace
}  // namespace radu::e2e
