// End-to-end: the server is killed with SIGKILL in the middle of a transaction-heavy load
// and started again on the same database, twice. After each restart an SQLite file passes
// its integrity check (PostgreSQL's own recovery keeps its database whole), and every StopTransaction that was answered before a kill has its
// stop (status, time, meter reading) and its bill stored, the connector's totals agree
// with the bills, and no transaction id was handed out twice. A stop left unanswered by
// a kill is sent again after the restart, as a charge point does, and then counts as
// answered too.
//
// Form: RADU_FAULT_KILL_MS of load before each kill (default 1500), RADU_FAULT_KILL_STATIONS
// charge points (default 6).
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/faults/fault_support.hpp"

namespace radu::e2e::faults {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kPricePerKwh = 150;
constexpr const char* kEventTime = "2026-01-01T10:00:00Z";

struct AnsweredStop {
  std::string charge_point;
  std::int32_t meter_stop = 0;
  std::int64_t amount = 0;  // what the bill must say
  int round = 0;
};

// A StopTransaction that was sent but not answered when the server died.
struct PendingStop {
  std::int64_t transaction_id = 0;
  std::int32_t meter_stop = 0;
  std::int64_t amount = 0;
};

// Charge points each running short transactions (Start, one MeterValues, Stop) one after
// another until their connection ends; every answered stop is recorded.
class TransactionLoad {
 public:
  TransactionLoad(unsigned short port, int stations, int round, std::map<std::string, std::int32_t>& meters,
                  std::map<std::string, PendingStop>& pending, bool run_transactions = true)
      : round_(round), run_transactions_(run_transactions), meters_(meters), pending_(pending) {
    for (int i = 0; i < stations; ++i) {
      const std::string id = "KILL-" + std::to_string(i);
      meters_.try_emplace(id, 1000);
      threads_.emplace_back([this, port, id] { run(port, id); });
    }
  }
  ~TransactionLoad() { join(); }

  // Waits until every station has booted and reported its connector (or failed).
  void wait_ready(std::size_t stations) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kE2ePatience, [&] { return ready_ == stations; });
  }
  void go() {
    go_.store(true);
    go_.notify_all();
  }
  // Waits until a stop has been answered; false after `limit`.
  bool wait_answered(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return !stops_.empty(); });
  }
  void join() {
    go();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }
  // Answered stops by transaction id; ids answered twice are listed in `duplicates`.
  std::map<std::int64_t, AnsweredStop> stops() const {
    std::lock_guard lock(mutex_);
    return stops_;
  }
  std::vector<std::int64_t> duplicates() const {
    std::lock_guard lock(mutex_);
    return duplicates_;
  }
  std::size_t refused_starts() const {
    std::lock_guard lock(mutex_);
    return refused_starts_;
  }
  // How many stops left unanswered by the last run were sent again and answered.
  std::size_t resent() const {
    std::lock_guard lock(mutex_);
    return resent_;
  }
  std::string first_failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  void run(unsigned short port, const std::string& id) {
    std::int32_t meter = 0;
    {
      std::lock_guard lock(mutex_);
      meter = meters_[id];
    }
    try {
      SyncStation st(port, id);
      const bool booted =
          st.call("BootNotification", R"({"chargePointVendor":"Kill","chargePointModel":"K1"})").ok() &&
          st.call("StatusNotification", R"({"connectorId":1,"errorCode":"NoError","status":"Available"})").ok();
      {
        std::lock_guard lock(mutex_);
        ++ready_;
        if (!booted && failure_.empty()) failure_ = id + ": boot not answered";
      }
      changed_.notify_all();
      go_.wait(false);
      if (booted) resend_pending_stop(st, id);
      for (int n = 0; booted && run_transactions_; ++n) {
        auto started =
            st.call("StartTransaction", R"({"connectorId":1,"idTag":"KILLTAG","meterStart":)" + std::to_string(meter) +
                                            R"(,"timestamp":")" + kEventTime + "\"}");
        if (!started.ok()) break;
        const auto tx = json_integer_field(started.payload, "transactionId");
        if (!tx || *tx <= 0) {
          // Refused, not lost: under heavy write contention a start can fail on a locked
          // database. Counted and shown; the next attempt follows.
          std::lock_guard lock(mutex_);
          ++refused_starts_;
          continue;
        }
        const int kwh = 1 + n % 3;
        if (!st.call("MeterValues", R"({"connectorId":1,"transactionId":)" + std::to_string(*tx) +
                                        R"(,"meterValue":[{"timestamp":")" + kEventTime +
                                        R"(","sampledValue":[{"value":")" + std::to_string(meter + 500) + "\"}]}]}")
                 .ok()) {
          break;
        }
        const std::int32_t stop = meter + kwh * 1000;
        auto stopped = st.call("StopTransaction", R"({"transactionId":)" + std::to_string(*tx) + R"(,"meterStop":)" +
                                                      std::to_string(stop) + R"(,"timestamp":")" + kEventTime + "\"}");
        meter = stop;  // an unanswered stop may still be stored: never reuse its reading
        std::lock_guard lock(mutex_);
        meters_[id] = meter;
        if (!stopped.ok()) {
          // Sent again after the restart, as a charge point does with an unanswered stop.
          pending_[id] = PendingStop{*tx, stop, kwh * kPricePerKwh};
          break;
        }
        auto [it, inserted] = stops_.try_emplace(*tx, AnsweredStop{id, stop, kwh * kPricePerKwh, round_});
        if (!inserted) duplicates_.push_back(*tx);
        changed_.notify_all();
      }
    } catch (const std::exception& e) {
      {
        std::lock_guard lock(mutex_);
        ++ready_;
      }
      changed_.notify_all();
      record_failure(id + ": " + e.what());
    }
  }
  void resend_pending_stop(SyncStation& st, const std::string& id) {
    std::optional<PendingStop> pending;
    {
      std::lock_guard lock(mutex_);
      if (auto it = pending_.find(id); it != pending_.end()) {
        pending = it->second;
        pending_.erase(it);
      }
    }
    if (!pending) return;
    auto stopped = st.call("StopTransaction", R"({"transactionId":)" + std::to_string(pending->transaction_id) +
                                                  R"(,"meterStop":)" + std::to_string(pending->meter_stop) +
                                                  R"(,"timestamp":")" + kEventTime + "\"}");
    std::lock_guard lock(mutex_);
    if (!stopped.ok()) {
      pending_[id] = *pending;
      return;
    }
    ++resent_;
    auto [it, inserted] =
        stops_.try_emplace(pending->transaction_id, AnsweredStop{id, pending->meter_stop, pending->amount, round_});
    if (!inserted) duplicates_.push_back(pending->transaction_id);
  }
  void record_failure(std::string text) {
    std::lock_guard lock(mutex_);
    if (failure_.empty()) failure_ = std::move(text);
  }

  int round_;
  bool run_transactions_;
  std::map<std::string, std::int32_t>& meters_;
  std::map<std::string, PendingStop>& pending_;
  std::size_t resent_ = 0;
  std::size_t refused_starts_ = 0;
  std::vector<std::thread> threads_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> go_{false};
  std::size_t ready_ = 0;
  std::map<std::int64_t, AnsweredStop> stops_;
  std::vector<std::int64_t> duplicates_;
  std::string failure_;
};

// Every answered stop against the stored rows, and the connector totals against the bills.
void expect_stops_stored(const FaultServer& server, const std::map<std::int64_t, AnsweredStop>& answered) {
  if (!e2e_on_postgres()) {
    const auto integrity = sql_rows(server.database(), "PRAGMA integrity_check");
    ASSERT_EQ(integrity.size(), 1u);
    EXPECT_EQ(integrity[0][0], "ok");
  }

  std::map<std::int64_t, std::vector<std::string>> rows;
  for (auto& row : sql_rows(server.database(),
                            "SELECT id, charge_point_id, status, meter_stop, stopped_at, billing_status, "
                            "total_cost FROM transactions WHERE charge_point_id LIKE 'KILL-%'")) {
    ASSERT_EQ(row.size(), 7u) << row[0];
    rows[std::stoll(row[0])] = row;
  }
  std::size_t missing = 0;
  for (const auto& [id, stop] : answered) {
    SCOPED_TRACE("transaction " + std::to_string(id) + " of " + stop.charge_point + ", round " +
                 std::to_string(stop.round));
    auto it = rows.find(id);
    if (it == rows.end()) {
      ++missing;
      ADD_FAILURE() << "answered stop has no stored transaction";
      continue;
    }
    const auto& r = it->second;
    EXPECT_EQ(r[1], stop.charge_point);
    EXPECT_EQ(r[2], "Completed");
    EXPECT_EQ(r[3], std::to_string(stop.meter_stop));
    EXPECT_FALSE(r[4].empty()) << "no stop time";
    EXPECT_EQ(r[5], "Calculated");
    EXPECT_EQ(r[6], std::to_string(stop.amount));
  }
  EXPECT_EQ(missing, 0u);

  // Bills and connector totals are written in one database transaction.
  for (const auto& row : sql_rows(server.database(),
                                  "SELECT c.charge_point_id, c.total_transaction_count, c.total_amount, "
                                  "(SELECT COUNT(*) FROM transactions t WHERE t.charge_point_id = c.charge_point_id "
                                  "AND t.billing_status = 'Calculated'), "
                                  "(SELECT COALESCE(SUM(total_cost), 0) FROM transactions t WHERE t.charge_point_id = "
                                  "c.charge_point_id AND t.billing_status = 'Calculated') "
                                  "FROM connectors c WHERE c.charge_point_id LIKE 'KILL-%'")) {
    ASSERT_EQ(row.size(), 5u) << row[0];
    EXPECT_EQ(row[1], row[3]) << "bill count of " << row[0];
    EXPECT_EQ(row[2], row[4]) << "billed amount of " << row[0];
  }
}

TEST(KillRecovery, AnsweredStopsAndBillsSurviveSigkillTwice) {
  const auto load_time = std::chrono::milliseconds(env_number("RADU_FAULT_KILL_MS", 1500));
  const int stations = static_cast<int>(env_number("RADU_FAULT_KILL_STATIONS", 6));
  constexpr int kKills = 2;

  FaultServer server;
  std::map<std::string, std::int32_t> meters;
  std::map<std::string, PendingStop> pending;
  std::map<std::int64_t, AnsweredStop> answered;
  std::size_t resent = 0;
  ASSERT_TRUE(server.start()) << server.process().dump();
  // Rounds 1 and 2 end with SIGKILL; round 3 only sends the stops still unanswered.
  for (int round = 1; round <= kKills + 1; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool kill = round <= kKills;
    TransactionLoad load(server.ws_port(), stations, round, meters, pending, kill);
    load.wait_ready(static_cast<std::size_t>(stations));
    ASSERT_EQ(load.first_failure(), "") << server.process().dump();
    // Bills are non-zero: every connector of these stations has a price.
    sql_rows(server.database(), "UPDATE connectors SET price_per_kwh = " + std::to_string(kPricePerKwh) +
                                    " WHERE charge_point_id LIKE 'KILL-%' RETURNING 1");
    load.go();
    if (kill) {
      // The kill comes amid the load: after its set time, and not before a first stop is answered.
      std::this_thread::sleep_for(load_time);
      (void)load.wait_answered(kE2ePatience);
      server.process().signal(SIGKILL);
    }
    load.join();
    EXPECT_EQ(load.first_failure(), "") << server.process().dump();
    EXPECT_TRUE(load.duplicates().empty()) << "a transaction id was answered twice";
    const auto round_stops = load.stops();
    if (kill) {
      EXPECT_GT(round_stops.size(), 0u) << server.process().dump();
    }
    for (const auto& [id, stop] : round_stops) {
      EXPECT_TRUE(answered.emplace(id, stop).second) << "transaction id " << id << " reused after a restart";
    }
    resent += load.resent();
    std::printf(
        "[ faults ] round %d: %zu stops answered (%zu of them sent again after a kill), %zu starts "
        "refused%s\n",
        round, round_stops.size(), load.resent(), load.refused_starts(), kill ? ", then SIGKILL" : "");
    if (kill) {
      (void)server.process().wait_exit(10s);
      ASSERT_TRUE(server.start()) << server.process().dump();
    }
    expect_stops_stored(server, answered);
  }
  EXPECT_TRUE(pending.empty()) << pending.size() << " stops never answered";
  std::printf("[ faults ] %zu answered stops checked, %zu of them answered after a restart\n", answered.size(), resent);
  server.process().signal(SIGTERM);
  EXPECT_EQ(server.process().wait_exit(kStopWait), 0) << server.process().dump();
  EXPECT_EQ(server.process().count(kDidNotStopText), 0u) << server.process().dump();
}

}  // namespace
}  // namespace radu::e2e::faults
