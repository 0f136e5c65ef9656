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

// The code points of UTF-8 text (well formed: the labels are literals).
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && at + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    }
    out.push_back(c);
    at += length;
  }
  return out;
}

// Printable ASCII, Cyrillic and the em dash: what every stock desktop font draws (no
// emoji, no symbol or variation selector).
bool in_stock_fonts(char32_t c) { return (c >= 0x20 && c < 0x7F) || (c >= 0x400 && c <= 0x4FF) || c == 0x2014; }

// Each state has its own picture and status text (the status entry's label and the
// tooltip); only the failed start asks for attention. The labels carry no emoji, which a
// desktop without an emoji font draws as boxes.
TEST(TrayMenu, EachStateHasItsOwnLookAndEntries) {
  struct Look {
    TrayState state;
    bool running, start_failed;
    TrayLook look;
  };
  const Look looks[] = {
      {TrayState::running, true, false, {"radu-desktop-running", "Kovalta RADU — Работает", false}},
      {TrayState::stopped, false, false, {"radu-desktop-stopped", "Kovalta RADU — Остановлен", false}},
      {TrayState::start_failed,
       false,
       true,
       {"radu-desktop-start-failed", "Kovalta RADU — Сервер не запустился", true}},
  };
  // A held run is shown as running whatever the last start's failure says.
  EXPECT_EQ(tray_state(true, true), TrayState::running);

  struct Row {
    bool separator;
    std::string_view id;
    std::string_view label;
    bool enabled_running;
    bool enabled_otherwise;
  };
  const Row rows[] = {
      {false, "status", "", false, false},
      {true, "", "", false, false},
      {false, "start", "Запустить", false, true},
      {false, "stop", "Остановить", true, false},
      {false, "restart", "Перезапустить", true, false},
      {true, "", "", false, false},
      {false, "dashboard", "Панель управления", true, true},
      {false, "settings", "Настройки", true, true},
      {true, "", "", false, false},
      {false, "open_swagger", "Swagger UI", true, false},
      {true, "", "", false, false},
      {false, "quit", "Выйти", true, true},
  };
  for (const auto& [state, running, start_failed, look] : looks) {
    SCOPED_TRACE(look.icon);
    EXPECT_EQ(tray_state(running, start_failed), state);
    EXPECT_EQ(tray_look(state), look);
    EXPECT_EQ(tray_icon_name(state), look.icon);
    const auto menu = build_tray_menu(state);
    ASSERT_EQ(menu.size(), std::size(rows));
    for (std::size_t i = 0; i < menu.size(); ++i) {
      EXPECT_EQ(menu[i].separator, rows[i].separator) << i;
      EXPECT_EQ(menu[i].id, rows[i].id) << i;
      EXPECT_EQ(menu[i].label, i == 0 ? look.status : rows[i].label) << i;
      EXPECT_EQ(menu[i].enabled, running ? rows[i].enabled_running : rows[i].enabled_otherwise) << rows[i].id;
      for (char32_t c : code_points(menu[i].label)) {
        EXPECT_TRUE(in_stock_fonts(c)) << "label " << i << " has U+" << std::hex << static_cast<unsigned>(c);
      }
    }
  }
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
  // The desktop program's order: its runtime stops before the tray and the server go, so a
  // tray task still finishing (a restart's last refresh) never meets them freed.
  ~TrayHarness() { io.stop(); }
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
// commands, a start or restart that fails, a signal's restart, and the tray's own actions;
// a failed start keeps its look until a start succeeds.
TEST(Tray, FollowsTheStateWhateverChangedIt) {
  TrayHarness h;
  DesktopCommands commands(*h.server, h.io.context().get_executor());
  const auto call = [&](std::string_view name) {
    std::promise<CommandReply> promise;
    auto answer = promise.get_future();
    EXPECT_TRUE(commands.invoke(name, {}, [&](CommandReply r) { promise.set_value(std::move(r)); }));
    return answer.get();
  };
  const auto look_is = [&](TrayState state) {
    const TrayLook look = tray_look(state);
    return h.desktop.tooltip_now() == look.status && h.desktop.icon_now() == look &&
           h.desktop.enabled_ids() == (state == TrayState::running ? kRunningIds : kStoppedIds) &&
           h.desktop.menu_status() == look.status;
  };
  const auto looks = [&](TrayState state) { EXPECT_TRUE(look_is(state)) << tray_icon_name(state); };
  // The tray's own tasks end after the click returns: wait for the look they leave.
  const auto click_and_see = [&](std::string_view id, TrayState state) {
    h.tray->on_menu_event(id);
    EXPECT_TRUE(test::eventually([&] { return look_is(state); })) << id;
  };
  using enum TrayState;
  log::Capture capture;
  h.runner->fail_with = "bind failed";
  h.tray->create();
  looks(stopped);

  // Each change is shown by the time the operation that made it returns.
  spawn(h.io.context(), auto_start_server(*h.server)).get();
  looks(start_failed);
  EXPECT_FALSE(call("server_start").ok);
  looks(start_failed);
  h.runner->fail_with.clear();
  EXPECT_EQ(call("server_start"), (CommandReply{true, "null"}));
  looks(running);
  EXPECT_EQ(call("server_stop"), (CommandReply{true, "null"}));
  looks(stopped);
  EXPECT_EQ(call("server_start"), (CommandReply{true, "null"}));
  looks(running);

  h.runner->fail_with = "bind failed";
  EXPECT_FALSE(call("server_restart").ok);
  looks(start_failed);
  h.runner->fail_with.clear();
  ASSERT_TRUE(spawn(h.io.context(), h.server->restart()).get().has_value());  // as SIGHUP does
  looks(running);

  // A start refused because one runs keeps the running look.
  h.click_and_wait("start");
  auto warnings = capture.find("[desktop] Start requested but: Сервер уже запущен");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, log::Level::warn);
  EXPECT_EQ(warnings[0].target, "radu_desktop::tray");
  looks(running);
  click_and_see("stop", stopped);
  click_and_see("restart", running);  // a stopped server: the restart starts it
  ASSERT_TRUE(test::eventually([&] { return h.runner->events().size() == 10; }));
  EXPECT_EQ(h.runner->events(), (std::vector<std::string>{
                                    "start failed", "start failed", "start 18123", "shutdown 18123", "start 18123",
                                    "shutdown 18123", "start failed", "start 18123", "shutdown 18123", "start 18123"}));
  spawn(h.io.context(), h.server->stop()).get();
  looks(stopped);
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

// A failed start shows its look as the start fails, before the task logs: the tests wait
// for the lines.
TEST(Tray, FailedStartAndRestartAreLogged) {
  TrayHarness h;
  log::Capture capture;
  h.runner->fail_with = "bind failed";
  h.tray->create();
  const auto logged = [&](std::string_view line) {
    EXPECT_TRUE(test::eventually([&] { return !capture.find(line).empty(); })) << line;
    return capture.find(line);
  };
  h.tray->on_menu_event("start");
  EXPECT_EQ(logged("[desktop] Start requested but: Не удалось запустить сервер: bind failed").size(), 1u);
  EXPECT_EQ(h.desktop.tooltip_now(), "Kovalta RADU — Сервер не запустился");
  h.tray->on_menu_event("restart");
  auto errors = logged("[desktop] Restart failed: Не удалось запустить сервер: bind failed");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, log::Level::error);
  EXPECT_EQ(h.desktop.icon_now(), tray_look(TrayState::start_failed));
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
