#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include <boost/asio/strand.hpp>

#include "desktop/core/embedded_server.hpp"
#include "desktop/core/log_targets.hpp"
#include "desktop/fixture.hpp"
#include "shared/log/capture.hpp"
#include "support/async_util.hpp"
#include "support/manual_timer.hpp"

namespace radu::desktop {
namespace {

using radu::test::IoThreads;
using radu::test::ManualTimerSource;
using radu::test::spawn;
using test::FakeRunner;
using test::TempDir;

struct ServerHarness {
  TempDir dir;
  std::filesystem::path settings = dir / "config.toml";
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  ManualTimerSource timers;
  std::map<std::string, std::string> env;
  std::optional<EmbeddedServer> server;

  explicit ServerHarness(config::AppConfig config = test::valid_settings(),
                         ManualTimerSource::Mode mode = ManualTimerSource::Mode::auto_advance)
      : timers(mode) {
    EXPECT_TRUE(config.save(settings));
    server = make();
  }

  EmbeddedServer make() {
    EmbeddedServerOptions options;
    options.runner = runner;
    options.timers = &timers;
    options.env = [this](const char* name) -> std::optional<std::string> {
      auto it = env.find(name);
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    options.make_secret = [] { return std::expected<std::string, std::string>("f00d" + std::string(60, 'e')); };
    options.make_password = [] { return std::expected<std::string, crypto::CryptoError>(std::string(kPassword)); };
    auto made = EmbeddedServer::create(settings, std::move(options));
    made.set_event_sink([this](std::string_view event, const std::string& payload) {
      std::lock_guard lock(events_mutex);
      events.push_back(std::string(event) + " " + payload);
    });
    return made;
  }

  static constexpr std::string_view kPassword = "Generated-Admin-Pass1";
  std::mutex events_mutex;
  std::vector<std::string> events;  // "<event> <payload>" sent to the page
  std::vector<std::string> page_events() {
    std::lock_guard lock(events_mutex);
    return events;
  }

  void write_settings(std::string_view text) {
    std::ofstream out(settings, std::ios::trunc);
    out << text;
  }
};

std::vector<std::string> desktop_lines(const log::Capture& capture) {
  std::vector<std::string> lines;
  for (const auto& e : capture.events()) {
    if (e.target.starts_with("radu_desktop")) lines.push_back(e.target + ": " + e.message);
  }
  return lines;
}

TEST(EmbeddedServer, StartStopAndTheirLines) {
  ServerHarness h;
  IoThreads io(2);
  log::Capture capture;
  const std::string folder = h.dir.path().string();

  EXPECT_TRUE(spawn(io.context(), h.server->start()).get().has_value());
  auto again = spawn(io.context(), h.server->start()).get();
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "Сервер уже запущен");
  EXPECT_TRUE(h.server->running_now());
  spawn(io.context(), h.server->stop()).get();
  spawn(io.context(), h.server->stop()).get();  // nothing to stop: no line
  EXPECT_FALSE(h.server->running_now());

  EXPECT_EQ(desktop_lines(capture),
            (std::vector<std::string>{
                "radu_desktop::server: [desktop] Starting embedded OCPP server...",
                "radu_desktop::server: [desktop] SQLite path resolved to " + folder + "/./ocpp.db",
                "radu_desktop::server: [desktop] Server started (API :18080, WS :19000)",
                "radu_desktop::server: [desktop] Stopping embedded OCPP server...",
                "radu_desktop::server: [desktop] Server stopped",
            }));
  EXPECT_EQ(h.runner->events(), (std::vector<std::string>{"start 18080", "shutdown 18080"}));
  EXPECT_EQ(h.runner->configs().at(0).database.sqlite.path, folder + "/./ocpp.db");
}

TEST(EmbeddedServer, FailedStartUpKeepsNoRunAndAbsolutePathsStay) {
  auto settings = test::valid_settings();
  settings.database.sqlite.path = "/var/lib/radu/ocpp.db";
  ServerHarness h(settings);
  h.runner->fail_with = "Connection Error: unable to open database file";
  IoThreads io(2);
  log::Capture capture;
  auto started = spawn(io.context(), h.server->start()).get();
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "Не удалось запустить сервер: Connection Error: unable to open database file");
  EXPECT_FALSE(h.server->running_now());
  EXPECT_EQ(h.runner->configs().at(0).database.sqlite.path, "/var/lib/radu/ocpp.db");
  for (const auto& line : desktop_lines(capture)) {
    EXPECT_EQ(line.find("SQLite path resolved"), std::string::npos) << line;
  }
  h.runner->fail_with.clear();
  EXPECT_TRUE(spawn(io.context(), h.server->start()).get().has_value());
  spawn(io.context(), h.server->stop()).get();
}

TEST(EmbeddedServer, PostgresKeepsItsSqlitePathUnresolved) {
  auto settings = test::valid_settings();
  settings.database.driver = config::DbType::postgres;
  settings.database.postgres.password = "pg-password";
  ServerHarness h(settings);
  IoThreads io(2);
  EXPECT_TRUE(spawn(io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(h.runner->configs().at(0).database.sqlite.path, "./ocpp.db");
  spawn(io.context(), h.server->stop()).get();
}

// A broken settings file refuses the start with the load's reason, logged, instead of
// starting on settings that nobody wrote.
TEST(EmbeddedServer, ReloadFailureRefusesTheStart) {
  ServerHarness h;
  IoThreads io(2);
  h.write_settings("[server\napi_port = 1\n");
  log::Capture capture;
  auto started = spawn(io.context(), h.server->start()).get();
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(h.runner->configs().empty());
  EXPECT_TRUE(started.error().starts_with("Settings not loaded, server not started: Invalid TOML in "))
      << started.error();
  const auto warnings = capture.find("[desktop] " + started.error());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, log::Level::warn);

  // A key the settings do not have, by its dotted name and line.
  h.write_settings("[ws_auth]\nmod = \"basic\"\n");
  started = spawn(io.context(), h.server->start()).get();
  ASSERT_FALSE(started.has_value());
  EXPECT_NE(started.error().find("unknown setting `mod`"), std::string::npos) << started.error();
  EXPECT_NE(started.error().find("(key `ws_auth.mod`, line 2, column 1)"), std::string::npos) << started.error();
  EXPECT_TRUE(h.runner->configs().empty());

  // Failed validation the same way; a repaired file is taken by the next start.
  auto invalid = test::valid_settings();
  invalid.server.heartbeat_interval = 5;
  ASSERT_TRUE(invalid.save(h.settings));
  started = spawn(io.context(), h.server->start()).get();
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().starts_with("Settings not loaded, server not started: Configuration validation failed:"))
      << started.error();
  ASSERT_TRUE(test::valid_settings(18090).save(h.settings));
  EXPECT_TRUE(spawn(io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(h.runner->configs().at(0).server.api_port, 18090);
  spawn(io.context(), h.server->stop()).get();
}

TEST(EmbeddedServer, MissingSecretIsGeneratedOnceAndKeptInTheFile) {
  auto settings = test::valid_settings();
  settings.security.jwt_secret = "";
  ServerHarness h(settings);
  IoThreads io(2);
  log::Capture capture;
  const std::string generated = "f00d" + std::string(60, 'e');

  EXPECT_TRUE(spawn(io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(h.runner->configs().at(0).security.jwt_secret, generated);
  auto stored = config::AppConfig::load(h.settings, test::no_environment(), std::cerr);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->security.jwt_secret, generated);
  struct stat st {};
  ASSERT_EQ(::stat(h.settings.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(capture.find("[desktop] JWT secret generated and saved to " + h.settings.string()).size(), 1u);
  for (const auto& line : capture.lines()) EXPECT_EQ(line.find(generated), std::string::npos);

  // A restart reads it back: nothing new is generated.
  EXPECT_TRUE(spawn(io.context(), h.server->restart()).get().has_value());
  EXPECT_EQ(capture.find("[desktop] JWT secret generated and saved to " + h.settings.string()).size(), 1u);
  spawn(io.context(), h.server->stop()).get();
}

TEST(EmbeddedServer, SecretFromTheEnvironmentIsNotWrittenToTheFile) {
  auto settings = test::valid_settings();
  settings.security.jwt_secret = "";
  ServerHarness h(settings);
  h.env["OCPP_JWT_SECRET"] = "secret-from-the-environment";
  IoThreads io(2);
  EXPECT_TRUE(spawn(io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(h.runner->configs().at(0).security.jwt_secret, "secret-from-the-environment");
  auto file = config::AppConfig::load(h.settings, test::no_environment(), std::cerr);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->security.jwt_secret, "");
  spawn(io.context(), h.server->stop()).get();
}

// A save from the page writes the file's own values where the page left what it was shown:
// no environment override, no resolved path reaches the file; what the page changed does,
// and so does an edit made to the file meanwhile.
TEST(EmbeddedServer, SaveWritesTheFilesOwnValuesWithThePagesChanges) {
  auto settings = test::valid_settings();
  settings.database.sqlite.path = "./ocpp.db";
  ServerHarness h(settings);
  h.env = {{"OCPP_JWT_SECRET", "jwt-secret-from-the-environment"},
           {"OCPP_ADMIN_PASSWORD", "admin-password-from-the-environment"},
           {"OCPP_ADMIN_USERNAME", "env-admin"},
           {"OCPP_LOG_LEVEL", "debug"},
           {"OCPP_API_PORT", "18801"},
           {"OCPP_WS_PORT", "18802"}};
  IoThreads io(2);
  ASSERT_TRUE(spawn(io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(h.runner->configs().at(0).server.api_port, 18801);

  auto page = spawn(io.context(), h.server->page_config()).get();
  EXPECT_EQ(page.server.ws_port, 18802);
  EXPECT_TRUE(page.database.sqlite.path.starts_with(h.dir.path().string()));
  // Meanwhile someone edits the file by hand.
  auto edited = settings;
  edited.server.shutdown_timeout = 45;
  ASSERT_TRUE(edited.save(h.settings));

  page.server.heartbeat_interval = 120;
  page.logging.format = "json";
  ASSERT_TRUE(spawn(io.context(), h.server->save_config(page)).get());
  auto file = config::AppConfig::load(h.settings, test::no_environment(), std::cerr);
  ASSERT_TRUE(file.has_value());
  auto expected = edited;
  expected.server.heartbeat_interval = 120;
  expected.logging.format = "json";
  EXPECT_EQ(*file, expected) << file->to_json();
  // Held is what the next start loads: the file with the overrides.
  EXPECT_EQ(h.server->status().api_port, 18801);

  // A value the page changes is written even where an override hides it.
  page = spawn(io.context(), h.server->page_config()).get();
  page.server.api_port = 18900;
  page.admin.password = "admin-password-typed-on-the-page";
  ASSERT_TRUE(spawn(io.context(), h.server->save_config(page)).get());
  file = config::AppConfig::load(h.settings, test::no_environment(), std::cerr);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->server.api_port, 18900);
  EXPECT_EQ(file->server.ws_port, settings.server.ws_port);
  EXPECT_EQ(file->admin.password, "admin-password-typed-on-the-page");
  EXPECT_EQ(file->admin.username, settings.admin.username);
  EXPECT_EQ(file->security.jwt_secret, settings.security.jwt_secret);
  EXPECT_EQ(file->database.sqlite.path, "./ocpp.db");

  // A file gone meanwhile: the held record stands in, without the overrides' values.
  std::filesystem::remove(h.settings);
  page = spawn(io.context(), h.server->page_config()).get();
  page.server.heartbeat_interval = 90;
  ASSERT_TRUE(spawn(io.context(), h.server->save_config(page)).get());
  std::ifstream in(h.settings);
  file =
      config::AppConfig::from_toml(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  ASSERT_TRUE(file.has_value()) << file.error().message;
  EXPECT_EQ(file->server.heartbeat_interval, 90);
  EXPECT_EQ(file->server.api_port, config::AppConfig::defaults().server.api_port);
  EXPECT_EQ(file->security.jwt_secret, "");
  EXPECT_EQ(file->admin.username, config::AppConfig::defaults().admin.username);
  EXPECT_EQ(file->logging.level, config::AppConfig::defaults().logging.level);
  spawn(io.context(), h.server->stop()).get();
}

// Operations wait in the order they asked; readers that must not wait see the fallbacks
// while a start-up holds the state.
TEST(EmbeddedServer, MutexServesOperationsInOrderAndReadersFallBack) {
  ServerHarness h(test::valid_settings(18181, 19191));
  IoThreads io(1);  // one thread: the spawns reach the mutex in spawn order
  auto gate = h.runner->gate.try_lock();
  auto first = spawn(io.context(), h.server->start());
  // The start-up holds the state: the non-waiting reader sees the busy fallback.
  ASSERT_TRUE(test::eventually([&] { return h.server->status().ws_port == kBusyWsPort; }));
  auto stop = spawn(io.context(), h.server->stop());
  auto second = spawn(io.context(), h.server->start());
  auto page = spawn(io.context(), h.server->page_config());
  radu::test::drain(io.context());  // the three wait on the state behind the start-up

  const ServerStatus busy = h.server->status();
  EXPECT_EQ(busy, (ServerStatus{false, 18181, 9000, h.settings.string(), "", true}));
  EXPECT_EQ(h.server->api_port_now(), 18181);
  EXPECT_EQ(page.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);

  gate.reset();
  EXPECT_TRUE(first.get().has_value());
  stop.get();
  EXPECT_TRUE(second.get().has_value());
  EXPECT_EQ(page.get().server.api_port, 18181);
  EXPECT_EQ(h.runner->events(), (std::vector<std::string>{"start 18181", "shutdown 18181", "start 18181"}));
  EXPECT_EQ(h.server->status(), (ServerStatus{true, 18181, 19191, h.settings.string(), ""}));
  spawn(io.context(), h.server->stop()).get();
}

TEST(EmbeddedServer, TwoStartsTogetherTheSecondIsRefused) {
  ServerHarness h;
  IoThreads io(2);
  auto gate = h.runner->gate.try_lock();
  // Through one strand the two reach the state in order; both are under way before the
  // start-up may go on.
  auto strand = boost::asio::make_strand(io.context());
  auto a = spawn(strand, h.server->start());
  auto b = spawn(strand, h.server->start());
  radu::test::drain(strand);
  gate.reset();
  auto ra = a.get();
  auto rb = b.get();
  EXPECT_NE(ra.has_value(), rb.has_value());
  EXPECT_EQ((ra ? rb : ra).error(), "Сервер уже запущен");
  EXPECT_EQ(h.runner->configs().size(), 1u);
  spawn(io.context(), h.server->stop()).get();
}

// A start that comes during a restart's pause takes the state first; the restart's own
// start is then refused.
TEST(EmbeddedServer, StartDuringTheRestartPauseWins) {
  ServerHarness h(test::valid_settings(), ManualTimerSource::Mode::manual);
  IoThreads io(2);
  ASSERT_TRUE(spawn(io.context(), h.server->start()).get().has_value());
  auto restart = spawn(io.context(), h.server->restart());
  ASSERT_TRUE(h.timers.wait_for_sleeps_beyond(0));  // the restart's pause
  EXPECT_EQ(h.timers.sleeps()[0], std::chrono::milliseconds(500));
  EXPECT_FALSE(h.server->running_now());
  // Stopped for the pause, yet a start is under way: the page is told so.
  EXPECT_TRUE(h.server->status().starting);
  EXPECT_TRUE(spawn(io.context(), h.server->start()).get().has_value());
  h.timers.advance(std::chrono::milliseconds(500));
  auto restarted = restart.get();
  ASSERT_FALSE(restarted.has_value());
  EXPECT_EQ(restarted.error(), "Сервер уже запущен");
  EXPECT_TRUE(h.server->running_now());
  EXPECT_FALSE(h.server->status().starting);
  spawn(io.context(), h.server->stop()).get();
}

// The state's listener hears each change once, in order, with `running` already telling
// the new state; a failed start is heard as not running with its failure already kept;
// refused starts and stops of a stopped server change nothing and are not heard; a
// removed listener hears nothing more.
TEST(EmbeddedServer, TheStateListenerHearsEachChangeOnce) {
  ServerHarness h;
  IoThreads io(2);
  std::mutex mutex;
  std::vector<std::string> heard;
  h.server->set_state_listener([&](bool running) {
    std::lock_guard lock(mutex);
    heard.push_back(std::string(running ? "running" : "stopped") +
                    (h.server->running() == running ? "" : " (reader differs)") +
                    (!running && !h.server->status().start_error.empty() ? " failed" : ""));
  });
  const auto heard_now = [&] {
    std::lock_guard lock(mutex);
    return std::exchange(heard, {});
  };
  using Heard = std::vector<std::string>;
  EXPECT_FALSE(h.server->running());

  ASSERT_TRUE(spawn(io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(heard_now(), (Heard{"running"}));
  EXPECT_FALSE(spawn(io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(heard_now(), Heard{});
  ASSERT_TRUE(spawn(io.context(), h.server->restart()).get().has_value());
  EXPECT_EQ(heard_now(), (Heard{"stopped", "running"}));
  spawn(io.context(), h.server->stop()).get();
  spawn(io.context(), h.server->stop()).get();
  EXPECT_EQ(heard_now(), (Heard{"stopped"}));
  EXPECT_FALSE(h.server->running());

  h.runner->fail_with = "bind failed";
  EXPECT_FALSE(spawn(io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(heard_now(), (Heard{"stopped failed"}));
  h.runner->fail_with.clear();

  ASSERT_TRUE(spawn(io.context(), h.server->start()).get().has_value());
  h.server->set_state_listener(nullptr);
  spawn(io.context(), h.server->stop()).get();
  EXPECT_EQ(heard_now(), (Heard{"running"}));
}

TEST(EmbeddedServer, SaveValidatesWritesAndLeavesTheRunningServerAlone) {
  ServerHarness h;
  IoThreads io(2);
  log::Capture capture;
  ASSERT_TRUE(spawn(io.context(), h.server->start()).get().has_value());

  auto invalid = test::valid_settings(18500, 19500);
  invalid.server.heartbeat_interval = 5;
  auto refused = spawn(io.context(), h.server->save_config(invalid)).get();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(),
            "Configuration validation failed:\n  • Heartbeat interval (5) must be at least 10 seconds");
  EXPECT_EQ(h.server->status().api_port, 18080);

  ASSERT_TRUE(spawn(io.context(), h.server->save_config(test::valid_settings(18500, 19500))).get());
  EXPECT_EQ(capture.find("[desktop] Config saved to " + h.settings.string()).size(), 1u);
  EXPECT_EQ(h.server->status(), (ServerStatus{true, 18500, 19500, h.settings.string(), ""}));
  EXPECT_EQ(h.runner->events(), (std::vector<std::string>{"start 18080"}));
  auto file = config::AppConfig::load(h.settings, test::no_environment(), std::cerr);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->server.api_port, 18500);

  // The restart takes the saved ports.
  ASSERT_TRUE(spawn(io.context(), h.server->restart()).get().has_value());
  EXPECT_EQ(h.runner->events().back(), "start 18500");
  spawn(io.context(), h.server->stop()).get();
}

TEST(EmbeddedServer, FailedSaveKeepsTheHeldSettings) {
  TempDir dir;
  { std::ofstream blocker(dir / "not-a-folder"); }
  auto server = test::make_server(dir / "not-a-folder" / "config.toml", std::make_shared<FakeRunner>());
  IoThreads io(2);
  auto saved = spawn(io.context(), server.save_config(test::valid_settings(18600))).get();
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("Cannot create dirs ")) << saved.error();
  EXPECT_EQ(server.status().api_port, 8080);
}

TEST(EmbeddedServer, PageSeesPlaceholdersAndSaveKeepsTheHeldSecrets) {
  auto settings = test::valid_settings();
  settings.database.postgres.password = "";
  ServerHarness h(settings);
  IoThreads io(2);
  auto page = spawn(io.context(), h.server->page_config()).get();
  EXPECT_EQ(page.security.jwt_secret, kSecretPlaceholder);
  EXPECT_EQ(page.admin.password, kSecretPlaceholder);
  EXPECT_EQ(page.database.postgres.password, "");  // not configured: shown as such
  EXPECT_EQ(page.to_json().find("admin-password"), std::string::npos);

  page.server.api_port = 18700;
  ASSERT_TRUE(spawn(io.context(), h.server->save_config(page)).get());
  auto file = config::AppConfig::load(h.settings, test::no_environment(), std::cerr);
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->security.jwt_secret, "a-configured-jwt-secret-of-32-bytes");
  EXPECT_EQ(file->admin.password, "admin-password");
  EXPECT_EQ(file->server.api_port, 18700);

  page.admin.password = "a-new-password";
  ASSERT_TRUE(spawn(io.context(), h.server->save_config(page)).get());
  file = config::AppConfig::load(h.settings, test::no_environment(), std::cerr);
  EXPECT_EQ(file->admin.password, "a-new-password");
}

// A first launch (no administrator password in the file or the environment): a password
// is made and written owner-only into the file, never logged; once a start-up has created
// the administrator with it the page hears of it and gets the notice until a sign-in uses
// it. A first start that fails on a taken port has made the account already (the real
// start-up binds its listeners after it): the start that succeeds next, which makes none,
// still shows the notice.
TEST(EmbeddedServer, FirstLaunchGeneratesTheAdministratorPasswordAndShowsItUntilASignInUsesIt) {
  struct Case {
    const char* what;
    bool failed_start_makes_admin;  // else the start that succeeds makes it
  };
  for (const Case c : {Case{"the failed start made the account", true}, Case{"the next start made it", false}}) {
    auto settings = test::valid_settings();
    settings.admin.password = "";
    ServerHarness h(settings);
    h.runner->fail_with = "REST API cannot listen on 127.0.0.1:18080: Address already in use";
    h.runner->fail_creates_admin = c.failed_start_makes_admin;
    IoThreads io(2);
    log::Capture capture;
    const std::string password(ServerHarness::kPassword);

    ASSERT_FALSE(spawn(io.context(), h.server->start()).get().has_value()) << c.what;
    EXPECT_FALSE(h.server->first_launch_notice().has_value()) << c.what;
    auto stored = config::AppConfig::load(h.settings, test::no_environment(), std::cerr);
    ASSERT_TRUE(stored.has_value()) << stored.error().message;
    EXPECT_EQ(stored->admin.password, password) << c.what;
    EXPECT_EQ(stored->security.jwt_secret, settings.security.jwt_secret) << c.what;  // the rest as it was
    struct stat st {};
    ASSERT_EQ(::stat(h.settings.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600) << c.what;

    h.runner->fail_with.clear();
    h.runner->creates_admin = !c.failed_start_makes_admin;
    ASSERT_TRUE(spawn(io.context(), h.server->start()).get().has_value()) << c.what;
    EXPECT_EQ(h.runner->configs().back().admin.password, password) << c.what;
    EXPECT_EQ(h.page_events().back(), "first-launch null") << c.what;
    const FirstLaunchNotice expected{"admin", password, h.settings.string()};
    EXPECT_EQ(h.server->first_launch_notice(), expected) << c.what;
    EXPECT_EQ(expected.to_json(), "{\"username\":\"admin\",\"password\":\"" + password + "\",\"config_path\":\"" +
                                      h.settings.string() + "\"}");
    // Asked again (the window reopened, the page reloaded): still there, until a sign-in
    // with its own user name and password; another sign-in leaves it.
    EXPECT_EQ(h.server->first_launch_notice(), expected) << c.what;
    EXPECT_FALSE(h.server->signed_in_with("admin", "another-password")) << c.what;
    EXPECT_FALSE(h.server->signed_in_with("someone", password)) << c.what;
    EXPECT_EQ(h.server->first_launch_notice(), expected) << c.what;
    EXPECT_TRUE(h.server->signed_in_with("admin", password)) << c.what;
    EXPECT_FALSE(h.server->first_launch_notice().has_value()) << c.what;

    // The next start reads the password from the file: nothing made, nothing shown.
    h.runner->creates_admin = false;
    ASSERT_TRUE(spawn(io.context(), h.server->restart()).get().has_value()) << c.what;
    EXPECT_FALSE(h.server->first_launch_notice().has_value()) << c.what;
    EXPECT_EQ(capture.find("[desktop] Administrator password generated and saved to " + h.settings.string()).size(), 1u)
        << c.what;
    const auto events = h.page_events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "first-launch null"), 1) << c.what;
    for (const auto& line : capture.lines()) EXPECT_EQ(line.find(password), std::string::npos) << line;
    spawn(io.context(), h.server->stop()).get();
  }
}

// No password is made where the environment decides (its password goes to the start-up,
// which judges its length when it creates the first administrator) or the file has other
// faults (the start is refused for them, the file left alone); where the database has
// accounts already, the start goes on but the page is told nothing (the password signs
// nobody in).
TEST(EmbeddedServer, NoNoticeWhereTheGeneratedPasswordWouldNotSignIn) {
  struct Case {
    const char* what;
    std::optional<std::string> env_password;
    int heartbeat;
    bool accounts_exist;
    bool starts;
    bool written;
  };
  const Case cases[] = {
      {"environment sets a short one", "abc", 300, false, true, false},
      {"file has another fault", std::nullopt, 5, false, false, false},
      {"accounts exist", std::nullopt, 300, true, true, true},
  };
  for (const auto& c : cases) {
    auto settings = test::valid_settings();
    settings.admin.password = "";
    settings.server.heartbeat_interval = c.heartbeat;
    ServerHarness h(settings);
    if (c.env_password) h.env["OCPP_ADMIN_PASSWORD"] = *c.env_password;
    h.runner->creates_admin = !c.accounts_exist;
    IoThreads io(2);
    EXPECT_EQ(spawn(io.context(), h.server->start()).get().has_value(), c.starts) << c.what;
    auto file = config::AppConfig::from_toml(
        std::string(std::istreambuf_iterator<char>(std::ifstream(h.settings).rdbuf()), {}));
    ASSERT_TRUE(file.has_value()) << c.what;
    EXPECT_EQ(file->admin.password.empty(), !c.written) << c.what;
    EXPECT_FALSE(h.server->first_launch_notice().has_value()) << c.what;
    for (const auto& e : h.page_events()) EXPECT_FALSE(e.starts_with("first-launch")) << c.what;
    spawn(io.context(), h.server->stop()).get();
  }
}

// A failed start, whoever asked for it, is kept for the status and sent to the page with
// its text; the next successful start clears it.
TEST(EmbeddedServer, AFailedStartIsKeptForTheStatusAndSentToThePage) {
  ServerHarness h;
  IoThreads io(2);
  const std::string reason = "REST API cannot listen on 127.0.0.1:18080: Address already in use";
  const std::string text = "Не удалось запустить сервер: " + reason;
  h.runner->fail_with = reason;
  spawn(io.context(), auto_start_server(*h.server)).get();
  EXPECT_EQ(h.server->status().start_error, text);
  EXPECT_NE(h.server->status().to_json().find(",\"start_error\":\"" + text + "\",\"starting\":false}"),
            std::string::npos);
  EXPECT_EQ(h.page_events(), (std::vector<std::string>{"server-start-failed \"" + text + "\""}));

  // A settings file that does not load is a failed start too, with the load's reason.
  h.write_settings("[server\n");
  auto refused = spawn(io.context(), h.server->start()).get();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(h.server->status().start_error, refused.error());
  EXPECT_EQ(h.page_events().size(), 2u);

  ASSERT_TRUE(test::valid_settings().save(h.settings));
  h.runner->fail_with.clear();
  ASSERT_TRUE(spawn(io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(h.server->status().start_error, "");
  EXPECT_TRUE(h.server->status().to_json().ends_with(",\"start_error\":null,\"starting\":false}"));
  // A start refused because one runs already is no failed start.
  EXPECT_FALSE(spawn(io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(h.server->status().start_error, "");
  EXPECT_EQ(h.page_events().size(), 2u);
  spawn(io.context(), h.server->stop()).get();
}

// The run's CORS list admits the window's origin whenever the settings restrict it; what
// the settings hold (and the page is shown) stays as written.
TEST(EmbeddedServer, TheRunAdmitsTheWindowsOriginWhenTheListIsRestricted) {
  using List = std::vector<std::string>;
  struct Case {
    List written;
    List run;
  };
  const Case cases[] = {
      {{}, {}},
      {{"*"}, {"*"}},
      {{"https://ops.example", " * "}, {"https://ops.example", " * "}},
      {{"https://ops.example"}, {"https://ops.example", "radu://app"}},
      {{"radu://app", "https://ops.example"}, {"radu://app", "https://ops.example"}},
      {{"RADU://APP"}, {"RADU://APP", "radu://app"}},
  };
  for (const auto& c : cases) {
    List list = c.written;
    admit_origin(list, kWindowOrigin);
    EXPECT_EQ(list, c.run);
  }
  auto settings = test::valid_settings();
  settings.cors.allowed_origins = {"https://ops.example"};
  ServerHarness h(settings);
  IoThreads io(2);
  ASSERT_TRUE(spawn(io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(h.runner->configs().at(0).cors.allowed_origins, (List{"https://ops.example", "radu://app"}));
  EXPECT_EQ(spawn(io.context(), h.server->page_config()).get().cors.allowed_origins, (List{"https://ops.example"}));
  spawn(io.context(), h.server->stop()).get();
}

TEST(EmbeddedServer, GeneratedAdministratorPasswordsAreLongAndUnambiguous) {
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    auto password = random_admin_password();
    ASSERT_TRUE(password.has_value()) << password.error().text;
    EXPECT_EQ(password->size(), 20u);
    EXPECT_EQ(password->find_first_of("0O1lIio"), std::string::npos) << *password;
    for (char ch : *password) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch))) << *password;
    seen.insert(*password);
  }
  EXPECT_EQ(seen.size(), 4u);
}

TEST(EmbeddedServer, BrokenFileAtCreationGivesTheDefaults) {
  ServerHarness h;
  h.write_settings("not toml at all [");
  auto server = h.make();
  EXPECT_EQ(server.status(), (ServerStatus{false, 8080, 9000, h.settings.string(), ""}));
}

TEST(EmbeddedServer, AutoStartFailureIsLogged) {
  ServerHarness h;
  h.runner->fail_with = "Address in use";
  IoThreads io(2);
  log::Capture capture;
  spawn(io.context(), auto_start_server(*h.server)).get();
  auto lines = capture.find("[desktop] Auto-start failed: Не удалось запустить сервер: Address in use");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, log::Level::error);
  EXPECT_EQ(lines[0].target, "radu_desktop");
}

}  // namespace
}  // namespace radu::desktop
