#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <random>

#include "infrastructure/crypto/password.hpp"
#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "server/first_admin.hpp"
#include "server/server.hpp"
#include "shared/log/capture.hpp"

namespace radu::server {
namespace {

namespace asio = boost::asio;

// A migrated (or, when asked, empty) database file in a temporary folder.
class FirstAdminTest : public ::testing::Test {
 protected:
  void open(bool migrate) {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("radu-admin-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    auto db = db::connect_database_blocking("sqlite://" + (dir_ / "ocpp.db").string() + "?mode=rwc", db::PoolOptions{});
    ASSERT_TRUE(db.has_value()) << db.error().to_string();
    run_.emplace(RunContext{std::make_shared<async::BlockingPool>(2), std::move(*db)});
    if (migrate) {
      ASSERT_TRUE(db::Migrator::up_blocking(run_->db).has_value());
    }
  }
  void TearDown() override {
    if (run_) (void)run_->db.close_blocking();
    run_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Whether the account was created, or why the start-up fails.
  std::expected<bool, StartupError> create(const config::AdminConfig& admin) {
    asio::io_context ioc;
    auto done = asio::co_spawn(ioc, create_default_admin(*run_, admin), asio::use_future);
    ioc.run();
    return done.get();
  }
  std::vector<std::vector<std::string>> users() {
    std::vector<std::vector<std::string>> rows;
    auto r = run_->db.run_blocking([&](db::Connection& c) {
      return c.query(
          "SELECT username, email, role, is_active, last_login_at IS NULL, password_hash, "
          "created_at FROM users",
          {}, [&](const db::Row& row) {
            std::vector<std::string> v;
            for (int i = 0; i < row.column_count(); ++i) v.push_back(row.text(i));
            rows.push_back(v);
            return std::expected<void, db::DbError>{};
          });
    });
    EXPECT_TRUE(r.has_value());
    return rows;
  }

  std::filesystem::path dir_;
  std::optional<RunContext> run_;
};

config::AdminConfig admin_with(std::string password) {
  config::AdminConfig admin;
  admin.username = "root";
  admin.email = "root@example.org";
  admin.password = std::move(password);
  return admin;
}

TEST_F(FirstAdminTest, CreatesTheAdministratorOnceIntoAnEmptyTable) {
  open(true);
  log::Capture capture(log::Level::info, std::string(kLogTarget));
  EXPECT_EQ(create(admin_with("secret1")), true);
  EXPECT_EQ(capture.messages(), (std::vector<std::string>{std::string(kCreatingAdminText),
                                                          std::string(kAdminCreatedPrefix) + "root@example.org",
                                                          std::string(kChangeAdminPasswordText)}));
  auto rows = users();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "root");
  EXPECT_EQ(rows[0][1], "root@example.org");
  EXPECT_EQ(rows[0][2], "admin");
  EXPECT_EQ(rows[0][3], "1");
  EXPECT_EQ(rows[0][4], "1");
  EXPECT_TRUE(crypto::verify_password("secret1", rows[0][5]));
  EXPECT_TRUE(rows[0][6].ends_with("+00:00")) << rows[0][6];
  // Nothing of the password reaches the log.
  for (const auto& line : capture.lines()) EXPECT_EQ(line.find("secret1"), std::string::npos);

  // A second start finds a user and says nothing.
  capture.clear();
  EXPECT_EQ(create(admin_with("another-password")), false);
  EXPECT_TRUE(capture.messages().empty());
  EXPECT_EQ(users().size(), 1u);
  // Once an account exists the password is not needed: none, or a short one, is no fault.
  EXPECT_EQ(create(admin_with("")), false);
  EXPECT_EQ(create(admin_with("12345")), false);
  EXPECT_TRUE(capture.messages().empty());
}

// The first administrator needs a password of at least 6 bytes: a shorter one (none
// configured included) creates no account and fails the start-up with the rule's text.
TEST_F(FirstAdminTest, ShortPasswordCreatesNoAccountAndFailsTheStart) {
  open(true);
  struct Case {
    std::string password;
    std::string failure;  // empty: created
  };
  for (const Case& c :
       {Case{"", "Admin password must be at least 6 characters (got 0)"},
        Case{"12345", "Admin password must be at least 6 characters (got 5)"},
        Case{"\u00e9\u00e9", "Admin password must be at least 6 characters (got 4)"}, Case{"\u00e9\u00e9\u00e9", ""}}) {
    SCOPED_TRACE(c.password);
    log::Capture capture(log::Level::info, std::string(kLogTarget));
    auto r = create(admin_with(c.password));
    if (!c.failure.empty()) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().text, c.failure);
      ASSERT_EQ(capture.events().size(), 1u);
      EXPECT_EQ(capture.events()[0].level, log::Level::error);
      EXPECT_EQ(capture.events()[0].message, kAdminPasswordTooShortText);
      EXPECT_TRUE(users().empty());
    } else {
      EXPECT_EQ(r, true);
      EXPECT_EQ(users().size(), 1u);
    }
  }
}

// A first administrator that the store cannot count or take fails the start-up with the
// cause, said in the log with the same text: the server never serves with no account.
TEST_F(FirstAdminTest, AStoreThatCannotCountOrTakeTheAccountFailsTheStart) {
  struct Case {
    const char* name;
    bool migrate;
    const char* sabotage;  // SQL run before the attempt
    std::string_view prefix;
    const char* cause;
  };
  const Case cases[] = {
      {"no users table", false, nullptr, kCountUsersFailedPrefix, "no such table: users"},
      {"insert refused", true,
       "CREATE TRIGGER refuse_users BEFORE INSERT ON users BEGIN SELECT RAISE(ABORT, 'disk is full'); END",
       kCreateAdminFailedPrefix, "disk is full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.migrate);
    if (c.sabotage) {
      ASSERT_TRUE(run_->db.run_blocking([&](db::Connection& conn) { return conn.execute(std::string_view(c.sabotage)); }));
    }
    log::Capture capture(log::Level::info, std::string(kLogTarget));
    auto r = create(admin_with("secret1"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, StartupErrorKind::FirstAdmin);
    EXPECT_TRUE(r.error().text.starts_with(c.prefix)) << r.error().text;
    EXPECT_NE(r.error().text.find(c.cause), std::string::npos) << r.error().text;
    auto errors = capture.events();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().level, log::Level::error);
    EXPECT_EQ(errors.back().message, r.error().text);
    for (const auto& line : capture.lines()) EXPECT_EQ(line.find("secret1"), std::string::npos);
    TearDown();
  }
}

}  // namespace
}  // namespace radu::server
