/*
 * Runs count statements and escapes text for literal LIKE matching.
 */
#include "infrastructure/database/query.hpp"

namespace radu::db::detail {

std::expected<std::int64_t, DbError> count_rows(Connection& c, const std::string& sql,
                                                const std::vector<Value>& params) {
  // Stays 0 if the statement yields no row.
  std::int64_t n = 0;
  auto r = c.query(sql, params, [&](const Row& row) -> std::expected<void, DbError> {
    n = row.int64(0);
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return n;
}

}  // namespace radu::db::detail

namespace radu::db {

std::string like_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // The backslash is escaped too, as it is the ESCAPE character in contains(): 50%_a becomes
    // 50\%\_a.
    if (c == '\\' || c == '%' || c == '_') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace radu::db
