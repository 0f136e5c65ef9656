/*
 * Checks the administrative side of id tags: filtered and paged listing, creation, partial update,
 * removal and lookup. Tests build entities with explicit stamps, pass them to the admin object
 * over the fixture's connection, and unpack the answers. Create and update answer in two layers:
 * the outer result fails on a database error, the inner one carries a refusal such as a taken key.
 */
#include "infrastructure/database/repositories/id_tag_admin.hpp"

#include "infrastructure/database/repositories/fixture.hpp"

namespace radu::db::testing {
namespace {

using std::chrono::seconds;

class IdTagAdminTest : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    admin_ = std::make_unique<IdTagAdmin>(*db_);
  }
  // Builds a tag without storing it; age is in seconds before kT0, so a larger age means an older
  // row.
  IdTagEntity row(const std::string& id, IdTagStatus status = IdTagStatus::Accepted, bool active = true,
                  std::optional<std::string> user = std::nullopt, int age = 0) {
    IdTagEntity e;
    e.id_tag = id;
    e.status = status;
    e.is_active = active;
    e.user_id = std::move(user);
    e.created_at = e.updated_at = kT0 - seconds(age);
    return e;
  }
  // Needs both layers to succeed; an outer success with an inner refusal is printed as "exists".
  void create(IdTagEntity e) {
    auto r = await(admin_->create(std::move(e)));
    ASSERT_TRUE(r && *r) << (r ? "exists" : r.error().to_string());
  }
  static std::vector<std::string> ids(const IdTagPage& p) {
    std::vector<std::string> out;
    for (const auto& e : p.items) out.push_back(e.id_tag);
    return out;
  }
  std::unique_ptr<IdTagAdmin> admin_;
};

TEST_F(IdTagAdminTest, ListCountsFiltersAndPagesNewestFirst) {
  exec(
      "INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, updated_at) VALUES "
      "('U1', 'u', 'u@x', 'h', 'viewer', TRUE, '2024-01-01T00:00:00+00:00', '2024-01-01T00:00:00+00:00')");
  // T100 has age 0 and T144 age 44, so the numbers run from newest to oldest, with B1 and B2 older
  // still: 47 rows in all.
  for (int i = 0; i < 45; ++i) create(row("T" + std::to_string(100 + i), IdTagStatus::Accepted, true, {}, i));
  create(row("B1", IdTagStatus::Blocked, true, "U1", 100));
  create(row("B2", IdTagStatus::Blocked, false, {}, 101));

  auto all = await(admin_->list({}, 1, 20));
  ASSERT_TRUE(all) << all.error().to_string();
  EXPECT_EQ(all->total, 47u);
  ASSERT_EQ(all->items.size(), 20u);
  EXPECT_EQ(all->items.front().id_tag, "T100");  // the newest
  // Two full pages take 40 of the 47 rows, leaving 7; a page past the end is empty, not an error.
  EXPECT_EQ(ids(*await(admin_->list({}, 3, 20))).size(), 7u);
  EXPECT_TRUE(await(admin_->list({}, 4, 20))->items.empty());

  struct Case {
    IdTagListFilter filter;
    std::vector<std::string> ids;
  };
  // Filter fields are status, active flag and user, and an unset one does not restrict. An empty
  // user string is still a filter, and matches no row here.
  const std::vector<Case> cases = {
      {{IdTagStatus::Blocked, {}, {}}, {"B1", "B2"}},
      {{IdTagStatus::Blocked, true, {}}, {"B1"}},
      {{{}, false, {}}, {"B2"}},
      {{{}, {}, "U1"}, {"B1"}},
      {{{}, {}, ""}, {}},
      {{IdTagStatus::Expired, {}, {}}, {}},
  };
  for (const auto& c : cases) {
    auto p = await(admin_->list(c.filter, 1, 100));
    ASSERT_TRUE(p);
    EXPECT_EQ(ids(*p), c.ids);
    // The total counts the rows that pass the filter, not the whole table.
    EXPECT_EQ(p->total, c.ids.size());
  }
}

TEST_F(IdTagAdminTest, CreateUpdateAndRemove) {
  create(row("TAG"));
  auto again = await(admin_->create(row("TAG")));
  ASSERT_TRUE(again);
  // A duplicate key is an inner refusal, whereas the missing parent below fails the outer result.
  ASSERT_FALSE(*again);
  EXPECT_EQ(again->error(), IdTagRefusal::KeyTaken);
  auto orphan = row("CHILD");
  orphan.parent_id_tag = "NOPE";
  auto refused = await(admin_->create(orphan));
  ASSERT_FALSE(refused);  // the foreign key refuses it
  EXPECT_EQ(value("SELECT COUNT(*) FROM id_tags"), "1");

  // The key picks the row and the other set fields are written; the unset created_at and is_active
  // must come back unchanged.
  ActiveModel<IdTagEntity> change;
  change.set(&IdTagEntity::id_tag, std::string("TAG"));
  change.set(&IdTagEntity::status, IdTagStatus::Blocked);
  change.set(&IdTagEntity::updated_at, kT0 + seconds(5));
  auto updated = await(admin_->update(change));
  ASSERT_TRUE(updated && *updated);
  EXPECT_EQ((*updated)->status, IdTagStatus::Blocked);
  EXPECT_EQ((*updated)->updated_at, kT0 + seconds(5));
  EXPECT_EQ((*updated)->created_at, kT0);
  EXPECT_TRUE((*updated)->is_active);

  ActiveModel<IdTagEntity> missing;
  missing.set(&IdTagEntity::id_tag, std::string("tag"));  // keys are case-sensitive
  missing.set(&IdTagEntity::updated_at, kT0);
  auto none = await(admin_->update(missing));
  ASSERT_TRUE(none);
  ASSERT_FALSE(*none);
  EXPECT_EQ(none->error(), IdTagRefusal::NoSuchTag);

  EXPECT_EQ(await(admin_->remove("TAG")).value(), 1);
  // Removing a missing tag succeeds with a count of 0.
  EXPECT_EQ(await(admin_->remove("TAG")).value(), 0);
  EXPECT_FALSE(await(admin_->find("TAG")).value());
}

TEST_F(IdTagAdminTest, AnUnreadableStoredStatusFailsTheRead) {
  create(row("TAG"));
  exec("UPDATE id_tags SET status = 'Weird'");
  auto r = await(admin_->find("TAG"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().to_string().find("unexpected value for IdTagStatus enum: Weird"), std::string::npos);
  // One unreadable row fails the whole listing; it is not skipped.
  EXPECT_FALSE(await(admin_->list({}, 1, 20)));
}

}  // namespace
}  // namespace radu::db::testing
