/*
 * Runs the identity service against the fixture's database and checks both its answers and the
 * columns it writes, for sign-in, registration, password change, user management and API keys.
 * Most calls go through await() one at a time; the tests about overlapping calls spawn coroutines
 * on IoThreads and collect futures instead. Where password checking itself is watched, a separate
 * service is built with IdentityService::create, whose last argument replaces the verify function:
 * the lambda given there records checks or holds them at a promise until the test releases them.
 * Times can be compared exactly because the clock moves when a test advances it.
 */
#include "application/identity/service.hpp"

#include <atomic>
#include <future>
#include <mutex>
#include <string_view>
#include <vector>

#include "identity_fixture.hpp"

namespace radu::application::identity::testing {
namespace {

class Service : public IdentityTest {};

TEST_F(Service, LoginByUsernameOrEmailAndItsRefusals) {
  // The stored password is 100 bytes long while the logins below send 72. bcrypt reads no further
  // than byte 72, so both give the same hash; a service that refused or pre-hashed long passwords
  // would fail here.
  add_user("u1", "alice", "operator", std::string(100, 'p'));
  add_user("u2", "bob", "viewer", "password1", /*active=*/false);

  for (const std::string login : {"alice", "alice@example.com"}) {
    auto r = await(service_->login(login, std::string(72, 'p')));  // only 72 bytes count
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->user.id, "u1");
    EXPECT_EQ(r->expires_in, 86400);
    auto claims = jwt_.verify_token(r->token, *clock_);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->role, "operator");
    EXPECT_EQ(claims->exp - claims->iat, 86400);
  }
  // A login stamps last_login_at with the clock's 10:00 but leaves updated_at at the 09:00 of the
  // added row, so signing in does not count as an edit of the account.
  EXPECT_EQ(value("SELECT last_login_at FROM users WHERE id = 'u1'"), "2024-03-01T10:00:00+00:00");
  EXPECT_EQ(value("SELECT updated_at FROM users WHERE id = 'u1'"), "2024-03-01T09:00:00+00:00");

  struct Case {
    std::string login, password;
    IdentityError expected;
  };
  const IdentityError invalid{IdentityErrorKind::Unauthorized, "Invalid credentials"};
  // "Alice" is sent with the right password, so its refusal comes from the name alone: the lookup
  // is case-sensitive. A wrong case, a wrong password and an unknown name give the same error, so
  // the answer does not tell which accounts exist.
  for (const Case& c : {Case{"Alice", std::string(100, 'p'), invalid}, Case{"alice", "wrong-pass", invalid},
                        Case{"nobody", "password1", invalid},
                        // A disabled account is named only to someone who knows its password.
                        Case{"bob", "password1", IdentityError{IdentityErrorKind::Unauthorized, "Account is disabled"}},
                        Case{"bob", "wrong-pass", invalid}}) {
    auto r = await(service_->login(c.login, c.password));
    ASSERT_FALSE(r) << c.login;
    EXPECT_EQ(r.error(), c.expected) << c.login << " / " << c.password;
  }
}

// Every login that reaches a password check makes exactly one bcrypt check at the
// stored cost, a name without an account included (counted here, never timed).
TEST_F(Service, AnUnknownNameCostsTheSameOneBcryptCheck) {
  add_user("u1", "alice", "operator");
  add_user("u2", "bob", "viewer", "password1", /*active=*/false);
  struct Seen {
    std::mutex mutex;
    std::vector<std::string> hashes;
  };
  // Shared ownership lets the lambda, which is copied into the service, and the test use one
  // record. The mutex is there because a check may run on a thread other than the test's.
  auto seen = std::make_shared<Seen>();
  auto counting = [seen](std::string_view password, std::string_view hash) {
    {
      std::lock_guard lock(seen->mutex);
      seen->hashes.emplace_back(hash);
    }
    // The dummy is cost 12; its answer is known without spending the test's time.
    return hash != crypto::kUnknownAccountHash && crypto::verify_password(password, hash);
  };
  auto service = IdentityService::create(*db_, checks_, jwt_, cache_, clock_, nullptr, counting);
  // The hashes are read back from the rows because bcrypt salts each one: hashing "password1"
  // again would give a different string to compare with.
  const std::string alice_hash = value("SELECT password_hash FROM users WHERE id = 'u1'");
  const std::string bob_hash = value("SELECT password_hash FROM users WHERE id = 'u2'");
  struct Case {
    std::string login, password, hash;
    bool succeeds;
  };
  const std::string dummy(crypto::kUnknownAccountHash);
  // The expected hash shows which row, if any, the name led to. "Alice" misses by case and an
  // empty name matches nobody, so both are checked against the dummy; disabled bob is checked
  // against his own hash and refused in spite of the right password.
  for (const Case& c :
       {Case{"nobody", "password1", dummy, false}, Case{"Alice", "password1", dummy, false}, Case{"", "", dummy, false},
        Case{"alice", "wrong-pass", alice_hash, false}, Case{"alice@example.com", "password1", alice_hash, true},
        Case{"bob", "password1", bob_hash, false}}) {
    // Emptied for each case, so the list holds the checks of this one login.
    seen->hashes.clear();
    auto r = await(service->login(c.login, c.password));
    EXPECT_EQ(r.has_value(), c.succeeds) << c.login;
    std::lock_guard lock(seen->mutex);
    // Comparing the whole list tests two things at once: a skipped or repeated check changes its
    // length, and a check against the wrong account changes its content.
    EXPECT_EQ(seen->hashes, std::vector<std::string>{c.hash}) << c.login;
  }
}

TEST_F(Service, RegistrationRulesAndInactiveAccount) {
  add_user("u1", "taken", "viewer");
  struct Case {
    std::string username, email, password;
    IdentityErrorKind kind;
    std::string_view message;
  };
  // The first row breaks the username, email and password rules together and expects the username
  // text, which fixes that the username is tested first. The 52-byte name is 20 letters plus 16
  // two-byte characters: it is refused although it has 36 characters, so the upper limit counts
  // bytes. The two conflicts, one by name and one by email, share a single text that does not say
  // which was taken.
  const Case cases[] = {
      {"ab", "no-at", "short", IdentityErrorKind::Validation, kUsernameLengthText},
      {std::string(51, 'a'), "a@b", "password1", IdentityErrorKind::Validation, kUsernameLengthText},
      {std::string(20, 'a') + "\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96"
                              "\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96\xd0\x96",  // 52 bytes, 36 characters
       "a@b", "password1", IdentityErrorKind::Validation, kUsernameLengthText},
      {"abc", "a@b", "1234567", IdentityErrorKind::Validation, kPasswordLengthText},
      {"abc", "no-at", "password1", IdentityErrorKind::Validation, kInvalidEmailText},
      {"taken", "new@example.com", "password1", IdentityErrorKind::Conflict, kUserExistsText},
      {"fresh", "taken@example.com", "password1", IdentityErrorKind::Conflict, kUserExistsText},
  };
  for (const Case& c : cases) {
    auto r = await(service_->register_user(c.username, c.email, c.password));
    ASSERT_FALSE(r) << c.username;
    EXPECT_EQ(r.error(), (IdentityError{c.kind, std::string(c.message)})) << c.username;
  }
  // The one row is "taken" from the set-up: no refused registration left an account behind.
  EXPECT_EQ(value("SELECT COUNT(*) FROM users"), "1");

  // "@" alone, 3 bytes of name, 8 bytes of password (four two-byte characters).
  auto r = await(service_->register_user("abc", "@", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->role, db::UserRole::Viewer);
  EXPECT_FALSE(r->is_active);  // an administrator activates it
  EXPECT_EQ(r->created_at, r->updated_at);
  EXPECT_EQ(r->last_login_at, std::nullopt);
  // The right password is needed to get this answer; with a wrong one a disabled account is
  // answered as invalid credentials.
  auto login = await(service_->login("abc", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"));
  ASSERT_FALSE(login);
  EXPECT_EQ(login.error().message, kAccountDisabledText);
  // Activated by an administrator, it logs in.
  ASSERT_TRUE(await(service_->update_user(r->id, std::nullopt, std::nullopt, std::nullopt, true)).value());
  EXPECT_TRUE(await(service_->login("abc", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9")));
}

TEST_F(Service, RegistrationThatLosesARaceIsAConflict) {
  // Both pass the duplicate test before either insert (hashing takes far longer than
  // the test); the unique index refuses the second one.
  radu::test::IoThreads threads(2);
  // Two threads let both registrations run at the same time. The emails differ, so the clash can
  // come from the username alone.
  auto one = radu::test::spawn(threads.executor(), service_->register_user("racer", "r1@x", "password1"));
  auto two = radu::test::spawn(threads.executor(), service_->register_user("racer", "r2@x", "password1"));
  auto a = one.get();
  auto b = two.get();
  // Unequal means that exactly one succeeded. This has to be an ASSERT, because error() may not be
  // called on a result that holds a value.
  ASSERT_NE(a.has_value(), b.has_value());
  const auto& refused = a ? b : a;
  EXPECT_EQ(refused.error(), (IdentityError{IdentityErrorKind::Conflict, std::string(kUserExistsText)}));
  EXPECT_EQ(value("SELECT COUNT(*) FROM users WHERE username = 'racer'"), "1");
}

TEST_F(Service, PasswordChange) {
  add_user("u1", "alice", "viewer", "old-password");
  // Moves the clock to 10:01, so a time written by the password change can be told from the 10:00
  // start and the 09:00 of the added row.
  clock_->advance(std::chrono::seconds(60));
  struct Case {
    std::string id, current, next;
    IdentityError expected;
  };
  // The first case has both a wrong current password and a new one of 7 bytes, and expects the
  // length error: the new password's length is tested before the current password.
  for (const Case& c :
       {Case{"u1", "wrong", "1234567", {IdentityErrorKind::Validation, std::string(kNewPasswordLengthText)}},
        Case{
            "u1", "wrong", "new-password", {IdentityErrorKind::Unauthorized, std::string(kInvalidCurrentPasswordText)}},
        Case{"gone", "old-password", "new-password", {IdentityErrorKind::NotFound, std::string(kUserNotFoundText)}}}) {
    auto r = await(service_->change_password(c.id, c.current, c.next));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.expected);
  }
  ASSERT_TRUE(await(service_->change_password("u1", "old-password", "new-password")));
  EXPECT_FALSE(await(service_->login("alice", "old-password")));
  EXPECT_TRUE(await(service_->login("alice", "new-password")));
  EXPECT_EQ(value("SELECT updated_at FROM users WHERE id = 'u1'"), "2024-03-01T10:01:00+00:00");
  EXPECT_EQ(value("SELECT tokens_valid_from FROM users WHERE id = 'u1'"), "2024-03-01T10:01:00+00:00");
  // One successful change raises the generation once; the three refusals before it and the logins
  // after it do not count.
  EXPECT_EQ(value("SELECT token_generation FROM users WHERE id = 'u1'"), "1");
  EXPECT_EQ(value("SELECT created_at FROM users WHERE id = 'u1'"), "2024-03-01T09:00:00+00:00");
}

// A login whose password check was under way when the password changed gets a token of
// the account's older generation: refused like every token issued before the change,
// while the next login's token passes.
TEST_F(Service, ALoginThatRacedAPasswordChangeGetsARefusedToken) {
  add_user("u1", "alice", "viewer", "password1");
  // The promise is a gate for the held check. The future is shared so that the lambda can be
  // copied and each copy can wait on it.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> held_once{false};
  auto held = [released, &held_once](std::string_view password, std::string_view hash) {
    // exchange() returns false to the first caller alone, so just the racing login's check waits.
    // The checks of the password change and of the later login pass straight through.
    if (!held_once.exchange(true)) released.wait();
    return crypto::verify_password(password, hash);
  };
  // Two pool threads are needed: the held check occupies one, and the password change needs the
  // other for its own check. With one thread the change would wait for a release that comes after
  // it.
  auto checks = std::make_shared<PasswordChecks>(std::make_shared<async::BlockingPool>(2), kMaxPasswordChecks);
  auto service = IdentityService::create(*db_, checks, jwt_, cache_, clock_, nullptr, held);
  radu::test::IoThreads threads(2);
  auto racing = radu::test::spawn(threads.executor(), service->login("alice", "password1"));
  // Waits until the check has been entered. By then the login has been handed the old hash, so the
  // change that follows falls between its read of the account and its token.
  ASSERT_TRUE(radu::test::poll_until([&] { return held_once.load(); }));
  ASSERT_TRUE(radu::test::spawn(threads.executor(), service->change_password("u1", "password1", "password2")).get());
  release.set_value();
  auto raced = racing.get();
  // The login itself succeeds, because "password1" is checked against the hash it read before the
  // change. The refusal comes later, when the token is used.
  ASSERT_TRUE(raced) << raced.error().message;
  auto refused = await(auth_->authenticate("Bearer " + raced->token));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().error, AuthError::InvalidToken);
  auto next = radu::test::spawn(threads.executor(), service->login("alice", "password2")).get();
  ASSERT_TRUE(next);
  // The clock has not moved in this test, so both tokens carry the same issue time as the change.
  // Time could not tell them apart; the generation does.
  EXPECT_TRUE(await(auth_->authenticate("Bearer " + next->token)));
}

// The sign-in checks run on their own bounded pool: with every place taken (two checks
// running, six waiting) a further login or password change is refused as Busy at once,
// without a check, while work that needs no check (a read of the account) goes on; once
// the checks are done the waiting ones are answered and sign-ins pass again.
TEST_F(Service, SignInsPastTheBoundOfPasswordChecksAreBusyAtOnce) {
  add_user("u1", "alice", "viewer");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> checked{0};
  auto held = [released, &checked](std::string_view password, std::string_view hash) {
    // The wait comes before the count, so checked counts checks that were let go, not those still
    // held at the gate.
    released.wait();
    ++checked;
    return crypto::verify_password(password, hash);
  };
  auto checks = std::make_shared<PasswordChecks>(std::make_shared<async::BlockingPool>(2), kMaxPasswordChecks);
  auto service = IdentityService::create(*db_, checks, jwt_, cache_, clock_, nullptr, held);
  radu::test::IoThreads threads(2);
  std::vector<std::future<std::expected<LoginResult, IdentityError>>> waiting;
  // Fills each place. A login waiting for its check is a suspended coroutine, so two IO threads
  // can carry them all and still serve the calls below.
  for (std::size_t i = 0; i < kMaxPasswordChecks; ++i) {
    waiting.push_back(radu::test::spawn(threads.executor(), service->login("alice", "password1")));
  }
  // in_flight() includes checks still queued for a pool thread, since the two threads could never
  // run this many at once. Going on before the bound is reached would let the next login take a
  // free place instead of being refused.
  ASSERT_TRUE(radu::test::poll_until([&] { return checks->in_flight() == kMaxPasswordChecks; }));

  const IdentityError busy{IdentityErrorKind::Busy, std::string(kPasswordChecksBusyText)};
  // A known and an unknown name get the same Busy answer, so being busy does not tell which
  // accounts exist either.
  for (const std::string name : {"alice", "nobody"}) {
    auto r = radu::test::spawn(threads.executor(), service->login(name, "password1")).get();
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), busy) << name;
  }
  auto changed = radu::test::spawn(threads.executor(), service->change_password("u1", "password1", "password2")).get();
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), busy);
  EXPECT_TRUE(radu::test::spawn(threads.executor(), service->current_user("u1")).get());
  EXPECT_EQ(checked.load(), 0);

  release.set_value();
  for (auto& w : waiting) EXPECT_TRUE(w.get());
  // Each place is given back by the time its login has been answered, so the next login finds
  // room.
  EXPECT_EQ(checks->in_flight(), 0u);
  EXPECT_TRUE(radu::test::spawn(threads.executor(), service->login("alice", "password1")).get());
  // With eight places this is 9: the eight held logins and the one after them. The two refused
  // logins and the refused password change added no check.
  EXPECT_EQ(checked.load(), static_cast<int>(kMaxPasswordChecks) + 1);
}

TEST_F(Service, UserManagement) {
  add_user("u1", "alice", "viewer");
  using domain::ApiError;
  struct Case {
    std::string username, email;
    std::optional<std::string> role;
    ApiError expected;
  };
  // In the first case "x" is also no email address, yet the username text is expected, so the
  // username is tested first. Unlike registration, creation by an administrator says whether the
  // name or the email was taken.
  for (const Case& c :
       {Case{"ab", "x", std::nullopt, ApiError::validation(std::string(kUsernameLengthText))},
        Case{"alice", "new@x", std::nullopt, ApiError::conflict(std::string(kUsernameExistsText))},
        Case{"carol", "alice@example.com", std::nullopt, ApiError::conflict(std::string(kEmailExistsText))},
        Case{"carol", "c@x", "root", ApiError::validation(std::string(kInvalidRoleText))}}) {
    auto r = await(service_->create_user(c.username, c.email, "password1", c.role));
    ASSERT_FALSE(r) << c.username;
    EXPECT_EQ(r.error(), c.expected);
  }
  auto created = await(service_->create_user("carol", "c@x", "password1", "operator"));
  ASSERT_TRUE(created) << created.error().to_string();
  EXPECT_EQ(created->role, db::UserRole::Operator);
  // An account created this way is active at once, while a registered one waits for activation.
  EXPECT_TRUE(created->is_active);

  // A nullopt argument leaves its field as it was, which is why the username is still "alice"
  // below.
  auto updated = await(service_->update_user("u1", std::nullopt, "a2@x", "admin", false));
  ASSERT_TRUE(updated && *updated);
  EXPECT_EQ((*updated)->username, "alice");
  EXPECT_EQ((*updated)->email, "a2@x");
  EXPECT_EQ((*updated)->role, db::UserRole::Admin);
  EXPECT_FALSE((*updated)->is_active);
  // The result has two layers: an unknown id is a success holding nullopt, not an error. A caller
  // has to test both, as the assertion on updated does.
  EXPECT_EQ(await(service_->update_user("nope", "x", std::nullopt, std::nullopt, std::nullopt)).value(), std::nullopt);
  EXPECT_EQ(await(service_->update_user("u1", "carol", std::nullopt, std::nullopt, std::nullopt)).error(),
            ApiError::conflict(std::string(kUserExistsText)));

  // Deleting a user deactivates their keys.
  AuthenticatedUser carol{created->id, "carol", "operator", {}};
  auto key = await(service_->create_api_key(carol, "k", {}, std::nullopt));
  ASSERT_TRUE(key);
  ASSERT_TRUE(await(service_->delete_user(created->id)));
  // The key's row is kept and marked inactive rather than removed with its user.
  EXPECT_EQ(value("SELECT is_active FROM api_keys WHERE id = '" + key->row.id + "'"), "0");
  EXPECT_EQ(await(service_->delete_user(created->id)).error(), ApiError::not_found("User", "id", created->id));
}

TEST_F(Service, ApiKeysOfTheirOwner) {
  add_user("a", "admin1", "admin");
  add_user("o", "oper1", "operator");
  struct Case {
    std::string user, role;
    std::vector<std::string> scopes;
    bool allowed;
  };
  // The role that decides is the one in the AuthenticatedUser passed in, not the stored one: "o"
  // is an operator in the database, but is refused when the caller says "viewer". An operator may
  // create keys but may not give them the "admin" scope.
  for (const Case& c : {Case{"a", "admin", {"admin"}, true}, Case{"o", "operator", {"admin"}, false},
                        Case{"o", "operator", {"transactions:read"}, true}, Case{"o", "viewer", {}, false}}) {
    auto r =
        await(service_->create_api_key(AuthenticatedUser{c.user, "n", c.role, {}}, "My Key", c.scopes, std::nullopt));
    EXPECT_EQ(r.has_value(), c.allowed) << c.role;
    if (!r) {
      EXPECT_EQ(r.error(), (IdentityError{IdentityErrorKind::Forbidden, "Insufficient permissions"}));
    }
  }
  const AuthenticatedUser oper{"o", "oper1", "operator", {}};
  auto expiring = await(service_->create_api_key(oper, "Later", {}, 30));
  ASSERT_TRUE(expiring);
  // The expiry is given in days: 30 * 86,400 = 2,592,000 seconds after the clock's time.
  EXPECT_EQ(expiring->row.expires_at, clock_->now() + std::chrono::seconds(2'592'000));
  EXPECT_EQ(expiring->row.scopes, "[]");
  EXPECT_TRUE(expiring->key.starts_with("kvocpp_later_"));
  // This many days cannot be turned into seconds in 64 bits. It has to be refused as invalid
  // input, not wrapped round to some other expiry.
  auto too_far = await(service_->create_api_key(oper, "Never", {}, std::numeric_limits<std::int64_t>::max()));
  ASSERT_FALSE(too_far);
  EXPECT_EQ(too_far.error().kind, IdentityErrorKind::Validation);

  // "o" has the key from the loop and "Later"; the refused requests stored nothing.
  EXPECT_EQ(await(service_->list_api_keys("o")).value().size(), 2u);
  EXPECT_EQ(await(service_->list_api_keys("a")).value().size(), 1u);
  const std::string id = expiring->row.id;
  const AuthenticatedUser other_operator{"x", "other", "operator", {}};
  // Another user's key is answered as not found rather than forbidden, so the caller does not
  // learn that the id exists.
  EXPECT_EQ(await(service_->revoke_api_key(other_operator, id)).error(),
            (IdentityError{IdentityErrorKind::NotFound, "API key not found"}));
  ASSERT_TRUE(await(service_->revoke_api_key(oper, id)));
  EXPECT_EQ(await(service_->revoke_api_key(oper, id)).error(),
            (IdentityError{IdentityErrorKind::NotFound, "API key not found"}));
  // An administrator revokes only their own keys too: another user's key is not found
  // and stays.
  const std::string others = await(service_->list_api_keys("o")).value().at(0).id;
  EXPECT_EQ(await(service_->revoke_api_key(AuthenticatedUser{"a", "admin1", "admin", {}}, others)).error(),
            (IdentityError{IdentityErrorKind::NotFound, "API key not found"}));
  EXPECT_EQ(await(service_->list_api_keys("o")).value().size(), 1u);
  const std::string own = await(service_->list_api_keys("a")).value().at(0).id;
  ASSERT_TRUE(await(service_->revoke_api_key(AuthenticatedUser{"a", "admin1", "admin", {}}, own)));
  EXPECT_EQ(read_scopes(R"(["a","b"])"), (std::vector<std::string>{"a", "b"}));
  // Text that is not a JSON array of strings gives no scopes at all: a bare word, nothing, a
  // number inside the array, an object, or trailing text after a valid array. Damaged data thus
  // cannot grant a scope.
  for (std::string_view bad : {"admin", "", "[1]", R"({"a":1})", R"(["a"] x)"}) EXPECT_TRUE(read_scopes(bad).empty());
}

}  // namespace
}  // namespace radu::application::identity::testing
