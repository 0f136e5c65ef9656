/*
 * Creates, lists, finds, changes and removes user accounts; each method copies its arguments into
 * a closure that then runs on a database connection. Changes made of several statements run in one
 * transaction, so that a refusal part way does not leave half of them behind. A changed role, a
 * deactivation and a new password end the tokens issued before, by setting tokens_valid_from to
 * the current time and raising token_generation. An update or removal that takes an active
 * administrator away is checked last, after its own writes, and is refused when no other remains.
 */
#include "infrastructure/database/repositories/user_repository.hpp"

#include <algorithm>

#include "infrastructure/crypto/password.hpp"
#include "infrastructure/crypto/random.hpp"
#include "infrastructure/database/entities/api_key.hpp"
#include "infrastructure/database/query.hpp"

namespace radu::db {

namespace {

using US = UserEntity;
using domain::ApiError;

// A write that a unique index refused names a user that exists already.
ApiError write_failure(const DbError& e) {
  // Turns the clash into a conflict that the caller can show to the user; other failures stay
  // database errors.
  if (e.fault() == DbFault::Duplicate) return ApiError::conflict(std::string(kUserExistsText));
  return database_error(e);
}

RepoResult<std::optional<US>> find_one(Connection& c, Cond where) {
  return lift(Select<US>().filter(std::move(where)).one(c));
}

// Both parts matter: an administrator who is deactivated does not count towards the one that must
// remain.
bool is_active_admin(const US& u) { return u.role == UserRole::Admin && u.is_active; }

// Run inside the transaction of a change that took an active administrator away: the
// change stands only while another active administrator remains. The count reads the
// transaction's own writes, and the write path runs one transaction at a time, so two
// such changes at once cannot both see the other's administrator.
RepoResult<void> keep_an_active_admin(Connection& c) {
  auto left = Select<US>().filter(eq(&US::role, UserRole::Admin) && eq(&US::is_active, true)).count(c);
  if (!left) return std::unexpected(database_error(left.error()));
  // The error returned here makes the surrounding change fail as a whole, which brings the
  // administrator back.
  if (*left == 0) return std::unexpected(ApiError::conflict(std::string(kLastActiveAdminText)));
  return {};
}

}  // namespace

// A user created without a role becomes a Viewer. A username or email that is already taken is not
// looked up beforehand: the unique index refuses the insert, and write_failure reports it as a
// conflict.
RepoTask<void> UserRepository::create(std::string_view username_view, std::string_view email_view,
                                      std::string_view password_view, std::optional<UserRole> role, bool active) const {
  auto work = [username = std::string(username_view), email = std::string(email_view),
               password = std::string(password_view), role, active, clock = clock_](Connection& c) -> RepoResult<void> {
    US row;
    row.created_at = clock->now();
    row.updated_at = row.created_at;
    // Hashing comes before the insert, so a password that cannot be hashed ends in a validation
    // error with no row written.
    auto hash = crypto::hash_password(crypto::bcrypt_counted(password));
    if (!hash) {
      return std::unexpected(ApiError::validation(std::string(kHashFailedPrefix) + hash.error().text));
    }
    row.id = crypto::new_uuid_v4();
    row.username = username;
    row.email = email;
    row.password_hash = std::move(*hash);
    row.role = role.value_or(UserRole::Viewer);
    row.is_active = active;
    auto r = insert(c, ActiveModel<US>::all_set(std::move(row)));
    if (!r) return std::unexpected(write_failure(r.error()));
    return {};
  };
  return run_repo(db_, std::move(work));
}

// Search text and role are optional filters, and page and page size are brought into range instead
// of being refused. The total counts all matching users, not just those of the returned page.
RepoTask<domain::PaginatedResponse<US>> UserRepository::list(const UserListFilter& filter) const {
  auto work = [f = filter](Connection& c) -> RepoResult<domain::PaginatedResponse<US>> {
    domain::PaginatedResponse<US> out;
    out.page = f.page.value_or(1);
    // Page numbers start at 1. The offset below subtracts 1 from an unsigned number, so a page of
    // 0 would wrap round to a huge offset.
    if (out.page == 0) out.page = 1;
    // The lower bound of 1 also protects the division for total_pages: a requested size of 0
    // becomes 1.
    out.limit = f.page_size ? std::clamp(*f.page_size, 1u, kMaxPageSize) : kDefaultPageSize;

    Select<US> s;
    if (f.search) {
      s.filter(contains(&US::username, *f.search, c.dialect()) || contains(&US::email, *f.search, c.dialect()));
    }
    if (f.role) s.filter(eq(&US::role, *f.role));
    // Sort names other than the three below, a missing one included, fall back to the newest users
    // first.
    const std::string sort = f.sort_by.value_or("");
    if (sort == "username") {
      s.order_by(&US::username, Order::Asc);
    } else if (sort == "email") {
      s.order_by(&US::email, Order::Asc);
    } else if (sort == "role") {
      s.order_by(&US::role, Order::Asc);
    } else {
      s.order_by(&US::created_at, Order::Desc);
    }
    // Counted before limit and offset are put on the select, so that the total covers all pages.
    auto total = s.count(c);
    if (!total) return std::unexpected(database_error(total.error()));
    out.total = static_cast<std::uint64_t>(*total);
    // Page 3 with a limit of 20 skips (3 - 1) * 20 = 40 rows. The product is computed in 64 bits,
    // so a very high page number does not overflow it.
    auto rows = s.limit(out.limit).offset(std::uint64_t{out.page - 1} * out.limit).all(c);
    if (!rows) return std::unexpected(database_error(rows.error()));
    out.items = std::move(*rows);
    // Rounds up: 41 users at 20 a page give (41 + 19) / 20 = 3 pages, and no users give 19 / 20 =
    // 0 pages.
    out.total_pages = static_cast<std::uint32_t>((out.total + out.limit - 1) / out.limit);
    return out;
  };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::optional<US>> UserRepository::find_by_username(std::string_view v) const {
  auto work = [v = std::string(v)](Connection& c) { return find_one(c, eq(&US::username, v)); };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::optional<US>> UserRepository::find_by_email(std::string_view v) const {
  auto work = [v = std::string(v)](Connection& c) { return find_one(c, eq(&US::email, v)); };
  return run_repo_read(db_, std::move(work));
}

RepoTask<std::optional<US>> UserRepository::find_by_id(std::string_view v) const {
  auto work = [v = std::string(v)](Connection& c) { return find_one(c, eq(&US::id, v)); };
  return run_repo_read(db_, std::move(work));
}

// Yields one user at most. If the username belongs to one account and the email to another, just
// one of the two comes back, so the caller must compare the fields to learn which value matched.
RepoTask<std::optional<US>> UserRepository::find_by_username_or_email(std::string_view u, std::string_view e) const {
  auto work = [u = std::string(u), e = std::string(e)](Connection& c) {
    return find_one(c, eq(&US::username, u) || eq(&US::email, e));
  };
  return run_repo_read(db_, std::move(work));
}

// An argument left empty keeps its column as it is. An unknown id gives an empty result, not an
// error; otherwise the row is returned as stored after the change.
RepoTask<std::optional<US>> UserRepository::update(std::string_view id_view, std::optional<std::string> username,
                                                   std::optional<std::string> email, std::optional<UserRole> role,
                                                   std::optional<bool> is_active) const {
  auto work = [id = std::string(id_view), username = std::move(username), email = std::move(email), role, is_active,
               clock = clock_](Connection& c) -> RepoResult<std::optional<US>> {
    return in_transaction(c, [&]() -> RepoResult<std::optional<US>> {
      auto row = find_one(c, eq(&US::id, id));
      if (!row) return std::unexpected(row.error());
      if (!*row) return std::optional<US>();
      // Taken now because the row is moved into the model below and the old role and state cannot
      // be read from it afterwards.
      const bool was_active_admin = is_active_admin(**row);
      // A new role or a deactivation ends the tokens issued before it.
      const bool ends_tokens = (role && *role != (*row)->role) || (is_active && !*is_active && (*row)->is_active);
      const auto now = clock->now();
      auto model = ActiveModel<US>::from(std::move(**row));
      if (username) model.set(&US::username, *username);
      if (email) model.set(&US::email, *email);
      if (role) model.set(&US::role, *role);
      if (is_active) model.set(&US::is_active, *is_active);
      if (ends_tokens) {
        model.set(&US::tokens_valid_from, std::optional<time::UtcDateTime>(now));
        // Raised in the statement, so that a password change between this read and
        // this write is not undone; the row read back below carries it.
        auto raised = UpdateMany<US>().increment(&US::token_generation).filter(eq(&US::id, id)).exec(c);
        if (!raised) return std::unexpected(write_failure(raised.error()));
      }
      model.set(&US::updated_at, now);
      auto stored = db::update(c, model);
      if (!stored) return std::unexpected(write_failure(stored.error()));
      // Needed just when this change took the administrator away, so a new email for the sole
      // administrator passes without a count. It has to follow the update, because the count must
      // see the new role or state.
      if (was_active_admin && !is_active_admin(*stored)) {
        if (auto kept = keep_an_active_admin(c); !kept) return std::unexpected(kept.error());
      }
      return std::optional<US>(std::move(*stored));
    });
  };
  return run_repo_write(db_, std::move(work));
}

// Touches last_login_at alone and leaves updated_at as it was. An id without a user is no error
// here, since the number of changed rows is not examined.
RepoTask<void> UserRepository::record_login(std::string_view id_view) const {
  auto work = [id = std::string(id_view), clock = clock_](Connection& c) -> RepoResult<void> {
    auto n = UpdateMany<US>()
                 .set(&US::last_login_at, std::optional<time::UtcDateTime>(clock->now()))
                 .filter(eq(&US::id, id))
                 .exec(c);
    if (!n) return std::unexpected(database_error(n.error()));
    return {};
  };
  return run_repo_write(db_, std::move(work));
}

// Returns the moment from which new tokens are valid, together with the raised generation, so that
// the caller has both values of this very change.
RepoTask<PasswordChange> UserRepository::set_password(std::string_view id_view,
                                                      std::string_view password_view) const {
  auto work = [id = std::string(id_view), password = std::string(password_view),
               clock = clock_](Connection& c) -> RepoResult<PasswordChange> {
    // Done before the transaction is opened, since a bcrypt hash is slow by design and would
    // otherwise keep the transaction open all that time.
    auto hash = crypto::hash_password(crypto::bcrypt_counted(password));
    if (!hash) {
      return std::unexpected(ApiError::validation(std::string(kHashFailedPrefix) + hash.error().text));
    }
    // The tokens issued before the new password are refused from now on.
    const auto now = clock->now();
    return in_transaction(c, [&]() -> RepoResult<PasswordChange> {
      auto n = UpdateMany<US>()
                   .set(&US::password_hash, *hash)
                   .set(&US::tokens_valid_from, std::optional<time::UtcDateTime>(now))
                   .set(&US::updated_at, now)
                   .increment(&US::token_generation)
                   .filter(eq(&US::id, id))
                   .exec(c);
      if (!n) return std::unexpected(database_error(n.error()));
      if (*n == 0) return std::unexpected(database_error(DbError::record_not_updated()));
      // The increment happened in the statement, so the new number has to be read back. Reading it
      // in the same transaction ties it to this change and not to a later one.
      auto row = find_one(c, eq(&US::id, id));
      if (!row) return std::unexpected(row.error());
      if (!*row) return std::unexpected(database_error(DbError::record_not_updated()));
      return PasswordChange{now, (*row)->token_generation};
    });
  };
  return run_repo(db_, std::move(work));
}

// Deletes the user but keeps the rows of the user's API keys, which are merely switched off. An
// unknown id gives a not-found error before anything is changed.
RepoTask<void> UserRepository::remove(std::string_view id_view) const {
  auto work = [id = std::string(id_view)](Connection& c) -> RepoResult<void> {
    return in_transaction(c, [&]() -> RepoResult<void> {
      auto row = find_one(c, eq(&US::id, id));
      if (!row) return std::unexpected(row.error());
      if (!*row) return std::unexpected(ApiError::not_found("User", "id", id));
      // The keys go first: once the row is gone their owner can no longer be told.
      auto keys = UpdateMany<ApiKeyEntity>()
                      .set(&ApiKeyEntity::is_active, false)
                      .filter(eq(&ApiKeyEntity::user_id, id))
                      .exec(c);
      if (!keys) return std::unexpected(database_error(keys.error()));
      auto n = delete_by_key<US>(c, Value(id));
      if (!n) return std::unexpected(database_error(n.error()));
      if (*n == 0) return std::unexpected(ApiError::not_found("User", "id", id));
      // `row` still holds the values from before the deletion, while the count no longer includes
      // the user. Removing the sole active administrator therefore counts 0 and is refused, and
      // the keys and the user stay as they were.
      if (is_active_admin(**row)) return keep_an_active_admin(c);
      return {};
    });
  };
  return run_repo_write(db_, std::move(work));
}

}  // namespace radu::db
