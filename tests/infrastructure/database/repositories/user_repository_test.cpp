/*
 * Exercises the user repository: account creation with bcrypt hashing, listing with paging, search
 * and sorting, partial updates, removal, and the rule that one active administrator must remain.
 * Most tests insert accounts by raw SQL with a chosen age, which fixes the newest-first order and
 * skips the costly hashing, then call the repository and check its answer and often the stored
 * rows. The administrator tests run one table of changes, first one at a time and then in
 * concurrent pairs, so demoting, deactivating and deleting are held to the same rule.
 */
#include "infrastructure/database/repositories/user_repository.hpp"

#include <crypt.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <functional>
#include <memory>
#include <regex>

#include "infrastructure/database/repositories/fixture.hpp"

namespace radu::db::testing {
namespace {

class UserRepo : public RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    // The repository shares the fixture's clock, so advancing clock_ in a test moves the update
    // times it writes.
    users_ = std::make_unique<UserRepository>(*db_, clock_);
  }
  // An account row created `age` seconds before kT0.
  void add(const std::string& name, const std::string& email, const std::string& role, int age, bool active = true) {
    // A larger age means an older account, which comes later in the default listing. Both
    // timestamps get this value, and the id is "id-" plus the name. The texts are pasted into the
    // SQL, so they must not contain a single quote.
    const std::string at = time::format_db(kT0 - std::chrono::seconds(age));
    exec(
        "INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, updated_at) VALUES "
        "('id-" +
        name + "', '" + name + "', '" + email + "', 'h', '" + role + "', " + (active ? "TRUE" : "FALSE") + ", '" + at +
        "', '" + at + "')");
  }
  std::vector<std::string> names(const domain::PaginatedResponse<UserEntity>& page) {
    std::vector<std::string> out;
    for (const auto& u : page.items) out.push_back(u.username);
    return out;
  }
  domain::PaginatedResponse<UserEntity> list(UserListFilter f) {
    auto r = await(users_->list(f));
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. After a
    // failure the empty page is returned, so the error result is not dereferenced.
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? *r : domain::PaginatedResponse<UserEntity>{};
  }
  std::unique_ptr<UserRepository> users_;
};

TEST_F(UserRepo, CreateHashesAndDefaults) {
  ASSERT_TRUE(await(users_->create("alice", "alice@example.com", "s3cret!")));
  const auto u = await(users_->find_by_username("alice")).value().value();
  // The shape of a random (version 4) UUID: the third group starts with 4 and the fourth with 8,
  // 9, a or b.
  EXPECT_TRUE(std::regex_match(u.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << u.id;
  EXPECT_EQ(u.role, UserRole::Viewer);
  EXPECT_TRUE(u.is_active);
  EXPECT_EQ(u.last_login_at, std::nullopt);
  EXPECT_EQ(u.created_at, kT0);
  EXPECT_EQ(u.updated_at, kT0);
  // A bcrypt text is 60 characters long: 7 for the "$2b$12$" prefix, 22 for the salt and 31 for
  // the hash.
  ASSERT_EQ(u.password_hash.size(), 60u);
  EXPECT_TRUE(u.password_hash.starts_with("$2b$12$"));
  // On the heap because crypt_data is a large structure.
  auto data = std::make_unique<crypt_data>();
  // Hashing again with the stored text as the setting reuses its cost and salt, so the right
  // password reproduces the stored text exactly.
  EXPECT_EQ(std::string(crypt_rn("s3cret!", u.password_hash.c_str(), data.get(), sizeof(crypt_data))), u.password_hash);
  EXPECT_EQ(await(users_->find_by_email("alice@example.com")).value()->id, u.id);
  EXPECT_EQ(await(users_->find_by_id(u.id)).value()->username, "alice");
  EXPECT_EQ(await(users_->find_by_username("Alice")).value(), std::nullopt);

  // The first call repeats only the username and the second only the email. Both get the same
  // conflict text, which does not tell which of the two was taken.
  for (auto r : {await(users_->create("alice", "other@example.com", "x", UserRole::Admin)),
                 await(users_->create("bob", "alice@example.com", "x"))}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), domain::ApiError::conflict("Username or email already exists"));
  }
  EXPECT_EQ(value("SELECT COUNT(*) FROM users"), "1");

  // Only the first 72 bytes take part; a NUL byte cannot be hashed.
  ASSERT_TRUE(await(users_->create("long", "long@example.com", std::string(80, 'p'), UserRole::Operator)));
  const auto l = await(users_->find_by_username("long")).value().value();
  EXPECT_EQ(l.role, UserRole::Operator);
  // The account was created with 80 characters, yet 72 of them reproduce its hash.
  EXPECT_EQ(
      std::string(crypt_rn(std::string(72, 'p').c_str(), l.password_hash.c_str(), data.get(), sizeof(crypt_data))),
      l.password_hash);
  // The explicit length keeps the NUL and what follows it; built from the literal alone, the
  // string would end at "ab".
  const std::string with_nul("ab\0cd", 5);
  auto nul = await(users_->create("nul", "nul@example.com", with_nul));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().kind(), domain::ApiErrorKind::Validation);
  EXPECT_TRUE(nul.error().text().starts_with("Failed to hash password: ")) << nul.error().text();
}

TEST_F(UserRepo, ListPagesSearchesAndSorts) {
  EXPECT_EQ(list({}), (domain::PaginatedResponse<UserEntity>{{}, 0, 1, 20, 0}));
  // The age equals i, so user100 is the newest. Every third account is an administrator, which
  // gives 15 of 45, and pages of 20 make three, the last holding 5.
  for (int i = 0; i < 45; ++i) {
    add("user" + std::to_string(100 + i), "u" + std::to_string(i) + "@example.com", i % 3 ? "viewer" : "admin", i);
  }
  auto first = list({});
  EXPECT_EQ(first.total, 45u);
  EXPECT_EQ(first.total_pages, 3u);
  ASSERT_EQ(first.items.size(), 20u);
  EXPECT_EQ(first.items.front().username, "user100");  // newest first
  EXPECT_EQ(list({.page = 3}).items.size(), 5u);
  const auto beyond = list({.page = 4});
  EXPECT_TRUE(beyond.items.empty());
  EXPECT_EQ(beyond.total, 45u);

  struct Paging {
    std::optional<std::uint32_t> page, size;
    std::uint32_t page_used, limit_used;
  };
  // Page 0 and size 0 are both raised to 1, and a size of 250 is cut to 100. The response reports
  // the values used, not those asked for.
  for (auto p : {Paging{0, 0, 1, 1}, Paging{std::nullopt, 100, 1, 100}, Paging{2, 250, 2, 100}}) {
    const auto r = list({.page = p.page, .page_size = p.size});
    EXPECT_EQ(r.page, p.page_used);
    EXPECT_EQ(r.limit, p.limit_used);
  }
  EXPECT_EQ(list({.role = UserRole::Admin}).total, 15u);

  // These accounts are older than the 45 above, so they follow them in the default order. Some are
  // decoys: zed matches "ann" only through the email, and a1b would match "a_b" if the underscore
  // acted as a wildcard.
  add("Joanna", "jo@example.com", "operator", 100);
  add("zed", "xannx@example.com", "operator", 101);
  add("a1b", "a1b@example.com", "operator", 102);
  add("a_b", "ab@example.com", "viewer", 103);
  add("off50%", "o@example.com", "viewer", 104);
  add("back\\slash", "b@example.com", "viewer", 105);
  EXPECT_EQ(names(list({.search = "ann"})), (std::vector<std::string>{"Joanna", "zed"}));
  EXPECT_EQ(names(list({.search = "ANN"})), (std::vector<std::string>{"Joanna", "zed"}));
  // The search text is taken literally: "%", "_" and "\\" match only themselves.
  EXPECT_EQ(names(list({.search = "a_b"})), std::vector<std::string>{"a_b"});
  EXPECT_EQ(names(list({.search = "0%"})), std::vector<std::string>{"off50%"});
  EXPECT_EQ(list({.search = "%"}).total, 1u);
  EXPECT_EQ(list({.search = "_"}).total, 1u);
  EXPECT_EQ(names(list({.search = "k\\s"})), std::vector<std::string>{"back\\slash"});
  EXPECT_EQ(list({.search = "\\"}).total, 1u);
  // An empty search filters nothing: 45 + 6 = 51 accounts.
  EXPECT_EQ(list({.search = ""}).total, 51u);
  EXPECT_EQ(list({.search = "'; DROP TABLE users; --"}).total, 0u);
  EXPECT_EQ(value("SELECT COUNT(*) FROM users"), "51");

  const UserListFilter operators{.role = UserRole::Operator};
  auto by = [&](std::string sort) {
    UserListFilter f = operators;
    f.sort_by = std::move(sort);
    return names(list(f));
  };
  // Names are ordered by character code, so the capital J comes before the lower-case a.
  EXPECT_EQ(by("username"), (std::vector<std::string>{"Joanna", "a1b", "zed"}));
  EXPECT_EQ(by("email"), (std::vector<std::string>{"a1b", "Joanna", "zed"}));
  // A sort name must match exactly. "Email" is unknown and falls back to the default order by age:
  // 100, 101, 102.
  EXPECT_EQ(by("Email"), (std::vector<std::string>{"Joanna", "zed", "a1b"}));  // newest first
  EXPECT_EQ(by("username; DROP TABLE users"), (std::vector<std::string>{"Joanna", "zed", "a1b"}));
  EXPECT_EQ(names(list({.page_size = 3, .sort_by = "role"})).front().substr(0, 4), "user");  // admin first
}

TEST_F(UserRepo, UpdateAndRemove) {
  add("bob", "bob@example.com", "viewer", 10);
  add("carol", "carol@example.com", "viewer", 10);
  // An unknown id is a successful update with no account in it, whereas remove reports it as not
  // found.
  EXPECT_EQ(await(users_->update("nobody", std::string("x"), std::nullopt)).value(), std::nullopt);
  // Moves the clock on so that the new update time differs from the stored one, while the creation
  // time must stay.
  clock_->advance(std::chrono::seconds(30));
  auto changed = await(users_->update("id-bob", std::nullopt, std::string("robert@example.com"))).value();
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->username, "bob");
  EXPECT_EQ(changed->email, "robert@example.com");
  EXPECT_EQ(changed->updated_at, clock_->now());
  EXPECT_EQ(changed->created_at, kT0 - std::chrono::seconds(10));
  auto clash = await(users_->update("id-bob", std::string("carol"), std::nullopt));
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error(), domain::ApiError::conflict("Username or email already exists"));

  ASSERT_TRUE(await(users_->remove("id-bob")));
  expect_not_found(await(users_->remove("id-bob")), "User", "id-bob");
  expect_not_found(await(users_->remove("ghost")), "User", "ghost");
  EXPECT_EQ(value("SELECT username FROM users"), "carol");
}

// A change that takes an active administrator away, as the user routes make it.
using AdminChange = std::function<RepoTask<void>(const UserRepository&, std::string id)>;
// The name labels failures through SCOPED_TRACE, as the function itself cannot be printed.
struct NamedChange {
  std::string name;
  AdminChange change;
};
// The id is taken by value so that the coroutine owns it while suspended; the repository is only
// referenced and must outlive the task. The account that update returns is dropped, so an unknown
// id would count as success here.
RepoTask<void> demote(const UserRepository& users, std::string id) {
  auto r = co_await users.update(id, std::nullopt, std::nullopt, UserRole::Operator);
  if (!r) co_return std::unexpected(r.error());
  co_return RepoResult<void>();
}
// Sends only the active flag, so the role stays admin and the refusal must come from the flag
// alone.
RepoTask<void> deactivate(const UserRepository& users, std::string id) {
  auto r = co_await users.update(id, std::nullopt, std::nullopt, std::nullopt, false);
  if (!r) co_return std::unexpected(r.error());
  co_return RepoResult<void>();
}
RepoTask<void> remove_user(const UserRepository& users, std::string id) { return users.remove(id); }
const std::vector<NamedChange> kAdminChanges{{"demote", demote}, {"deactivate", deactivate}, {"delete", remove_user}};

void expect_last_admin_refusal(const RepoResult<void>& r) {
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), domain::ApiError::conflict(std::string(kLastActiveAdminText)));
}

TEST_F(UserRepo, TheLastActiveAdministratorIsNeverTakenAway) {
  add("root", "root@example.com", "admin", 10);
  add("old", "old@example.com", "admin", 10, /*active=*/false);  // an inactive one does not count
  add("bob", "bob@example.com", "viewer", 10);
  // Removing a user also switches off their keys. This key shows whether a refused removal leaves
  // that step undone as well.
  exec(
      "INSERT INTO api_keys (id, name, key_hash, prefix, user_id, scopes, is_active, created_at) VALUES "
      "('k1', 'ci', 'hash', 'pre', 'id-root', '[]', TRUE, '2024-03-01T09:00:00+00:00')");
  // Without this step a wrongly written update time would equal the stored one and go unnoticed.
  clock_->advance(std::chrono::seconds(30));
  for (const auto& c : kAdminChanges) {
    SCOPED_TRACE(c.name);
    expect_last_admin_refusal(await(c.change(*users_, "id-root")));
    // Nothing of the refused change is stored, the key of a refused deletion included.
    EXPECT_EQ(column("SELECT role || CAST(is_active AS INTEGER) || updated_at FROM users WHERE id = 'id-root'"),
              std::vector<std::string>{"admin1" + time::format_db(kT0 - std::chrono::seconds(10))});
    EXPECT_EQ(value("SELECT is_active FROM api_keys WHERE id = 'k1'"), "1");
  }
  // Changes that keep it an active administrator, and changes of other accounts, pass.
  ASSERT_TRUE(await(users_->update("id-root", std::string("boss"), std::nullopt, UserRole::Admin, true)).value());
  // Bob becomes inactive here, which is why the later promotion has to set both the role and the
  // flag before he counts as a second active administrator.
  ASSERT_TRUE(await(deactivate(*users_, "id-bob")));
  ASSERT_TRUE(await(users_->remove("id-old")));
  // With a second active administrator, either may go.
  ASSERT_TRUE(await(users_->update("id-bob", std::nullopt, std::nullopt, UserRole::Admin, true)).value());
  ASSERT_TRUE(await(users_->remove("id-root")));
  // The key's row outlives its user but is no longer active.
  EXPECT_EQ(value("SELECT is_active FROM api_keys WHERE id = 'k1'"), "0");
  expect_last_admin_refusal(await(demote(*users_, "id-bob")));
}

// Two changes at once, each taking away one of the two active administrators: exactly one
// stands, whichever way they interleave.
TEST_F(UserRepo, TwoAdministratorsTakenAwayAtOnceLeaveOne) {
  using namespace boost::asio::experimental::awaitable_operators;
  // Three changes paired with three give nine rounds, and the number keeps the names of each
  // round's two accounts distinct.
  int round = 0;
  for (const auto& first : kAdminChanges) {
    for (const auto& second : kAdminChanges) {
      SCOPED_TRACE(first.name + " with " + second.name);
      const std::string a = "a" + std::to_string(round);
      const std::string b = "b" + std::to_string(round);
      ++round;
      add(a, a + "@example.com", "admin", 10);
      add(b, b + "@example.com", "admin", 10);
      // The && operator starts both changes and waits for both. A refusal is a returned value, not
      // an exception, so it does not cancel the other change.
      auto [ra, rb] = await(first.change(*users_, "id-" + a) && second.change(*users_, "id-" + b));
      EXPECT_NE(ra.has_value(), rb.has_value());
      // Picks the refused result. Had both changes succeeded, rb would hold a value and fail the
      // check inside.
      expect_last_admin_refusal(ra ? rb : ra);
      EXPECT_EQ(value("SELECT COUNT(*) FROM users WHERE role = 'admin' AND is_active = TRUE"), "1");
      // The one left goes before the next pair comes.
      exec("DELETE FROM users WHERE id IN ('id-" + a + "', 'id-" + b + "')");
    }
  }
}

// Unlike an unknown transaction status, an unknown role has no fallback and fails the read. A
// single such row also fails the whole listing.
TEST_F(UserRepo, UnreadableRoleIsADatabaseFailure) {
  add("root", "root@example.com", "superuser", 0);
  const auto r = await(users_->find_by_id("id-root"));
  expect_db_error(r);
  EXPECT_NE(r.error().text().find("unexpected value for UserRole enum: superuser"), std::string::npos);
  expect_db_error(await(users_->list({})));
}

}  // namespace
}  // namespace radu::db::testing
