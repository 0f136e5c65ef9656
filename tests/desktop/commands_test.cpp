/*
 * Runs the desktop commands by name, as the page would, and checks the exact text of their
 * replies. Each test builds a harness that joins a settings file in a temporary folder, a fake
 * runner, a test timer source and an embedded server, with the command table on top. A call goes
 * through the table to the server and comes back through a callback on an I/O thread or at once.
 * What the server did is then read from the runner's event list, the configs it was given and the
 * settings file on disk.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "desktop/core/commands.hpp"
#include "desktop/fixture.hpp"
#include "shared/json/parse.hpp"
#include "support/async_util.hpp"
#include "support/manual_timer.hpp"

namespace radu::desktop {
namespace {

using radu::test::IoThreads;
using test::FakeRunner;
using test::TempDir;

// Member order matters: destruction runs in reverse, so the commands go before the server they
// were built on, and the timers, whose address the server was given, outlive it. The folder goes
// last.
struct CommandsHarness {
  TempDir dir;
  std::filesystem::path settings = dir / "config.toml";
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  radu::test::ManualTimerSource timers;
  IoThreads io{2};
  std::optional<EmbeddedServer> server;
  std::optional<DesktopCommands> commands;

  // With no path the harness writes valid settings into its own folder; with one, the caller has
  // prepared the file and nothing is saved here.
  explicit CommandsHarness(const std::filesystem::path& path = {}) {
    const auto file = path.empty() ? settings : path;
    if (path.empty()) {
      EXPECT_TRUE(test::valid_settings().save(settings));
    }
    server = test::make_server(file, runner, &timers);
    commands.emplace(*server, io.context().get_executor());
  }

  // Invokes and waits for the answer; nullopt when the name is not a command.
  std::optional<CommandReply> call(std::string_view name, CommandArgs args = {}) {
    // A promise cannot be copied, so it is shared: the callback stays copyable and keeps the
    // promise alive by itself.
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto answer = promise->get_future();
    if (!commands->invoke(name, std::move(args), [promise](CommandReply r) { promise->set_value(std::move(r)); })) {
      return std::nullopt;
    }
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return answer.get();
  }

  // The text is pasted in unquoted, so it must be valid JSON: "null" gives {"config":null}, a key
  // that is present but holds null. The false marks a payload that is not raw bytes.
  static CommandArgs config_args(std::string_view config_json) {
    auto parsed = json::parse("{\"config\":" + std::string(config_json) + "}");
    EXPECT_TRUE(parsed.has_value());
    return CommandArgs{std::move(*parsed), false};
  }
};

// Comparing a reply with an optional also fails on nullopt, so these checks cover an unknown name
// too.
CommandReply ok(std::string text) { return {true, std::move(text)}; }
CommandReply failed(std::string text) { return {false, std::move(text)}; }

TEST(DesktopCommands, ReadersAnswerAtOnce) {
  CommandsHarness h;
  const std::string path = h.settings.string();
  EXPECT_EQ(h.call("server_status"), ok("{\"running\":false,\"api_port\":18080,\"ws_port\":19000,\"config_path\":\"" +
                                        path + "\",\"start_error\":null,\"starting\":false}"));
  EXPECT_EQ(h.call("first_launch_notice"), ok("null"));
  // A sign-in's report is answered at once, whether or not it names the notice's account.
  EXPECT_EQ(h.call("first_launch_signed_in"), ok("null"));
  EXPECT_EQ(h.call("get_config_path"), ok("\"" + path + "\""));
  auto config = h.call("get_config");
  ASSERT_TRUE(config && config->ok);
  EXPECT_EQ(config->text, mask_secrets(test::valid_settings()).to_json());
}

TEST(DesktopCommands, ServerCommandsAndTheirAnswers) {
  CommandsHarness h;
  EXPECT_EQ(h.call("server_stop"), ok("null"));
  EXPECT_EQ(h.call("server_start"), ok("null"));
  EXPECT_EQ(h.call("server_start"), failed("Сервер уже запущен"));
  EXPECT_TRUE(h.call("server_status")->text.starts_with("{\"running\":true,\"api_port\":18080,"));
  EXPECT_EQ(h.call("server_restart"), ok("null"));
  // Only the restart sleeps, once for 500 ms between its shutdown and its start.
  EXPECT_EQ(h.timers.sleeps(), (std::vector<radu::async::TimerSource::duration>{std::chrono::milliseconds(500)}));
  EXPECT_EQ(h.call("server_stop"), ok("null"));
  // The stop of a stopped server and the refused second start leave no event; the middle pair
  // comes from the restart.
  EXPECT_EQ(h.runner->events(),
            (std::vector<std::string>{"start 18080", "shutdown 18080", "start 18080", "shutdown 18080"}));
  h.runner->fail_with = "REST bind failed";
  EXPECT_EQ(h.call("server_restart"), failed("Не удалось запустить сервер: REST bind failed"));
}

TEST(DesktopCommands, ArgumentErrors) {
  CommandsHarness h;
  EXPECT_EQ(h.call("save_config"), failed("command save_config missing required key config"));
  EXPECT_EQ(h.call("save_and_restart"), failed("command save_and_restart missing required key config"));
  // A null value is reported as a wrong type, not as a missing key.
  EXPECT_EQ(h.call("save_config", CommandsHarness::config_args("null")),
            failed("invalid args `config` for command `save_config`: invalid type: null, expected struct AppConfig"));
  auto wrong = h.call("save_config", CommandsHarness::config_args("{\"server\":{\"api_port\":\"8080\"}}"));
  ASSERT_TRUE(wrong.has_value());
  EXPECT_FALSE(wrong->ok);
  EXPECT_TRUE(wrong->text.starts_with("invalid args `config` for command `save_config`: invalid type: "))
      << wrong->text;
  EXPECT_EQ(h.call("save_config", CommandArgs{json::Object{}, true}),
            failed("command save_config expected a value for key config but the IPC call used a bytes payload"));
  // Nothing was written or started.
  EXPECT_TRUE(h.runner->configs().empty());
  // Loaded without environment overrides, so the port is the one really in the file.
  auto file = config::AppConfig::load(h.settings, test::no_environment(), std::cerr);
  EXPECT_EQ(file->server.api_port, 18080);
}

TEST(DesktopCommands, NamesAreMatchedExactly) {
  CommandsHarness h;
  // Wrong case, a trailing space, a longer name, an empty one and a foreign prefix must each miss.
  for (const char* name : {"Server_status", "server_status ", "get_configs", "", "plugin:updater|check"}) {
    EXPECT_FALSE(h.call(name).has_value()) << name;
  }
  EXPECT_EQ(command_not_found_text("Server_status"), "Command Server_status not found");
}

TEST(DesktopCommands, SaveAndRestart) {
  CommandsHarness h;
  ASSERT_EQ(h.call("server_start"), ok("null"));
  auto page = h.call("get_config");
  ASSERT_TRUE(page && page->ok);
  auto edited = config::AppConfig::from_json_text(page->text);
  ASSERT_TRUE(edited.has_value());
  edited->server.api_port = 18300;
  EXPECT_EQ(h.call("save_and_restart", CommandsHarness::config_args(edited->to_json())), ok("null"));
  EXPECT_EQ(h.runner->events().back(), "start 18300");
  // The placeholder secrets came back and the stored ones stayed.
  EXPECT_EQ(h.runner->configs().back().admin.password, "admin-password");

  // Below the minimum of 10 seconds, so validation refuses the save before the running server is
  // touched.
  edited->server.heartbeat_interval = 1;
  auto refused = h.call("save_and_restart", CommandsHarness::config_args(edited->to_json()));
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->ok);
  EXPECT_TRUE(refused->text.starts_with("Configuration validation failed:")) << refused->text;
  EXPECT_EQ(h.runner->events().back(), "start 18300");  // still the same run
  EXPECT_EQ(h.call("server_stop"), ok("null"));
}

TEST(DesktopCommands, SaveAndRestartWhoseSaveFailsLeavesTheServerRunning) {
  TempDir dir;
  std::filesystem::create_directories(dir / "sub");
  ASSERT_TRUE(test::valid_settings().save(dir / "sub" / "config.toml"));
  CommandsHarness h(dir / "sub" / "config.toml");
  // The start must come before the folder is removed, because it reloads the settings file.
  ASSERT_EQ(h.call("server_start"), ok("null"));
  // The settings folder becomes a plain file: the save cannot create it.
  std::filesystem::remove_all(dir / "sub");
  { std::ofstream blocker(dir / "sub"); }
  auto reply = h.call("save_and_restart", CommandsHarness::config_args(test::valid_settings(18400).to_json()));
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->ok);
  EXPECT_TRUE(reply->text.starts_with("Cannot create dirs ")) << reply->text;
  EXPECT_EQ(h.runner->events(), (std::vector<std::string>{"start 18080"}));
  EXPECT_TRUE(h.server->running_now());
  EXPECT_EQ(h.call("server_stop"), ok("null"));
}

// get_config waits for a start-up in progress instead of answering defaults.
TEST(DesktopCommands, GetConfigWaitsForTheState) {
  CommandsHarness h;
  // Holding the gate keeps the fake start-up unfinished. The commands below are invoked directly,
  // since call() would block on their answers.
  auto gate = h.runner->gate.try_lock();
  auto promise = std::make_shared<std::promise<CommandReply>>();
  auto started = promise->get_future();
  ASSERT_TRUE(h.commands->invoke("server_start", {}, [promise](CommandReply r) { promise->set_value(r); }));
  // Wait until the start-up owns the state; otherwise get_config could reach it first and answer
  // at once.
  ASSERT_TRUE(test::eventually([&] { return h.server->status().ws_port == kBusyWsPort; }));
  auto config_promise = std::make_shared<std::promise<CommandReply>>();
  auto config = config_promise->get_future();
  ASSERT_TRUE(h.commands->invoke("get_config", {}, [config_promise](CommandReply r) { config_promise->set_value(r); }));
  // The status does not wait: it shows the fallback port 9000 instead of the configured 19000,
  // with starting set.
  EXPECT_EQ(h.call("server_status"), ok("{\"running\":false,\"api_port\":18080,\"ws_port\":9000,\"config_path\":\"" +
                                        h.settings.string() + "\",\"start_error\":null,\"starting\":true}"));
  EXPECT_EQ(config.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  // Opening the gate lets the start-up finish and release the state, and only then can get_config
  // answer.
  gate.reset();
  EXPECT_EQ(started.get(), ok("null"));
  auto answer = config.get();
  EXPECT_TRUE(answer.ok);
  EXPECT_NE(answer.text.find("\"api_port\":18080"), std::string::npos);
  EXPECT_EQ(h.call("server_stop"), ok("null"));
}

}  // namespace
}  // namespace radu::desktop
