#pragma once
// A migrated database with the identity service and the authenticator over it, a
// manual clock, and accounts inserted directly with cheap (cost 4) bcrypt hashes.

#include <memory>
#include <string>

#include "application/identity/authenticator.hpp"
#include "application/identity/service.hpp"
#include "infrastructure/crypto/password.hpp"
#include "infrastructure/database/repositories/fixture.hpp"

namespace radu::application::identity::testing {

inline const std::string kJwtSecret = "identity-test-secret-0123";

class IdentityTest : public db::testing::RepoTest {
 protected:
  void SetUp() override {
    RepoTest::SetUp();
    cache_ = std::make_shared<UserStatusCache>(*clock_);
    service_ = IdentityService::create(*db_, checks_, jwt_, cache_, clock_);
    auth_ = Authenticator::create(*db_, jwt_, cache_, clock_);
  }

  // An account with a cost-4 hash of `password`.
  void add_user(const std::string& id, const std::string& name, const std::string& role,
                const std::string& password = "password1", bool active = true) {
    auto hash = crypto::hash_password(crypto::bcrypt_counted(password), 4);
    ASSERT_TRUE(hash);
    exec(
        "INSERT INTO users (id, username, email, password_hash, role, is_active, created_at, updated_at) "
        "VALUES ('" +
        id + "', '" + name + "', '" + name + "@example.com', '" + *hash + "', '" + role + "', " + (active ? "1" : "0") +
        ", '2024-03-01T09:00:00+00:00', '2024-03-01T09:00:00+00:00')");
  }
  // A token as a login now would issue it: of the account's stored token generation (0
  // for an account that does not exist).
  std::string token_for(const std::string& id, const std::string& name, const std::string& role) {
    const std::string stored = value("SELECT token_generation FROM users WHERE id = '" + id + "'");
    const std::int64_t generation = stored == "<no row>" ? 0 : std::stoll(stored);
    return jwt_.generate_token(id, name, role, generation, *clock_).value();
  }
  // A token of the earlier form, without a generation, as the previous release issued.
  std::string legacy_token_for(const std::string& id, const std::string& name, const std::string& role) {
    return jwt_.generate_token(id, name, role, *clock_).value();
  }
  std::expected<AuthenticatedUser, AuthFailure> authenticate(std::optional<std::string> header) {
    std::optional<std::string_view> view;
    if (header) view = *header;
    return await(auth_->authenticate(view));
  }

  std::shared_ptr<async::BlockingPool> blocking_ = std::make_shared<async::BlockingPool>(2);
  std::shared_ptr<PasswordChecks> checks_ = std::make_shared<PasswordChecks>(blocking_, kMaxPasswordChecks);
  crypto::JwtService jwt_{kJwtSecret, crypto::kJwtIssuer, 24};
  std::shared_ptr<UserStatusCache> cache_;
  std::shared_ptr<IdentityService> service_;
  std::shared_ptr<Authenticator> auth_;
};

}  // namespace radu::application::identity::testing
