/*
 * Decides whether a transaction has reached its limit, sends the stop for it and builds the
 * replies for data the storage refused. charging_limit_reached only compares stored readings;
 * start_limit_stop does not call it, so the caller must ask first. The send runs in a detached
 * task that reports a failure in the log and not to the caller. The four refusal replies share one
 * helper and differ in their log line and description.
 */
#include "application/charging/handlers/core/transaction_stops.hpp"

#include <memory>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "infrastructure/database/repositories/common.hpp"

namespace radu::application::charging::handlers::core {

namespace {
std::string limit_kind_text(const std::optional<domain::ChargeLimitKind>& k) {
  return k ? "Some(" + std::string(domain::to_text(*k)) + ")" : "None";
}

// The id, channel and reference are taken by value because this coroutine can outlive the call
// that spawned it; texts is a reference and so must refer to static storage.
boost::asio::awaitable<void> limit_stop_task(std::string charge_point_id, std::shared_ptr<CommandChannel> commands,
                                             std::int32_t transaction_id, json::Value transaction_ref,
                                             const LimitStopTexts& texts) {
  json::Object payload;
  payload.insert_or_assign("transactionId", std::move(transaction_ref));
  auto sent =
      co_await commands->send_command(charge_point_id, std::string(texts.action), json::Value(std::move(payload)));
  if (sent) co_return;
  // The renderer is a pointer to a CommandError member function, so each version can choose how
  // the failure is worded.
  const std::string error = (sent.error().*texts.render_error)();
  if (texts.failure_names_transaction) {
    log::error(texts.target, texts.send_failed,
               {{"charge_point_id", charge_point_id}, {"transaction_id", transaction_id}, {"error", error}});
  } else {
    log::error(texts.target, texts.send_failed, {{"charge_point_id", charge_point_id}, {"error", error}});
  }
}
}  // namespace

bool charging_limit_reached(const domain::Transaction& tx) noexcept {
  if (!tx.limit_type || !tx.limit_value) return false;
  switch (*tx.limit_type) {
    case domain::ChargeLimitKind::Energy: {
      if (!tx.last_meter_value) return false;
      // Widening to 64 bits first keeps the subtraction from overflowing 32 bits. Start 1000 and
      // last value 11000 give 10 kWh, which reaches a limit of 10 since the comparison includes
      // equality.
      const double kwh = static_cast<double>(static_cast<std::int64_t>(*tx.last_meter_value) - tx.meter_start) / 1000.0;
      return kwh >= *tx.limit_value;  // false for a NaN limit
    }
    case domain::ChargeLimitKind::Soc: return tx.current_soc && static_cast<double>(*tx.current_soc) >= *tx.limit_value;
    case domain::ChargeLimitKind::Amount: return false;
  }
  return false;
}

boost::asio::awaitable<void> start_limit_stop(const HandlerContext& ctx, const domain::Transaction& tx,
                                              json::Value transaction_ref, const LimitStopTexts& texts) {
  log::warn(texts.target, texts.reached,
            {{"charge_point_id", ctx.charge_point_id},
             {"transaction_id", tx.id},
             {"limit_type", limit_kind_text(tx.limit_type)},
             {"limit_value", db::debug_opt(tx.limit_value)}});
  // Without a command channel the WARN line above is all that happens.
  if (!ctx.commands) co_return;
  auto executor = co_await boost::asio::this_coro::executor;
  // The charge point id and tx.id are copied into the task here, so it does not depend on ctx or
  // tx once this coroutine has returned.
  boost::asio::co_spawn(executor,
                        limit_stop_task(ctx.charge_point_id, ctx.commands, tx.id, std::move(transaction_ref), texts),
                        boost::asio::detached);
}

namespace {
// Logs first, then builds the reply. Prefix and line are joined without a separator, so a prefix
// must bring its own trailing space.
CallReply not_stored(std::string_view target, std::string_view prefix, std::string_view line,
                     std::string_view description, const log::Fields& fields) {
  log::warn(target, std::string(prefix) + std::string(line), fields);
  return internal_error(std::string(description));
}
}  // namespace

CallReply stop_not_stored(std::string_view target, std::string_view prefix, log::Fields fields) {
  return not_stored(target, prefix, kLogStopNotStored, kStopNotStoredDescription, fields);
}
CallReply start_not_stored(std::string_view target, std::string_view prefix, log::Fields fields) {
  return not_stored(target, prefix, kLogStartNotStored, kStartNotStoredDescription, fields);
}
CallReply meter_not_stored(std::string_view target, std::string_view prefix, log::Fields fields) {
  return not_stored(target, prefix, kLogMeterNotStored, kMeterNotStoredDescription, fields);
}
CallReply tag_not_read(std::string_view target, std::string_view prefix, log::Fields fields) {
  return not_stored(target, prefix, kLogTagNotRead, kTagNotReadDescription, fields);
}

}  // namespace radu::application::charging::handlers::core
