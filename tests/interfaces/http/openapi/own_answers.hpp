#pragma once
// An operation of the document without the answers that every protected route can give
// (builders.hpp; the document builder adds them and document_test checks them), so that
// an operation's golden shows the answers of its own entry.
#include "interfaces/http/openapi/builders.hpp"
#include "interfaces/http/openapi/model.hpp"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace radu::http::openapi::testing {

inline Operation own_answers(Operation op) {
  const std::string_view shared[] = {kUnauthorizedAnswer, kForbiddenAnswer, kTooManyRequestsAnswer, kUnavailableAnswer,
                                     kCommandUnavailableAnswer};
  ByteMap<Response> kept;
  for (auto& [status, answer] : op.responses) {
    const bool common = answer.content.empty() && std::ranges::find(shared, answer.description) != std::end(shared);
    if (!common) kept.insert_or_assign(status, std::move(answer));
  }
  op.responses = std::move(kept);
  return op;
}

}  // namespace radu::http::openapi::testing
