#pragma once
// The query records of the transaction lists and the conversions of the answers.

#include <cstdint>
#include <optional>
#include <string>

#include "domain/transaction/model.hpp"
#include "infrastructure/database/repositories/transaction_queries.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"

namespace radu::http::modules::transactions {

inline constexpr std::uint32_t kDefaultPage = 1;
inline constexpr std::uint32_t kDefaultLimit = 50;

// `page` and `limit` of a paged list, taken as given (absent: 1 and 50).
struct TransactionPageQuery {
  std::optional<std::uint32_t> page;
  std::optional<std::uint32_t> limit;
};
constexpr auto json_describe(json::tag<TransactionPageQuery>) {
  using T = TransactionPageQuery;
  return json::record("PaginationParams", json::member("page", &T::page), json::member("limit", &T::limit));
}

// The history filter of one charge point; `charge_point_id` is read and not used (the
// charge point comes from the path).
struct TransactionFilterParams {
  std::optional<std::string> charge_point_id;
  std::optional<std::string> status;
  std::optional<time::UtcDateTime> from_date;
  std::optional<time::UtcDateTime> to_date;
  std::optional<std::string> external_order_id;
};
constexpr auto json_describe(json::tag<TransactionFilterParams>) {
  using T = TransactionFilterParams;
  return json::record("TransactionFilterParams", json::member("charge_point_id", &T::charge_point_id),
                      json::member("status", &T::status),
                      json::member<json::DateTimeRfc3339>("from_date", &T::from_date),
                      json::member<json::DateTimeRfc3339>("to_date", &T::to_date),
                      json::member("external_order_id", &T::external_order_id));
}

inline db::PageRequest page_request(const TransactionPageQuery& q) {
  return {q.page.value_or(kDefaultPage), q.limit.value_or(kDefaultLimit)};
}

inline db::TransactionFilter filter_of(TransactionFilterParams p) {
  return {std::move(p.status), p.from_date, p.to_date, std::move(p.external_order_id)};
}

}  // namespace radu::http::modules::transactions
