#pragma once
// Authenticator: the check behind the authentication layer of the REST API and of the
// notification stream. Given the "Authorization" value (or a token from elsewhere) it
// gives the caller's AuthenticatedUser or the refusal.
//
//   absent, or a byte outside tab and 32..126   MissingToken
//   shorter than 7 bytes                        InvalidToken
//   "kvocpp_…"                                  an API key (below)
//   "Bearer " + token                           a JWT: verify_token fails: InvalidToken;
//                                               within the leeway: TokenExpired
//   anything else                               InvalidToken
//
// Every admitted caller's account must still exist and be active (UserStatusCache, at
// most 5 s old), and its role is the account's current one: a JWT of a deleted or
// deactivated account is InvalidToken, and so is one whose "gen" is not the account's
// token generation (raised by a password change, a deactivation or a role change; API
// keys do not look at it). A token without "gen" (issued by the previous release) passes
// while the account's generation is 0 and its "iat" is not in an earlier second than the
// account's tokens_valid_from. An API key is looked up by its hash among the
// active keys (the row found is cached for at most 5 s, as the account is); it is
// refused (InvalidApiKey) when none matches, its expiry has passed, it has no owner, or
// its owner is missing or inactive. Its role is admin only when a scope is exactly
// "admin", viewer when every scope is a "<resource>:read" one, else operator
// (api_key_scope_role), and never above the owner's current role. An admitted key's
// last-use stamp is written in the background, at most once a second per key
// (LastUseStamps).
//
// A database failure is a Storage failure, never a refusal (the authentication layer
// logs it at WARN and answers it as the storage failure it is).
//
// Thread safety: any number of tasks may call it at once.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/identity/access.hpp"
#include "application/identity/last_use.hpp"
#include "application/identity/user_cache.hpp"
#include "infrastructure/crypto/jwt.hpp"
#include "infrastructure/database/repositories/api_key_repository.hpp"
#include "infrastructure/database/repositories/user_repository.hpp"
#include "shared/async/timer.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::application::identity {

// A failed check: refused for its AuthError, or the storage failed (never the caller's
// fault, so never a refusal).
struct AuthFailure {
  enum class Kind { Refused, Storage };
  Kind kind = Kind::Refused;
  AuthError error = AuthError::InvalidToken;  // Refused
  std::string text;                           // Storage: the database failure's text

  static AuthFailure refused(AuthError e) { return {Kind::Refused, e, {}}; }
  static AuthFailure storage(std::string t) { return {Kind::Storage, AuthError::InvalidToken, std::move(t)}; }
};

// An admitted caller, and the first instant at which its credential no longer admits it
// (none: it never expires): for a JWT the second after its "exp", for an API key the
// nanosecond after its expiry. A session that outlives the check (the notification
// stream) ends there.
struct Admission {
  AuthenticatedUser user;
  std::optional<time::UtcDateTime> valid_until;
  // A JWT's account generation (0 for a token of the earlier form; none for an API
  // key): a later password change, deactivation or role change of the account ends a
  // session opened with it (Revocation::Kind::UserTokens).
  std::optional<std::int64_t> token_generation;
};

class Authenticator {
  struct Private {};

 public:
  // `timers` (the last-use stamps' interval) must outlive the authenticator.
  [[nodiscard]] static std::shared_ptr<Authenticator> create(db::DbConnection db, crypto::JwtService jwt,
                                                             std::shared_ptr<UserStatusCache> cache,
                                                             db::ClockPtr clock = nullptr,
                                                             async::TimerSource& timers = async::steady_timers());
  Authenticator(Private, db::DbConnection db, crypto::JwtService jwt, std::shared_ptr<UserStatusCache> cache,
                db::ClockPtr clock, async::TimerSource& timers);

  // The check of an "Authorization" value (none: the header is missing).
  boost::asio::awaitable<std::expected<AuthenticatedUser, AuthFailure>> authenticate(
      std::optional<std::string_view> authorization) const;

  // Tests only, set before the first check: runs after each database read of an account or
  // a key and before its result is cached, so a test can hold a read open across a change.
  void set_after_read_hook(std::function<boost::asio::awaitable<void>()> hook) { after_read_ = std::move(hook); }

  // The check above, with the credential's end of validity.
  boost::asio::awaitable<std::expected<Admission, AuthFailure>> admit(
      std::optional<std::string_view> authorization) const;
  // The same for a bare credential: a JWT or an API key without "Bearer " (the
  // notification stream's `token` query parameter).
  boost::asio::awaitable<std::expected<Admission, AuthFailure>> admit_token(std::string_view token) const;

 private:
  boost::asio::awaitable<std::expected<Admission, AuthFailure>> check_jwt(std::string_view token) const;
  boost::asio::awaitable<std::expected<Admission, AuthFailure>> check_api_key(std::string_view key) const;
  // The account's status, from the cache or the database.
  boost::asio::awaitable<std::expected<UserStatus, AuthFailure>> status_of(const std::string& user_id) const;

  db::UserRepository users_;
  db::ApiKeyRepository keys_;
  crypto::JwtService jwt_;
  std::shared_ptr<UserStatusCache> cache_;
  db::ClockPtr clock_;
  std::shared_ptr<LastUseStamps> stamps_;
  std::function<boost::asio::awaitable<void>()> after_read_;
};

}  // namespace radu::application::identity
