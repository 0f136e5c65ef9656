// What the identity service reports to the sessions that outlive their authentication,
// and the end of validity the authenticator gives with an admission.
#include "application/identity/revocations.hpp"

#include <mutex>
#include <vector>

#include "identity_fixture.hpp"

namespace radu::application::identity::testing {
namespace {

class RevocationReports : public IdentityTest {
 protected:
  void SetUp() override {
    IdentityTest::SetUp();
    revocations_->listen([this](const Revocation& r) {
      std::lock_guard lock(mutex_);
      reported_.push_back(describe(r));
    });
    service_ = IdentityService::create(*db_, checks_, jwt_, cache_, clock_, revocations_);
  }
  static std::string describe(const Revocation& r) {
    if (r.kind == Revocation::Kind::UserTokens) {
      return "tokens of " + r.id + " before generation " + std::to_string(r.token_generation) + ": " + std::string(r.reason);
    }
    return std::string(r.kind == Revocation::Kind::User ? "user " : "key ") + r.id + ": " + std::string(r.reason);
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(reported_, {});
  }

  std::shared_ptr<CredentialRevocations> revocations_ = std::make_shared<CredentialRevocations>();
  std::mutex mutex_;
  std::vector<std::string> reported_;
};

TEST_F(RevocationReports, DeactivationDeletionAndRevocationAreReportedOnceStoredAndNothingElse) {
  add_user("u1", "alice", "operator");
  add_user("u2", "bob", "viewer");
  using V = std::vector<std::string>;

  // A role change reports the account's tokens of the generations before it; other
  // changes that leave the account active report nothing; a deactivation reports the
  // account; a password change its tokens, one generation on.
  ASSERT_TRUE(await(service_->update_user("u1", std::nullopt, "a2@x", "admin", std::nullopt)));
  EXPECT_EQ(take(), V{"tokens of u1 before generation 1: Role changed"});
  ASSERT_TRUE(await(service_->update_user("u1", std::nullopt, std::nullopt, std::nullopt, true)));
  EXPECT_EQ(take(), V{});
  ASSERT_TRUE(await(service_->change_password("u1", "password1", "password2")));
  EXPECT_EQ(take(), V{"tokens of u1 before generation 2: Password changed"});
  EXPECT_FALSE(await(service_->change_password("u1", "wrong-one", "password3")));
  EXPECT_EQ(take(), V{});
  ASSERT_TRUE(await(service_->update_user("u2", std::nullopt, std::nullopt, std::nullopt, false)));
  EXPECT_EQ(take(), V{"user u2: User deactivated"});
  // Unknown accounts and refused changes report nothing.
  ASSERT_TRUE(await(service_->update_user("nope", std::nullopt, std::nullopt, std::nullopt, false)));
  EXPECT_FALSE(await(service_->update_user("u2", std::nullopt, std::nullopt, "root", false)));
  EXPECT_FALSE(await(service_->delete_user("nope")));
  EXPECT_EQ(take(), V{});

  // A revocation is reported by the key's id; another user's key and a second revocation
  // (both 404) report nothing.
  const AuthenticatedUser alice{"u1", "alice", "admin", {}};
  auto key = await(service_->create_api_key(alice, "k", {}, std::nullopt));
  ASSERT_TRUE(key);
  EXPECT_FALSE(await(service_->revoke_api_key(AuthenticatedUser{"u2", "bob", "viewer", {}}, key->row.id)));
  ASSERT_TRUE(await(service_->revoke_api_key(alice, key->row.id)));
  EXPECT_FALSE(await(service_->revoke_api_key(alice, key->row.id)));
  EXPECT_EQ(take(), V{"key " + key->row.id + ": API key revoked"});

  // u1 is the only active administrator until a second one exists.
  EXPECT_FALSE(await(service_->delete_user("u1")));
  EXPECT_EQ(take(), V{});
  add_user("u3", "carol", "admin");
  ASSERT_TRUE(await(service_->delete_user("u1")));
  EXPECT_EQ(take(), V{"user u1: User deleted"});
}

TEST_F(RevocationReports, AnAdmissionEndsWhereTheCredentialStopsAdmitting) {
  add_user("o", "oper", "operator");
  // A JWT admits through the whole second of its "exp".
  const std::string token = token_for("o", "oper", "operator");
  auto by_token = await(auth_->admit("Bearer " + token));
  ASSERT_TRUE(by_token);
  ASSERT_TRUE(by_token->valid_until);
  EXPECT_EQ(by_token->valid_until->unix_seconds(), clock_->now().unix_seconds() + 24 * 3600 + 1);
  EXPECT_EQ(by_token->valid_until->subsec_nanos(), 0u);

  // A key admits through the nanosecond of its expiry; one without any never ends.
  const AuthenticatedUser oper{"o", "oper", "operator", {}};
  struct Case {
    std::optional<std::int64_t> days;
  };
  for (const Case& c : {Case{30}, Case{std::nullopt}, Case{36'500}}) {
    auto key = await(service_->create_api_key(oper, "k", {}, c.days));
    ASSERT_TRUE(key);
    auto admitted = await(auth_->admit_token(key->key));
    ASSERT_TRUE(admitted);
    EXPECT_EQ(admitted->user.auth_method.api_key_id, key->row.id);
    if (!c.days) {
      EXPECT_FALSE(admitted->valid_until);
      continue;
    }
    ASSERT_TRUE(admitted->valid_until && key->row.expires_at);
    const auto expires = *key->row.expires_at;
    EXPECT_EQ(*admitted->valid_until - expires, std::chrono::nanoseconds(1)) << *c.days;
  }
}

}  // namespace
}  // namespace radu::application::identity::testing
