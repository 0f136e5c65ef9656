/*
 * Runs the API key repository against a test database and checks its answers, with raw SQL where a
 * column itself matters. The fixture first inserts two users, u1 and u2, who own the keys. One
 * test follows keys through insert, lookup, ownership and removal; the other covers changes that
 * keep the row: the last-use stamp, deactivation and deletion of the owner.
 */
#include "infrastructure/database/repositories/api_key_repository.hpp"

#include <memory>

#include "infrastructure/database/repositories/fixture.hpp"

namespace radu::db::testing {
namespace {

class ApiKeyRepo : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    keys_ = std::make_unique<ApiKeyRepository>(*db_);
    for (const char* u : {"u1", "u2"}) {
      exec(std::string("INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, "
                       "updated_at) VALUES ('") +
           u + "', '" + u + "', '" + u +
           "@x', 'h', 'viewer', TRUE, "
           "'2024-03-01T10:00:00+00:00', '2024-03-01T10:00:00+00:00')");
    }
  }
  // Only id, hash and owner vary, so two calls with the same arguments give equal entities, which
  // the round-trip comparison relies on.
  ApiKeyEntity row(std::string id, std::string hash, std::optional<std::string> user) {
    ApiKeyEntity r;
    r.id = std::move(id);
    // Reads r.id because the parameter has just been moved from.
    r.name = "key " + r.id;
    r.key_hash = std::move(hash);
    r.prefix = "kvocpp_abcd1234...";
    r.user_id = std::move(user);
    r.scopes = R"(["read"])";
    r.is_active = true;
    r.created_at = kT0;
    return r;
  }
  std::unique_ptr<ApiKeyRepository> keys_;
};

TEST_F(ApiKeyRepo, InsertLookupListAndRemove) {
  auto stored = await(keys_->insert(row("k1", "h1", "u1")));
  ASSERT_TRUE(stored) << stored.error().to_string();
  EXPECT_EQ(*stored, row("k1", "h1", "u1"));
  ASSERT_TRUE(await(keys_->insert(row("k2", "h2", "u1"))));
  ASSERT_TRUE(await(keys_->insert(row("k3", "h3", "u2"))));
  expect_db_error(await(keys_->insert(row("k4", "h1", "u1"))));  // key_hash is unique

  EXPECT_EQ(await(keys_->find_active_by_hash("h2")).value()->id, "k2");
  EXPECT_EQ(await(keys_->find_active_by_hash("nope")).value(), std::nullopt);
  EXPECT_EQ(await(keys_->list_by_user("u1")).value().size(), 2u);
  // The key exists but belongs to u2, so asking as u1 gives an empty optional, not an error.
  EXPECT_EQ(await(keys_->find_owned("k3", "u1")).value(), std::nullopt);
  EXPECT_EQ(await(keys_->find_owned("k3", "u2")).value()->name, "key k3");

  EXPECT_EQ(await(keys_->remove("k2")).value(), 1);
  // The result counts deleted rows, so a repeated removal succeeds with 0.
  EXPECT_EQ(await(keys_->remove("k2")).value(), 0);
  EXPECT_EQ(await(keys_->find_active_by_hash("h2")).value(), std::nullopt);
}

TEST_F(ApiKeyRepo, DeactivationStampAndOwnerDeletion) {
  ASSERT_TRUE(await(keys_->insert(row("k1", "h1", "u1"))));
  ASSERT_TRUE(await(keys_->insert(row("k2", "h2", "u2"))));
  const auto later = kT0 + std::chrono::seconds(90);
  ASSERT_TRUE(await(keys_->touch_last_used("k1", later)));
  // Stamping an unknown id counts as success too.
  ASSERT_TRUE(await(keys_->touch_last_used("missing", later)));
  EXPECT_EQ(await(keys_->list_by_user("u1")).value().at(0).last_used_at, later);

  EXPECT_EQ(await(keys_->deactivate_for_user("u1")).value(), 1);
  EXPECT_EQ(await(keys_->find_active_by_hash("h1")).value(), std::nullopt);
  EXPECT_FALSE(await(keys_->list_by_user("u1")).value().at(0).is_active);  // the row stays
  // k2 belongs to u2, which shows that deactivation stops at the given user's keys.
  EXPECT_TRUE(await(keys_->find_active_by_hash("h2")).value().has_value());

  // The owner's row deleted: the key stays, owned by nobody.
  exec("DELETE FROM users WHERE id = 'u2'");
  EXPECT_EQ(value("SELECT coalesce(CAST(user_id AS TEXT), 'NULL') FROM api_keys WHERE id = 'k2'"), "NULL");
  EXPECT_TRUE(await(keys_->list_by_user("u2")).value().empty());
}

}  // namespace
}  // namespace radu::db::testing
