/*
 * Runs the account and API-key operations as coroutines over two repositories and answers refusals
 * as values of std::expected. An operation that takes new input tests it before it touches
 * storage; password checks run through the shared check pool, whose empty result means that no
 * place was free. Changes to existing accounts and keys go in a fixed order: store, drop the
 * cached entry, then report to the revocations, so that listeners act on a state that is already
 * in force. The auth and key operations turn a repository's ApiError into an IdentityError, while
 * the user operations pass it on as it is.
 */
#include "application/identity/service.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include "infrastructure/crypto/api_key.hpp"
#include "infrastructure/crypto/password.hpp"
#include "shared/json/json.hpp"
#include "shared/log/log.hpp"

namespace radu::application::identity {

namespace {

using domain::ApiError;
using domain::ApiErrorKind;

// Both username bounds are inclusive and count bytes, as std::string_view::size does: sizes 3 and
// 50 pass, 2 and 51 do not.
constexpr std::size_t kUsernameMin = 3;
constexpr std::size_t kUsernameMax = 50;
constexpr std::size_t kPasswordMin = 8;
constexpr std::int64_t kSecondsPerDay = 86400;

// The text is copied into the error, so the view has to live only for the call.
std::unexpected<IdentityError> refuse(IdentityErrorKind kind, std::string_view text) {
  return std::unexpected(IdentityError{kind, std::string(text)});
}
// A repository's failure with its own text: Storage for ApiError's Storage kind (the
// storage failed), else Internal (a password that could not be hashed).
std::unexpected<IdentityError> failed(const ApiError& e) {
  return std::unexpected(
      IdentityError{e.is_database_error() ? IdentityErrorKind::Storage : IdentityErrorKind::Internal, e.text()});
}

// The three input rules of registration and of account creation, in their order.
std::optional<std::string_view> account_rule_failure(std::string_view username, std::string_view email,
                                                     std::string_view password) {
  // The first broken rule gives the answer: username "ab" with a five-byte password reports the
  // username alone. The e-mail rule asks for an '@' anywhere and nothing more.
  if (username.size() < kUsernameMin || username.size() > kUsernameMax) return kUsernameLengthText;
  if (password.size() < kPasswordMin) return kPasswordLengthText;
  if (email.find('@') == std::string_view::npos) return kInvalidEmailText;
  return std::nullopt;
}

// The parser's own error is dropped here; the callers answer an empty result with
// kInvalidRoleText.
std::optional<db::UserRole> user_role_from_text(std::string_view text) {
  auto r = db::user_role_try_from_value(text);
  if (!r) return std::nullopt;
  return *r;
}

}  // namespace

// The admin test comes first, so one "admin" among read scopes decides: {"charge_points:read",
// "admin"} gives Admin. A single scope that is neither admin nor a read scope lifts a read-only
// list to Operator.
Role api_key_scope_role(const std::vector<std::string>& scopes) noexcept {
  if (std::find(scopes.begin(), scopes.end(), kAdminScope) != scopes.end()) return Role::Admin;
  const auto reads_one_resource = [](const std::string& scope) {
    // The strict comparison asks for at least one character before the suffix: a bare ":read"
    // names no resource and does not count as a read scope.
    return scope.size() > kReadScopeSuffix.size() && std::string_view(scope).ends_with(kReadScopeSuffix);
  };
  // std::all_of is true for an empty range, so without the empty() test a key with no scopes would
  // come out as Viewer instead of Operator.
  if (!scopes.empty() && std::all_of(scopes.begin(), scopes.end(), reads_one_resource)) return Role::Viewer;
  return Role::Operator;
}

std::vector<std::string> read_scopes(std::string_view stored) {
  // Text that does not parse as an array of strings gives the same empty list as a stored empty
  // array; the caller cannot tell the two apart.
  auto list = json::from_json_text<std::vector<std::string>>(stored);
  if (!list) return {};
  return std::move(*list);
}

std::string write_scopes(const std::vector<std::string>& scopes) { return json::to_text(scopes); }

// std::make_shared needs a public constructor; its parameter of the private type Private steers
// callers to this function instead.
std::shared_ptr<IdentityService> IdentityService::create(db::DbConnection db,
                                                         std::shared_ptr<PasswordChecks> checks,
                                                         crypto::JwtService jwt, std::shared_ptr<UserStatusCache> cache,
                                                         db::ClockPtr clock,
                                                         std::shared_ptr<const CredentialRevocations> revocations,
                                                         PasswordVerifier verify) {
  return std::make_shared<IdentityService>(Private{}, std::move(db), std::move(checks), std::move(jwt),
                                           std::move(cache), std::move(clock), std::move(revocations),
                                           std::move(verify));
}

// db and clock are copied into the repositories before clock is moved into clock_, and known_
// reads the member, not the emptied parameter. This rests on the declaration order of the members,
// which is the order of initialization: clock_ has to stay after users_ and before known_. A null
// revocations is replaced by an object without listeners and an empty verify by
// crypto::verify_password, so the methods use both without a test.
IdentityService::IdentityService(Private, db::DbConnection db, std::shared_ptr<PasswordChecks> checks,
                                 crypto::JwtService jwt, std::shared_ptr<UserStatusCache> cache, db::ClockPtr clock,
                                 std::shared_ptr<const CredentialRevocations> revocations, PasswordVerifier verify)
    : users_(db, clock),
      keys_(db),
      checks_(std::move(checks)),
      jwt_(std::move(jwt)),
      cache_(std::move(cache)),
      clock_(db::clock_or_system(std::move(clock))),
      revocations_(revocations ? std::move(revocations) : std::make_shared<const CredentialRevocations>()),
      verify_(verify ? std::move(verify) : PasswordVerifier(crypto::verify_password)),
      known_(std::make_shared<KnownSignIns>(clock_)) {}

// --- auth ----------------------------------------------------------------------------------

IdentityTask<LoginResult> IdentityService::login(std::string login, std::string password,
                                                 std::optional<std::string> source) const {
  // The place of this sign-in's password check, by its source.
  const bool known = !source || known_->source_known(*source);
  // An empty result from either overload means the check was not run for want of a place. The
  // references stay valid across the suspension because source and the lambda live in the
  // coroutine's frame.
  auto check = [this, &source, known](auto fn) {
    return source ? checks_->run(*source, known, std::move(fn)) : checks_->run(std::move(fn));
  };
  auto found = co_await users_.find_by_username(login);
  if (!found) co_return failed(found.error());
  if (!*found) {
    found = co_await users_.find_by_email(login);
    if (!found) co_return failed(found.error());
  }
  if (!*found) {
    // The same bcrypt work as for a known name, so that the answer's time tells nothing.
    auto spend = [this, &password] { return verify_(crypto::bcrypt_counted(password), crypto::kUnknownAccountHash); };
    // The outcome of the comparison is ignored; only whether it got a place counts. A full pool
    // therefore answers Busy for an unknown name just as for a known one.
    if (!(co_await check(spend)).has_value()) co_return refuse(IdentityErrorKind::Busy, kPasswordChecksBusyText);
    co_return refuse(IdentityErrorKind::Unauthorized, kInvalidCredentialsText);
  }
  db::UserEntity user = std::move(**found);

  // The lambda refers to password and user in the coroutine's frame, so neither may be moved from
  // until the check has been awaited.
  auto verify = [this, &password, &user] { return verify_(crypto::bcrypt_counted(password), user.password_hash); };
  // Two layers: no value means Busy and says nothing about the password, false means a wrong
  // password. Testing only the optional would let a wrong password through.
  const std::optional<bool> matches = co_await check(verify);
  if (!matches) co_return refuse(IdentityErrorKind::Busy, kPasswordChecksBusyText);
  if (!*matches) co_return refuse(IdentityErrorKind::Unauthorized, kInvalidCredentialsText);
  if (!user.is_active) co_return refuse(IdentityErrorKind::Unauthorized, kAccountDisabledText);
  // Reached only after the password and the active flag have passed, so neither a wrong guess nor
  // a disabled account makes a source known.
  if (source) known_->signed_in(*source, login);

  (void)co_await users_.record_login(user.id);  // a failed stamp does not fail the login

  // The generation of the row the password was checked against: a change stored during
  // the check raised it, and this token is refused with the older ones.
  auto token = jwt_.generate_token(user.id, user.username, db::to_text(user.role), user.token_generation, *clock_);
  // The login stamp has been attempted by now, so an account can show a login for which no token
  // was handed out.
  if (!token) co_return refuse(IdentityErrorKind::Internal, token.error().text());
  // The returned user is the row as read before record_login, so it does not reflect this
  // sign-in's stamp.
  co_return LoginResult{std::move(*token), jwt_.expires_in_seconds(), std::move(user)};
}

IdentityTask<db::UserEntity> IdentityService::register_user(std::string username, std::string email,
                                                            std::string password) const {
  // The rules need no storage, so bad input is turned away before the first query.
  if (auto rule = account_rule_failure(username, email, password))
    co_return refuse(IdentityErrorKind::Validation, *rule);
  // One query covers both fields, and the answer does not say which of the two is taken.
  auto taken = co_await users_.find_by_username_or_email(username, email);
  if (!taken) co_return failed(taken.error());
  if (*taken) co_return refuse(IdentityErrorKind::Conflict, kUserExistsText);
  auto created = co_await users_.create(username, email, password, db::UserRole::Viewer, /*active=*/false);
  if (!created) {
    // A registration that lost a race against another one is refused by the unique
    // indexes: the same answer as the test above.
    if (created.error().kind() == ApiErrorKind::Conflict)
      co_return refuse(IdentityErrorKind::Conflict, kUserExistsText);
    co_return failed(created.error());
  }
  // The row is read back so that the caller gets the account as stored. An empty result here means
  // that it could not be found again although create succeeded, hence Internal and not NotFound.
  auto stored = co_await users_.find_by_username(username);
  if (!stored) co_return failed(stored.error());
  if (!*stored) co_return refuse(IdentityErrorKind::Internal, kUserNotRetrievedText);
  co_return std::move(**stored);
}

IdentityTask<void> IdentityService::change_password(std::string user_id, std::string current_password,
                                                    std::string new_password) const {
  // Only the length of the new password is tested; it is not compared with the current one.
  if (new_password.size() < kPasswordMin) co_return refuse(IdentityErrorKind::Validation, kNewPasswordLengthText);
  auto found = co_await users_.find_by_id(user_id);
  if (!found) co_return failed(found.error());
  if (!*found) co_return refuse(IdentityErrorKind::NotFound, kUserNotFoundText);
  const std::string stored_hash = (*found)->password_hash;
  auto verify = [this, &current_password, &stored_hash] {
    return verify_(crypto::bcrypt_counted(current_password), stored_hash);
  };
  // No source is known here, so the check takes its place by the same overload as a login without
  // one.
  const std::optional<bool> matches = co_await checks_->run(verify);
  if (!matches) co_return refuse(IdentityErrorKind::Busy, kPasswordChecksBusyText);
  if (!*matches) co_return refuse(IdentityErrorKind::Unauthorized, kInvalidCurrentPasswordText);
  // Reached only with a proven current password. The result carries the generation that this write
  // gave the account, which the report below needs.
  auto changed = co_await users_.set_password(user_id, new_password);
  if (!changed) co_return failed(changed.error());
  // The account's tokens issued before the change are refused from now on (its keys go on).
  cache_->invalidate(user_id);
  // Sent after the cache entry is dropped, so a client that reconnects as its stream ends does not
  // meet the old entry. With a new generation of 5, sessions whose tokens carry 4 or less are
  // meant.
  revocations_->revoked({Revocation::Kind::UserTokens, user_id, kPasswordChangedReason, changed->token_generation});
  co_return std::expected<void, IdentityError>();
}

// A missing account is an error here, unlike in get_user, because the id belongs to the caller.
IdentityTask<db::UserEntity> IdentityService::current_user(std::string user_id) const {
  auto found = co_await users_.find_by_id(user_id);
  if (!found) co_return failed(found.error());
  if (!*found) co_return refuse(IdentityErrorKind::NotFound, kUserNotFoundText);
  co_return std::move(**found);
}

// --- users ---------------------------------------------------------------------------------

UserTask<domain::PaginatedResponse<db::UserEntity>> IdentityService::list_users(db::UserListFilter filter) const {
  co_return co_await users_.list(filter);
}

// An unknown id is a success with an empty optional; the caller decides how to answer it.
UserTask<std::optional<db::UserEntity>> IdentityService::get_user(std::string id) const {
  co_return co_await users_.find_by_id(id);
}

UserTask<db::UserEntity> IdentityService::create_user(std::string username, std::string email, std::string password,
                                                      std::optional<std::string> role_text) const {
  // Order of the refusals: input rules, role text, username, e-mail. With several faults at once
  // the caller learns of the first.
  if (auto rule = account_rule_failure(username, email, password)) {
    co_return std::unexpected(ApiError::validation(std::string(*rule)));
  }
  std::optional<db::UserRole> role;
  if (role_text) {
    role = user_role_from_text(*role_text);
    if (!role) co_return std::unexpected(ApiError::validation(std::string(kInvalidRoleText)));
  }
  // Two queries instead of register_user's single one, so that the answer can name the field that
  // is taken.
  auto by_name = co_await users_.find_by_username(username);
  if (!by_name) co_return std::unexpected(by_name.error());
  if (*by_name) co_return std::unexpected(ApiError::conflict(std::string(kUsernameExistsText)));
  auto by_mail = co_await users_.find_by_email(email);
  if (!by_mail) co_return std::unexpected(by_mail.error());
  if (*by_mail) co_return std::unexpected(ApiError::conflict(std::string(kEmailExistsText)));
  // An account stored by someone else since the two tests makes this call fail; its error goes out
  // with the repository's own text, not with one of the two above.
  auto created = co_await users_.create(username, email, password, role);
  if (!created) co_return std::unexpected(created.error());
  auto stored = co_await users_.find_by_username(username);
  if (!stored) co_return std::unexpected(stored.error());
  if (!*stored) co_return std::unexpected(ApiError::validation(std::string(kUserNotRetrievedText)));
  log::info(kLogTarget, kNewUserRegisteredText, {{"user_id", (*stored)->id}, {"username", (*stored)->username}});
  co_return std::move(**stored);
}

UserTask<std::optional<db::UserEntity>> IdentityService::update_user(std::string id,
                                                                     std::optional<std::string> username,
                                                                     std::optional<std::string> email,
                                                                     std::optional<std::string> role_text,
                                                                     std::optional<bool> is_active) const {
  // Stays empty when no role was sent, which the report below relies on to tell that a role was
  // asked for.
  std::optional<db::UserRole> role;
  if (role_text) {
    role = user_role_from_text(*role_text);
    if (!role) co_return std::unexpected(ApiError::validation(std::string(kInvalidRoleText)));
  }
  auto updated = co_await users_.update(id, std::move(username), std::move(email), role, is_active);
  // Done even when the update failed or found no account.
  cache_->invalidate(id);
  // Three layers: the write succeeded, the account exists, and it is now inactive. The stored row
  // decides, not the is_active argument, so any successful update of an inactive account reports
  // User. That kind covers every session of the account, so a role change in the same call needs
  // no report of its own.
  if (updated && *updated && !(*updated)->is_active) {
    revocations_->revoked({Revocation::Kind::User, id, kUserDeactivatedReason});
  } else if (updated && *updated && role) {
    // A role change raised the generation (an unchanged role left it, and the streams of
    // older generations are gone already): the streams opened with older tokens end too.
    revocations_->revoked({Revocation::Kind::UserTokens, id, kRoleChangedReason, (*updated)->token_generation});
  }
  co_return updated;
}

UserTask<void> IdentityService::delete_user(std::string id) const {
  // The account's keys are deactivated in the deletion's own transaction.
  auto removed = co_await users_.remove(id);
  cache_->invalidate(id);
  // Reported only when the deletion was stored; a refused one leaves the account's sessions
  // running.
  if (removed) revocations_->revoked({Revocation::Kind::User, id, kUserDeletedReason});
  co_return removed;
}

// --- API keys --------------------------------------------------------------------------------

IdentityTask<CreatedApiKey> IdentityService::create_api_key(const AuthenticatedUser& caller, std::string name,
                                                            std::vector<std::string> scopes,
                                                            std::optional<std::int64_t> expires_in_days) const {
  const auto caller_role = role_from_text(caller.role);
  // A caller's role text that names no role is refused too. The comparison uses the enumerators'
  // numbers, so their order in Role must stay the order of rank. An empty scope list is measured
  // as Operator.
  if (!caller_role || static_cast<int>(api_key_scope_role(scopes)) > static_cast<int>(*caller_role)) {
    co_return refuse(IdentityErrorKind::Forbidden, kInsufficientPermissionsText);
  }
  // Stays empty without expires_in_days: the key is then stored with no expiry.
  std::optional<time::UtcDateTime> expires_at;
  if (expires_in_days) {
    // Within the bounds the expiry, kept as nanoseconds since the epoch, fits until about
    // 2262; the sum is checked still, for a clock set far ahead.
    constexpr std::int64_t kNanosPerDay = kSecondsPerDay * 1'000'000'000;
    std::int64_t expiry_nanos = 0;
    // The bounds must be tested first: || stops there, so the multiplication is reached with 36500
    // days at most, about 3.15e18 ns, which fits in 64 bits (limit about 9.22e18). The builtin
    // then catches an overflow of the sum alone.
    if (*expires_in_days < kApiKeyMinDays || *expires_in_days > kApiKeyMaxDays ||
        __builtin_add_overflow(clock_->now().unix_nanos(), *expires_in_days * kNanosPerDay, &expiry_nanos)) {
      co_return refuse(IdentityErrorKind::Validation, kExpiryOutOfRangeText);
    }
    expires_at = time::UtcDateTime::from_unix_nanos(expiry_nanos);
  }
  // The result holds the plain key beside its hash. Only the hash and the prefix go into the row,
  // so the key cannot be read back from storage later.
  crypto::GeneratedApiKey key = crypto::generate_api_key(name, caller.user_id, scopes, *clock_);
  db::ApiKeyEntity row;
  row.id = key.id;
  row.name = key.name;
  row.key_hash = key.key_hash;
  row.prefix = key.prefix;
  row.user_id = caller.user_id;
  // read_scopes is the inverse of this form; the two have to change together.
  row.scopes = write_scopes(key.scopes);
  row.is_active = true;
  row.created_at = key.created_at;
  row.expires_at = expires_at;
  auto stored = co_await keys_.insert(std::move(row));
  if (!stored) co_return failed(stored.error());
  // The plain key is handed out only once its row is stored, so a failed insert gives the caller
  // no key that would never work.
  co_return CreatedApiKey{std::move(key.key), std::move(*stored)};
}

IdentityTask<std::vector<db::ApiKeyEntity>> IdentityService::list_api_keys(std::string user_id) const {
  auto rows = co_await keys_.list_by_user(user_id);
  if (!rows) co_return failed(rows.error());
  co_return std::move(*rows);
}

IdentityTask<void> IdentityService::revoke_api_key(const AuthenticatedUser& caller, std::string key_id) const {
  // Only the caller's own keys, whatever the caller's role (an administrator too): another
  // user's key is not found, as on every other key route.
  auto found = co_await keys_.find_owned(key_id, caller.user_id);
  if (!found) co_return failed(found.error());
  if (!*found) co_return refuse(IdentityErrorKind::NotFound, kApiKeyNotFoundText);
  // remove takes the id alone and knows nothing of the caller, so the ownership test above has to
  // come first.
  auto removed = co_await keys_.remove(key_id);
  // The cache finds a key by its hash, which is taken from the row read before the removal. The
  // entry is dropped even when the removal failed.
  cache_->invalidate_key((*found)->key_hash);
  if (!removed) co_return failed(removed.error());
  // Listeners get the key's id, not its hash, and the kind ApiKey limits the end to this key's
  // sessions; the owner's other sessions go on.
  revocations_->revoked({Revocation::Kind::ApiKey, key_id, kApiKeyRevokedReason});
  co_return std::expected<void, IdentityError>();
}

}  // namespace radu::application::identity
