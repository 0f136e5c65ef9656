// The answer check itself: a matching answer passes, a wrong one and an unknown component
// are reported by name.
#include "interfaces/http/openapi/answer_check.hpp"

#include <gtest/gtest.h>

namespace radu::http::openapi::testing::answer_check_cases {
namespace {

// Runs the real validator, so node and its packages are needed here.
TEST(AnswerCheck, PassesAMatchingAnswerAndNamesEveryOneThatDoesNotMatch) {
  EXPECT_EQ(answers_report({{"LoginRequest", "a login", R"({"username":"ops","password":"secret"})"}}), "");

  // One matching answer stands before three wrong ones, which shows that a mismatch does not end
  // the run and that an unknown component is a failure, not a skip.
  const std::string report = answers_report({
      {"LoginRequest", "a login", R"({"username":"ops","password":"secret"})"},
      {"LoginRequest", "a number for a name", R"({"username":7,"password":"secret"})"},
      {"LoginRequest", "no password", R"({"username":"ops"})"},
      {"NoSuchComponent", "an unknown component", "{}"},
  });
  // The matching answer must not be named, or a reader would look for a fault in it.
  EXPECT_EQ(report.find("a login:"), std::string::npos) << report;
  EXPECT_NE(report.find("a number for a name: does not match LoginRequest"), std::string::npos) << report;
  EXPECT_NE(report.find("no password: does not match LoginRequest"), std::string::npos) << report;
  EXPECT_NE(report.find("an unknown component: the document has no component schema NoSuchComponent"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("1 passed, 3 failed"), std::string::npos) << report;

  // The cut body is caught by the parse in answers_report, before any schema is applied.
  EXPECT_NE(
      answers_report({{"LoginRequest", "cut short", R"({"username":)"}}).find("cut short: the answer is not JSON"),
      std::string::npos);
}

}  // namespace
}  // namespace radu::http::openapi::testing::answer_check_cases
