#pragma once
// The transaction export route (export.cpp): GET /api/v1/transactions/export?from=…&to=…

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "interfaces/http/modules/transactions/handlers.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::http::modules::transactions {

// The window of the export: sessions started at or after `from` and before `to`.
struct ExportQuery {
  time::UtcDateTime from;
  time::UtcDateTime to;
};
constexpr auto json_describe(json::tag<ExportQuery>) {
  using T = ExportQuery;
  return json::record("ExportQuery", json::member<json::DateTimeRfc3339Z>("from", &T::from),
                      json::member<json::DateTimeRfc3339Z>("to", &T::to));
}

// The longest window one export covers (a leap year).
inline constexpr std::int64_t kMaxExportDays = 366;
// The sessions read and written at once.
inline constexpr std::int32_t kExportPageRows = 500;
inline constexpr std::string_view kExportContentType = "text/csv; charset=utf-8";
inline constexpr std::string_view kExportOrderText = "from must be before to";
inline constexpr std::string_view kExportRangeText = "The export covers at most 366 days: narrow from and to";

struct ExportWindow {
  time::UtcDateTime from;
  time::UtcDateTime to;
  std::int32_t last_id = 0;  // the highest id started in the window
};

// The window of [from, to), or the refusal's text (an empty or reversed window, one
// longer than kMaxExportDays).
std::expected<ExportWindow, std::string> export_window(time::UtcDateTime from, time::UtcDateTime to);

boost::asio::awaitable<Response> export_transactions(const TransactionsState& state, RestRequest& request);

}  // namespace radu::http::modules::transactions
