/*
 * Checks storing, finding, cancelling and expiring reservations, and handing out their ids. The
 * fixture sets up two charge points and builds records around the fixed time kT0; tests save them
 * through the repository and now and then change a row with SQL to reach states it would not
 * write. Status and expiry are separate matters here: a reservation past its expiry stays active
 * until its status changes.
 */
#include "infrastructure/database/repositories/reservation_repository.hpp"

#include <set>

#include "infrastructure/database/repositories/fixture.hpp"

namespace radu::db::testing {
namespace {

using S = ReservationRecordStatus;

class ReservationRepo : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    add_charge_point("CP1");
    add_charge_point("CP2");
    res_ = repos_->reservations();
  }
  // By default the record is accepted, for connector 1 of CP1, and valid for one hour, so a test
  // states just what differs.
  ReservationRecord make(std::int32_t id, S status = S::Accepted, std::string cp = "CP1", std::int32_t connector = 1,
                         time::UtcDateTime expiry = kT0 + std::chrono::hours(1)) {
    ReservationRecord r;
    r.id = id;
    r.charge_point_id = std::move(cp);
    r.connector_id = connector;
    r.id_tag = "TAG";
    r.expiry_date = expiry;
    r.status = status;
    r.created_at = kT0;
    return r;
  }
  void save(const ReservationRecord& r) {
    auto s = await(res_->save(r));
    ASSERT_TRUE(s) << s.error().to_string();
  }
  // Keeps the order of the result, so callers can check sorting too. A failed result makes value()
  // throw, which fails the test.
  std::vector<std::int32_t> ids(const RepoResult<std::vector<ReservationRecord>>& rs) {
    std::vector<std::int32_t> out;
    for (const auto& r : rs.value()) out.push_back(r.id);
    return out;
  }
  std::shared_ptr<ReservationRepository> res_;
};

TEST_F(ReservationRepo, SaveFindUpdateAndIds) {
  EXPECT_EQ(await(res_->next_id()), 1);
  EXPECT_TRUE(await(res_->find_all())->empty());
  log::Capture capture;
  ReservationRecord r3 = make(3);
  r3.parent_id_tag = "PARENT";
  save(r3);
  save(make(10));
  EXPECT_EQ(await(res_->find_by_id(3)).value(), r3);
  EXPECT_EQ(await(res_->find_by_id(4)).value(), std::nullopt);
  // The next id follows the highest one stored, 10 + 1 = 11, and does not fill the gap at 4.
  EXPECT_EQ(await(res_->next_id()), 11);
  // Both records have the same creation time, and the higher id comes first.
  EXPECT_EQ(ids(await(res_->find_all())), (std::vector<std::int32_t>{10, 3}));
  // A second save with a taken id is refused and does not overwrite the row.
  expect_db_error(await(res_->save(make(3))));

  r3.status = S::Expired;
  r3.created_at = kT0 + std::chrono::seconds(5);  // the whole record is written back
  ASSERT_TRUE(await(res_->update(r3)));
  EXPECT_EQ(await(res_->find_by_id(3)).value(), r3);
  expect_not_found(await(res_->update(make(7))), "Reservation", "7");
  expect_not_found(await(res_->update_status(7)), "Reservation", "7");
  ASSERT_TRUE(await(res_->update_status(3)));  // from Expired to Cancelled all the same
  EXPECT_EQ(await(res_->find_by_id(3)).value()->status, S::Cancelled);
  EXPECT_EQ(value("SELECT COUNT(*) FROM reservations"), "2");
  // Messages are logged before the write, so the refused save of 3 and the update of the unknown 7
  // appear as well. Status changes add no line.
  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{"Saving reservation: 3", "Saving reservation: 10", "Saving reservation: 3",
                                      "Updating reservation: 3", "Updating reservation: 7"}));
}

TEST_F(ReservationRepo, ActiveAndExpired) {
  save(make(1));
  save(make(2));
  save(make(3, S::Cancelled));
  save(make(4, S::Accepted, "CP2"));
  save(make(5, S::Accepted, "CP1", 2, kT0));                            // expires exactly now
  save(make(6, S::Accepted, "CP1", 2, kT0 - std::chrono::seconds(1)));  // a second ago
  save(make(7, S::Used, "CP1", 2, kT0 - std::chrono::hours(1)));
  save(make(8, S::Accepted, "CP1", 3, kT0 - std::chrono::milliseconds(1)));
  // Status text is matched by exact case: the lower-case word reads as Cancelled and keeps the row
  // out of the active lists.
  exec("UPDATE reservations SET status = 'accepted' WHERE id = 2");

  EXPECT_EQ(await(res_->find_by_id(2)).value()->status, S::Cancelled);
  // Selection goes by status alone, so 5, 6 and 8 are included although their time is up.
  EXPECT_EQ(ids(await(res_->find_active_by_charge_point("CP1"))), (std::vector<std::int32_t>{8, 6, 5, 1}));
  EXPECT_EQ(await(res_->find_active_for_connector("CP1", 1)).value()->id, 1);
  EXPECT_EQ(await(res_->find_active_for_connector("CP2", 2)).value(), std::nullopt);
  const auto expired = ids(await(res_->find_expired()));
  // Expiry must lie strictly before now: 5 expires at this instant and is left out, while 8, one
  // millisecond past, is in. Number 7 is past too, but already used.
  EXPECT_EQ(std::set<std::int32_t>(expired.begin(), expired.end()), (std::set<std::int32_t>{6, 8}));
}

// Nothing is saved between the calls, so the allocator itself has to keep track of ids it has
// given out; reading the highest stored id would give the same number each time.
TEST_F(ReservationRepo, ParallelAllocationsNeverShareAnId) {
  radu::test::IoThreads threads(4);
  std::vector<std::future<RepoResult<std::int32_t>>> got;
  for (int i = 0; i < 20; ++i) {
    got.push_back(radu::test::spawn(threads.executor(),
                                    [this]() -> RepoTask<std::int32_t> { co_return co_await res_->next_id(); }));
  }
  std::set<std::int32_t> distinct;
  for (auto& f : got) distinct.insert(f.get().value());
  EXPECT_EQ(distinct.size(), 20u);
}

}  // namespace
}  // namespace radu::db::testing
