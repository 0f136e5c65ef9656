/*
 * Drives the bridge between page script and desktop commands with a fake runner and a fake
 * desktop, so that starts, shutdowns, restarts and exits are recorded instead of carried out. A
 * call is parsed from JSON, stamped with a frame address and a key, handled for a window label,
 * and answered through a callback. The tests check both the reply and the recorded side effects,
 * since a refused call must leave no trace. Navigation rules and call parsing are tested directly,
 * without the harness.
 */
#include <gtest/gtest.h>

#include <future>

#include "desktop/core/bridge.hpp"
#include "desktop/fakes.hpp"
#include "desktop/fixture.hpp"
#include "support/async_util.hpp"

namespace radu::desktop {
namespace {

using radu::test::IoThreads;
using radu::test::spawn;

// Has the same length as the keys make_page_key returns, 64 characters.
const std::string kKey(64, 'k');

// Holds all that a bridge needs for one test. Members are destroyed in reverse order, so the
// bridge goes first, then the server, and only afterwards the desktop, the I/O threads and the
// runner they were given. Keep `bridge` last when adding members.
struct Harness {
  test::TempDir dir;
  std::shared_ptr<test::FakeRunner> runner = std::make_shared<test::FakeRunner>();
  IoThreads io{2};
  test::FakeDesktop desktop;
  AppContext context = build_app_context(embedded_asset_set());
  std::optional<EmbeddedServer> server;
  std::optional<Bridge> bridge;

  Harness() {
    // The settings file has to exist before the server is made from its path.
    EXPECT_TRUE(test::valid_settings().save(dir / "config.toml"));
    server = test::make_server(dir / "config.toml", runner);
    UpdaterOptions updater;  // no key: updates are off
    // The same fake desktop fills two parameters, so everything it is asked to do ends up in one
    // journal.
    bridge.emplace(context, *server, io.context().get_executor(), std::make_shared<const Updater>(updater), desktop,
                   desktop, kKey);
  }

  // A call posted by a frame at `frame` carrying `key`.
  CommandReply call(std::string_view json, std::string_view frame = "radu://app/index.html",
                    std::string_view label = "main", std::string_view key = kKey) {
    auto parsed = read_bridge_call(json);
    EXPECT_TRUE(parsed.has_value()) << json;
    // Replaces whatever frame and key the JSON held, so a test states them through the arguments.
    // The JSON must parse, because `parsed` is dereferenced whatever the check above finds.
    parsed->frame = frame;
    parsed->key = key;
    // The promise is shared with the callback, which keeps it alive for as long as the callback
    // exists. A call must be answered exactly once: a second set_value on the same promise would
    // throw.
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto answer = promise->get_future();
    bridge->handle(label, std::move(*parsed), [promise](CommandReply r) { promise->set_value(std::move(r)); });
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return answer.get();
  }
};

TEST(Bridge, OnlyTheAppsOwnPageReachesTheCommands) {
  Harness h;
  EXPECT_TRUE(h.call(R"({"cmd":"server_status"})").ok);
  EXPECT_EQ(h.call(R"({"cmd":"server_status"})", "https://example.com/"),
            (CommandReply{false, "server_status not allowed"}));
  EXPECT_EQ(h.call(R"({"cmd":"server_status"})", "radu://app.evil/"),
            (CommandReply{false, "server_status not allowed"}));
  EXPECT_EQ(h.call(R"({"cmd":"server_status"})", "radu://app/", "other"),
            (CommandReply{false, "server_status not allowed"}));
  EXPECT_EQ(h.call(R"({"cmd":"server_start"})", "http://localhost:8080/"),
            (CommandReply{false, "server_start not allowed"}));
  // The refused server_start never reached the runner, so the refusal came before any work was
  // done.
  EXPECT_TRUE(h.runner->configs().empty());
  // From the app's own page an unknown name gets a different answer from a refused one.
  EXPECT_EQ(h.call(R"({"cmd":"nothing"})"), (CommandReply{false, "Command nothing not found"}));
  EXPECT_EQ(h.call(R"({"cmd":"save_config","bytes":true})"),
            (CommandReply{
                false, "command save_config expected a value for key config but the IPC call used a bytes payload"}));
}

// The call is judged by the frame and the key it carries: a frame of the app's content
// without the run's key (a foreign frame posting by hand) reaches nothing, not even the
// granted operations; the key with a foreign frame's address neither.
TEST(Bridge, ACallIsJudgedByItsFrameAndTheRunsKey) {
  Harness h;
  // Same length as the real key and different only in the last character, so a check of length or
  // of a leading part would accept it. The kKey + "k" row covers the opposite case, a correct key
  // with one character too many.
  const std::string wrong_key = std::string(63, 'k') + "j";
  for (const auto& [frame, key] :
       std::vector<std::pair<std::string, std::string>>{{"radu://app/index.html", ""},
                                                        {"radu://app/index.html", wrong_key},
                                                        {"radu://app/index.html", kKey + "k"},
                                                        {"https://example.com/", kKey},
                                                        {"", kKey}}) {
    EXPECT_EQ(h.call(R"({"cmd":"server_start"})", frame, "main", key),
              (CommandReply{false, "server_start not allowed"}))
        << frame << " " << key;
    EXPECT_EQ(h.call(R"({"cmd":"plugin:process|exit"})", frame, "main", key),
              (CommandReply{false, "plugin:process|exit not allowed"}));
  }
  EXPECT_TRUE(h.runner->configs().empty());
  // An empty journal shows that the refused exit calls did not get as far as the desktop.
  EXPECT_EQ(h.desktop.journal.size(), 0u);
  // What the page script sends: the frame and the key are read from the call.
  auto call = read_bridge_call(R"({"cmd":"server_status","args":{},"frame":"radu://app/x","key":"abc"})");
  ASSERT_TRUE(call.has_value());
  EXPECT_EQ(call->frame, "radu://app/x");
  EXPECT_EQ(call->key, "abc");
}

// The window shows only the app's content; outside addresses the user asked for go to the
// system browser, everything else is refused.
TEST(Bridge, NavigationStaysOnTheAppsContent) {
  using enum NavigationVerdict;
  const struct {
    std::string_view uri;
    bool gesture;
    NavigationVerdict verdict;
  } cases[] = {
      {"radu://app/index.html", false, show},
      {"radu://app", false, show},
      {"radu://app/assets/app.js", true, show},
      {"radu://app.evil/index.html", true, refuse},
      {"radu://other/", true, refuse},
      {"https://example.com/", true, open_outside},
      {"http://localhost:8080/docs/", true, open_outside},
      {"mailto:support@example.com", true, open_outside},
      {"https://example.com/", false, refuse},
      {"file:///etc/passwd", true, refuse},
      {"javascript:alert(1)", true, refuse},
      {"data:text/html,<p>x</p>", true, refuse},
      {"about:blank", false, refuse},
      {"", false, refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(navigation_verdict(c.uri, c.gesture), c.verdict) << c.uri << " " << c.gesture;
  }
  EXPECT_EQ(make_page_key().size(), 64u);
  // Two calls must differ, so the key cannot be a constant.
  EXPECT_NE(make_page_key(), make_page_key());
}

TEST(Bridge, FrameworkOperationsFollowTheGrant) {
  Harness h;
  // Coming from the app's own page is not enough for a framework operation; it must also be in the
  // grant.
  EXPECT_EQ(h.call(R"({"cmd":"plugin:window|show"})"), (CommandReply{false, "plugin:window|show not allowed"}));
  EXPECT_EQ(h.call(R"({"cmd":"plugin:updater|check"})", "https://example.com/"),
            (CommandReply{false, "plugin:updater|check not allowed"}));
  // The same operation now passes the grant and is answered by the updater, which the harness
  // built without a key. The differing messages show which stage replied.
  EXPECT_EQ(h.call(R"({"cmd":"plugin:updater|check"})"),
            (CommandReply{false, "updates are not configured (no public key)"}));
  // Nothing to install without a checked offer.
  EXPECT_EQ(h.call(R"({"cmd":"plugin:updater|download_and_install"})"), (CommandReply{false, "No update available"}));
}

TEST(Bridge, ProcessRestartStopsTheServerFirst) {
  Harness h;
  // The server has to be running first, otherwise there would be no shutdown to observe.
  ASSERT_TRUE(spawn(h.io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(h.call(R"({"cmd":"plugin:process|restart"})"), (CommandReply{true, "null"}));
  // The reply can arrive before the desktop is asked to restart, so the journal is polled. Reading
  // it straight after the call would be a race.
  ASSERT_TRUE(test::eventually([&] { return h.desktop.journal.size() == 1; }));
  EXPECT_EQ(h.desktop.journal.entries(), (std::vector<std::string>{"restart"}));
  // Read only once the restart is in the journal, so the shutdown must already have been recorded
  // by then.
  EXPECT_EQ(h.runner->events(), (std::vector<std::string>{"start 18080", "shutdown 18080"}));

  ASSERT_TRUE(spawn(h.io.context(), h.server->start()).get().has_value());
  // Exit goes through the same shutdown, and the code from the arguments reaches the desktop: 3
  // becomes "exit 3". The journal still holds the restart, hence the wait for two entries.
  EXPECT_EQ(h.call(R"({"cmd":"plugin:process|exit","args":{"code":3}})"), (CommandReply{true, "null"}));
  ASSERT_TRUE(test::eventually([&] { return h.desktop.journal.size() == 2; }));
  EXPECT_EQ(h.desktop.journal.entries().back(), "exit 3");
  EXPECT_EQ(h.runner->events().back(), "shutdown 18080");
}

TEST(Bridge, CallsThatAreNotCalls) {
  // Valid JSON is not enough: a call must be an object whose cmd is a string, so an array, an
  // empty object and a numeric cmd all give no value.
  for (const char* text : {"", "[]", "{}", R"({"cmd":1})", "not json"}) {
    EXPECT_FALSE(read_bridge_call(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace radu::desktop
