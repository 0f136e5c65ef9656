// Statements fixed for the process: found by number on every connection, prepared once
// per connection, and still right when one runs inside its own row callback or after a
// failure; bound texts are read where they lie.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/test_support.hpp"

namespace radu::db {
namespace {

std::vector<std::string> texts(Connection& c, const StatementKey& key, std::vector<Value> params) {
  std::vector<std::string> out;
  auto r = c.query(key, params, [&](const Row& row) -> std::expected<void, DbError> {
    out.push_back(row.text(0));
    return {};
  });
  if (!r) out.push_back("error: " + r.error().message());
  return out;
}

TEST(StatementKeyTest, RunsOnEveryConnectionNestedAndAfterAFailure) {
  testing::TempDir dir;
  auto a = Connection::open(dir.file("ocpp.db"), OpenMode::ReadWriteCreate);
  auto b = Connection::open(dir.file("ocpp.db"), OpenMode::ReadWrite);
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->execute("CREATE TABLE tags (tag TEXT PRIMARY KEY, parent TEXT)"));

  static const StatementKey insert("INSERT INTO tags (tag, parent) VALUES (?, ?)");
  static const StatementKey parent_of("SELECT parent FROM tags WHERE tag = ?");
  EXPECT_NE(insert.id(), parent_of.id());

  const std::string long_tag(300, 'T');  // far beyond any small-string buffer
  ASSERT_TRUE(a->execute(insert, std::vector<Value>{Value(long_tag), Value("P")}));
  ASSERT_TRUE(b->execute(insert, std::vector<Value>{Value("P"), Value("root")}));
  // The primary key refuses a second row; the statement is usable again afterwards.
  auto twice = a->execute(insert, std::vector<Value>{Value("P"), Value("other")});
  ASSERT_FALSE(twice);
  EXPECT_NE(twice.error().message().find("UNIQUE"), std::string::npos) << twice.error().message();

  EXPECT_EQ(texts(*b, parent_of, {Value(long_tag)}), std::vector<std::string>{"P"});
  EXPECT_EQ(texts(*a, parent_of, {Value(long_tag)}), std::vector<std::string>{"P"});
  EXPECT_EQ(texts(*a, parent_of, {Value("missing")}), std::vector<std::string>{});

  // The same statement inside its own row callback: the inner run gets a statement of its
  // own and the outer one goes on where it was.
  std::vector<std::string> chain;
  auto outer =
      a->query(parent_of, std::vector<Value>{Value(long_tag)}, [&](const Row& row) -> std::expected<void, DbError> {
        const std::string parent = row.text(0);
        chain.push_back(parent);
        for (const auto& grand : texts(*a, parent_of, {Value(parent)})) chain.push_back(grand);
        chain.push_back(row.text(0));
        return {};
      });
  ASSERT_TRUE(outer) << outer.error().message();
  EXPECT_EQ(chain, (std::vector<std::string>{"P", "root", "P"}));

  // A wrong number of parameters fails that run only.
  EXPECT_EQ(texts(*a, parent_of, {}), std::vector<std::string>{"error: statement expects 1 parameters, 0 given"});
  EXPECT_EQ(texts(*a, parent_of, {Value("P")}), std::vector<std::string>{"root"});
}

}  // namespace
}  // namespace radu::db
