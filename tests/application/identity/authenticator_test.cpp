#include "application/identity/authenticator.hpp"

#include <functional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "infrastructure/crypto/api_key.hpp"
#include "identity_fixture.hpp"
#include "support/manual_timer.hpp"

namespace radu::application::identity::testing {
namespace {

class Auth : public IdentityTest {
 protected:
  void SetUp() override {
    IdentityTest::SetUp();
    add_user("a", "root", "admin");
    add_user("o", "oper", "operator");
    add_user("v", "view", "viewer");
  }
  // A stored key of `owner` with these scopes; gives the key text.
  std::string add_key(const std::string& owner, const std::string& scopes,
                      std::optional<time::UtcDateTime> expires = std::nullopt, bool active = true) {
    auto k = crypto::generate_api_key("k", owner, {}, *clock_);
    db::ApiKeyEntity row;
    row.id = k.id;
    row.name = "key of " + owner;
    row.key_hash = k.key_hash;
    row.prefix = k.prefix;
    if (!owner.empty()) row.user_id = owner;
    row.scopes = scopes;
    row.is_active = active;
    row.created_at = clock_->now();
    row.expires_at = expires;
    EXPECT_TRUE(await(db::ApiKeyRepository(*db_).insert(row)));
    return k.key;
  }
  void expect_refused(std::optional<std::string> header, AuthError expected) {
    auto r = authenticate(header);
    ASSERT_FALSE(r) << header.value_or("<none>");
    EXPECT_EQ(r.error().kind, AuthFailure::Kind::Refused);
    EXPECT_EQ(r.error().error, expected) << header.value_or("<none>");
  }
};

TEST_F(Auth, HeaderFormsAndTokens) {
  const std::string viewer = token_for("v", "view", "viewer");
  expect_refused(std::nullopt, AuthError::MissingToken);
  expect_refused("Bearer " + viewer + "\xc3\xa9", AuthError::MissingToken);
  for (const std::string& h :
       std::vector<std::string>{"Bearer" + viewer, "bearer " + viewer, "Basic YWxhZGRpbjpvcGVu", "Bear", "Bearer ",
                                "Bearer " + std::string(crypto::kApiKeyPrefix) + "0123"}) {
    expect_refused(h, AuthError::InvalidToken);
  }
  auto ok = authenticate("Bearer " + viewer);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (AuthenticatedUser{"v", "view", "viewer", AuthMethod{}}));

  const std::string token = viewer;
  clock_->advance(std::chrono::hours(24) + std::chrono::seconds(30));
  expect_refused("Bearer " + token, AuthError::TokenExpired);
  clock_->advance(std::chrono::seconds(90));
  expect_refused("Bearer " + token, AuthError::InvalidToken);
}

TEST_F(Auth, TheAccountIsCheckedOnEveryRequest) {
  // The token says admin; the account's current role is what counts.
  const std::string header = "Bearer " + token_for("o", "oper", "admin");
  EXPECT_EQ(authenticate(header).value().role, "operator");

  // Re-roled or deactivated through the service: at once (the role change ends the
  // tokens issued before it; one issued after it carries the new role).
  ASSERT_TRUE(await(service_->update_user("o", std::nullopt, std::nullopt, "viewer", std::nullopt)));
  expect_refused(header, AuthError::InvalidToken);
  const std::string after_role = "Bearer " + token_for("o", "oper", "operator");
  EXPECT_EQ(authenticate(after_role).value().role, "viewer");
  ASSERT_TRUE(await(service_->update_user("o", std::nullopt, std::nullopt, std::nullopt, false)));
  expect_refused(after_role, AuthError::InvalidToken);

  // Changed behind the service's back: within the cache's five seconds.
  const std::string admin = "Bearer " + token_for("a", "root", "admin");
  ASSERT_TRUE(authenticate(admin));
  exec("DELETE FROM users WHERE id = 'a'");
  EXPECT_TRUE(authenticate(admin));
  clock_->advance(std::chrono::seconds(5));
  expect_refused(admin, AuthError::InvalidToken);
}

// The account's token generation: a password change, a deactivation and a role change
// each end every token issued before them, in whatever second it was issued, a login's
// token right after the change passes, and a change made in the database directly is
// seen within the cache's five seconds. API keys do not look at it.
TEST_F(Auth, TokensOfAnOlderGenerationAreRefusedWhateverSecondTheyWereIssuedIn) {
  clock_->set(time::UtcDateTime::from_unix(1'700'000'000, 100'000'000));
  const std::string before = "Bearer " + token_for("o", "oper", "operator");
  const std::string key = add_key("o", "[]");
  ASSERT_TRUE(authenticate(before));

  struct Step {
    const char* what;
    std::function<void()> change;
  };
  const std::vector<Step> steps = {
      {"password change",
       [&] { ASSERT_TRUE(await(service_->change_password("o", "password1", "password2"))); }},
      {"role change",
       [&] { ASSERT_TRUE(await(service_->update_user("o", std::nullopt, std::nullopt, "viewer", std::nullopt))); }},
      // Deactivated and active again within the same second: the earlier token stays refused.
      {"deactivation and reactivation",
       [&] {
         ASSERT_TRUE(await(service_->update_user("o", std::nullopt, std::nullopt, std::nullopt, false)));
         ASSERT_TRUE(await(service_->update_user("o", std::nullopt, std::nullopt, std::nullopt, true)));
       }},
  };
  std::vector<std::string> older = {before};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Issued in the change's own second, just before it.
    clock_->advance(std::chrono::milliseconds(100));
    const std::string same_second = "Bearer " + token_for("o", "oper", "operator");
    ASSERT_TRUE(authenticate(same_second));
    older.push_back(same_second);
    clock_->advance(std::chrono::milliseconds(100));
    step.change();
    const std::string after = "Bearer " + token_for("o", "oper", "operator");
    for (const std::string& t : older) expect_refused(t, AuthError::InvalidToken);
    EXPECT_TRUE(authenticate(after));
    EXPECT_TRUE(authenticate(key));
    older.push_back(after);
  }
  EXPECT_EQ(clock_->now().unix_seconds(), 1'700'000'000);

  // Raised in the database directly: seen once the cached status is five seconds old.
  const std::string current = older.back();
  exec("UPDATE users SET token_generation = token_generation + 1 WHERE id = 'o'");
  EXPECT_TRUE(authenticate(current));
  clock_->advance(std::chrono::seconds(5));
  expect_refused(current, AuthError::InvalidToken);
  EXPECT_TRUE(authenticate(key));
}

// A token of the previous release carries no generation: it passes on an account that has
// not changed since (still refused when issued in an earlier second than the change that
// release stored), and no longer after the account's first change.
TEST_F(Auth, TokensOfThePreviousReleaseWorkUntilTheAccountsFirstChange) {
  clock_->set(time::UtcDateTime::from_unix(1'700'000'000, 500'000'000));
  const std::string earlier = "Bearer " + legacy_token_for("o", "oper", "operator");
  clock_->advance(std::chrono::seconds(1));
  const std::string later = "Bearer " + legacy_token_for("o", "oper", "operator");
  EXPECT_TRUE(authenticate(earlier));
  exec("UPDATE users SET tokens_valid_from = '2023-11-14T22:13:21+00:00' WHERE id = 'o'");
  clock_->advance(std::chrono::seconds(5));
  expect_refused(earlier, AuthError::InvalidToken);
  EXPECT_TRUE(authenticate(later));
  // A token of the current form of generation 0 passes beside it.
  const std::string current = "Bearer " + token_for("o", "oper", "operator");
  EXPECT_TRUE(authenticate(current));

  ASSERT_TRUE(await(service_->change_password("o", "password1", "password2")));
  expect_refused(later, AuthError::InvalidToken);
  expect_refused(current, AuthError::InvalidToken);
}

TEST_F(Auth, ApiKeys) {
  struct Case {
    std::string owner, scopes, role;
  };
  // Admin only for an exact "admin" scope, viewer when every scope reads one resource,
  // never above the owner's role.
  for (const Case& c :
       {Case{"a", R"(["admin"])", "admin"}, Case{"a", R"(["superadmin"])", "operator"},
        Case{"a", R"(["Admin"])", "operator"}, Case{"a", "admin", "operator"}, Case{"a", "", "operator"},
        Case{"a", R"(["read","write"])", "operator"}, Case{"o", R"(["admin"])", "operator"},
        Case{"v", R"(["admin"])", "viewer"}, Case{"a", R"(["charge_points:read","transactions:read"])", "viewer"},
        Case{"o", R"(["charge_points:read"])", "viewer"}, Case{"a", R"(["charge_points:read","admin"])", "admin"},
        Case{"a", R"(["charge_points:read","id_tags:write"])", "operator"},
        Case{"a", R"(["charge_points:read",""])", "operator"}, Case{"a", R"([":read"])", "operator"},
        Case{"a", R"(["read"])", "operator"}, Case{"a", R"(["charge_points:READ"])", "operator"},
        Case{"a", "[]", "operator"}}) {
    const std::string key = add_key(c.owner, c.scopes);
    auto r = authenticate(key);
    ASSERT_TRUE(r) << c.scopes;
    EXPECT_EQ(r->role, c.role) << c.owner << " " << c.scopes;
    EXPECT_EQ(r->user_id, c.owner);
    EXPECT_EQ(r->username, "key of " + c.owner);
    EXPECT_TRUE(r->auth_method.api_key_id.has_value());
  }

  const auto now = clock_->now();
  expect_refused(std::string(crypto::kApiKeyPrefix) + "0123456789abcdef0123456789abcdef", AuthError::InvalidApiKey);
  expect_refused(add_key("o", "[]", std::nullopt, /*active=*/false), AuthError::InvalidApiKey);
  expect_refused(add_key("o", "[]", now - std::chrono::seconds(1)), AuthError::InvalidApiKey);
  EXPECT_TRUE(authenticate(add_key("o", "[]", now)));
  expect_refused(add_key("", "[]"), AuthError::InvalidApiKey);  // no owner
  const std::string orphaned = add_key("v", "[]");
  ASSERT_TRUE(await(service_->update_user("v", std::nullopt, std::nullopt, std::nullopt, false)));
  expect_refused(orphaned, AuthError::InvalidApiKey);  // owner inactive
}

TEST_F(Auth, LastUseIsStamped) {
  const std::string key = add_key("o", "[]");
  clock_->advance(std::chrono::seconds(42));
  ASSERT_TRUE(authenticate(key));
  // The stamp runs on its own task; drive the context until it has landed.
  for (int i = 0; i < 200 && value("SELECT last_used_at FROM api_keys") == "NULL"; ++i) {
    io_.restart();
    io_.run_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(value("SELECT last_used_at FROM api_keys"), "2024-03-01T10:00:42+00:00");
}

TEST_F(Auth, DatabaseFailureIsNoRefusal) {
  const std::string key = add_key("o", "[]");
  const std::string header = "Bearer " + token_for("v", "view", "viewer");
  exec("ALTER TABLE api_keys RENAME TO api_keys_gone");
  exec("ALTER TABLE users RENAME TO users_gone");
  for (const std::string& h : {key, header}) {
    auto r = authenticate(h);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, AuthFailure::Kind::Storage) << h;
    EXPECT_TRUE(r.error().text.starts_with("Database error: ")) << r.error().text;
  }
}

TEST_F(Auth, AKeyIsLookedUpOnceInFiveSecondsAndRevokedAtOnce) {
  const auto now = clock_->now();
  const std::string kept = add_key("o", "[]");
  const std::string revoked = add_key("o", "[]");
  const std::string expiring = add_key("o", "[]", now + std::chrono::seconds(2));
  for (const auto& k : {kept, revoked, expiring}) ASSERT_TRUE(authenticate(k));

  // Revoked through the service: at once.
  auto id_of = [&](const std::string& key) {
    return value("SELECT id FROM api_keys WHERE key_hash = '" + crypto::hash_api_key(key) + "'");
  };
  const AuthenticatedUser owner{"o", "oper", "operator", AuthMethod{}};
  ASSERT_TRUE(await(service_->revoke_api_key(owner, id_of(revoked))));
  expect_refused(revoked, AuthError::InvalidApiKey);

  // Changed behind the service's back: within the cache's five seconds. The expiry is
  // checked on every request, cached or not.
  exec("UPDATE api_keys SET is_active = 0 WHERE key_hash = '" + crypto::hash_api_key(kept) + "'");
  EXPECT_TRUE(authenticate(kept));
  clock_->advance(std::chrono::seconds(3));
  expect_refused(expiring, AuthError::InvalidApiKey);
  EXPECT_TRUE(authenticate(kept));
  clock_->advance(std::chrono::seconds(2));
  expect_refused(kept, AuthError::InvalidApiKey);
}

// A read that began before a change must not put the old row back after the change.
// The hook holds the first database read of a check open (after the read, before its
// result is cached) while the change runs.
TEST_F(Auth, AChangeWinsOverAReadThatBeganBeforeIt) {
  boost::asio::steady_timer gate(io_, boost::asio::steady_timer::time_point::max());
  bool hold = false, held = false;
  auth_->set_after_read_hook([&]() -> boost::asio::awaitable<void> {
    if (!hold) co_return;
    hold = false;
    held = true;
    boost::system::error_code ec;
    co_await gate.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));
  });
  auto id_of = [&](const std::string& key) {
    return value("SELECT id FROM api_keys WHERE key_hash = '" + crypto::hash_api_key(key) + "'");
  };
  // A key is revoked by its owner (anyone else is answered as if it did not exist).
  const AuthenticatedUser owner{"o", "oper", "operator", AuthMethod{}};
  struct Case {
    std::string name;
    std::function<std::string()> credential;         // set up before the read
    std::function<void(const std::string&)> change;  // runs while the read is held
    AuthError refusal;
  };
  const std::vector<Case> cases = {
      {"key revoked", [&] { return add_key("o", "[]"); },
       [&](const std::string& key) { ASSERT_TRUE(await(service_->revoke_api_key(owner, id_of(key)))); },
       AuthError::InvalidApiKey},
      {"account deactivated",
       [&] {
         add_user("d1", "deact", "operator");
         return "Bearer " + token_for("d1", "deact", "operator");
       },
       [&](const std::string&) {
         ASSERT_TRUE(await(service_->update_user("d1", std::nullopt, std::nullopt, std::nullopt, false)));
       },
       AuthError::InvalidToken},
      {"account deleted",
       [&] {
         add_user("d2", "gone", "operator");
         return "Bearer " + token_for("d2", "gone", "operator");
       },
       [&](const std::string&) { ASSERT_TRUE(await(service_->delete_user("d2"))); }, AuthError::InvalidToken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string credential = c.credential();
    hold = true;
    held = false;
    std::optional<std::expected<AuthenticatedUser, AuthFailure>> first;
    boost::asio::co_spawn(io_, auth_->authenticate(std::string_view(credential)),
                          [&](std::exception_ptr, std::expected<AuthenticatedUser, AuthFailure> r) { first = r; });
    io_.restart();
    for (int i = 0; i < 1000 && !held; ++i) io_.run_one_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(held);
    c.change(credential);
    gate.cancel();
    io_.restart();
    for (int i = 0; i < 1000 && !first; ++i) io_.run_one_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(first);
    EXPECT_TRUE(*first);  // it read the row before the change
    // The next request reads again instead of taking the row the held read had found.
    expect_refused(credential, c.refusal);
  }
}

TEST_F(Auth, LastUseStampsOfABusyKeyAreFoldedIntoOneWriteASecond) {
  radu::test::ManualTimerSource timers(radu::test::ManualTimerSource::Mode::manual);
  auto auth = Authenticator::create(*db_, jwt_, cache_, clock_, timers);
  const std::string key = add_key("o", "[]");
  auto stamp = [&] { return value("SELECT last_used_at FROM api_keys"); };
  auto drive_until = [&](const std::function<bool()>& done, int rounds = 200) {
    for (int i = 0; i < rounds && !done(); ++i) {
      io_.restart();
      io_.run_for(std::chrono::milliseconds(10));
    }
  };
  auto use = [&] { ASSERT_TRUE(await(auth->authenticate(std::string_view(key)))); };

  clock_->advance(std::chrono::seconds(42));
  use();  // the first use is written at once
  drive_until([&] { return timers.pending() == 1; });
  EXPECT_EQ(stamp(), "2024-03-01T10:00:42+00:00");
  clock_->advance(std::chrono::milliseconds(300));
  use();
  clock_->advance(std::chrono::milliseconds(300));
  use();                                   // both within the interval: one more write, with the later time
  drive_until([&] { return false; }, 10);  // the stamp does not move before the interval ends
  EXPECT_EQ(stamp(), "2024-03-01T10:00:42+00:00");
  timers.advance(kLastUseInterval);
  drive_until([&] { return stamp() != "2024-03-01T10:00:42+00:00"; });
  EXPECT_EQ(stamp(), "2024-03-01T10:00:42.600+00:00");
  // A quiet interval ends the key's task; the next use is written at once again.
  drive_until([&] { return timers.pending() == 1; });
  timers.advance(kLastUseInterval);
  drive_until([&] { return timers.pending() == 0; });
  EXPECT_EQ(timers.pending(), 0u);
  clock_->advance(std::chrono::seconds(5));
  use();
  drive_until([&] { return stamp() == "2024-03-01T10:00:47.600+00:00"; });
  EXPECT_EQ(stamp(), "2024-03-01T10:00:47.600+00:00");
  // Let the key's task see its quiet interval and end, so that no frame outlives the test.
  drive_until([&] { return timers.pending() == 1; });
  timers.advance(kLastUseInterval);
  drive_until([&] { return timers.pending() == 0; });
  EXPECT_EQ(timers.pending(), 0u);
}

}  // namespace
}  // namespace radu::application::identity::testing
