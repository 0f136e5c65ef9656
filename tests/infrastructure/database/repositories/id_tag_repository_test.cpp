#include "infrastructure/database/repositories/id_tag_repository.hpp"

#include "infrastructure/database/repositories/fixture.hpp"

namespace radu::db::testing {
namespace {

class IdTagRepo : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    tags_ = repos_->id_tags();
  }
  // A tag row; `expiry` is a database date-time text or "NULL".
  void add(const std::string& tag, const std::string& status, bool active, const std::string& expiry = "NULL",
           const std::string& parent = "NULL") {
    exec("INSERT INTO id_tags (id_tag, parent_id_tag, status, is_active, expiry_date, created_at, updated_at) "
         "VALUES ('" + tag + "', " + parent + ", '" + status + "', " + (active ? "1" : "0") + ", " + expiry +
         ", '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  }
  std::string used(const std::string& tag) {
    return value("SELECT coalesce(last_used_at, 'NULL') || '|' || updated_at FROM id_tags WHERE id_tag = '" + tag + "'");
  }
  std::shared_ptr<IdTagRepository> tags_;
};

TEST_F(IdTagRepo, AuthorizeAndRecordUse) {
  const std::string now = "'" + time::format_db(kT0) + "'";
  const std::string past = "'2024-03-01T09:59:59+00:00'";
  const std::string future = "'2024-03-01T10:00:01+00:00'";
  add("OK", "Accepted", true, future, "'OK'");
  add("EDGE", "Accepted", true, now);  // expiry equal to now: still usable
  add("OFF", "Accepted", false);
  add("OLD", "Blocked", true, past);
  add("BLK", "Blocked", true);
  add("CTX", "ConcurrentTx", true);
  add("ok", "Accepted", false);  // a different tag: letter case counts

  struct Case {
    std::string tag;
    std::optional<std::string> status;
    bool usable;
    bool stamped;
  };
  const Case cases[] = {
      {"OK", "Accepted", true, true},    {"EDGE", "Accepted", true, true}, {"OFF", "Invalid", false, false},
      {"OLD", "Expired", false, false},  {"BLK", "Blocked", false, false}, {"CTX", "ConcurrentTx", false, false},
      {"ok", "Invalid", false, false},   {"NONE", std::nullopt, false, false}, {"", std::nullopt, false, false},
  };
  const std::string stamped = time::format_db(kT0) + "|2024-01-01T00:00:00+00:00";
  const std::string untouched = "NULL|2024-01-01T00:00:00+00:00";
  for (const auto& c : cases) {
    EXPECT_EQ(await(tags_->authorize(c.tag)).value(), c.status) << c.tag;
    if (c.tag != "NONE" && !c.tag.empty()) {
      EXPECT_EQ(used(c.tag), c.stamped ? stamped : untouched) << c.tag;
    }
    exec("UPDATE id_tags SET last_used_at = NULL");
    EXPECT_EQ(await(tags_->record_use(c.tag)).value(), c.usable) << c.tag;
    if (c.tag != "NONE" && !c.tag.empty()) {
      EXPECT_EQ(used(c.tag), c.usable ? stamped : untouched) << c.tag;
    }
  }
}

TEST_F(IdTagRepo, RecordUseLogsAnUnknownTag) {
  log::Capture capture;
  EXPECT_FALSE(await(tags_->record_use("GHOST")).value());
  EXPECT_FALSE(await(tags_->record_use("")).value());
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"DEBUG " + std::string(kIdTagRepoTarget) +
                                                      ": IdTag 'GHOST' not found in database"});
}

TEST_F(IdTagRepo, CreateDeleteAndParent) {
  clock_->advance(std::chrono::seconds(3));
  ASSERT_TRUE(await(tags_->create("NEW")));
  EXPECT_EQ(value("SELECT status || is_active || created_at || '|' || updated_at || coalesce(parent_id_tag, "
                  "user_id, name, expiry_date, max_active_transactions, last_used_at, '-') FROM id_tags"),
            "Accepted1" + time::format_db(clock_->now()) + "|" + time::format_db(clock_->now()) + "-");
  EXPECT_TRUE(await(tags_->record_use("NEW")).value());
  add("BLK", "Blocked", true);
  expect_db_error(await(tags_->create("BLK")));
  EXPECT_EQ(await(tags_->authorize("BLK")).value(), "Blocked");

  add("CHILD", "Accepted", true, "NULL", "'NEW'");
  EXPECT_EQ(await(tags_->find_by_id_tag("CHILD")).value(), "NEW");
  EXPECT_EQ(await(tags_->find_by_id_tag("NEW")).value(), std::nullopt);
  EXPECT_EQ(await(tags_->find_by_id_tag("NONE")).value(), std::nullopt);
  EXPECT_EQ(await(tags_->find_by_id_tag("")).value(), std::nullopt);

  ASSERT_TRUE(await(tags_->remove("BLK")));
  ASSERT_TRUE(await(tags_->remove("BLK")));  // already gone: no error
  EXPECT_EQ(await(tags_->authorize("BLK")).value(), std::nullopt);
}

TEST_F(IdTagRepo, UnreadableStatusIsADatabaseFailure) {
  add("BAD", "Superuser", true);
  const auto r = await(tags_->authorize("BAD"));
  expect_db_error(r);
  EXPECT_NE(r.error().text().find("unexpected value for IdTagStatus enum: Superuser"), std::string::npos);
  expect_db_error(await(tags_->record_use("BAD")));
}

// The stamp of an accepted tag's last use is a write of its own: when that write fails,
// even so that the whole write transaction it sits in is rolled back, the answer stays
// positive and a WARN says so.
TEST_F(IdTagRepo, AFailedLastUseStampNeverChangesTheAnswer) {
  add("OK", "Accepted", true);
  exec("CREATE TRIGGER refuse_stamp BEFORE UPDATE OF last_used_at ON id_tags "
       "BEGIN SELECT RAISE(ROLLBACK, 'disk I/O error'); END");
  log::Capture capture(log::Level::warn, std::string(kIdTagRepoTarget));
  auto used = await(tags_->record_use("OK"));
  ASSERT_TRUE(used) << used.error().to_string();
  EXPECT_TRUE(*used);
  auto status = await(tags_->authorize("OK"));
  ASSERT_TRUE(status) << status.error().to_string();
  EXPECT_EQ(*status, "Accepted");
  EXPECT_EQ(value("SELECT coalesce(last_used_at, 'NULL') FROM id_tags WHERE id_tag = 'OK'"), "NULL");
  auto warned = capture.lines();
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_TRUE(warned[0].starts_with("WARN " + std::string(kIdTagRepoTarget) +
                                    ": Failed to record the last use of id_tag 'OK': Validation: Database error: "))
      << warned[0];
}

}  // namespace
}  // namespace radu::db::testing
