// The connector, pricing, totals and shift routes of the charge point group.
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/charge_points/handlers.hpp"

namespace radu::http::modules::charge_points {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kConnectorsIdParam = "charge_point_id";
constexpr std::string_view kZeroConnectorText = "Connector ID must be >= 1";
constexpr std::string_view kTooLargeConnectorText = "Connector ID must be <= 2147483647";
constexpr std::string_view kPricingFailedPrefix = "Failed to update pricing: ";
constexpr std::string_view kShiftFailedPrefix = "Failed to reset shift: ";

std::string no_connector_text(std::uint32_t number, std::string_view cp) {
  return "Connector " + std::to_string(number) + " not found on charge point '" + std::string(cp) + "'";
}
// The shorter text of the delete route.
std::string no_connector_short_text(std::uint32_t number, std::string_view cp) {
  return "Connector " + std::to_string(number) + " not found on '" + std::string(cp) + "'";
}
std::string charging_text(std::uint32_t number) {
  return "Cannot delete connector " + std::to_string(number) + " — currently charging";
}
// The repository's not-found error of a connector row.
domain::ApiError no_connector_row(std::string_view cp, std::uint32_t number) {
  return domain::ApiError::not_found(std::string(db::kConnectorEntity), std::string(db::kIdField),
                                     std::string(cp) + ":" + std::to_string(number));
}

const domain::Connector* find_connector(const domain::ChargePoint& cp, std::uint32_t number) {
  const auto stored = stored_connector_number(number);
  if (!stored) return nullptr;
  for (const auto& c : cp.connectors)
    if (c.connector_id == *stored) return &c;
  return nullptr;
}

// The stored charge point of the path, or the answer of its absence or failed read.
asio::awaitable<std::expected<domain::ChargePoint, Response>> load(const ChargePointsState& state,
                                                                   const std::string& id) {
  auto found = co_await state.repositories->charge_points()->find_by_id(id);
  if (!found) co_return std::unexpected(api_error(found.error()));
  if (!*found) co_return std::unexpected(api_failure(ApiErrorKind::NotFound, charge_point_not_found(id)));
  co_return std::move(**found);
}

// A connector of the path's charge point as stored.
struct StoredConnector {
  std::string charge_point_id;
  std::uint32_t number = 0;
  domain::Connector connector;
};

// The connector the path names, or the answer of a failed read, an unknown charge point
// or a missing connector (whose text `missing` makes).
asio::awaitable<std::expected<StoredConnector, Response>> load_connector(
    const ChargePointsState& state, RestRequest& request, std::string (*missing)(std::uint32_t, std::string_view)) {
  auto path = path_text_u32(request);
  if (!path) co_return std::unexpected(std::move(path).error());
  auto cp = co_await load(state, path->first);
  if (!cp) co_return std::unexpected(std::move(cp).error());
  const domain::Connector* c = find_connector(*cp, path->second);
  if (c == nullptr) co_return std::unexpected(api_failure(ApiErrorKind::NotFound, missing(path->second, path->first)));
  co_return StoredConnector{std::move(path->first), path->second, *c};
}

}  // namespace

asio::awaitable<Response> list_connectors(const ChargePointsState& state, RestRequest& request) {
  auto id = path_text(request, kConnectorsIdParam);
  if (!id) co_return std::move(id).error();
  auto cp = co_await load(state, *id);
  if (!cp) co_return std::move(cp).error();
  std::vector<ConnectorDto> out;
  out.reserve(cp->connectors.size());
  for (const auto& c : cp->connectors) out.push_back(connector_dto(c));
  co_return api_success(out);
}

asio::awaitable<Response> get_connector(const ChargePointsState& state, RestRequest& request) {
  auto found = co_await load_connector(state, request, &no_connector_text);
  if (!found) co_return std::move(found).error();
  co_return api_success(connector_dto(found->connector));
}

asio::awaitable<Response> create_connector(const ChargePointsState& state, RestRequest& request) {
  auto id = path_text(request, kConnectorsIdParam);
  if (!id) co_return std::move(id).error();
  auto body = read_json_body<CreateConnectorRequest>(request);
  if (!body) co_return std::move(body).error();
  const std::uint32_t number = body->connector_id;
  if (number == 0) co_return api_failure(ApiErrorKind::Validation, kZeroConnectorText);
  // Connector numbers are stored as signed 32-bit numbers; a larger one would wrap.
  const auto stored = stored_connector_number(number);
  if (!stored) co_return api_failure(ApiErrorKind::Validation, kTooLargeConnectorText);
  // One insert of the new row, conditioned on the charge point and the free number: the
  // charge point's row and its other connectors are not written, so a password, boot,
  // heartbeat or status written meanwhile stays, and of two creations of one number
  // exactly one succeeds.
  auto added = co_await state.repositories->charge_points()->add_connector(*id, *stored);
  if (!added) {
    if (added.error().kind() == domain::ApiErrorKind::NotFound) {
      co_return api_failure(ApiErrorKind::NotFound, charge_point_not_found(*id));
    }
    co_return api_error(added.error());
  }
  if (!*added) {
    co_return api_failure(ApiErrorKind::Conflict,
                          "Connector " + std::to_string(number) + " already exists on '" + *id + "'");
  }
  co_return api_success(connector_dto(domain::Connector::create(*stored)), Status::created);
}

asio::awaitable<Response> delete_connector(const ChargePointsState& state, RestRequest& request) {
  auto found = co_await load_connector(state, request, &no_connector_short_text);
  if (!found) co_return std::move(found).error();
  const std::string& id = found->charge_point_id;
  const std::uint32_t number = found->number;
  if (found->connector.status == domain::ConnectorStatus::Charging) {
    co_return api_failure(ApiErrorKind::Conflict, charging_text(number));
  }
  // One write that checks the stored status again, so a connector that started charging
  // since the read is kept.
  auto removed = co_await state.repositories->charge_points()->remove_connector(id, found->connector.connector_id);
  if (!removed) {
    if (removed.error().kind() == domain::ApiErrorKind::NotFound) {
      co_return api_failure(ApiErrorKind::NotFound, no_connector_short_text(number, id));
    }
    co_return api_error(removed.error());
  }
  if (!*removed) co_return api_failure(ApiErrorKind::Conflict, charging_text(number));
  co_return api_success_empty();
}

asio::awaitable<Response> update_connector_pricing(const ChargePointsState& state, RestRequest& request) {
  auto path = path_text_u32(request);
  if (!path) co_return std::move(path).error();
  const std::string& id = path->first;
  const std::uint32_t number = path->second;
  auto body = read_json_body<UpdateConnectorPricingRequest>(request);
  if (!body) co_return std::move(body).error();
  // The body reads as before; only the time-based prices have rules (422).
  if (auto failures = body->validate(); !failures.empty()) co_return validation_refusal(failures);
  const auto stored = stored_connector_number(number);
  if (!stored) {
    co_return api_failure(ApiErrorKind::NotFound,
                          std::string(kPricingFailedPrefix) + no_connector_row(id, number).to_string());
  }
  auto updated = co_await state.repositories->charge_points()->update_connector_pricing(
      id, *stored, body->price_per_kwh, body->currency, db::ConnectorTimePrices{body->price_per_minute, body->session_fee});
  if (!updated) co_return api_error(kPricingFailedPrefix, updated.error());
  co_return api_success("Connector " + std::to_string(number) + " pricing updated");
}

asio::awaitable<Response> get_connector_totals(const ChargePointsState& state, RestRequest& request) {
  auto found = co_await load_connector(state, request, &no_connector_text);
  if (!found) co_return std::move(found).error();
  co_return api_success(connector_totals(found->connector, found->number));
}

asio::awaitable<Response> reset_connector_shift(const ChargePointsState& state, RestRequest& request) {
  auto path = path_text_u32(request);
  if (!path) co_return std::move(path).error();
  const std::string& id = path->first;
  const std::uint32_t number = path->second;
  const auto stored = stored_connector_number(number);
  if (!stored) {
    co_return api_failure(ApiErrorKind::NotFound,
                          std::string(kShiftFailedPrefix) + no_connector_row(id, number).to_string());
  }
  auto reset = co_await state.repositories->charge_points()->reset_connector_shift(id, *stored);
  if (!reset) co_return api_error(kShiftFailedPrefix, reset.error());
  co_return api_success("Shift counters reset for connector " + std::to_string(number));
}

}  // namespace radu::http::modules::charge_points
