#pragma once
// IdentityService: the accounts and API keys of the REST API, behind the auth, user and
// API-key endpoints and the authentication layer.
//
// - login: the account whose username, else whose e-mail, equals the text; the password
//   is checked (bcrypt on the sign-in checks' own pool, PasswordChecks; Busy
//   kPasswordChecksBusyText at once when they are full) before the active flag, so a disabled
//   account is only named to someone who knows its password. A name without an account
//   costs the same one bcrypt check (against crypto::kUnknownAccountHash), so the time
//   of the answer does not tell which names have accounts.
// - register_user: the three input rules, a duplicate test, then an account with role
//   viewer that is stored inactive (an administrator activates it); a duplicate that
//   loses a race against the unique indexes is refused as a Conflict like the test's own.
// - change_password, the five user-management operations, and the API keys of a caller.
//   A role change, deactivation or deletion that would leave no active administrator is
//   refused (Conflict db::kLastActiveAdminText, nothing changed), checked in the change's
//   own transaction so that two at once cannot both pass.
//   Deleting a user deactivates their keys; changing or deleting a user drops them from
//   the authentication cache at once. A deactivation, a deletion and a key's revocation
//   are reported to `CredentialRevocations` once stored, which ends that principal's
//   live notification streams. A password change, a deactivation and a role change raise
//   the account's token generation in the change's own write (and move its
//   tokens_valid_from to the time of the change): its JWTs of an older generation are
//   refused, whatever second they were issued in (its API keys go on), and a password or
//   role change reports them (Revocation::Kind::UserTokens) so that their streams end as
//   well. A login's token carries the generation of the row its password was checked
//   against, so one that raced a change is refused too.
//
// The auth and API-key operations fail with IdentityError (its kind and the text the
// endpoint answers); the user operations with ApiError, as their endpoints answer.
//
// Thread safety: any number of tasks may call it at once. Built once per server run and
// shared by std::shared_ptr.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "application/identity/access.hpp"
#include "application/identity/error.hpp"
#include "application/identity/password_checks.hpp"
#include "application/identity/known_sign_ins.hpp"
#include "application/identity/revocations.hpp"
#include "application/identity/user_cache.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "infrastructure/crypto/password.hpp"
#include "infrastructure/database/repositories/api_key_repository.hpp"
#include "infrastructure/database/repositories/user_repository.hpp"

namespace radu::application::identity {

inline constexpr std::string_view kLogTarget = "kovalta_radu::application::identity::service";

inline constexpr std::string_view kInvalidCredentialsText = "Invalid credentials";
inline constexpr std::string_view kAccountDisabledText = "Account is disabled";
inline constexpr std::string_view kNotAuthenticatedText = "Not authenticated";
inline constexpr std::string_view kUserNotFoundText = "User not found";
inline constexpr std::string_view kUsernameLengthText = "Username must be 3-50 characters";
inline constexpr std::string_view kPasswordLengthText = "Password must be at least 8 characters";
inline constexpr std::string_view kInvalidEmailText = "Invalid email address";
inline constexpr std::string_view kUserExistsText = "Username or email already exists";
inline constexpr std::string_view kNewPasswordLengthText = "New password must be at least 8 characters";
inline constexpr std::string_view kInvalidCurrentPasswordText = "Invalid current password";
inline constexpr std::string_view kUsernameExistsText = "Username already exists";
inline constexpr std::string_view kEmailExistsText = "Email already exists";
inline constexpr std::string_view kUserNotRetrievedText = "User created but could not be retrieved";
inline constexpr std::string_view kNewUserRegisteredText = "New user registered";
inline constexpr std::string_view kInvalidRoleText = "Role must be admin, operator or viewer";
inline constexpr std::string_view kInsufficientPermissionsText = "Insufficient permissions";
inline constexpr std::string_view kApiKeyNotFoundText = "API key not found";
inline constexpr std::string_view kExpiryOutOfRangeText = "expires_in_days is out of range";
// The bounds of a new key's `expires_in_days`: a key is born valid for a day at least and
// expires within a hundred years.
inline constexpr std::int64_t kApiKeyMinDays = 1;
inline constexpr std::int64_t kApiKeyMaxDays = 36500;
inline constexpr std::string_view kExpiryTooShortText = "must be at least 1 (day)";
inline constexpr std::string_view kExpiryTooLongText = "must be at most 36500 (days)";
inline constexpr std::string_view kPasswordChecksBusyText = "Too many sign-ins in progress, retry shortly";

// The bcrypt check of a password against a stored hash (crypto::verify_password); called
// on the sign-in checks' pool, from several threads at once.
using PasswordVerifier = std::function<bool(std::string_view password, std::string_view hash)>;

template <class T>
using IdentityTask = boost::asio::awaitable<std::expected<T, IdentityError>>;
template <class T>
using UserTask = boost::asio::awaitable<std::expected<T, domain::ApiError>>;

struct LoginResult {
  std::string token;
  std::int64_t expires_in;
  db::UserEntity user;
};

struct CreatedApiKey {
  std::string key;  // shown this once
  db::ApiKeyEntity row;
};

class IdentityService {
  struct Private {};

 public:
  [[nodiscard]] static std::shared_ptr<IdentityService> create(
      db::DbConnection db, std::shared_ptr<PasswordChecks> checks, crypto::JwtService jwt,
      std::shared_ptr<UserStatusCache> cache, db::ClockPtr clock = nullptr,
      std::shared_ptr<const CredentialRevocations> revocations = nullptr,
      PasswordVerifier verify = crypto::verify_password);
  IdentityService(Private, db::DbConnection db, std::shared_ptr<PasswordChecks> checks, crypto::JwtService jwt,
                  std::shared_ptr<UserStatusCache> cache, db::ClockPtr clock,
                  std::shared_ptr<const CredentialRevocations> revocations, PasswordVerifier verify);

  // `source`: where the sign-in comes from (sign_in_source of its address): its password
  // check takes a place by the sources' rules (PasswordChecks, a known source's reserved
  // places), and a success makes the source and the (source, login) pair known for 24 h.
  // None: a caller of the server's own, checked as a known source.
  IdentityTask<LoginResult> login(std::string username_or_email, std::string password,
                                  std::optional<std::string> source = std::nullopt) const;
  // The new (inactive) account.
  IdentityTask<db::UserEntity> register_user(std::string username, std::string email, std::string password) const;
  IdentityTask<void> change_password(std::string user_id, std::string current_password, std::string new_password) const;
  // The account behind the caller (NotFound "User not found" when it is gone).
  IdentityTask<db::UserEntity> current_user(std::string user_id) const;

  UserTask<domain::PaginatedResponse<db::UserEntity>> list_users(db::UserListFilter filter) const;
  UserTask<std::optional<db::UserEntity>> get_user(std::string id) const;
  // `role` names the new account's role (viewer when none); the account is active.
  UserTask<db::UserEntity> create_user(std::string username, std::string email, std::string password,
                                       std::optional<std::string> role) const;
  // Validation only for a `role` that names no role (kInvalidRoleText).
  UserTask<std::optional<db::UserEntity>> update_user(std::string id, std::optional<std::string> username,
                                                      std::optional<std::string> email, std::optional<std::string> role,
                                                      std::optional<bool> is_active) const;
  UserTask<void> delete_user(std::string id) const;

  // A key for the caller; refused (Forbidden) when its role would rank above the caller's.
  // `expires_in_days` counts days of 86400 s from now, kApiKeyMinDays to kApiKeyMaxDays
  // (Validation kExpiryOutOfRangeText outside them: the REST route refuses them first).
  IdentityTask<CreatedApiKey> create_api_key(const AuthenticatedUser& caller, std::string name,
                                             std::vector<std::string> scopes,
                                             std::optional<std::int64_t> expires_in_days) const;
  IdentityTask<std::vector<db::ApiKeyEntity>> list_api_keys(std::string user_id) const;
  // Deletes one of the caller's keys; an administrator may delete any key. Another
  // user's key and an unknown id are both NotFound "API key not found".
  IdentityTask<void> revoke_api_key(const AuthenticatedUser& caller, std::string key_id) const;

  [[nodiscard]] const crypto::JwtService& jwt() const noexcept { return jwt_; }
  // The sources and (source, login) pairs that signed in in the last 24 hours.
  [[nodiscard]] const std::shared_ptr<KnownSignIns>& known_sign_ins() const noexcept { return known_; }

 private:
  db::UserRepository users_;
  db::ApiKeyRepository keys_;
  std::shared_ptr<PasswordChecks> checks_;
  crypto::JwtService jwt_;
  std::shared_ptr<UserStatusCache> cache_;
  db::ClockPtr clock_;
  std::shared_ptr<const CredentialRevocations> revocations_;
  PasswordVerifier verify_;
  std::shared_ptr<KnownSignIns> known_;
};

// The role an API key with these scopes carries before its owner's role bounds it:
// admin when one scope is exactly "admin"; viewer when the list is not empty and every
// scope reads one resource ("<resource>:read", e.g. "charge_points:read"); operator
// otherwise, the empty list included.
inline constexpr std::string_view kAdminScope = "admin";
inline constexpr std::string_view kReadScopeSuffix = ":read";
[[nodiscard]] Role api_key_scope_role(const std::vector<std::string>& scopes) noexcept;
// The stored scopes text read back: a JSON array of texts, else the empty list.
[[nodiscard]] std::vector<std::string> read_scopes(std::string_view stored);
// The stored form: a compact JSON array of texts.
[[nodiscard]] std::string write_scopes(const std::vector<std::string>& scopes);

}  // namespace radu::application::identity
