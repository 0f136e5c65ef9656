/*
 * Checks that loggable_frame masks secrets in a frame's text, leaves other text as it was sent and
 * cuts long frames. Each case runs on the text alone and, if it is valid JSON, again with the
 * parsed value passed in; both must agree.
 */
#include "shared/types/frame_log.hpp"

#include <gtest/gtest.h>

#include "shared/json/parse.hpp"

namespace radu::types {
namespace {

TEST(FrameLogTest, SecretsAreMaskedAndLongFramesCut) {
  // Whether a value is masked depends on the name beside it: HeartbeatInterval keeps its 60, while
  // basicauthpassword is caught in lower case too. Credentials in a URL are masked even when the
  // text is not JSON.
  const std::pair<std::string, std::string> cases[] = {
      {R"([2,"1","ChangeConfiguration",{"key":"AuthorizationKey","value":"s3cret"}])",
       R"([2,"1","ChangeConfiguration",{"key":"AuthorizationKey","value":"****"}])"},
      {R"([3,"2",{"configurationKey":[{"key":"HeartbeatInterval","readonly":false,"value":"60"},{"key":"basicauthpassword","readonly":false,"value":"pw"}]}])",
       R"([3,"2",{"configurationKey":[{"key":"HeartbeatInterval","readonly":false,"value":"60"},{"key":"basicauthpassword","readonly":false,"value":"****"}]}])"},
      {R"([2,"3","SetVariables",{"setVariableData":[{"attributeValue":"pw","component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassword"}}]}])",
       R"([2,"3","SetVariables",{"setVariableData":[{"attributeValue":"****","component":{"name":"SecurityCtrlr"},"variable":{"name":"BasicAuthPassword"}}]}])"},
      {R"([2,"4","GetDiagnostics",{"location":"ftp://user:pw@host/dir"}])",
       R"([2,"4","GetDiagnostics",{"location":"ftp://****@host/dir"}])"},
      {"not json ftp://u:p@h/x", "not json ftp://****@h/x"},
      {R"([2,"5","Heartbeat",{ }])", R"([2,"5","Heartbeat",{ }])"},  // untouched text stays as sent
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(loggable_frame(in), out);
    // the same from a text the caller has already read
    if (auto parsed = json::parse(in)) {
      EXPECT_EQ(loggable_frame(in, *parsed), out) << in;
    }
  }

  const std::string big = R"([2,"6","DataTransfer",{"data":")" + std::string(8000, 'x') + R"("}])";
  const std::string logged = loggable_frame(big);
  // The mark comes on top of the limit, so a cut frame is slightly longer than
  // kMaxLoggedFrameBytes.
  EXPECT_EQ(logged.size(), kMaxLoggedFrameBytes + std::string("…").size());
}

}  // namespace
}  // namespace radu::types
