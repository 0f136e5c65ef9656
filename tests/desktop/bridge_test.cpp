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

struct Harness {
  test::TempDir dir;
  std::shared_ptr<test::FakeRunner> runner = std::make_shared<test::FakeRunner>();
  IoThreads io{2};
  test::FakeDesktop desktop;
  AppContext context = build_app_context(embedded_asset_set());
  std::optional<EmbeddedServer> server;
  std::optional<Bridge> bridge;

  Harness() {
    EXPECT_TRUE(test::valid_settings().save(dir / "config.toml"));
    server = test::make_server(dir / "config.toml", runner);
    UpdaterOptions updater;  // no key: updates are off
    bridge.emplace(context, *server, io.context().get_executor(),
                   std::make_shared<const Updater>(updater), desktop, desktop);
  }

  CommandReply call(std::string_view json, std::string_view uri = "radu://app/index.html",
                    std::string_view label = "main") {
    auto parsed = read_bridge_call(json);
    EXPECT_TRUE(parsed.has_value()) << json;
    auto promise = std::make_shared<std::promise<CommandReply>>();
    auto answer = promise->get_future();
    bridge->handle(label, uri, std::move(*parsed), [promise](CommandReply r) { promise->set_value(std::move(r)); });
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
  EXPECT_TRUE(h.runner->configs().empty());
  EXPECT_EQ(h.call(R"({"cmd":"nothing"})"), (CommandReply{false, "Command nothing not found"}));
  EXPECT_EQ(h.call(R"({"cmd":"save_config","bytes":true})"),
            (CommandReply{false, "command save_config expected a value for key config but the IPC call used a bytes payload"}));
}

TEST(Bridge, FrameworkOperationsFollowTheGrant) {
  Harness h;
  EXPECT_EQ(h.call(R"({"cmd":"plugin:window|show"})"), (CommandReply{false, "plugin:window|show not allowed"}));
  EXPECT_EQ(h.call(R"({"cmd":"plugin:updater|check"})", "https://example.com/"),
            (CommandReply{false, "plugin:updater|check not allowed"}));
  EXPECT_EQ(h.call(R"({"cmd":"plugin:updater|check"})"),
            (CommandReply{false, "updates are not configured (no public key)"}));
  // Nothing to install without a checked offer.
  EXPECT_EQ(h.call(R"({"cmd":"plugin:updater|download_and_install"})"),
            (CommandReply{false, "No update available"}));
}

TEST(Bridge, ProcessRestartStopsTheServerFirst) {
  Harness h;
  ASSERT_TRUE(spawn(h.io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(h.call(R"({"cmd":"plugin:process|restart"})"), (CommandReply{true, "null"}));
  ASSERT_TRUE(test::eventually([&] { return h.desktop.journal.size() == 1; }));
  EXPECT_EQ(h.desktop.journal.entries(), (std::vector<std::string>{"restart"}));
  EXPECT_EQ(h.runner->events(), (std::vector<std::string>{"start 18080", "shutdown 18080"}));

  ASSERT_TRUE(spawn(h.io.context(), h.server->start()).get().has_value());
  EXPECT_EQ(h.call(R"({"cmd":"plugin:process|exit","args":{"code":3}})"), (CommandReply{true, "null"}));
  ASSERT_TRUE(test::eventually([&] { return h.desktop.journal.size() == 2; }));
  EXPECT_EQ(h.desktop.journal.entries().back(), "exit 3");
  EXPECT_EQ(h.runner->events().back(), "shutdown 18080");
}

TEST(Bridge, CallsThatAreNotCalls) {
  for (const char* text : {"", "[]", "{}", R"({"cmd":1})", "not json"}) {
    EXPECT_FALSE(read_bridge_call(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace radu::desktop
