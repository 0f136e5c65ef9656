/*
 * Checks one expiry pass and the loop that repeats it, using real repositories wrapped so that a
 * chosen call can fail or be preceded by a hook. Tests write and read rows through the unwrapped
 * `repos_`, while the code under test sees only `provider_`, so an injected error does not disturb
 * setup or checks. Time has two sources: `clock_` decides what is overdue, and the manual timers
 * decide when the loop wakes. A loop test therefore has to move both.
 */
#include "application/charging/services/reservation_expiry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "infrastructure/database/repositories/fixture.hpp"
#include "shared/log/capture.hpp"
#include "support/async_util.hpp"
#include "support/manual_timer.hpp"

namespace radu::application::charging::services {
namespace {

using db::ReservationRecord;
using db::ReservationRecordStatus;
using namespace std::chrono_literals;

// Passes everything on, except that the expiry of `failing_id` fails with a database error
// and `before_expire` runs before each expiry write (to change the row in between).
class ScriptedReservations final : public db::ReservationRepository {
 public:
  explicit ScriptedReservations(std::shared_ptr<db::ReservationRepository> inner) : inner_(std::move(inner)) {}
  db::RepoTask<void> save(const ReservationRecord& r) const override { return inner_->save(r); }
  db::RepoTask<std::optional<ReservationRecord>> find_by_id(std::int32_t id) const override {
    return inner_->find_by_id(id);
  }
  db::RepoTask<void> update(const ReservationRecord& r) const override { return inner_->update(r); }
  db::RepoTask<std::vector<ReservationRecord>> find_active_by_charge_point(std::string_view cp) const override {
    return inner_->find_active_by_charge_point(cp);
  }
  db::RepoTask<std::optional<ReservationRecord>> find_active_for_connector(std::string_view cp,
                                                                           std::int32_t c) const override {
    return inner_->find_active_for_connector(cp, c);
  }
  db::RepoTask<std::vector<ReservationRecord>> find_all() const override { return inner_->find_all(); }
  db::RepoTask<std::vector<ReservationRecord>> find_expired() const override {
    // Read at each call, so a test can switch the error on while the loop is already running.
    if (fail_query) return fail<std::vector<ReservationRecord>>();
    return inner_->find_expired();
  }
  db::RepoTask<void> update_status(std::int32_t id) const override { return inner_->update_status(id); }
  db::RepoTask<bool> expire_if_accepted(std::int32_t id) const override {
    // Runs before the failure check and before the inner write is requested, so whatever the hook
    // changes in the row is what the conditional write then meets.
    if (before_expire) before_expire(id);
    if (id == failing_id) return fail<bool>();
    return inner_->expire_if_accepted(id);
  }
  db::RepoTask<std::int32_t> next_id() const override { return inner_->next_id(); }

  // No test uses a negative id, so by default no write fails.
  std::int32_t failing_id = -1;
  bool fail_query = false;
  // Empty by default; calling an empty std::function would throw, hence the check before its use.
  std::function<void(std::int32_t)> before_expire;

 private:
  // A coroutine, so the error reaches the caller through the awaited task, as an inner
  // repository's error would. The template covers the different result types of the failing
  // methods.
  template <class T>
  static db::RepoTask<T> fail() {
    co_return std::unexpected(domain::ApiError::database("disk I/O error"));
  }
  std::shared_ptr<db::ReservationRepository> inner_;
};

// Replaces the reservation repository alone and hands the others through.
class Provider final : public db::RepositoryProvider {
 public:
  // `inner_` must stay declared before `reservations_`: members are initialized in declaration
  // order, and the second initializer reads the first.
  explicit Provider(std::shared_ptr<db::RepositoryProvider> inner)
      : inner_(std::move(inner)), reservations_(std::make_shared<ScriptedReservations>(inner_->reservations())) {}
  std::shared_ptr<db::ChargePointRepository> charge_points() const override { return inner_->charge_points(); }
  std::shared_ptr<db::TransactionRepository> transactions() const override { return inner_->transactions(); }
  std::shared_ptr<db::BillingRepository> billing() const override { return inner_->billing(); }
  std::shared_ptr<db::IdTagRepository> id_tags() const override { return inner_->id_tags(); }
  std::shared_ptr<db::ReservationRepository> reservations() const override { return reservations_; }
  std::shared_ptr<db::ChargingProfileRepository> charging_profiles() const override {
    return inner_->charging_profiles();
  }
  // The concrete type of the object that reservations() returns, so a switch set here also takes
  // effect in a loop that is already running.
  ScriptedReservations& scripted() const { return *reservations_; }

 private:
  std::shared_ptr<db::RepositoryProvider> inner_;
  std::shared_ptr<ScriptedReservations> reservations_;
};

class ReservationExpiryTest : public db::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    add_charge_point("CP1");
    provider_ = std::make_shared<Provider>(repos_);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the wrapper lets go of the repositories before the base fixture is
    // torn down.
    provider_.reset();
    RepoTest::TearDown();
  }
  // `expires_in` counts from the fixture's clock; a negative value makes the row overdue from the
  // start. A failed ASSERT leaves only this helper, not the test that called it.
  void add(std::int32_t id, ReservationRecordStatus status, std::chrono::seconds expires_in) {
    ReservationRecord r;
    r.id = id;
    r.charge_point_id = "CP1";
    r.connector_id = 1;
    r.id_tag = "TAG";
    r.expiry_date = clock_->now() + expires_in;
    r.status = status;
    r.created_at = clock_->now();
    ASSERT_TRUE(await(repos_->reservations()->save(r)));
  }
  ReservationRecordStatus status(std::int32_t id) {
    auto r = await(repos_->reservations()->find_by_id(id));
    // Two conditions: the call succeeded, and the row exists. EXPECT is used because ASSERT cannot
    // return from a function with a result.
    EXPECT_TRUE(r && *r);
    return (r && *r) ? (*r)->status : ReservationRecordStatus::Accepted;
  }
  // Runs the test's io_context until `done` holds (or five seconds pass).
  void run_until(const std::function<bool()>& done) { ASSERT_TRUE(test::run_until(io_, done)); }

  std::shared_ptr<Provider> provider_;
};

// Rows 3 and 4 are long overdue but no longer Accepted, so only row 1 meets both conditions.
TEST_F(ReservationExpiryTest, PassExpiresOnlyOverdueAcceptedReservations) {
  add(1, ReservationRecordStatus::Accepted, -1s);
  add(2, ReservationRecordStatus::Accepted, 30s);
  add(3, ReservationRecordStatus::Cancelled, -100s);
  add(4, ReservationRecordStatus::Used, -100s);
  ASSERT_TRUE(await(expire_overdue_reservations(*provider_)));
  EXPECT_EQ(status(1), ReservationRecordStatus::Expired);
  EXPECT_EQ(status(2), ReservationRecordStatus::Accepted);
  EXPECT_EQ(status(3), ReservationRecordStatus::Cancelled);
  EXPECT_EQ(status(4), ReservationRecordStatus::Used);

  // Nothing overdue any more: no INFO line.
  log::Capture capture(log::Level::info);
  // Row 1 is now Expired and row 2 still has 30 s, so the query finds nothing. The capture begins
  // after the first pass, whose line would otherwise be found here.
  ASSERT_TRUE(await(expire_overdue_reservations(*provider_)));
  EXPECT_TRUE(capture.find(kLogExpiringReservations).empty());
}

TEST_F(ReservationExpiryTest, OneFailedWriteIsLoggedAndTheOthersAreStillExpired) {
  add(1, ReservationRecordStatus::Accepted, -10s);
  add(2, ReservationRecordStatus::Accepted, -10s);
  add(3, ReservationRecordStatus::Accepted, -10s);
  provider_->scripted().failing_id = 2;
  log::Capture capture;
  // The pass reports success although one of its writes failed.
  ASSERT_TRUE(await(expire_overdue_reservations(*provider_)));
  EXPECT_EQ(status(1), ReservationRecordStatus::Expired);
  EXPECT_EQ(status(2), ReservationRecordStatus::Accepted);
  EXPECT_EQ(status(3), ReservationRecordStatus::Expired);
  auto info = capture.find(kLogExpiringReservations);
  ASSERT_EQ(info.size(), 1u);
  // Counts the rows found overdue, not those expired: 3, although only two writes succeed.
  EXPECT_EQ(info[0].field("count"), "3");
  auto warns = capture.find(kLogExpireFailed);
  ASSERT_EQ(warns.size(), 1u);
  EXPECT_EQ(warns[0].field("error"), "Validation: Database error: disk I/O error");
}

TEST_F(ReservationExpiryTest, CancellationBetweenQueryAndWriteIsNotOverwritten) {
  add(1, ReservationRecordStatus::Accepted, -10s);
  // Changes the row after the query returned it as Accepted, so only the condition inside the
  // write itself can protect the cancellation.
  provider_->scripted().before_expire = [&](std::int32_t id) {
    exec("UPDATE reservations SET status = 'Cancelled' WHERE id = " + std::to_string(id));
  };
  log::Capture capture(log::Level::warn);
  ASSERT_TRUE(await(expire_overdue_reservations(*provider_)));
  EXPECT_EQ(status(1), ReservationRecordStatus::Cancelled);
  // A write that finds the row no longer Accepted is a normal outcome and gives no warning.
  EXPECT_EQ(capture.size(), 0u);
}

TEST_F(ReservationExpiryTest, LoopPassesAtOnceAndPerTickLogsQueryFailuresAndStopsOnShutdown) {
  test::ManualTimerSource timers(test::ManualTimerSource::Mode::manual);
  add(1, ReservationRecordStatus::Accepted, -1s);
  add(2, ReservationRecordStatus::Accepted, 30s);
  async::ShutdownCoordinator coordinator(5);
  log::Capture capture(log::Level::info, std::string(kReservationExpiryLogTarget));
  spawn_reservation_expiry(io_.get_executor(), provider_, coordinator.signal().subscribe(), 2, timers);

  // A pending timer means that the first pass is over and the loop sleeps, so the rows can be read
  // now. No timer was advanced to get here.
  run_until([&] { return timers.pending() == 1; });
  EXPECT_EQ(status(1), ReservationRecordStatus::Expired);
  EXPECT_EQ(status(2), ReservationRecordStatus::Accepted);
  EXPECT_EQ(timers.sleeps(), (std::vector<async::TimerSource::duration>{2s}));

  // Row 2 was due after 30 s, so 31 s makes it overdue; the timer's 2 s only wake the loop.
  clock_->advance(31s);
  timers.advance(2s);
  // The count shows that this is a new sleep, begun after the second pass, and not the first one
  // still waiting.
  run_until([&] { return timers.sleeps().size() == 2 && timers.pending() == 1; });
  EXPECT_EQ(status(2), ReservationRecordStatus::Expired);

  provider_->scripted().fail_query = true;
  timers.advance(2s);
  // A third sleep after the failed query shows that the loop goes on.
  run_until([&] { return timers.sleeps().size() == 3 && timers.pending() == 1; });
  EXPECT_EQ(capture.find(kLogExpiryCheckError).size(), 1u);

  coordinator.trigger();
  // The timers are not advanced here: the signal itself has to end the third sleep.
  run_until([&] { return capture.find(kLogExpiryStopped).size() == 1; });
  auto messages = capture.messages();
  EXPECT_EQ(messages.front(), kLogExpiryStarted);
  EXPECT_EQ(capture.find(kLogExpiryStarted).at(0).field("check_interval"), "2");
  EXPECT_EQ(messages[messages.size() - 2], kLogExpiryShuttingDown);
  EXPECT_EQ(messages.back(), kLogExpiryStopped);
  // Still three: no further sleep was begun after the signal.
  EXPECT_EQ(timers.sleeps().size(), 3u);
}

}  // namespace
}  // namespace radu::application::charging::services
