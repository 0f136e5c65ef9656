#include <gtest/gtest.h>

#include <future>

#include "desktop/core/commands.hpp"
#include "desktop/core/tray.hpp"
#include "desktop/fakes.hpp"
#include "desktop/fixture.hpp"
#include "shared/log/capture.hpp"
#include "support/async_util.hpp"
#include "support/manual_timer.hpp"

namespace radu::desktop {
namespace {

using radu::test::IoThreads;
using radu::test::spawn;
using test::FakeDesktop;
using test::FakeRunner;

TEST(TrayMenu, EntriesInBothStates) {
  struct Row {
    bool separator;
    std::string_view id;
    std::string_view label;
    bool enabled_running;
    bool enabled_stopped;
  };
  const Row rows[] = {
      {false, "status", "", false, false},
      {true, "", "", false, false},
      {false, "start", "▶️  Запустить", false, true},
      {false, "stop", "⏹  Остановить", true, false},
      {false, "restart", "🔄  Перезапустить", true, false},
      {true, "", "", false, false},
      {false, "dashboard", "📊  Панель управления", true, true},
      {false, "settings", "⚙️  Настройки", true, true},
      {true, "", "", false, false},
      {false, "open_swagger", "📖  Swagger UI", true, false},
      {true, "", "", false, false},
      {false, "quit", "❌  Выйти", true, true},
  };
  for (bool running : {true, false}) {
    const auto menu = build_tray_menu(running);
    ASSERT_EQ(menu.size(), std::size(rows));
    for (std::size_t i = 0; i < menu.size(); ++i) {
      EXPECT_EQ(menu[i].separator, rows[i].separator) << i;
      EXPECT_EQ(menu[i].id, rows[i].id) << i;
      if (i > 0) {
        EXPECT_EQ(menu[i].label, rows[i].label) << i;
      }
      EXPECT_EQ(menu[i].enabled, running ? rows[i].enabled_running : rows[i].enabled_stopped)
          << rows[i].id << " running=" << running;
    }
    EXPECT_EQ(menu[0].label, running ? "🟢 Kovalta RADU — Работает" : "🔴 Kovalta RADU — Остановлен");
  }
  EXPECT_EQ(tray_tooltip(true), "Kovalta RADU — Работает");
  EXPECT_EQ(tray_tooltip(false), "Kovalta RADU — Остановлен");
  // The start and settings emoji carry the variation selector U+FE0F.
  EXPECT_NE(build_tray_menu(false)[2].label.find("\xEF\xB8\x8F"), std::string_view::npos);
  EXPECT_NE(build_tray_menu(false)[7].label.find("\xEF\xB8\x8F"), std::string_view::npos);
}

struct TrayHarness {
  test::TempDir dir;
  std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
  radu::test::ManualTimerSource timers;
  IoThreads io{2};
  FakeDesktop desktop;
  std::optional<EmbeddedServer> server;
  std::optional<Tray> tray;

  TrayHarness() {
    EXPECT_TRUE(test::valid_settings(18123).save(dir / "config.toml"));
    server = test::make_server(dir / "config.toml", runner, &timers);
    tray.emplace(*server, io.context().get_executor(), desktop, desktop, desktop, desktop, desktop);
  }
  // Clicks and waits until the task behind the click has refreshed the tray (or exited).
  void click_and_wait(std::string_view id) {
    const auto before = desktop.journal.size();
    tray->on_menu_event(id);
    ASSERT_TRUE(test::eventually([&] { return desktop.journal.size() > before; })) << id;
  }
};

const std::vector<std::string> kRunningIds{"stop", "restart", "dashboard", "settings", "open_swagger", "quit"};
const std::vector<std::string> kStoppedIds{"start", "dashboard", "settings", "quit"};

// The display follows the server's state whatever changed it: the auto-start, the page's
// commands, a restart whose start fails, a signal's restart, and the tray's own actions.
TEST(Tray, FollowsTheStateWhateverChangedIt) {
  TrayHarness h;
  DesktopCommands commands(*h.server, h.io.context().get_executor());
  const auto call = [&](std::string_view name) {
    std::promise<CommandReply> promise;
    auto answer = promise.get_future();
    EXPECT_TRUE(commands.invoke(name, {}, [&](CommandReply r) { promise.set_value(std::move(r)); }));
    return answer.get();
  };
  const auto look_is = [&](bool running) {
    return h.desktop.tooltip_now() == tray_tooltip(running) &&
           h.desktop.enabled_ids() == (running ? kRunningIds : kStoppedIds) &&
           h.desktop.menu_status() ==
               (running ? "🟢 Kovalta RADU — Работает" : "🔴 Kovalta RADU — Остановлен");
  };
  const auto looks_running = [&](bool running) { EXPECT_TRUE(look_is(running)) << running; };
  // The tray's own tasks end after the click returns: wait for the look they leave.
  const auto click_and_see = [&](std::string_view id, bool running) {
    h.tray->on_menu_event(id);
    EXPECT_TRUE(test::eventually([&] { return look_is(running); })) << id;
  };
  log::Capture capture;
  h.tray->create();
  looks_running(false);

  // Each change is shown by the time the operation that made it returns.
  spawn(h.io.context(), auto_start_server(*h.server)).get();
  looks_running(true);
  EXPECT_EQ(call("server_stop"), (CommandReply{true, "null"}));
  looks_running(false);
  EXPECT_EQ(call("server_start"), (CommandReply{true, "null"}));
  looks_running(true);

  h.runner->fail_with = "bind failed";
  EXPECT_FALSE(call("server_restart").ok);
  looks_running(false);
  h.runner->fail_with.clear();
  ASSERT_TRUE(spawn(h.io.context(), h.server->restart()).get().has_value());  // as SIGHUP does
  looks_running(true);

  // A start refused because one runs keeps the running look.
  h.click_and_wait("start");
  auto warnings = capture.find("[desktop] Start requested but: Сервер уже запущен");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, log::Level::warn);
  EXPECT_EQ(warnings[0].target, "radu_desktop::tray");
  looks_running(true);
  click_and_see("stop", false);
  click_and_see("restart", true);  // a stopped server: the restart starts it
  ASSERT_TRUE(test::eventually([&] { return h.runner->events().size() == 8; }));
  EXPECT_EQ(h.runner->events(),
            (std::vector<std::string>{"start 18123", "shutdown 18123", "start 18123", "shutdown 18123", "start failed",
                                      "start 18123", "shutdown 18123", "start 18123"}));
  spawn(h.io.context(), h.server->stop()).get();
  looks_running(false);
}

// A stop or start in progress keeps the previous look until it ends, also when the tray
// refreshes meanwhile (the mutex is held then, which says nothing about the state).
TEST(Tray, AStopOrStartInProgressKeepsThePreviousLookUntilItEnds) {
  TrayHarness h;
  ASSERT_TRUE(spawn(h.io.context(), h.server->start()).get().has_value());
  h.tray->create();
  const auto busy = [&] { return h.server->status().ws_port == kBusyWsPort; };

  auto shutdown_gate = h.runner->shutdown_gate.try_lock();
  auto stop = spawn(h.io.context(), h.server->stop());
  ASSERT_TRUE(test::eventually(busy));
  h.tray->refresh();
  EXPECT_EQ(h.desktop.enabled_ids(), kRunningIds);
  shutdown_gate.reset();
  stop.get();
  EXPECT_EQ(h.desktop.enabled_ids(), kStoppedIds);

  auto gate = h.runner->gate.try_lock();
  auto start = spawn(h.io.context(), h.server->start());
  ASSERT_TRUE(test::eventually(busy));
  h.tray->refresh();
  EXPECT_EQ(h.desktop.enabled_ids(), kStoppedIds);
  gate.reset();
  ASSERT_TRUE(start.get().has_value());
  EXPECT_EQ(h.desktop.enabled_ids(), kRunningIds);
  spawn(h.io.context(), h.server->stop()).get();
}

// Once the tray is gone it hears nothing more.
TEST(Tray, ADestroyedTrayIsNoLongerTold) {
  TrayHarness h;
  h.tray->create();
  h.tray.reset();
  h.desktop.journal.clear();
  ASSERT_TRUE(spawn(h.io.context(), h.server->start()).get().has_value());
  spawn(h.io.context(), h.server->stop()).get();
  EXPECT_EQ(h.desktop.journal.size(), 0u);
}

TEST(Tray, FailedStartAndRestartAreLogged) {
  TrayHarness h;
  log::Capture capture;
  h.runner->fail_with = "bind failed";
  h.tray->create();
  h.click_and_wait("start");
  EXPECT_EQ(capture.find("[desktop] Start requested but: Не удалось запустить сервер: bind failed").size(), 1u);
  EXPECT_EQ(h.desktop.tooltip, "Kovalta RADU — Остановлен");
  h.click_and_wait("restart");
  auto errors = capture.find("[desktop] Restart failed: Не удалось запустить сервер: bind failed");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, log::Level::error);
}

TEST(Tray, WindowItemsAndSwagger) {
  TrayHarness h;
  h.tray->on_menu_event("dashboard");
  h.tray->on_menu_event("settings");
  h.tray->on_menu_event("open_swagger");
  h.tray->on_menu_event("status");
  h.tray->on_menu_event("unknown");
  EXPECT_EQ(h.desktop.journal.entries(),
            (std::vector<std::string>{"window shown", "window shown", "event navigate \"/settings\"",
                                      "open http://localhost:18123/docs/"}));
  h.desktop.journal.clear();
  h.desktop.has_window = false;
  h.tray->on_menu_event("settings");
  EXPECT_EQ(h.desktop.journal.entries(), (std::vector<std::string>{"no window"}));

  // While a start-up holds the state, the Swagger item takes the configured port.
  h.desktop.journal.clear();
  auto gate = h.runner->gate.try_lock();
  auto start = spawn(h.io.context(), h.server->start());
  ASSERT_TRUE(test::eventually([&] { return h.server->status().ws_port == kBusyWsPort; }));
  h.tray->on_menu_event("open_swagger");
  EXPECT_EQ(h.desktop.journal.entries(), (std::vector<std::string>{"open http://localhost:18123/docs/"}));
  gate.reset();
  EXPECT_TRUE(start.get().has_value());
  spawn(h.io.context(), h.server->stop()).get();
}

TEST(Tray, QuitStopsTheServerBeforeTheExit) {
  TrayHarness h;
  ASSERT_TRUE(spawn(h.io.context(), h.server->start()).get().has_value());
  h.tray->on_menu_event("quit");
  ASSERT_TRUE(test::eventually([&] { return h.desktop.journal.size() == 1; }));
  EXPECT_EQ(h.desktop.journal.entries(), (std::vector<std::string>{"exit 0"}));
  EXPECT_EQ(h.runner->events(), (std::vector<std::string>{"start 18123", "shutdown 18123"}));
}

}  // namespace
}  // namespace radu::desktop
