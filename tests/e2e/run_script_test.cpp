// End-to-end: the quick start's scripts/run.sh on a first start. The script runs from a
// copy of the scripts folder whose install step is a stub, with a `cmake` stub first on
// PATH; the server it starts is the real radu-server, or a stub that reports its arguments
// (and hands the first-start step, `--first-start-password`, to the real radu-server).
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "e2e/rest/rest_client.hpp"
#include "e2e/server_process.hpp"

namespace radu::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kScriptStarted = "🚀 All servers started.";
// Matched as a prefix, so the two leading spaces count, and whatever follows on that line is taken
// as the password.
constexpr std::string_view kPasswordLine = "  password: ";
constexpr const char* kStubStarted = "stub server started with:";
// A bound on each wait for the script or the server (it ends as soon as the event comes);
// generous, since a start-up on a loaded machine takes long.
constexpr auto kStartLimit = std::chrono::seconds(120);

// Three parents up from this source file (tests/e2e, tests, then the root) and down into scripts.
// The path is fixed when the test is compiled, so the source tree must still be there when it
// runs.
const fs::path kSourceScripts = fs::path(__FILE__).parent_path().parent_path().parent_path() / "scripts";

// Makes the missing parent folders and replaces earlier content. The stream is a temporary that
// closes at the end of its statement, so the text is on file before the mode is set and before
// anyone runs the file. An existing symlink would be written through, not replaced.
void write_file(const fs::path& path, const std::string& text,
                fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  fs::permissions(path, perms);
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read_text_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Masking keeps only the permission bits, so a comparison with owner_read and owner_write holds
// for exactly 0600.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// The password the run printed; empty when it printed none.
std::string printed_password(const ServerProcess& run) {
  for (const auto& line : run.lines()) {
    if (line.starts_with(kPasswordLine)) return line.substr(kPasswordLine.size());
  }
  return {};
}

// The values go into the JSON unescaped, so neither may hold a quote or a backslash.
int login(unsigned short port, const std::string& username, const std::string& password) {
  RestRequest request;
  request.method = "POST";
  request.target = "/api/v1/auth/login";
  request.body = R"({"username":")" + username + R"(","password":")" + password + R"("})";
  return rest_call(port, request).status;
}

class RunScript : public ::testing::Test {
 protected:
  void SetUp() override {
    // Written without the execute bit, which is enough because the tests hand the script to
    // /bin/bash as an argument.
    write_file(repo() / "scripts" / "run.sh", read_text_file(kSourceScripts / "run.sh"));
    write_file(repo() / "scripts" / "install-deps.sh", "exit 0\n");
    // Needs the execute bit, since it is found through PATH; env() puts this folder first, ahead
    // of a cmake installed on the machine.
    write_file(dir_.path() / "bin" / "cmake", "#!/bin/sh\nexit 0\n", fs::perms::owner_all);
    use_stub_server();
  }

  fs::path repo() const { return dir_.path() / "repo"; }
  fs::path server_binary() const { return dir_.path() / "build" / "apps" / "radu-server" / "radu-server"; }
  fs::path config_file() const { return dir_.path() / "config" / "kovalta-csms" / "config.toml"; }

  // The old entry goes first because create_symlink fails on an existing path. It makes no folders
  // either, and relies on those the stub's write_file made in SetUp.
  void use_real_server() {
    fs::remove(server_binary());
    fs::create_symlink(RADU_SERVER_BINARY, server_binary());
  }
  // Removing first matters after use_real_server(): writing through the symlink left there would
  // overwrite the real server binary.
  void use_stub_server() {
    fs::remove(server_binary());
    // Any other call echoes its arguments and ends with 0, so a run with the stub finishes without
    // a signal. The real binary's path stands in single quotes and may not contain one.
    write_file(server_binary(),
               std::string("#!/bin/sh\nif [ \"$1\" = --first-start-password ]; then exec '") + RADU_SERVER_BINARY +
                   "' \"$@\"; fi\necho \"" + kStubStarted + " $*\"\n",
               fs::perms::owner_all);
  }

  std::vector<std::string> script(std::vector<std::string> args = {}) const {
    args.insert(args.begin(), (repo() / "scripts" / "run.sh").string());
    return args;
  }
  // merge() adds only keys that are absent, so a value in `extra` wins over the default given
  // here.
  std::map<std::string, std::string> env(std::map<std::string, std::string> extra = {}) const {
    const char* path = std::getenv("PATH");
    extra.merge(std::map<std::string, std::string>{
        {"PATH", (dir_.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
        {"BUILD_DIR", (dir_.path() / "build").string()},
        {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
        {"HOME", (dir_.path() / "home").string()},
        {"OCPP_API_PORT", std::to_string(api_port_)},
        {"OCPP_WS_PORT", std::to_string(ws_port_)}});
    return extra;
  }

  TempDir dir_;
  unsigned short api_port_ = free_port();
  unsigned short ws_port_ = free_port();
};

// The quick start on a fresh machine: the script writes a password into a new settings
// file, prints it once with the login command, and the real server lets it log in. The
// next start finds the password and prints nothing.
TEST_F(RunScript, FirstStartPrintsAPasswordThatLogsInAndTheNextStartPrintsNone) {
  use_real_server();
  std::string password;
  {
    ServerProcess first("/bin/bash", script(), env());
    ASSERT_TRUE(first.wait_for(kScriptStarted, kStartLimit)) << first.dump();
    password = printed_password(first);
    // Stops the test on an empty password, which the checks below would otherwise go on to use.
    ASSERT_GE(password.size(), 16u) << first.dump();
    EXPECT_EQ(first.count(std::string(kPasswordLine)), 1u) << first.dump();
    // The printed command must carry the port set through OCPP_API_PORT.
    EXPECT_EQ(first.count("curl -s http://localhost:" + std::to_string(api_port_) + "/api/v1/auth/login"), 1u)
        << first.dump();
    EXPECT_EQ(first.count("Default admin created: "), 1u) << first.dump();

    EXPECT_EQ(mode_of(config_file()), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mode_of(config_file().parent_path()), fs::perms::owner_all);
    EXPECT_NE(read_text_file(config_file()).find("password = \"" + password + "\""), std::string::npos);

    EXPECT_EQ(login(api_port_, "admin", password), 200);
    // The refusal shows that the 200 above depends on the password.
    EXPECT_EQ(login(api_port_, "admin", password + "x"), 401);
    first.signal(SIGTERM);
    ASSERT_EQ(first.wait_exit(kStartLimit), 0) << first.dump();
  }

  // Read once the first run has ended; the second start must leave these bytes unchanged.
  const std::string settings = read_text_file(config_file());
  use_stub_server();
  ServerProcess second("/bin/bash", script(), env());
  ASSERT_EQ(second.wait_exit(kStartLimit), 0) << second.dump();
  EXPECT_EQ(second.count(kStubStarted), 1u) << second.dump();
  EXPECT_EQ(printed_password(second), "") << second.dump();
  EXPECT_EQ(read_text_file(config_file()), settings);
}

// What the script does with the settings it finds. In `after`, "{pw}" stands for the
// printed password; a case without `after` leaves the file as it was (or absent).
struct SettingsCase {
  // The defaults describe a run that succeeds and reaches the stub server, so a case names only
  // what differs.
  const char* name = "";
  std::optional<std::string> before = std::nullopt;
  std::optional<std::string> after = std::nullopt;
  std::map<std::string, std::string> env = {};
  bool account_in_database = false;
  bool own_path = false;  // --config PATH instead of the default path
  int exit_code = 0;
  std::string said = kStubStarted;
};

TEST_F(RunScript, WritesAPasswordOnlyWhereNoneIsConfiguredAndNoAccountExists) {
  const std::string server_part = "# ours\n[server]\napi_port = 8080 # kept\n\n";
  const std::string logging_part = "\n[logging]\nlevel = \"info\"\n";
  const std::vector<SettingsCase> cases = {
      {.name = "the server's file without a password",
       .before = server_part + "[admin]\nusername = \"ops\"\npassword = \"\"\n" + logging_part,
       .after = server_part + "[admin]\nusername = \"ops\"\npassword = \"{pw}\"\n" + logging_part,
       .said = R"("username": "ops")"},
      {.name = "an admin section without the key",
       .before = server_part + "[admin]\nemail = \"a@b.c\"\n" + logging_part,
       .after = server_part + "[admin]\npassword = \"{pw}\"\nemail = \"a@b.c\"\n" + logging_part},
      {.name = "no admin section", .before = server_part, .after = server_part + "\n[admin]\npassword = \"{pw}\"\n"},
      {.name = "a file at --config PATH", .after = "[admin]\npassword = \"{pw}\"\n", .own_path = true},
      {.name = "a configured password", .before = "[admin]\npassword = \"already-set\"\n"},
      {.name = "a password from the environment", .env = {{"OCPP_ADMIN_PASSWORD", "from-env"}}},
      {.name = "an account in the database",
       .before = "[admin]\npassword = \"\"\n",
       .account_in_database = true,
       .said = "holds accounts already"},
      {.name = "a form the script does not edit",
       .before = "admin.password = \"\"\n",
       .exit_code = 1,
       .said = "cannot add an administrator password"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both possible folders are cleared, so no settings file or database from the previous case
    // decides this one.
    const fs::path file = c.own_path ? dir_.path() / "elsewhere" / "settings.toml" : config_file();
    fs::remove_all(dir_.path() / "config");
    fs::remove_all(dir_.path() / "elsewhere");
    if (c.before) write_file(file, *c.before);
    if (c.account_in_database) {
      // The database lies beside the settings file, with one row in a minimal users table. SQLite
      // does not create folders, so such a case needs `before`, whose write_file makes this one.
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open((file.parent_path() / "ocpp.db").c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE users (id INTEGER PRIMARY KEY); INSERT INTO users DEFAULT VALUES;",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
      sqlite3_close(db);
    }

    ServerProcess run(
        "/bin/bash",
        script(c.own_path ? std::vector<std::string>{"--config", file.string()} : std::vector<std::string>{}),
        env(c.env));
    ASSERT_EQ(run.wait_exit(kStartLimit), c.exit_code) << run.dump();
    EXPECT_GE(run.count(c.said), 1u) << run.dump();
    // A script that fails must not have started the server.
    EXPECT_EQ(run.count(kStubStarted), c.exit_code == 0 ? 1u : 0u) << run.dump();
    if (c.own_path) {
      // The stub echoes its arguments, which shows that the script passed the option and its path
      // on.
      EXPECT_EQ(run.count(std::string(kStubStarted) + " --config " + file.string()), 1u) << run.dump();
    }

    const std::string password = printed_password(run);
    if (!c.after) {
      EXPECT_EQ(password, "") << run.dump();
      if (c.before) {
        EXPECT_EQ(read_text_file(file), *c.before);
      } else {
        EXPECT_FALSE(fs::exists(file));
      }
      continue;
    }
    ASSERT_GE(password.size(), 16u) << run.dump();
    EXPECT_EQ(run.count(std::string(kPasswordLine)), 1u) << run.dump();
    std::string expected = *c.after;
    // Each `after` holds the four characters {pw} once; without them find() would return npos and
    // replace() would throw. With the password abc, password = "{pw}" becomes password = "abc".
    expected.replace(expected.find("{pw}"), 4, password);
    const std::string written = read_text_file(file);
    // An edited file is compared whole, so comments, order and other sections must survive. A file
    // the script created may have other text ahead of the section, so only its end is compared.
    if (c.before) {
      EXPECT_EQ(written, expected);
    } else {
      EXPECT_TRUE(written.ends_with(expected)) << written;
    }
    // Files from `before` start as 0600 too, so an edit must keep that mode and a new file must
    // get it.
    EXPECT_EQ(mode_of(file), fs::perms::owner_read | fs::perms::owner_write);
  }
}

}  // namespace
}  // namespace radu::e2e
