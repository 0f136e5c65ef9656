/*
 * Lists, finds and changes id tags, keeping two kinds of failure apart: a database error is the
 * outer result, while a refused write is a successful outer result holding an IdTagRefusal. Create
 * and update make their checks and the write in one piece of work on the same connection, and
 * report the first refusal they meet.
 */
#include "infrastructure/database/repositories/id_tag_admin.hpp"

#include "infrastructure/database/entities/user.hpp"
#include "infrastructure/database/query.hpp"

namespace radu::db {

namespace {

using E = IdTagEntity;

Select<E> filtered(const IdTagListFilter& f) {
  Select<E> s;
  if (f.status) s.filter(eq(&E::status, *f.status));
  if (f.is_active) s.filter(eq(&E::is_active, *f.is_active));
  // The column is nullable, so the value is wrapped to match the field's type; a filter without a
  // user leaves tags of all users in, including those with none.
  if (f.user_id) s.filter(eq(&E::user_id, std::optional<std::string>(*f.user_id)));
  return s;
}

// Whether `user_id` (when given) names a stored user. The foreign key would refuse the
// write as well, but without saying which of the tag's two references failed.
std::expected<bool, DbError> user_known(Connection& c, const std::optional<std::string>& user_id) {
  // A tag may belong to no user, so an absent id passes without a query.
  if (!user_id) return true;
  auto n = Select<UserEntity>().filter(eq(&UserEntity::id, *user_id)).count(c);
  if (!n) return std::unexpected(n.error());
  return *n > 0;
}

}  // namespace

DbTask<IdTagPage> IdTagAdmin::list(IdTagListFilter filter, std::uint32_t page, std::uint32_t page_size) const {
  auto work = [filter = std::move(filter), page, page_size](Connection& c) -> std::expected<IdTagPage, DbError> {
    Select<E> s = filtered(filter);
    // The count is taken before the order, limit and offset are added, so total covers every
    // matching tag and not just this page.
    auto total = s.count(c);
    if (!total) return std::unexpected(total.error());
    IdTagPage out;
    out.total = static_cast<std::uint64_t>(*total);
    // Pages count from 1: page 3 of size 20 skips 40 rows. The product is computed in 64 bits so
    // that large pages do not overflow.
    const std::uint64_t offset = std::uint64_t{page - 1} * page_size;
    // A page past the end, or an empty result, still reports the total but skips the row query.
    if (offset >= out.total) return out;
    // id_tag settles ties in created_at; without it, tags created together could repeat or go
    // missing between pages.
    s.order_by(&E::created_at, Order::Desc).order_by(&E::id_tag, Order::Asc).limit(page_size);
    if (offset > 0) s.offset(offset);
    auto rows = s.all(c);
    if (!rows) return std::unexpected(rows.error());
    out.items = std::move(*rows);
    return out;
  };
  return db_.read(std::move(work));
}

DbTask<std::optional<IdTagEntity>> IdTagAdmin::find(std::string id_tag) const {
  auto work = [id = std::move(id_tag)](Connection& c) { return find_by_key<E>(c, Value(id)); };
  return db_.read(std::move(work));
}

DbTask<IdTagWrite> IdTagAdmin::create(IdTagEntity row) const {
  auto work = [row = std::move(row)](Connection& c) -> std::expected<IdTagWrite, DbError> {
    auto found = find_by_key<E>(c, Value(row.id_tag));
    if (!found) return std::unexpected(found.error());
    // The key is checked before the user, so a taken tag with an unknown user is refused as
    // KeyTaken.
    if (*found) return IdTagWrite(std::unexpected(IdTagRefusal::KeyTaken));
    auto known = user_known(c, row.user_id);
    if (!known) return std::unexpected(known.error());
    if (!*known) return IdTagWrite(std::unexpected(IdTagRefusal::UnknownUser));
    auto stored = insert(c, ActiveModel<E>::all_set(row));
    if (!stored) return std::unexpected(stored.error());
    return IdTagWrite(std::move(*stored));
  };
  return db_.write(std::move(work));
}

DbTask<IdTagWrite> IdTagAdmin::update(ActiveModel<IdTagEntity> change) const {
  auto work = [change = std::move(change)](Connection& c) -> std::expected<IdTagWrite, DbError> {
    auto found = find_by_key<E>(c, Value(change.values().id_tag));
    if (!found) return std::unexpected(found.error());
    if (!*found) return IdTagWrite(std::unexpected(IdTagRefusal::NoSuchTag));
    // The user is checked only when the change sets it. Setting it to no value passes the check,
    // which lets a tag be detached from its user.
    if (change.state(&E::user_id) == FieldState::Set) {
      auto known = user_known(c, change.values().user_id);
      if (!known) return std::unexpected(known.error());
      if (!*known) return IdTagWrite(std::unexpected(IdTagRefusal::UnknownUser));
    }
    // The db:: prefix is needed because the member function update hides the free function of that
    // name.
    auto stored = db::update(c, change);
    if (!stored) return std::unexpected(stored.error());
    return IdTagWrite(std::move(*stored));
  };
  return db_.write(std::move(work));
}

// Deletes without looking the tag up first, so a missing tag produces no IdTagRefusal here, unlike
// in update.
DbTask<std::int64_t> IdTagAdmin::remove(std::string id_tag) const {
  auto work = [id = std::move(id_tag)](Connection& c) { return delete_by_key<E>(c, Value(id)); };
  return db_.write(std::move(work));
}

}  // namespace radu::db
