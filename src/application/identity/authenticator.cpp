#include "application/identity/authenticator.hpp"

#include <algorithm>
#include <limits>

#include <boost/asio/this_coro.hpp>

#include "application/identity/service.hpp"
#include "infrastructure/crypto/api_key.hpp"

namespace radu::application::identity {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kBearerPrefix = "Bearer ";

std::unexpected<AuthFailure> refuse(AuthError e) { return std::unexpected(AuthFailure::refused(e)); }

bool header_bytes_ok(std::string_view v) {
  return std::all_of(v.begin(), v.end(), [](unsigned char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

}  // namespace

std::shared_ptr<Authenticator> Authenticator::create(db::DbConnection db, crypto::JwtService jwt,
                                                     std::shared_ptr<UserStatusCache> cache, db::ClockPtr clock,
                                                     async::TimerSource& timers) {
  return std::make_shared<Authenticator>(Private{}, std::move(db), std::move(jwt), std::move(cache), std::move(clock),
                                         timers);
}

Authenticator::Authenticator(Private, db::DbConnection db, crypto::JwtService jwt,
                             std::shared_ptr<UserStatusCache> cache, db::ClockPtr clock, async::TimerSource& timers)
    : users_(db, clock),
      keys_(db),
      jwt_(std::move(jwt)),
      cache_(std::move(cache)),
      clock_(db::clock_or_system(std::move(clock))),
      stamps_(std::make_shared<LastUseStamps>(keys_, timers)) {}

asio::awaitable<std::expected<AuthenticatedUser, AuthFailure>> Authenticator::authenticate(
    std::optional<std::string_view> authorization) const {
  auto admitted = co_await admit(authorization);
  if (!admitted) co_return std::unexpected(std::move(admitted.error()));
  co_return std::move(admitted->user);
}

asio::awaitable<std::expected<Admission, AuthFailure>> Authenticator::admit(
    std::optional<std::string_view> authorization) const {
  if (!authorization || !header_bytes_ok(*authorization)) co_return refuse(AuthError::MissingToken);
  const std::string_view v = *authorization;
  if (v.size() < crypto::kApiKeyPrefix.size()) co_return refuse(AuthError::InvalidToken);
  if (v.starts_with(crypto::kApiKeyPrefix)) co_return co_await check_api_key(v);
  if (!v.starts_with(kBearerPrefix)) co_return refuse(AuthError::InvalidToken);
  co_return co_await check_jwt(v.substr(kBearerPrefix.size()));
}

asio::awaitable<std::expected<Admission, AuthFailure>> Authenticator::admit_token(std::string_view token) const {
  if (token.empty() || !header_bytes_ok(token)) co_return refuse(AuthError::MissingToken);
  if (token.starts_with(crypto::kApiKeyPrefix)) co_return co_await check_api_key(token);
  co_return co_await check_jwt(token);
}

asio::awaitable<std::expected<UserStatus, AuthFailure>> Authenticator::status_of(const std::string& user_id) const {
  if (auto cached = cache_->get(user_id)) co_return *cached;
  const UserStatusCache::Ticket read_began = cache_->ticket();
  auto found = co_await users_.find_by_id(user_id);
  if (!found) co_return std::unexpected(AuthFailure::storage(found.error().text()));
  UserStatus status;
  if (*found) {
    status = UserStatus{true, (*found)->is_active, (*found)->role, std::nullopt, (*found)->token_generation};
    if (const auto& from = (*found)->tokens_valid_from) status.tokens_valid_from = from->unix_seconds();
  }
  if (after_read_) co_await after_read_();
  cache_->put(user_id, status, read_began);
  co_return status;
}

asio::awaitable<std::expected<Admission, AuthFailure>> Authenticator::check_jwt(std::string_view token) const {
  auto claims = jwt_.verify_token(token, *clock_);
  if (!claims) co_return refuse(AuthError::InvalidToken);
  if (claims->is_expired(*clock_)) co_return refuse(AuthError::TokenExpired);
  auto status = co_await status_of(claims->sub);
  if (!status) co_return std::unexpected(std::move(status.error()));
  if (!status->exists || !status->active) co_return refuse(AuthError::InvalidToken);
  // Issued before the account's last password change, deactivation or role change: of an
  // older generation (a newer one is no token of this database's). A token of the
  // earlier form, without a generation, passes only while the account has had no change
  // since this release, and then still not when issued in an earlier second than the
  // change the previous release stored.
  if (claims->gen) {
    if (*claims->gen != status->token_generation) co_return refuse(AuthError::InvalidToken);
  } else {
    if (status->token_generation != 0) co_return refuse(AuthError::InvalidToken);
    if (status->tokens_valid_from && claims->iat < *status->tokens_valid_from)
      co_return refuse(AuthError::InvalidToken);
  }
  // Refused once the current second passes "exp" (is_expired); an "exp" at the end of
  // the range never ends.
  std::optional<time::UtcDateTime> valid_until;
  if (claims->exp < std::numeric_limits<std::int64_t>::max())
    valid_until = time::UtcDateTime::from_unix(claims->exp + 1);
  co_return Admission{AuthenticatedUser{std::move(claims->sub), std::move(claims->username),
                                        std::string(db::to_text(status->role)), AuthMethod{}},
                      valid_until, claims->gen.value_or(0)};
}

asio::awaitable<std::expected<Admission, AuthFailure>> Authenticator::check_api_key(std::string_view key) const {
  const std::string hash = crypto::hash_api_key(key);
  db::ApiKeyEntity row;
  if (auto cached = cache_->get_key(hash)) {
    row = std::move(*cached);
  } else {
    const UserStatusCache::Ticket read_began = cache_->key_ticket();
    auto found = co_await keys_.find_active_by_hash(hash);
    if (!found) co_return std::unexpected(AuthFailure::storage(found.error().text()));
    if (!*found) {
      cache_->forget_key(hash);  // a stale entry of a key gone since
      co_return refuse(AuthError::InvalidApiKey);
    }
    row = std::move(**found);
    if (after_read_) co_await after_read_();
    cache_->put_key(hash, row, read_began);
  }
  if (row.expires_at && *row.expires_at < clock_->now()) co_return refuse(AuthError::InvalidApiKey);
  if (!row.user_id) co_return refuse(AuthError::InvalidApiKey);
  auto status = co_await status_of(*row.user_id);
  if (!status) co_return std::unexpected(std::move(status.error()));
  if (!status->exists || !status->active) co_return refuse(AuthError::InvalidApiKey);

  const Role owner = role_of(status->role);
  const Role scoped = api_key_scope_role(read_scopes(row.scopes));
  const Role role = static_cast<int>(scoped) < static_cast<int>(owner) ? scoped : owner;

  // The last-use stamp is written on its own (at most once a second per key); the
  // request does not wait for it.
  stamps_->used(co_await asio::this_coro::executor, row.id, clock_->now());

  std::optional<time::UtcDateTime> valid_until;
  if (const auto& e = row.expires_at) {
    // Refused once the clock passes the expiry (computed by field: an expiry centuries
    // away does not fit a count of nanoseconds).
    valid_until = e->subsec_nanos() < 999'999'999u
                      ? time::UtcDateTime::from_unix(e->unix_seconds(), e->subsec_nanos() + 1)
                      : time::UtcDateTime::from_unix(e->unix_seconds() + 1);
  }
  co_return Admission{AuthenticatedUser{*row.user_id, row.name, std::string(role_text(role)), AuthMethod{row.id}},
                      valid_until, std::nullopt};
}

}  // namespace radu::application::identity
