/*
 * Answers the REST requests on charging transactions and binds them to their paths. A handler
 * reads its path and query inputs first and returns at the first one that fails, so bad input
 * never starts a database call or a force stop. It then awaits the repository or the force-stop
 * use case and turns a failure into an error answer. Transaction records leave through
 * transaction_dto, singly or by way of paged, so lists and single answers show energy, status and
 * bill alike. The handlers share one read-only TransactionsState, which add_routes makes and the
 * route lambdas keep alive.
 */
#include "interfaces/http/modules/transactions/handlers.hpp"

#include <algorithm>
#include <tuple>

#include "application/transactions/force_stop.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/modules/transactions/dto.hpp"
#include "interfaces/http/modules/transactions/export.hpp"
#include "interfaces/http/modules/transactions/figures.hpp"
#include "interfaces/http/query_records.hpp"
#include "shared/utils/member_map.hpp"

namespace radu::http::modules::transactions {

namespace asio = boost::asio;
using application::transactions::ForceStopRefusal;

namespace {

// One parameter name at the place of the id (the route table allows no second one).
constexpr std::string_view kTransactionIdParam = "transaction_id";
// Must equal the placeholder in the charge point paths of add_routes, because path_text looks the
// value up by this name.
constexpr std::string_view kChargePointParam = "charge_point_id";

// Takes the page by value so that its rows can be moved into the DTOs. `asked` has to be the
// request the query ran with, after the cut of page_request, or the answer would report a limit
// that was not used.
domain::PaginatedResponse<TransactionDto> paged(db::TransactionPage page, db::PageRequest asked) {
  std::vector<TransactionDto> items;
  items.reserve(page.items.size());
  for (auto& t : page.items) items.push_back(transaction_dto(std::move(t)));
  return domain::PaginatedResponse<TransactionDto>::make(std::move(items), page.total, asked.page, asked.limit);
}

// The largest page a list answers: a larger `limit` is cut to it, and the answer's
// `limit` and `total_pages` say so.
constexpr std::uint32_t kMaxPageLimit = 1000;

// A limit of 5000 becomes 1000 and one of 20 stays 20; the page number passes through unchanged.
db::PageRequest page_request(const PaginationParams& q) { return {q.page, std::min(q.limit, kMaxPageLimit)}; }

using utils::member_pair;

// The members a transaction record shares with TransactionDto; the connector number
// (unsigned on the wire), the energy shown, the status name, the limit kind and the bill
// (its amounts shown only once billed) are written in transaction_dto.
constexpr auto kDtoMembers =
    utils::member_map(member_pair(&domain::Transaction::id, &TransactionDto::id),
                      member_pair(&domain::Transaction::charge_point_id, &TransactionDto::charge_point_id),
                      member_pair(&domain::Transaction::id_tag, &TransactionDto::id_tag),
                      member_pair(&domain::Transaction::meter_start, &TransactionDto::meter_start),
                      member_pair(&domain::Transaction::meter_stop, &TransactionDto::meter_stop),
                      member_pair(&domain::Transaction::started_at, &TransactionDto::started_at),
                      member_pair(&domain::Transaction::stopped_at, &TransactionDto::stopped_at),
                      member_pair(&domain::Transaction::stop_reason, &TransactionDto::stop_reason),
                      member_pair(&domain::Transaction::last_meter_value, &TransactionDto::last_meter_value),
                      member_pair(&domain::Transaction::current_power_w, &TransactionDto::current_power_w),
                      member_pair(&domain::Transaction::current_soc, &TransactionDto::current_soc),
                      member_pair(&domain::Transaction::last_meter_update, &TransactionDto::last_meter_update),
                      member_pair(&domain::Transaction::limit_value, &TransactionDto::limit_value),
                      member_pair(&domain::Transaction::external_order_id, &TransactionDto::external_order_id),
                      member_pair(&domain::Transaction::currency, &TransactionDto::currency));
// A member added to TransactionDto stops the build until it is paired above or named in this
// tuple. The tuple is only a promise: the check does not see whether transaction_dto really
// assigns the member, so a name added here needs its own line there.
static_assert(utils::lists_each_once(kDtoMembers, utils::Side::B, json::member_pointers<TransactionDto>(),
                                     std::make_tuple(&TransactionDto::connector_id, &TransactionDto::energy_consumed_wh,
                                                     &TransactionDto::status, &TransactionDto::limit_type,
                                                     &TransactionDto::energy_cost, &TransactionDto::time_cost,
                                                     &TransactionDto::session_fee, &TransactionDto::total_cost,
                                                     &TransactionDto::billing_status)),
              "each TransactionDto member is either shared with the record or written in transaction_dto");

}  // namespace

// Works in two steps: the members that need a conversion or a rule are computed from the intact
// record, then the paired ones are moved over in one go.
TransactionDto transaction_dto(domain::Transaction t) {
  TransactionDto out;
  out.connector_id = static_cast<std::uint32_t>(t.connector_id);
  // With meter_start 1000, no meter_stop and a last meter value of 4500 this is 3500; with neither
  // end reading it stays empty.
  out.energy_consumed_wh = shown_energy_wh(t);
  out.status = std::string(domain::to_text(t.status));
  if (t.limit_type) out.limit_type = std::string(domain::stored_name(*t.limit_type));
  out.billing_status = std::string(shown_billing_status(t.billing_status));
  // Calculated, Invoiced and Paid all show as kBilledName, so one comparison covers the three. A
  // billed record that lacks an amount shows 0 for it; for Pending and Failed the amounts keep the
  // DTO's defaults.
  if (out.billing_status == kBilledName) {
    out.energy_cost = t.energy_cost.value_or(0);
    out.time_cost = t.time_cost.value_or(0);
    out.session_fee = t.session_fee.value_or(0);
    out.total_cost = t.total_cost.value_or(0);
  }
  // Stays last: it moves members out of t, and the lines above still read t.
  utils::copy_to_b(kDtoMembers, std::move(t), out);
  return out;
}

// Filter and paging are two records read from the same query string, each with its own refusal.
asio::awaitable<Response> list_all_transactions(const TransactionsState& state, RestRequest& request) {
  auto filter = read_query<AllTransactionsQuery>(request);
  // The error held here is already a finished response, so it is moved out and returned as it is.
  if (!filter) co_return std::move(filter).error();
  auto query = read_query<PaginationParams>(request);
  if (!query) co_return std::move(query).error();
  // A status that names none is refused rather than answered as an empty list.
  if (filter->status && !db::names_transaction_status(*filter->status)) {
    co_return api_failure(ApiErrorKind::Validation, "Unknown transaction status: " + *filter->status);
  }
  // Kept in a local because it is used twice: for the query and for the page and limit written
  // into the answer.
  const db::PageRequest asked = page_request(*query);
  // A named local, not a temporary inside the co_await expression.
  db::TransactionListFilter wanted{std::move(filter->charge_point_id), std::move(filter->status)};
  // page_all takes the page request before the filter; page_by_charge_point below takes them the
  // other way round.
  auto page = co_await state.repositories->transactions()->page_all(asked, std::move(wanted));
  if (!page) co_return api_error(page.error());
  co_return api_success(paged(std::move(*page), asked));
}

asio::awaitable<Response> get_transaction(const TransactionsState& state, RestRequest& request) {
  auto id = path_i32(request, kTransactionIdParam);
  if (!id) co_return std::move(id).error();
  // The result has two layers: the outer one fails when the lookup itself fails, the inner one is
  // empty when no transaction has this id, which becomes a 404. Hence the double dereference at
  // the end.
  auto found = co_await state.repositories->transactions()->find_by_id(*id);
  if (!found) co_return api_error(found.error());
  if (!*found)
    co_return api_failure(ApiErrorKind::NotFound, application::transactions::transaction_not_found_text(*id));
  co_return api_success(transaction_dto(std::move(**found)));
}

asio::awaitable<Response> force_stop_transaction(const TransactionsState& state, RestRequest& request) {
  auto id = path_i32(request, kTransactionIdParam);
  if (!id) co_return std::move(id).error();
  // The qualified name calls the use case and not this handler, which has the same name.
  auto stopped = co_await application::transactions::force_stop_transaction(
      state.repositories, state.events, state.service->billing_claims(), *state.clock, *state.timers, *id);
  if (!stopped) {
    const auto& refusal = stopped.error();
    // Each refusal kind keeps its own text and is matched to the API error kind of the same
    // meaning.
    switch (refusal.kind) {
      case ForceStopRefusal::Kind::NotFound: co_return api_failure(ApiErrorKind::NotFound, refusal.text);
      case ForceStopRefusal::Kind::Conflict: co_return api_failure(ApiErrorKind::Conflict, refusal.text);
      case ForceStopRefusal::Kind::Storage: co_return api_failure(ApiErrorKind::Storage, refusal.text);
      default: break;
    }
    // Only a kind that the switch does not name gets here, since each named case returns.
    co_return api_internal_failure(refusal.text);
  }
  co_return api_success(transaction_dto(std::move(*stopped)));
}

// The charge point itself is not looked up here; its id only narrows the transaction query.
asio::awaitable<Response> list_transactions_for_charge_point(const TransactionsState& state, RestRequest& request) {
  auto cp = path_text(request, kChargePointParam);
  if (!cp) co_return std::move(cp).error();
  auto filter = read_query<TransactionListQuery>(request);
  if (!filter) co_return std::move(filter).error();
  auto query = read_query<PaginationParams>(request);
  if (!query) co_return std::move(query).error();
  const db::PageRequest asked = page_request(*query);
  // The braces fill TransactionFilter by position, so this order must follow the order of its
  // fields. The texts are moved, which leaves the query record spent after this line.
  db::TransactionFilter wanted{std::move(filter->status), filter->from_date, filter->to_date,
                               std::move(filter->external_order_id)};
  auto page = co_await state.repositories->transactions()->page_by_charge_point(*cp, std::move(wanted), asked);
  if (!page) co_return api_error(page.error());
  co_return api_success(paged(std::move(*page), asked));
}

// Answers a plain array without paging. A charge point with no active transaction gets a success
// with an empty array, not a 404.
asio::awaitable<Response> get_active_transactions(const TransactionsState& state, RestRequest& request) {
  auto cp = path_text(request, kChargePointParam);
  if (!cp) co_return std::move(cp).error();
  auto active = co_await state.repositories->transactions()->find_active_by_charge_point(*cp);
  if (!active) co_return api_error(active.error());
  std::vector<TransactionDto> out;
  out.reserve(active->size());
  for (auto& t : *active) out.push_back(transaction_dto(std::move(t)));
  co_return api_success(out);
}

// The counting is done by the repository; this handler only narrows the counts to the 32-bit wire
// type and converts the energy.
asio::awaitable<Response> get_transaction_stats(const TransactionsState& state, RestRequest& request) {
  auto cp = path_text(request, kChargePointParam);
  if (!cp) co_return std::move(cp).error();
  auto counts = co_await state.repositories->transactions()->counts_by_charge_point(*cp);
  if (!counts) co_return api_error(counts.error());
  TransactionStats out;
  out.total = static_cast<std::uint32_t>(counts->total);
  out.active = static_cast<std::uint32_t>(counts->active);
  out.completed = static_cast<std::uint32_t>(counts->completed);
  // The sum covers completed transactions and is rounded once, after adding up: 12344 Wh is 1234
  // hundredths with a remainder of 4, so 12.34 kWh.
  out.total_energy_kwh = rounded_kwh(counts->completed_energy_wh);
  co_return api_success(out);
}

// Every lambda holds its own shared_ptr to the state, so the state lives as long as any of the
// registered routes.
void add_routes(RouteTable& table, const ModuleContext& context) {
  // The three values fill the first members of TransactionsState by position; clock and timers
  // keep their defaults, the system clock and the steady timers.
  auto state = std::make_shared<const TransactionsState>(
      TransactionsState{context.inputs.repositories, context.inputs.event_bus, context.inputs.charge_point_service});
  RouteGroup tx(table, "/api/v1/transactions", context.auth);
  tx.get("", [state](RestRequest& r) { return list_all_transactions(*state, r); });
  // Shares its place in the path with {transaction_id}, but "export" is a word and that route
  // reads its segment as a 32-bit number.
  tx.get("/export", [state](RestRequest& r) { return export_transactions(*state, r); });
  tx.get("/{transaction_id}", [state](RestRequest& r) { return get_transaction(*state, r); });
  // The one route here that changes a transaction, and the one that names a role.
  tx.post(
      "/{transaction_id}/force-stop", [state](RestRequest& r) { return force_stop_transaction(*state, r); },
      Role::Operator);
  RouteGroup cp(table, "/api/v1/charge-points", context.auth);
  cp.get("/{charge_point_id}/transactions",
         [state](RestRequest& r) { return list_transactions_for_charge_point(*state, r); });
  cp.get("/{charge_point_id}/transactions/active",
         [state](RestRequest& r) { return get_active_transactions(*state, r); });
  cp.get("/{charge_point_id}/transactions/stats", [state](RestRequest& r) { return get_transaction_stats(*state, r); });
}

}  // namespace radu::http::modules::transactions
