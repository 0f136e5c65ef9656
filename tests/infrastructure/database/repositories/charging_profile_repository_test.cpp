/*
 * Runs the charging profile repository against a real migrated database and checks saving, reading
 * back and the three ways of deactivating. Profiles are written through the fixture's save helper,
 * then read through the repository or by direct SQL, so stamps and row counts are seen as stored.
 * The manual clock is shared with the repository and moves only when a test or helper advances it,
 * which makes exact time comparisons possible.
 */
#include "infrastructure/database/repositories/charging_profile_repository.hpp"

#include "infrastructure/database/repositories/fixture.hpp"

namespace radu::db::testing {
namespace {

class ChargingProfileRepo : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    // Two ids that differ only in letter case, so a case-insensitive match in the repository would
    // touch the wrong rows.
    add_charge_point("CP1");
    add_charge_point("cp1");
    profiles_ = repos_->charging_profiles();
  }
  // Saves a profile with deliberately wrong id, is_active and created_at, which the repository
  // must replace with its own values. A failed save is reported and yields a default entity, so
  // the test carries on.
  ChargingProfileEntity save(std::string cp, std::int32_t profile_id, std::int32_t evse = 1,
                             std::string purpose = "TxProfile", std::int32_t stack = 0) {
    ChargingProfileEntity p;
    p.id = 777;
    p.charge_point_id = std::move(cp);
    p.evse_id = evse;
    p.profile_id = profile_id;
    p.stack_level = stack;
    p.purpose = std::move(purpose);
    p.kind = "Absolute";
    p.schedule_json = R"({"chargingRateUnit":"W"})";
    p.is_active = false;  // ignored
    p.created_at = kT0 - std::chrono::hours(24);
    auto r = await(profiles_->save(p));
    EXPECT_TRUE(r) << r.error().to_string();
    // Gives successive saves different creation times: the first is stamped kT0, the next kT0 plus
    // one second.
    clock_->advance(std::chrono::seconds(1));
    return r ? *r : ChargingProfileEntity{};
  }
  std::vector<std::int32_t> profile_ids(const RepoResult<std::vector<ChargingProfileEntity>>& r) {
    std::vector<std::int32_t> out;
    for (const auto& p : r.value()) out.push_back(p.profile_id);
    return out;
  }
  std::uint64_t count(RepoTask<std::uint64_t> t) { return await(std::move(t)).value(); }
  std::shared_ptr<ChargingProfileRepository> profiles_;
};

TEST_F(ChargingProfileRepo, SaveStoresAnActiveRowStampedNow) {
  log::Capture capture;
  const auto stored = save("CP1", 5);
  EXPECT_NE(stored.id, 777);
  EXPECT_TRUE(stored.is_active);
  EXPECT_EQ(stored.created_at, kT0);
  EXPECT_EQ(stored.updated_at, kT0);
  EXPECT_EQ(stored.schedule_json, R"({"chargingRateUnit":"W"})");
  save("CP1", 5);  // the same profile id again: a second active row
  EXPECT_EQ(profile_ids(await(profiles_->find_active_by_charge_point("CP1"))), (std::vector<std::int32_t>{5, 5}));
  EXPECT_EQ(capture.messages()[0], "Saving charging profile: cp=CP1, profile_id=5, evse=1, purpose=TxProfile");
}

TEST_F(ChargingProfileRepo, Deactivations) {
  save("CP1", 1, 1, "TxProfile", 0);
  save("CP1", 2, 1, "TxDefaultProfile", 0);
  save("CP1", 3, 2, "TxProfile", 1);
  save("cp1", 1);
  // Starts after the saves, so the full message list compared at the end holds deactivations only.
  log::Capture capture;
  clock_->advance(std::chrono::minutes(1));
  // An empty criterion matches anything. Of CP1's rows, profile 2 has another purpose and profile
  // 3 has stack level 1, so just profile 1 matches.
  EXPECT_EQ(count(profiles_->deactivate_by_criteria("CP1", std::nullopt, std::string("TxProfile"), 0)), 1u);
  // Profile 3 leads with stack level 1; profiles 1 and 2 share level 0, and the later saved one
  // comes first.
  EXPECT_EQ(profile_ids(await(profiles_->find_active_by_charge_point("CP1"))), (std::vector<std::int32_t>{3, 2}));
  EXPECT_EQ(profile_ids(await(profiles_->find_by_charge_point("CP1"))), (std::vector<std::int32_t>{3, 2, 1}));
  EXPECT_EQ(value("SELECT updated_at FROM charging_profiles WHERE profile_id = 1 AND charge_point_id = 'CP1'"),
            time::format_db(clock_->now()));

  EXPECT_EQ(count(profiles_->deactivate_profile("CP1", 2)), 1u);
  const std::string stamp = value("SELECT updated_at FROM charging_profiles WHERE profile_id = 2");
  clock_->advance(std::chrono::minutes(1));
  // An inactive row is not counted or stamped again; the minute added before this call would show
  // up in updated_at.
  EXPECT_EQ(count(profiles_->deactivate_profile("CP1", 2)), 0u);
  EXPECT_EQ(value("SELECT updated_at FROM charging_profiles WHERE profile_id = 2"), stamp);

  // EVSE 2 holds profile 3, the last active row of CP1, which is why deactivating all of CP1 next
  // finds nothing.
  EXPECT_EQ(count(profiles_->deactivate_by_criteria("CP1", 2, std::nullopt, std::nullopt)), 1u);
  EXPECT_EQ(count(profiles_->deactivate_all("CP1")), 0u);
  EXPECT_EQ(profile_ids(await(profiles_->find_active_by_charge_point("cp1"))), std::vector<std::int32_t>{1});
  EXPECT_EQ(count(profiles_->deactivate_by_criteria("cp1", std::nullopt, std::nullopt, std::nullopt)), 1u);
  EXPECT_EQ(value("SELECT COUNT(*) FROM charging_profiles"), "4");  // nothing deleted

  EXPECT_EQ(capture.messages(),
            (std::vector<std::string>{
                "Deactivating profiles by criteria: cp=CP1, evse=None, purpose=Some(\"TxProfile\"), stack=Some(0)",
                "Deactivating profile: cp=CP1, profile_id=2", "Deactivating profile: cp=CP1, profile_id=2",
                "Deactivating profiles by criteria: cp=CP1, evse=Some(2), purpose=None, stack=None",
                "Deactivating ALL profiles for cp=CP1",
                "Deactivating profiles by criteria: cp=cp1, evse=None, purpose=None, stack=None"}));
}

}  // namespace
}  // namespace radu::db::testing
