#include "infrastructure/database/repositories/id_tag_repository.hpp"

#include <future>
#include <latch>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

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
    exec(
        "INSERT INTO id_tags (id_tag, parent_id_tag, status, is_active, expiry_date, created_at, updated_at) "
        "VALUES ('" +
        tag + "', " + parent + ", '" + status + "', " + (active ? "TRUE" : "FALSE") + ", " + expiry +
        ", '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  }
  // The stamps are written after the answer, in the pool's next write batch: every
  // write queued so far is committed first.
  void flush_stamps() { ASSERT_TRUE(await(db_->flush_writes())); }
  std::string used(const std::string& tag) {
    flush_stamps();
    return value(
        "SELECT coalesce(CAST(last_used_at AS TEXT), 'NULL') || '|' || updated_at FROM id_tags WHERE id_tag = '" + tag +
        "'");
  }
  // The last use stamped on `tag`, or "NULL".
  std::string used_stamp(const std::string& tag) {
    flush_stamps();
    return value("SELECT coalesce(CAST(last_used_at AS TEXT), 'NULL') FROM id_tags WHERE id_tag = '" + tag + "'");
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
      {"OK", "Accepted", true, true},   {"EDGE", "Accepted", true, true},     {"OFF", "Invalid", false, false},
      {"OLD", "Expired", false, false}, {"BLK", "Blocked", false, false},     {"CTX", "ConcurrentTx", false, false},
      {"ok", "Invalid", false, false},  {"NONE", std::nullopt, false, false}, {"", std::nullopt, false, false},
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

// A tag with a NUL character in it (a JSON "\u0000" from a station or a REST caller) is
// matched and stored as sent on SQLite and refused on PostgreSQL, whose texts hold no NUL:
// on neither is it cut at the NUL and taken for the tag before it.
TEST_F(IdTagRepo, ATagWithANulCharacterIsNeverTakenForTheTagBeforeIt) {
  add("GOOD", "Accepted", true);
  const std::string with_nul("GOOD\0X", 6);
  auto seen = await(tags_->authorize(with_nul));
  auto use = await(tags_->record_use(with_nul));
  auto made = await(tags_->create(with_nul));
  if (on_postgres()) {
    expect_db_error(seen);
    expect_db_error(use);
    expect_db_error(made);
    EXPECT_EQ(value("SELECT count(*) FROM id_tags"), "1");
  } else {
    EXPECT_EQ(seen.value(), std::nullopt);
    EXPECT_FALSE(use.value());
    ASSERT_TRUE(made);
    EXPECT_EQ(value("SELECT group_concat(n) FROM (SELECT length(CAST(id_tag AS BLOB)) AS n FROM id_tags ORDER BY n)"),
              "4,6");
    EXPECT_EQ(await(tags_->authorize(with_nul)).value(), "Accepted");
  }
  EXPECT_EQ(used_stamp("GOOD"), "NULL");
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
  EXPECT_EQ(
      value("SELECT status || CAST(is_active AS INTEGER) || created_at || '|' || updated_at || coalesce(parent_id_tag, "
            "user_id, name, expiry_date, CAST(max_active_transactions AS TEXT), last_used_at, '-') FROM id_tags"),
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

// A stored tag whose status this system does not know is a tag that is not usable: the
// storage decided it (Invalid, never used), while a failing storage decides nothing.
TEST_F(IdTagRepo, UnreadableStatusIsAnUnusableTag) {
  add("BAD", "Superuser", true);
  const auto r = await(tags_->authorize("BAD"));
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(*r, std::optional<std::string>("Invalid"));
  const auto used = await(tags_->record_use("BAD"));
  ASSERT_TRUE(used) << used.error().to_string();
  EXPECT_FALSE(*used);
  exec("ALTER TABLE id_tags RENAME TO id_tags_away");
  expect_db_error(await(tags_->authorize("BAD")));
  exec("ALTER TABLE id_tags_away RENAME TO id_tags");
}

// The stamp of an accepted tag's last use is a write of its own: when that write fails,
// even so that the whole write transaction it sits in is rolled back, the answer stays
// positive and a WARN says so.
TEST_F(IdTagRepo, AFailedLastUseStampNeverChangesTheAnswer) {
  add("OK", "Accepted", true);
  if (on_postgres()) {
    add_trigger("refuse_stamp", "BEFORE UPDATE OF last_used_at", "id_tags", "", "disk I/O error");
  } else {
    exec(
        "CREATE TRIGGER refuse_stamp BEFORE UPDATE OF last_used_at ON id_tags "
        "BEGIN SELECT RAISE(ROLLBACK, 'disk I/O error'); END");
  }
  log::Capture capture(log::Level::warn, std::string(kIdTagRepoTarget));
  auto used = await(tags_->record_use("OK"));
  ASSERT_TRUE(used) << used.error().to_string();
  EXPECT_TRUE(*used);
  flush_stamps();  // two stamps, two writes (and two lines)
  auto status = await(tags_->authorize("OK"));
  ASSERT_TRUE(status) << status.error().to_string();
  EXPECT_EQ(*status, "Accepted");
  EXPECT_EQ(value("SELECT coalesce(CAST(last_used_at AS TEXT), 'NULL') FROM id_tags WHERE id_tag = 'OK'"), "NULL");
  flush_stamps();
  auto warned = capture.lines();
  ASSERT_EQ(warned.size(), 2u);
  EXPECT_TRUE(warned[0].starts_with("WARN " + std::string(kIdTagRepoTarget) +
                                    ": Failed to record the last use of id_tag 'OK': Validation: Database error: "))
      << warned[0];
}

// Holds every thread of the pool's blocking-work pool, so that no write batch can start:
// what is submitted to the write batcher waits until released. Reads still run on the
// caller's thread.
struct IdTagWorkersHold {
  std::promise<void> release;

  void hold(const DbConnection& db) {
    const std::size_t n = db.workers()->thread_count();
    auto gate = release.get_future().share();
    std::latch busy(static_cast<std::ptrdiff_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      db.workers()->post([&busy, gate] {
        busy.count_down();
        gate.wait();
      });
    }
    busy.wait();
  }
};

// The answer does not wait for the stamp: both operations answer while no write can run,
// and the stamps one tag got meanwhile make one UPDATE, with the last time.
TEST_F(IdTagRepo, StampsLeaveTheAnswersPathAndOneTagsStampsMakeOneWrite) {
  add("OK", "Accepted", true);
  add("TWO", "Accepted", true);
  exec("CREATE TABLE stamp_writes (n INTEGER NOT NULL)");
  exec("INSERT INTO stamp_writes VALUES (0)");
  add_trigger("count_stamps", "AFTER UPDATE OF last_used_at", "id_tags", "UPDATE stamp_writes SET n = n + 1;");
  IdTagWorkersHold hold;
  hold.hold(*db_);
  EXPECT_EQ(await(tags_->authorize("OK")).value(), "Accepted");
  clock_->advance(std::chrono::seconds(5));
  EXPECT_TRUE(await(tags_->record_use("OK")).value());
  clock_->advance(std::chrono::seconds(5));
  EXPECT_EQ(await(tags_->authorize("OK")).value(), "Accepted");
  EXPECT_EQ(await(tags_->authorize("TWO")).value(), "Accepted");
  const std::string last = time::format_db(clock_->now());
  clock_->advance(std::chrono::seconds(5));
  hold.release.set_value();
  flush_stamps();
  EXPECT_EQ(value("SELECT last_used_at FROM id_tags WHERE id_tag = 'OK'"), last);
  EXPECT_EQ(value("SELECT last_used_at FROM id_tags WHERE id_tag = 'TWO'"), last);
  EXPECT_EQ(value("SELECT n FROM stamp_writes"), "2");

  // Closing the pool writes what is still queued.
  add("LATE", "Accepted", true);
  EXPECT_TRUE(await(tags_->record_use("LATE")).value());
  ASSERT_TRUE(db_->close_blocking());
  auto reopened = connect_database_blocking(url_, PoolOptions{});
  ASSERT_TRUE(reopened);
  db_ = std::make_unique<DbConnection>(std::move(*reopened));
  EXPECT_EQ(value("SELECT last_used_at FROM id_tags WHERE id_tag = 'LATE'"), time::format_db(clock_->now()));
}

// A stamp that comes within the interval after the last stamp write is held for its
// timer: with no flush, the timer alone gets it written.
TEST_F(IdTagRepo, AStampHeldForItsIntervalIsWrittenByItsTimer) {
  add("OK", "Accepted", true);
  EXPECT_EQ(await(tags_->authorize("OK")).value(), "Accepted");
  flush_stamps();
  clock_->advance(std::chrono::seconds(5));
  EXPECT_EQ(await(tags_->authorize("OK")).value(), "Accepted");
  const std::string expected = time::format_db(clock_->now());
  const std::string query = "SELECT last_used_at FROM id_tags WHERE id_tag = 'OK'";
  const auto deadline = std::chrono::steady_clock::now() + radu::test::kTestPatience;
  while (value(query) != expected && std::chrono::steady_clock::now() < deadline) {
    io_.restart();
    io_.run_one_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(value(query), expected);
}

// A full queue refuses a stamp for a further tag: that answer then waits for its own
// write, so nothing is dropped.
TEST_F(IdTagRepo, AFullStampQueueWritesTheStampBeforeTheAnswer) {
  add("A", "Accepted", true);
  add("B", "Accepted", true);
  auto tags = std::make_shared<SqliteIdTagRepository>(*db_, clock_, 1);
  IdTagWorkersHold hold;
  hold.hold(*db_);
  EXPECT_EQ(await(tags->authorize("A")).value(), "Accepted");  // queued
  EXPECT_TRUE(await(tags->record_use("A")).value());           // the same tag: still one
  auto second = boost::asio::co_spawn(io_, tags->authorize("B"), boost::asio::use_future);
  io_.restart();
  io_.poll();  // the read is answered; the stamp's write cannot run
  EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  hold.release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + radu::test::kTestPatience;
  while (second.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    io_.restart();
    io_.run_one_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(second.get().value(), "Accepted");
  EXPECT_EQ(value("SELECT count(*) FROM id_tags WHERE last_used_at = '" + time::format_db(kT0) + "'"), "2");
}

}  // namespace
}  // namespace radu::db::testing
