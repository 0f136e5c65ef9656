#include "infrastructure/database/users.hpp"

#include "infrastructure/database/query.hpp"

namespace radu::db {

boost::asio::awaitable<std::expected<std::int64_t, DbError>> count_users(const DbConnection& db) {
  return db.run([](Connection& c) { return Select<UserEntity>().count(c); });
}

boost::asio::awaitable<std::expected<UserEntity, DbError>> insert_user(const DbConnection& db, UserEntity user) {
  return db.run([user = std::move(user)](Connection& c) { return insert(c, ActiveModel<UserEntity>::all_set(user)); });
}

}  // namespace radu::db
