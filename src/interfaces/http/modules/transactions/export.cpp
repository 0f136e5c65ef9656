// GET /api/v1/transactions/export?from=…&to=…: the sessions started in [from, to) as CSV
// (csv.hpp), at most kMaxExportDays of them. The first page is read before the answer is
// given, so a store that cannot be read is answered 500 like any route. The rest is
// streamed: the connection is taken over (Upgrade::streams_answer) and the rows are
// written in chunks of one page each, read page by page over the id range (never the
// whole window in memory). A page that cannot be read once the answer has begun ends the
// connection without the last chunk, so the client sees a cut answer, never a short one
// that looks whole. The server's stop ends the stream between two pages.
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/chunk_encode.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include <atomic>
#include <chrono>
#include <memory>

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/modules/transactions/csv.hpp"
#include "interfaces/http/modules/transactions/export.hpp"
#include "interfaces/http/modules/transactions/handlers.hpp"
#include "shared/log/log.hpp"
#include "shared/time/format.hpp"

namespace radu::http::modules::transactions {

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace {

constexpr std::string_view kExportTarget = "kovalta_radu::interfaces::http::modules::transactions::export";
constexpr std::string_view kLogExportCut = "Transaction export cut: a page could not be read";
constexpr auto kExportTuple = asio::as_tuple(asio::use_awaitable);
// How long one chunk may take to be written to a slow client.
constexpr std::chrono::seconds kExportWriteTimeout{30};

// The window's sessions from the one after `after_id`, one page.
db::RepoTask<std::vector<domain::Transaction>> export_page(const TransactionsState& state, const ExportWindow& w,
                                                           std::int32_t after_id) {
  return state.repositories->transactions()->started_page(w.from, w.to, after_id, w.last_id, kExportPageRows);
}

// Appends the rows of `page` and gives the id of its last one (`after_id` for none).
std::int32_t export_append_page(std::string& out, std::vector<domain::Transaction> page, std::int32_t after_id) {
  for (auto& t : page) {
    after_id = t.id;
    append_csv_row(out, transaction_dto(std::move(t)));
  }
  return after_id;
}

std::string export_file_name(const ExportWindow& w) {
  return "transactions-" + time::format_db(w.from).substr(0, 10) + "-" + time::format_db(w.to).substr(0, 10) + ".csv";
}

}  // namespace

std::expected<ExportWindow, std::string> export_window(time::UtcDateTime from, time::UtcDateTime to) {
  if (!(from < to)) return std::unexpected(std::string(kExportOrderText));
  if (to.unix_seconds() - from.unix_seconds() > kMaxExportDays * 86'400 ||
      (to.unix_seconds() - from.unix_seconds() == kMaxExportDays * 86'400 && to.subsec_nanos() > from.subsec_nanos())) {
    return std::unexpected(std::string(kExportRangeText));
  }
  return ExportWindow{from, to, 0};
}

asio::awaitable<Response> export_transactions(const TransactionsState& state, RestRequest& request) {
  auto query = read_query<ExportQuery>(request);
  if (!query) co_return std::move(query).error();
  auto window = export_window(query->from, query->to);
  if (!window) co_return api_failure(ApiErrorKind::Validation, window.error());

  auto span = co_await state.repositories->transactions()->started_span(window->from, window->to);
  if (!span) co_return api_error(span.error());
  std::string first_chunk(kExportCsvHeader);
  std::int32_t after_id = 0;
  bool more = false;
  if (*span) {
    window->last_id = (*span)->second;
    after_id = (*span)->first - 1;
    auto page = co_await export_page(state, *window, after_id);
    if (!page) co_return api_error(page.error());
    more = page->size() == static_cast<std::size_t>(kExportPageRows);
    after_id = export_append_page(first_chunk, std::move(*page), after_id);
  }

  Response answer{Status::ok, request.raw().version()};
  answer.set(beast::http::field::content_type, kExportContentType);
  answer.set(beast::http::field::content_disposition, "attachment; filename=\"" + export_file_name(*window) + "\"");
  UpgradeSlot* slot = request.connection().upgrade;
  if (slot == nullptr) {
    // No connection to take over (a handler called on its own): the answer holds it all.
    while (more) {
      auto page = co_await export_page(state, *window, after_id);
      if (!page) co_return api_error(page.error());
      more = page->size() == static_cast<std::size_t>(kExportPageRows);
      after_id = export_append_page(first_chunk, std::move(*page), after_id);
    }
    answer.body() = std::move(first_chunk);
    co_return answer;
  }

  auto stopping = std::make_shared<std::atomic<bool>>(false);
  Upgrade upgrade;
  upgrade.streams_answer = true;
  upgrade.stop = [stopping] { stopping->store(true); };
  upgrade.run = [state = state, w = *window, after_id, more, stopping, first = std::move(first_chunk)](
                    net::TimedStream stream, Response head) mutable -> asio::awaitable<void> {
    head.keep_alive(false);
    head.chunked(true);
    beast::http::response_serializer<beast::http::string_body> serializer(head);
    stream.next_layer().expires_after(kExportWriteTimeout);
    auto [head_ec, head_n] = co_await beast::http::async_write_header(stream, serializer, kExportTuple);
    bool whole = !head_ec;
    std::string chunk = std::move(first);
    while (whole) {
      stream.next_layer().expires_after(kExportWriteTimeout);
      auto [ec, n] = co_await asio::async_write(stream, beast::http::make_chunk(asio::buffer(chunk)), kExportTuple);
      if (ec) {
        whole = false;
        break;
      }
      if (!more) break;
      if (stopping->load()) {
        whole = false;
        break;
      }
      auto page = co_await export_page(state, w, after_id);
      if (!page) {
        log::warn(kExportTarget, kLogExportCut, {{"after_id", after_id}, {"error", page.error().to_string()}});
        whole = false;
        break;
      }
      more = page->size() == static_cast<std::size_t>(kExportPageRows);
      chunk.clear();
      after_id = export_append_page(chunk, std::move(*page), after_id);
      if (chunk.empty()) break;
    }
    if (whole) {
      stream.next_layer().expires_after(kExportWriteTimeout);
      co_await asio::async_write(stream, beast::http::make_chunk_last(), kExportTuple);
    }
    // The end of the answer: TLS's close_notify where the connection has one (its wait for
    // the peer's bounded by the time-out), then the socket shut down and closed.
    if (stream.is_tls()) {
      stream.next_layer().expires_after(kExportWriteTimeout);
      co_await stream.async_close(beast::role_type::server, kExportTuple);
    } else {
      beast::error_code ignored;
      stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
      stream.socket().close(ignored);
    }
  };
  slot->upgrade = std::move(upgrade);
  co_return answer;
}

}  // namespace radu::http::modules::transactions
