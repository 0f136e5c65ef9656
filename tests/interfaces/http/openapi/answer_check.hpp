#pragma once
// Checks real answers of the server against the API document's component schemas, so the
// document and the server cannot drift apart. The validator is ajv in draft 2020-12 mode
// (tests/apidoc/answers.mjs), run with node over the packages of tests/apidoc, which are
// installed on first use.
//
//   std::vector<SchemaAnswer> answers;
//   answers.push_back({"UserDto", "GET /api/v1/users/{id}", reply.body});
//   EXPECT_EQ(answers_report(answers), "");
//
// Each answer is validated against "#/components/schemas/<component>" of the document that
// `ApiDoc::openapi` builds. The body is the answer's JSON text as the server wrote it; for
// an enveloped answer name the envelope's component ("ApiResponse_UserDto") or take the
// `data` member out first.

#include <string>
#include <vector>

namespace radu::http::openapi::testing {

struct SchemaAnswer {
  std::string component;  // the component schema's name
  std::string what;       // names the answer in a report, e.g. "GET /api/v1/users/{id}"
  std::string body;       // JSON text
};

// Empty when every answer validates; otherwise the validator's report (one line per answer
// that does not validate, or why the validator could not run).
[[nodiscard]] std::string answers_report(const std::vector<SchemaAnswer>& answers);

}  // namespace radu::http::openapi::testing
