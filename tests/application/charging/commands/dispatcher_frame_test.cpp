// The dispatcher's frame: version lookup, "Dispatching" line, refusals, the shared
// sending frame of the modules (exact CALL, error mapping, unreadable replies) and the
// metrics; exercised through the cache and local list version flows.
#include <gtest/gtest.h>

#include "application/charging/commands/test_station.hpp"
#include "shared/log/capture.hpp"

namespace radu::application::charging::commands::test {
namespace {

using Frame = CommandFixture;

TEST_F(Frame, ClearCacheSendsTheEmptyObjectToBothVersionsAndKeepsTheStatusName) {
  struct Case {
    OcppVersion version;
    const char* reply;
    const char* status;
    const char* module_line;
  };
  const Case cases[] = {
      {OcppVersion::V16, R"({"status":"Rejected"})", "Rejected", "v1.6 ClearCache"},
      {OcppVersion::V201, R"({"status":"Accepted","statusInfo":{"reasonCode":"x"}})", "Accepted", "v2.0.1 ClearCache"},
  };
  for (const auto& c : cases) {
    log::Capture capture;
    auto rx = connect("CP1", c.version);
    const double before = commands_total("clear_cache");
    auto result = start(dispatcher->clear_cache("CP1"));
    const std::string text = next_text(rx);
    EXPECT_TRUE(text.ends_with(R"(,"ClearCache",{}])")) << text;
    auto frame = types::OcppFrame::parse(text);
    ASSERT_TRUE(frame && frame->if_call());
    answer("CP1", *frame->if_call(), c.reply);
    ASSERT_TRUE(*result && **result) << (*result ? (*result)->error().to_string() : "pending");
    EXPECT_EQ(***result, c.status);
    EXPECT_EQ(commands_total("clear_cache"), before + 1);

    auto dispatching = capture.find("Dispatching ClearCache");
    ASSERT_EQ(dispatching.size(), 1u);
    EXPECT_EQ(dispatching[0].field("version"), std::string(display_name(c.version)));
    auto module = capture.find(c.module_line);
    ASSERT_EQ(module.size(), 1u);
    EXPECT_EQ(module[0].field("charge_point_id"), "CP1");
    registry->force_unregister("CP1");
  }
}

TEST_F(Frame, LocalListVersionReadsEachVersionsOwnMember) {
  auto rx16 = connect("A", OcppVersion::V16);
  auto rx201 = connect("B", OcppVersion::V201);
  auto a = start(dispatcher->get_local_list_version("A"));
  auto b = start(dispatcher->get_local_list_version("B"));
  auto call_a = next_call(rx16);
  auto call_b = next_call(rx201);
  EXPECT_EQ(call_a.action, "GetLocalListVersion");
  EXPECT_EQ(json::to_text(call_a.payload), "{}");
  answer("A", call_a, R"({"listVersion":-3})");
  answer("B", call_b, R"({"versionNumber":0})");
  ASSERT_TRUE(*a && **a);
  EXPECT_EQ(***a, -3);
  ASSERT_TRUE(*b && **b);
  EXPECT_EQ(***b, 0);

  // the other version's member does not read
  auto c = start(dispatcher->get_local_list_version("A"));
  answer("A", next_call(rx16), R"({"versionNumber":1})");
  ASSERT_TRUE(*c && !**c);
  EXPECT_EQ((*c)->error().to_string(), "Invalid response: Failed to parse response: missing field `listVersion`");
}

TEST_F(Frame, FailuresMapToTheirCommandErrorsAndAreCounted) {
  auto rx = connect("CP1", OcppVersion::V16);
  const double before = commands_total("clear_cache");

  auto refused = start(dispatcher->clear_cache("CP1"));
  answer_error("CP1", next_call(rx), "NotSupported", "no cache here");
  ASSERT_TRUE(*refused && !**refused);
  EXPECT_EQ((*refused)->error().to_string(), "CallError NotSupported: no cache here");

  auto timed = start(dispatcher->clear_cache("CP1"));
  ASSERT_FALSE(nothing_queued(rx));
  EXPECT_FALSE(*timed);
  expire();
  ASSERT_TRUE(*timed && !**timed);
  EXPECT_EQ((*timed)->error().to_string(), "Response timeout");

  auto garbled = start(dispatcher->clear_cache("CP1"));
  answer("CP1", next_call(rx), R"({"status":"accepted"})");
  ASSERT_TRUE(*garbled && !**garbled);
  EXPECT_TRUE((*garbled)->error().to_string().starts_with(
      "Invalid response: Failed to parse response: unknown variant `accepted`"))
      << (*garbled)->error().to_string();

  EXPECT_EQ(commands_total("clear_cache"), before + 3);
}

TEST_F(Frame, NoSessionAtTheVersionLookupSendsAndCountsNothing) {
  const double before = commands_total("get_local_list_version");
  log::Capture capture;
  auto result = start(dispatcher->get_local_list_version("Ghost"));
  ASSERT_TRUE(*result && !**result);
  EXPECT_EQ((*result)->error().to_string(),
            "Charge point not connected: Charge point 'Ghost' is not connected or version unknown");
  EXPECT_EQ(commands_total("get_local_list_version"), before);
  EXPECT_TRUE(capture.messages().empty());
}

// A method's refusal comes from its table entry; the body never runs, the metric counts.
TEST_F(Frame, RefusedVersionsNeverReachTheBody) {
  struct Case {
    const CommandMethod* method;
    OcppVersion version;
    const char* error;
  };
  const Case cases[] = {
      {&methods::get_variables, OcppVersion::V16,
       "Unsupported version: GetVariables is not available in OCPP 1.6. Use GetConfiguration "
       "instead."},
      {&methods::get_configuration, OcppVersion::V201,
       "Unsupported version: GetConfiguration is not available in OCPP 2.0.1. Use GetVariables "
       "instead."},
      {&methods::get_base_report, OcppVersion::V16, "GetBaseReport is not supported for OCPP 1.6 charge points"},
  };
  for (const auto& c : cases) {
    auto rx = connect("CP1", c.version);
    const double before = commands_total(c.method->label);
    bool ran = false;
    auto body = [&](OcppVersion) -> asio::awaitable<CommandResult<int>> {
      ran = true;
      co_return 1;
    };
    auto result = start(dispatcher->run<int>("CP1", *c.method, std::move(body)));
    ASSERT_TRUE(*result && !**result);
    EXPECT_EQ((*result)->error().to_string(), c.error);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(nothing_queued(rx));
    EXPECT_EQ(commands_total(c.method->label), before + 1);
    registry->force_unregister("CP1");
  }
  // an offered version reaches the body
  auto rx = connect("CP1", OcppVersion::V21);
  auto body = [](OcppVersion v) -> asio::awaitable<CommandResult<int>> { co_return static_cast<int>(v); };
  auto result = start(dispatcher->run<int>("CP1", methods::get_variables, std::move(body)));
  ASSERT_TRUE(*result && **result);
  EXPECT_EQ(***result, static_cast<int>(OcppVersion::V21));
}

TEST_F(Frame, OnSuccessMethodsCountOnlySuccesses) {
  auto rx = connect("CP1", OcppVersion::V16);
  const double before = commands_total("get_diagnostics");
  auto failing = [](OcppVersion) -> asio::awaitable<CommandResult<int>> {
    co_return std::unexpected(CommandError::timeout());
  };
  auto succeeding = [](OcppVersion) -> asio::awaitable<CommandResult<int>> { co_return 7; };
  auto a = start(dispatcher->run<int>("CP1", methods::get_diagnostics, std::move(failing)));
  EXPECT_EQ(commands_total("get_diagnostics"), before);
  auto b = start(dispatcher->run<int>("CP1", methods::get_diagnostics, std::move(succeeding)));
  EXPECT_EQ(commands_total("get_diagnostics"), before + 1);
  ASSERT_TRUE(*a && *b);
}

TEST(AcceptedRule, IsACaseSensitiveSubstringTest) {
  EXPECT_TRUE(is_accepted("Accepted"));
  EXPECT_TRUE(is_accepted("AcceptedCanceled"));
  EXPECT_FALSE(is_accepted("accepted"));
  EXPECT_FALSE(is_accepted("Rejected"));
  EXPECT_FALSE(is_accepted(""));
}

}  // namespace
}  // namespace radu::application::charging::commands::test
