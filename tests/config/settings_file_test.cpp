// The settings file: default path, load, environment overrides,
// validation, atomic save and permissions.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "config/app_config.hpp"

namespace radu::config {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using Env = std::map<std::string, std::string>;

// The map is moved into the returned function, so the lookup owns its data and can outlive the
// caller's map. A name that is not in the map gives nullopt, which differs from a variable set to
// an empty string.
EnvLookup env_of(Env env) {
  return [env = std::move(env)](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

// An environment that sets the administrator password.
Env good_env() { return {{"OCPP_ADMIN_PASSWORD", "secret1"}}; }

// Binary mode keeps the bytes as stored, so exact comparisons see every line end. A file that
// cannot be opened reads as an empty string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_all(const fs::path& p, std::string_view content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

// The mask drops the file type bits and keeps the permission bits together with setuid, setgid and
// sticky, so the result can be compared with a value such as 0600.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Each test gets a new folder of its own, so the tests share no files and can create, lock or
// replace anything below dir_.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six trailing X characters in place, so it needs a writable string, and
    // the changed string is then the folder's name.
    std::string templ = (fs::temp_directory_path() / "radu-config-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  // The owner's rights are put back on the folder first, since it could not be emptied without
  // them. The error_code overloads keep a failed cleanup from throwing out of the test.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  // The warnings are cleared first, so after several loads in one test warnings_ holds only the
  // text of the last one. By default the environment sets just the administrator password; a test
  // passes {} for an environment with nothing set.
  std::expected<AppConfig, ConfigError> load(const fs::path& p, const Env& env = good_env()) {
    warnings_.str("");
    return AppConfig::load(p, env_of(env), warnings_);
  }

  fs::path dir_;
  std::ostringstream warnings_;
};

TEST(SettingsHeader, IsThe132ByteHeader) {
  EXPECT_EQ(kSettingsFileHeader.size(), 132u);
  // The non-ASCII text is given as bytes, so the comparison does not depend on how this source
  // file is encoded. The header ends with an empty line, which sets it apart from the first table
  // of the settings.
  EXPECT_EQ(kSettingsFileHeader,
            "# Kovalta RADU \xE2\x80\x94 Configuration\n"
            "# \xD0\x98\xD0\xB7\xD0\xBC\xD0\xB5\xD0\xBD\xD0\xB5\xD0\xBD\xD0\xB8\xD1\x8F "
            "\xD0\xB2\xD1\x81\xD1\x82\xD1\x83\xD0\xBF\xD1\x8F\xD1\x82 \xD0\xB2 "
            "\xD1\x81\xD0\xB8\xD0\xBB\xD1\x83 \xD0\xBF\xD0\xBE\xD1\x81\xD0\xBB\xD0\xB5 "
            "\xD0\xBF\xD0\xB5\xD1\x80\xD0\xB5\xD0\xB7\xD0\xB0\xD0\xBF\xD1\x83\xD1\x81\xD0\xBA"
            "\xD0\xB0 \xD1\x81\xD0\xB5\xD1\x80\xD0\xB2\xD0\xB5\xD1\x80\xD0\xB0.\n\n");
}

// --- default path -----------------------------------------------------------------
TEST(SettingsPath, DefaultPath) {
  struct Case {
    Env env;
    fs::path expected;
  };
  // An absolute XDG_CONFIG_HOME wins over HOME. An empty or relative one is passed over in favour
  // of HOME/.config, and with HOME empty or unset as well the path falls back to the current
  // folder.
  const std::vector<Case> cases = {
      {{{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}}, "/x/cfg/kovalta-csms/config.toml"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.config/kovalta-csms/config.toml"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.config/kovalta-csms/config.toml"},
      {{{"HOME", "/home/u"}}, "/home/u/.config/kovalta-csms/config.toml"},
      {{{"HOME", ""}}, "./kovalta-csms/config.toml"},
      {{}, "./kovalta-csms/config.toml"},
  };
  for (const auto& c : cases) EXPECT_EQ(AppConfig::default_path(env_of(c.env)), c.expected);
  // Without an argument the result depends on the machine that runs the test, so only the file
  // name can be checked.
  EXPECT_EQ(AppConfig::default_path().filename(), "config.toml");
}

// --- load ---------------------------------------------------------------------------
TEST_F(SettingsFileTest, MissingFileAndFolderAreCreatedWithDefaults) {
  // Two folder levels are missing here, which shows that the load creates the whole chain and
  // gives each new folder mode 0700.
  const fs::path path = dir_ / "a" / "kovalta-csms" / "config.toml";
  Env env = good_env();
  env["OCPP_API_PORT"] = "8081";
  env["OCPP_JWT_SECRET"] = "0123456789abcdef";
  auto c = load(path, env);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->server.api_port, 8081);  // overrides in the record...
  EXPECT_EQ(c->admin.password, "secret1");
  const std::string content = read_all(path);
  auto defaults = AppConfig::defaults().to_toml();
  ASSERT_TRUE(defaults);
  // The new file must equal the header plus the plain defaults, byte for byte. A value from the
  // environment, such as the password or port 8081, would otherwise be written to disk by a mere
  // load.
  EXPECT_EQ(content, std::string(kSettingsFileHeader) + *defaults);  // ...not in the file
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(mode_of(path.parent_path()), 0700u);
  EXPECT_EQ(mode_of(path.parent_path().parent_path()), 0700u);
  EXPECT_EQ(mode_of(dir_), 0700u);  // mkdtemp's folder: existed, untouched
  // no temporary file left behind
  std::vector<fs::path> entries;
  // The listing must hold the settings file alone; a temporary file that was not renamed or
  // removed would show up as a second entry.
  for (const auto& e : fs::directory_iterator(path.parent_path())) entries.push_back(e.path());
  EXPECT_EQ(entries, std::vector<fs::path>{path});
}

// The administrator password is judged by the start that creates the first
// administrator, not by the load: the fresh defaults, which configure none, load.
TEST_F(SettingsFileTest, FreshDefaultsLoadWithoutAnAdminPassword) {
  const fs::path path = dir_ / "config.toml";
  auto c = load(path, {});
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(*c, AppConfig::defaults());
  EXPECT_TRUE(fs::exists(path));
  // With SQLite as the default driver, the missing JWT secret gives only the warning and does not
  // stop the load.
  EXPECT_EQ(warnings_.str(), kNoJwtSecretWarning);
}

TEST_F(SettingsFileTest, EmptyFileOrHeaderOnlyGiveDefaults) {
  const fs::path path = dir_ / "config.toml";
  // An existing but empty file is valid TOML with no keys, so it loads as the defaults and is not
  // treated as a missing file to be written anew.
  for (std::string_view content : {std::string_view(""), kSettingsFileHeader}) {
    write_all(path, content);
    auto c = load(path);
    ASSERT_TRUE(c) << c.error().message;
    AppConfig expected;
    // The environment from good_env is laid over the defaults, so the password is the one field
    // that differs from them.
    expected.admin.password = "secret1";
    EXPECT_EQ(*c, expected);
    EXPECT_EQ(read_all(path), content);  // load never rewrites an existing file
  }
}

TEST_F(SettingsFileTest, ReadAndTomlFailures) {
  const fs::path path = dir_ / "config.toml";
  // The byte 0xff cannot occur in UTF-8. Such a text is reported as a file that cannot be read,
  // not as invalid TOML.
  write_all(path, "[server]\napi_host = \"\xff\"\n");
  auto c = load(path);
  ASSERT_FALSE(c);
  EXPECT_THAT(c.error().message, StartsWith("Cannot read " + path.string() + ": "));

  write_all(path, "[server\n");
  c = load(path);
  ASSERT_FALSE(c);
  EXPECT_THAT(c.error().message, StartsWith("Invalid TOML in " + path.string() + ": "));

  // This text is well-formed TOML with a value of the wrong type. It shares the "Invalid TOML"
  // opening with a syntax error, and the details name the type that was expected.
  write_all(path, "[server]\napi_port = \"8080\"\n");
  c = load(path);
  ASSERT_FALSE(c);
  EXPECT_THAT(c.error().message, StartsWith("Invalid TOML in " + path.string() + ": "));
  EXPECT_THAT(c.error().message, HasSubstr("expected u16"));

  // a folder in the file's place: it exists, so it is not replaced
  const fs::path folder = dir_ / "folder.toml";
  fs::create_directory(folder);
  c = load(folder);
  ASSERT_FALSE(c);
  EXPECT_THAT(c.error().message, StartsWith("Cannot read " + folder.string() + ": "));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(SettingsFileTest, FileThatCannotBeExaminedIsAReadError) {
  // A regular file stands where the path needs a folder, so looking up config.toml fails with "Not
  // a directory" instead of "not found". If the load took that for a missing file, it would go on
  // to create one and report a save error instead.
  const fs::path path = dir_ / "not-a-dir" / "config.toml";
  write_all(dir_ / "not-a-dir", "x");
  auto c = load(path);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message, "Cannot read " + path.string() + ": Not a directory");
  EXPECT_EQ(read_all(dir_ / "not-a-dir"), "x");

  // With no permissions on the folder an ordinary user cannot look inside, so whether the file
  // exists stays unknown. The load must report this as a read error and not start writing
  // defaults.
  if (::geteuid() != 0) {  // root may search any folder
    const fs::path locked = dir_ / "locked";
    fs::create_directory(locked);
    write_all(locked / "config.toml", "");
    fs::permissions(locked, fs::perms::none);
    c = load(locked / "config.toml");
    ASSERT_FALSE(c);
    EXPECT_THAT(c.error().message, StartsWith("Cannot read "));
    // The permissions are given back because the cleanup could not list or empty the locked folder
    // otherwise.
    fs::permissions(locked, fs::perms::owner_all);
  }
}

TEST_F(SettingsFileTest, MissingFileThatCannotBeCreatedFailsWithSaveText) {
  // /proc refuses new files and folders, also to root.
  auto c = load("/proc/radu-no-such-dir/config.toml");
  ASSERT_FALSE(c);
  EXPECT_THAT(c.error().message, StartsWith("Cannot create dirs /proc/radu-no-such-dir: "));
  c = load("/proc/radu-config.toml");
  ASSERT_FALSE(c);
  EXPECT_THAT(c.error().message, StartsWith("Cannot write /proc/radu-config.toml: "));

  write_all(dir_ / "blocker", "x");
  // A plain file blocks the folder chain. The message names the folder to be created, not the
  // settings file inside it.
  auto saved = AppConfig{}.save(dir_ / "blocker" / "sub" / "config.toml");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message, "Cannot create dirs " + (dir_ / "blocker" / "sub").string() + ": Not a directory");
}

TEST_F(SettingsFileTest, SaveReplacesHandEditedFileAndKeepsPermissions) {
  const fs::path path = dir_ / "config.toml";
  write_all(path, "# my comment\n[server]\n  api_port    = 8081\n");
  ::chmod(path.c_str(), 0644);
  auto c = load(path);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->server.api_port, 8081);
  // The save writes the whole record out anew instead of editing the old text, so hand-made
  // comments and spacing are gone afterwards. The record came from a load, so it also carries the
  // password taken from the environment.
  ASSERT_TRUE(c->save(path));
  const std::string content = read_all(path);
  EXPECT_THAT(content, StartsWith(std::string(kSettingsFileHeader) + "[server]\n"));
  EXPECT_THAT(content, Not(HasSubstr("my comment")));
  EXPECT_THAT(content, Not(HasSubstr("  api_port    =")));
  EXPECT_THAT(content, HasSubstr("api_port = 8081\n"));
  EXPECT_THAT(content, HasSubstr("password = \"secret1\"\n"));  // the record as given
  // The file had mode 0644 before the save, so 0600 shows that the mode is set by the save and not
  // taken over from the file it replaces.
  EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(SettingsFileTest, SaveDoesNotValidateNextLoadDoes) {
  const fs::path path = dir_ / "config.toml";
  AppConfig c;
  // A heartbeat of 5 is below the minimum of 10. The save stores it without complaint, and the
  // load that follows is the step that applies the rule.
  c.server.heartbeat_interval = 5;
  ASSERT_TRUE(c.save(path));
  auto back = load(path);
  ASSERT_FALSE(back);
  EXPECT_THAT(back.error().message, HasSubstr("Heartbeat interval (5) must be at least 10 seconds"));
}

TEST_F(SettingsFileTest, SaveSerializationErrorLeavesFileUntouched) {
  const fs::path path = dir_ / "config.toml";
  write_all(path, "old");
  AppConfig c;
  // TOML integers are signed 64-bit here, so the largest unsigned value has no form in the file.
  // The conversion has to fail before the file is touched, or the old content would be lost.
  c.database.pool.idle_timeout_seconds = 18446744073709551615ull;
  auto saved = c.save(path);
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message, StartsWith("Serialization error: "));
  EXPECT_EQ(read_all(path), "old");
  // This is the largest signed 64-bit value, the highest the file can hold, and it has to pass.
  c.database.pool.idle_timeout_seconds = 9223372036854775807ull;
  EXPECT_TRUE(c.save(path));
}

TEST_F(SettingsFileTest, SaveWriteFailure) {
  // a folder in the file's place cannot be replaced by the rename
  const fs::path path = dir_ / "config.toml";
  fs::create_directory(path);
  fs::create_directory(path / "keep");
  auto saved = AppConfig{}.save(path);
  // The folder contains an entry of its own, so it must still be standing after the failed save
  // with nothing added beside it.
  ASSERT_FALSE(saved);
  EXPECT_THAT(saved.error().message, StartsWith("Cannot write " + path.string() + ": "));
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir_)) ++entries;
  EXPECT_EQ(entries, 1u);  // the temporary file was removed
}

TEST_F(SettingsFileTest, SaveToBareFileNameUsesCurrentFolder) {
  const fs::path old = fs::current_path();
  // A bare file name has an empty parent path, so the save must not try to create a parent folder
  // from it.
  fs::current_path(dir_);
  auto saved = AppConfig{}.save("config.toml");
  // The old folder is restored before the check, because the current folder belongs to the whole
  // process and a failed assertion would leave later tests in a folder that is about to be
  // deleted.
  fs::current_path(old);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_TRUE(fs::exists(dir_ / "config.toml"));
}

// --- environment overrides ------------------------------------------------------------
TEST(SettingsEnv, PortSyntax) {
  struct Case {
    std::string value;
    std::optional<std::uint16_t> port;
  };
  // Accepted are ASCII digits with at most one plus sign before them, and a value up to 65535.
  // Leading zeros do not count against the range, however many there are. Spaces, a minus sign, a
  // hex prefix, a trailing newline and full-width digits are all refused.
  const std::vector<Case> cases = {
      {"8081", 8081},
      {"+8081", 8081},
      {"0", 0},
      {"65535", 65535},
      {"0008081", 8081},
      {"00000000000000000000009000", 9000},
      {" 8081", {}},
      {"8081 ", {}},
      {"-1", {}},
      {"65536", {}},
      {"", {}},
      {"+", {}},
      {"++8081", {}},
      {"8o81", {}},
      {"0x10", {}},
      {"-0", {}},
      {"99999999999999999999", {}},
      {"８０８１", {}},
      {"8081\n", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_port_override(c.value), c.port) << "'" << c.value << "'";
    // Both port variables get the same text, so each syntax case is also checked through the
    // overrides. On a refused text the two ports must keep their defaults, 8080 and 9000, which is
    // what value_or supplies.
    AppConfig cfg;
    auto applied = cfg.apply_env_overrides(env_of({{"OCPP_API_PORT", c.value}, {"OCPP_WS_PORT", c.value}}));
    EXPECT_EQ(applied.has_value(), c.port.has_value()) << c.value;
    EXPECT_EQ(cfg.server.api_port, c.port.value_or(8080)) << c.value;
    EXPECT_EQ(cfg.server.ws_port, c.port.value_or(9000)) << c.value;
  }
}

// An override that is set but cannot be read stops the load by its name, so a start does
// not go on with the file's value in its place.
TEST_F(SettingsFileTest, AnOverrideThatCannotBeReadFailsTheLoadByName) {
  const fs::path path = dir_ / "config.toml";
  write_all(path, "");
  struct Case {
    Env env;
    std::string error;
  };
  // In the second case the API port is valid, so the message has to name the variable that failed
  // and not just the first one read.
  const std::vector<Case> cases = {
      {{{"OCPP_API_PORT", "abc"}},
       "Environment override cannot be read: OCPP_API_PORT: \"abc\" is not a port (a whole number from 0 to 65535)"},
      {{{"OCPP_WS_PORT", "70000"}, {"OCPP_API_PORT", "8081"}},
       "Environment override cannot be read: OCPP_WS_PORT: \"70000\" is not a port (a whole number from 0 to 65535)"},
      // A secret is named, never quoted.
      {{{"OCPP_ADMIN_PASSWORD", "pw\xff-secret"}},
       "Environment override cannot be read: OCPP_ADMIN_PASSWORD: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    Env env = good_env();
    // The case's variables are laid over the good environment, so its administrator password stays
    // in place unless the case replaces it.
    for (const auto& [k, v] : c.env) env[k] = v;
    auto r = load(path, env);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, c.error);
  }
}

TEST(SettingsEnv, TextOverrides) {
  AppConfig c;
  (void)c.apply_env_overrides(env_of({
      {"OCPP_JWT_SECRET", "jwt"},
      {"OCPP_DB_PASSWORD", "dbpw"},
      {"OCPP_ADMIN_PASSWORD", "adminpw"},
      {"OCPP_ADMIN_USERNAME", "root"},
      {"OCPP_ADMIN_EMAIL", "root@x"},
      {"OCPP_LOG_LEVEL", "DEBUG"},
      {"OCPP_LOG_FORMAT", ""},
      {"OCPP_OTHER", "x"},
  }));
  EXPECT_EQ(c.security.jwt_secret, "jwt");
  EXPECT_EQ(c.database.postgres.password, "dbpw");
  EXPECT_EQ(c.admin.password, "adminpw");
  EXPECT_EQ(c.admin.username, "root");
  EXPECT_EQ(c.admin.email, "root@x");
  EXPECT_EQ(c.logging.level, "DEBUG");
  EXPECT_EQ(c.logging.format, "");  // empty is taken as it is

  AppConfig d;
  // The call fails because of the username, which holds a byte that is not UTF-8. The lower-case
  // name is not recognised, as variable names are matched exactly.
  EXPECT_FALSE(d.apply_env_overrides(env_of({{"OCPP_ADMIN_USERNAME", "bad\xff"}, {"ocpp_log_level", "x"}})));
  EXPECT_EQ(d, AppConfig{});  // not valid Unicode / other names: unchanged

  // An empty OCPP_JWT_SECRET counts as unset: the file's secret stays.
  AppConfig e;
  e.security.jwt_secret = "from-the-file-0123456789";
  // The JWT secret differs from the log format above, where an empty string replaces the setting.
  // Taking an empty secret would wipe the one from the file and leave tokens signed with a random
  // one.
  EXPECT_TRUE(e.apply_env_overrides(env_of({{"OCPP_JWT_SECRET", ""}})));
  EXPECT_EQ(e.security.jwt_secret, "from-the-file-0123456789");
}

TEST_F(SettingsFileTest, EmptyLogLevelFromEnvFailsTheLevelRule) {
  const fs::path path = dir_ / "config.toml";
  write_all(path, "");
  Env env = good_env();
  env["OCPP_LOG_LEVEL"] = "";
  // A secret of 16 characters meets the minimum exactly, so neither a JWT violation nor the
  // warning gets in, and the log level is the only rule broken.
  env["OCPP_JWT_SECRET"] = "0123456789abcdef";
  auto c = load(path, env);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().message,
            "Configuration validation failed:\n  \u2022 Invalid log level ''. Valid: [\"error\", "
            "\"warn\", \"info\", \"debug\", \"trace\"]");
  EXPECT_EQ(warnings_.str(), "");
}

TEST_F(SettingsFileTest, ProcessEnvironmentIsRead) {
  const fs::path path = dir_ / "config.toml";
  ::setenv("OCPP_ADMIN_PASSWORD", "from-process-env", 1);
  ::setenv("OCPP_WS_PORT", "+9100", 1);
  std::ostringstream ignored;
  // The lookup goes through process_environment here instead of a map, so the variables set above
  // must stay set until the load has returned.
  auto c = AppConfig::load(path, process_environment(), ignored);
  ::unsetenv("OCPP_ADMIN_PASSWORD");
  ::unsetenv("OCPP_WS_PORT");
  // The variables are removed before this check, since a failed assertion leaves the test at once
  // and they would otherwise reach later tests in the same process.
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->admin.password, "from-process-env");
  EXPECT_EQ(c->server.ws_port, 9100);
}

// --- validation -------------------------------------------------------------------------
AppConfig valid_config() {
  AppConfig c;
  c.admin.password = "secret";
  c.security.jwt_secret = "0123456789abcdef";
  return c;
}

// A passing record gives an empty string. Otherwise the common opening and the first bullet are
// cut off and the rest is returned whole, so a second, unexpected violation would stay in the text
// and fail the comparison.
std::string only_violation(const AppConfig& c) {
  std::ostringstream w;
  auto r = c.validate(w);
  if (r) return {};
  const std::string prefix = "Configuration validation failed:\n  \u2022 ";
  EXPECT_THAT(r.error().message, StartsWith(prefix));
  return r.error().message.substr(prefix.size());
}

TEST(SettingsValidate, EachRule) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the edits capture nothing. An edit that needs
    // outside data would not convert to it.
    void (*edit)(AppConfig&);
    std::string violation;  // empty: passes
  };
  // Limits are tested on both sides, such as 9 and 10 for the heartbeat or 720 and 721 for the
  // expiration. The JWT length is counted in bytes: seven two-byte letters make 14 and fail, eight
  // make 16 and pass. Log level, log format, ws_auth mode and unknown_id_tags ignore case, but a
  // message quotes the value as it was written.
  const std::vector<Case> cases = {
      {"valid", [](AppConfig&) {}, ""},
      {"same port same host", [](AppConfig& c) { c.server.ws_port = 8080; },
       "API port (8080) and WebSocket port (8080) must be different when bound to the same host"},
      {"same port other host",
       [](AppConfig& c) {
         // The port rule applies only when both listeners name the same host, so equal ports with
         // differing host values pass.
         c.server.ws_port = 8080;
         c.server.ws_host = "127.0.0.1";
       },
       ""},
      {"heartbeat 9", [](AppConfig& c) { c.server.heartbeat_interval = 9; },
       "Heartbeat interval (9) must be at least 10 seconds"},
      {"heartbeat -1", [](AppConfig& c) { c.server.heartbeat_interval = -1; },
       "Heartbeat interval (-1) must be at least 10 seconds"},
      {"heartbeat 10", [](AppConfig& c) { c.server.heartbeat_interval = 10; }, ""},
      {"shutdown 4", [](AppConfig& c) { c.server.shutdown_timeout = 4; },
       "Shutdown timeout (4) must be at least 5 seconds"},
      {"shutdown 5", [](AppConfig& c) { c.server.shutdown_timeout = 5; }, ""},
      {"connection cap 0", [](AppConfig& c) { c.server.max_http_connections = 0; },
       "HTTP connection cap (0) must be at least 1"},
      {"connection cap 1", [](AppConfig& c) { c.server.max_http_connections = 1; }, ""},
      {"failed ids 0", [](AppConfig& c) { c.ws_auth.auth_failed_ids_per_minute = 0; },
       "Failed charge point ids per minute (0) must be at least 1"},
      {"failed ids 1", [](AppConfig& c) { c.ws_auth.auth_failed_ids_per_minute = 1; }, ""},
      {"unfinished budget below one message",
       [](AppConfig& c) { c.server.max_unfinished_message_bytes = 4 * 1024 * 1024 - 1; },
       "Unfinished message budget (4194303 bytes) must be at least 4194304 bytes (one whole message)"},
      {"unfinished budget one message", [](AppConfig& c) { c.server.max_unfinished_message_bytes = 4 * 1024 * 1024; },
       ""},
      {"waiting command budget below one body",
       [](AppConfig& c) { c.server.max_waiting_command_bytes = 1024 * 1024 - 1; },
       "Waiting command budget (1048575 bytes) must be at least 1048576 bytes (one whole request body)"},
      {"waiting command budget one body", [](AppConfig& c) { c.server.max_waiting_command_bytes = 1024 * 1024; }, ""},
      {"report budget below 1 MiB", [](AppConfig& c) { c.server.max_device_report_bytes_per_station = 1048575; },
       "Device report budgets (1048575 bytes a station, 268435456 bytes in all) must be at least 1048576 bytes each"},
      {"report budget of a station above the whole",
       [](AppConfig& c) {
         // Both budgets meet the 1 MiB minimum, so the only rule left to break is that a station
         // may not have more (2097152) than all stations together (1048576).
         c.server.max_device_report_bytes_per_station = 2 * 1048576;
         c.server.max_device_report_bytes = 1048576;
       },
       "Device report budget of a station (2097152 bytes) must not exceed the budget of all stations (1048576 bytes)"},
      {"report budgets 1 MiB",
       [](AppConfig& c) {
         // Equal budgets are allowed, and so is the minimum itself.
         c.server.max_device_report_bytes_per_station = 1048576;
         c.server.max_device_report_bytes = 1048576;
       },
       ""},
      {"jwt 15 ascii", [](AppConfig& c) { c.security.jwt_secret = std::string(15, 'a'); },
       "JWT secret must be at least 16 characters (got 15)"},
      {"jwt 7 two-byte", [](AppConfig& c) { c.security.jwt_secret = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"; },
       "JWT secret must be at least 16 characters (got 14)"},
      {"jwt 8 two-byte",
       [](AppConfig& c) { c.security.jwt_secret = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"; }, ""},
      {"expiration 0", [](AppConfig& c) { c.security.jwt_expiration_hours = 0; },
       "JWT expiration (0 hours) must be between 1 and 720"},
      {"expiration 721", [](AppConfig& c) { c.security.jwt_expiration_hours = 721; },
       "JWT expiration (721 hours) must be between 1 and 720"},
      {"expiration -1", [](AppConfig& c) { c.security.jwt_expiration_hours = -1; },
       "JWT expiration (-1 hours) must be between 1 and 720"},
      {"expiration 1", [](AppConfig& c) { c.security.jwt_expiration_hours = 1; }, ""},
      {"expiration 720", [](AppConfig& c) { c.security.jwt_expiration_hours = 720; }, ""},
      {"streams per user 0", [](AppConfig& c) { c.security.notification_streams_per_user = 0; },
       "Notification streams per user (0) must be between 1 and 256"},
      {"streams per user 257", [](AppConfig& c) { c.security.notification_streams_per_user = 257; },
       "Notification streams per user (257) must be between 1 and 256"},
      {"streams per user 1", [](AppConfig& c) { c.security.notification_streams_per_user = 1; }, ""},
      {"streams per user 256", [](AppConfig& c) { c.security.notification_streams_per_user = 256; }, ""},
      {"postgres empty password", [](AppConfig& c) { c.database.driver = DbType::postgres; },
       "PostgreSQL password must not be empty"},
      {"postgres password",
       [](AppConfig& c) {
         // The PostgreSQL password is required only while that driver is chosen; with SQLite an
         // empty one passes.
         c.database.driver = DbType::postgres;
         c.database.postgres.password = "x";
       },
       ""},
      {"sqlite empty pg password", [](AppConfig& c) { c.database.postgres.password = ""; }, ""},
      {"postgres without a JWT secret",
       [](AppConfig& c) {
         c.database.driver = DbType::postgres;
         // The database password is filled in so that the missing JWT secret remains the single
         // violation. With SQLite the same gap would give only a warning.
         c.database.postgres.password = "x";
         c.security.jwt_secret.clear();
       },
       std::string(kPostgresNeedsJwtSecretText)},
      // The administrator password is the first administrator's creation's to judge.
      {"admin none", [](AppConfig& c) { c.admin.password = ""; }, ""},
      {"admin 5", [](AppConfig& c) { c.admin.password = "12345"; }, ""},
      {"level INFO", [](AppConfig& c) { c.logging.level = "INFO"; }, ""},
      {"level verbose", [](AppConfig& c) { c.logging.level = "Verbose"; },
       "Invalid log level 'Verbose'. Valid: [\"error\", \"warn\", \"info\", \"debug\", \"trace\"]"},
      {"level warning", [](AppConfig& c) { c.logging.level = "warning"; },
       "Invalid log level 'warning'. Valid: [\"error\", \"warn\", \"info\", \"debug\", \"trace\"]"},
      {"level padded", [](AppConfig& c) { c.logging.level = " info"; },
       "Invalid log level ' info'. Valid: [\"error\", \"warn\", \"info\", \"debug\", \"trace\"]"},
      {"format JSON", [](AppConfig& c) { c.logging.format = "JSON"; }, ""},
      {"format xml", [](AppConfig& c) { c.logging.format = "xml"; },
       "Invalid log format 'xml'. Valid: [\"text\", \"json\"]"},
      {"mode Basic", [](AppConfig& c) { c.ws_auth.mode = "Basic"; }, ""},
      {"mode NONE", [](AppConfig& c) { c.ws_auth.mode = "NONE"; }, ""},
      {"mode token", [](AppConfig& c) { c.ws_auth.mode = "token"; },
       "Invalid ws_auth.mode 'token'. Valid: [\"none\", \"basic\", \"certificate\"]"},
      {"mode with Kelvin-free non-ASCII", [](AppConfig& c) { c.ws_auth.mode = "B\u00c1SIC"; },
       "Invalid ws_auth.mode 'B\u00c1SIC'. Valid: [\"none\", \"basic\", \"certificate\"]"},
      {"proxies of every form",
       [](AppConfig& c) { c.server.trusted_proxies = {"10.0.0.0/8", "127.0.0.1", "::1", "2001:db8::/32"}; }, ""},
      {"proxy prefix too long", [](AppConfig& c) { c.server.trusted_proxies = {"10.0.0.0/33"}; },
       "Invalid server.trusted_proxies entry: \"10.0.0.0/33\" is not an address or a CIDR range"},
      {"proxy host name", [](AppConfig& c) { c.server.trusted_proxies = {"::1", "proxy.local"}; },
       "Invalid server.trusted_proxies entry: \"proxy.local\" is not an address or a CIDR range"},
      {"tls without files", [](AppConfig& c) { c.tls.api = true; },
       "TLS on a listener (tls.ws or tls.api) needs tls.cert_file and tls.key_file"},
      {"tls files off", [](AppConfig& c) { c.tls.cert_file = "server.pem"; }, ""},
      {"certificate mode in the clear",
       [](AppConfig& c) {
         // The mixed-case mode is still recognised. The authority file is given but tls.ws stays
         // off, so the rule fails on the listener.
         c.ws_auth.mode = "Certificate";
         c.tls.client_ca_file = "ca.pem";
       },
       "ws_auth.mode \"certificate\" needs tls.ws = true and a tls.client_ca_file (the authority of the station "
       "certificates)"},
      {"certificate mode without authority",
       [](AppConfig& c) {
         c.ws_auth.mode = "certificate";
         // The values stand for cert_file, key_file, client_ca_file, ws and api in that order. TLS
         // is on for ws, but the authority is empty, so the same text results from the other half
         // of the rule.
         c.tls = {"s.pem", "s.key", "", true, false};
       },
       "ws_auth.mode \"certificate\" needs tls.ws = true and a tls.client_ca_file (the authority of the station "
       "certificates)"},
      {"certificate mode",
       [](AppConfig& c) {
         c.ws_auth.mode = "certificate";
         c.tls = {"s.pem", "s.key", "ca.pem", true, false};
       },
       ""},
      {"unknown tags Reject", [](AppConfig& c) { c.security.unknown_id_tags = "Reject"; }, ""},
      {"unknown tags accept", [](AppConfig& c) { c.security.unknown_id_tags = "accept"; }, ""},
      {"unknown tags typo", [](AppConfig& c) { c.security.unknown_id_tags = "rejct"; },
       "Invalid security.unknown_id_tags 'rejct'. Valid: [\"accept\", \"reject\"]"},
      {"unknown tags empty", [](AppConfig& c) { c.security.unknown_id_tags = ""; },
       "Invalid security.unknown_id_tags ''. Valid: [\"accept\", \"reject\"]"},
  };
  for (const auto& k : cases) {
    // Every case starts from a fresh valid record, so an edit cannot leak into the next one.
    AppConfig c = valid_config();
    k.edit(c);
    EXPECT_EQ(only_violation(c), k.violation) << k.name;
  }
}

TEST(SettingsValidate, CollectsAllViolationsInTableOrder) {
  AppConfig c;  // no admin password, no JWT secret
  // The edits are not made in the order of the expected lines: the expiration is set before the
  // driver, yet the driver's secret rule is reported first. The message follows the order of the
  // rules, and validation carries on after the first violation so that one run shows them all.
  c.server.ws_port = c.server.api_port;
  c.server.heartbeat_interval = 9;
  c.server.shutdown_timeout = 4;
  c.security.jwt_expiration_hours = 0;
  c.database.driver = DbType::postgres;
  c.logging.level = "loud";
  c.logging.format = "xml";
  c.ws_auth.mode = "token";
  std::ostringstream w;
  auto r = c.validate(w);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Configuration validation failed:"
            "\n  \u2022 API port (8080) and WebSocket port (8080) must be different when bound to the same host"
            "\n  \u2022 Heartbeat interval (9) must be at least 10 seconds"
            "\n  \u2022 Shutdown timeout (4) must be at least 5 seconds"
            "\n  \u2022 " + std::string(kPostgresNeedsJwtSecretText) +
            "\n  \u2022 JWT expiration (0 hours) must be between 1 and 720"
            "\n  \u2022 PostgreSQL password must not be empty"
            "\n  \u2022 Invalid log level 'loud'. Valid: [\"error\", \"warn\", \"info\", \"debug\", \"trace\"]"
            "\n  \u2022 Invalid log format 'xml'. Valid: [\"text\", \"json\"]"
            "\n  \u2022 Invalid ws_auth.mode 'token'. Valid: [\"none\", \"basic\", \"certificate\"]");
  EXPECT_EQ(w.str(), "");  // refused, not warned about, on PostgreSQL
}

TEST(SettingsValidate, TwoViolationsJoinedExactly) {
  AppConfig c = valid_config();
  c.server.heartbeat_interval = 9;
  c.server.shutdown_timeout = 4;
  std::ostringstream w;
  auto r = c.validate(w);
  ASSERT_FALSE(r);
  // Each violation begins with a newline, two spaces and a bullet, and nothing follows the last
  // one. The bullet is written as its three UTF-8 bytes to fix the exact output.
  EXPECT_EQ(r.error().message,
            "Configuration validation failed:\n  \xE2\x80\xA2 Heartbeat interval (9) must be at "
            "least 10 seconds\n  \xE2\x80\xA2 Shutdown timeout (4) must be at least 5 seconds");
  EXPECT_EQ(w.str(), "");
}

TEST(SettingsValidate, JwtWarningLine) {
  EXPECT_EQ(kNoJwtSecretWarning,
            "\xE2\x9A\xA0\xEF\xB8\x8F  WARNING: No JWT secret configured ([security].jwt_secret empty, "
            "OCPP_JWT_SECRET unset or empty): each run signs tokens with a random secret of its own, so sign-ins "
            "do not survive a restart. Set [security].jwt_secret in config for production!\n");
  AppConfig c = valid_config();
  // The driver is still the default SQLite, so an empty secret is tolerated. The output must be
  // exactly the warning, including its final line break.
  c.security.jwt_secret.clear();
  std::ostringstream w;
  EXPECT_TRUE(c.validate(w));  // only a warning
  EXPECT_EQ(w.str(), kNoJwtSecretWarning);
}

// Every failure of the settings layer carries the kind its caller decides by; the
// message stays the text the cases above check.
TEST_F(SettingsFileTest, EveryFailureCarriesItsKind) {
  const fs::path path = dir_ / "config.toml";
  // The text is written and loaded in one call, so the cases can share one path: each result is
  // complete before the next call overwrites the file.
  const auto load_text = [&](std::string_view text, Env env = good_env()) {
    write_all(path, text);
    return load(path, env);
  };
  AppConfig too_large;
  too_large.database.pool.idle_timeout_seconds = 18446744073709551615ull;
  struct Case {
    const char* what;
    std::expected<void, ConfigError> outcome;
    ConfigErrorKind kind;
  };
  // Loads return a record and saves return nothing, so their results differ in type. This turns
  // both into one type that keeps only the error, and it passes a success on as a success so the
  // loop can catch it.
  const auto failed = [](auto result) -> std::expected<void, ConfigError> {
    if (result) return {};
    return std::unexpected(result.error());
  };
  // The entries are evaluated from top to bottom. Unknown names in the TOML file are an error of
  // their own kind, while the JSON form skips them. A driver name that is not known counts as an
  // invalid value, not as an unknown key.
  const Case cases[] = {
      {"not UTF-8", failed(load_text("[server]\napi_host = \"\xff\"\n")), ConfigErrorKind::Unreadable},
      {"no TOML", failed(load_text("[server\n")), ConfigErrorKind::Parse},
      {"unknown setting", failed(load_text("[ws_auth]\nmod = \"basic\"\n")), ConfigErrorKind::UnknownKey},
      {"unknown section", failed(load_text("[srever]\n")), ConfigErrorKind::UnknownKey},
      {"wrong type", failed(load_text("[server]\napi_port = \"8080\"\n")), ConfigErrorKind::InvalidValue},
      {"unknown driver", failed(load_text("[database]\ndriver = \"mysql\"\n")), ConfigErrorKind::InvalidValue},
      {"bad override", failed(load_text("", {{"OCPP_API_PORT", "x"}})), ConfigErrorKind::EnvOverride},
      {"rule broken", failed(load_text("[server]\nheartbeat_interval = 5\n")), ConfigErrorKind::Validation},
      {"cannot create", failed(load("/proc/radu-config.toml")), ConfigErrorKind::Unwritable},
      {"too large for TOML", failed(too_large.save(path)), ConfigErrorKind::Serialization},
      {"no JSON", failed(AppConfig::from_json_text("{")), ConfigErrorKind::Parse},
      {"JSON wrong type", failed(AppConfig::from_json_text(R"({"server":{"api_port":"x"}})")),
       ConfigErrorKind::InvalidValue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // This has to stop the test, because the next line reads the error, which exists only when the
    // outcome is a failure.
    ASSERT_FALSE(c.outcome);
    EXPECT_EQ(c.outcome.error().kind, c.kind) << c.outcome.error().message;
  }
}

}  // namespace
}  // namespace radu::config
