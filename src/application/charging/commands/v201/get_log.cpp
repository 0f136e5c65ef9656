/*
 * Requests a log upload from a station and returns its status together with the file name from the
 * reply. The request is built from the caller's record plus a separately supplied id. `request` is
 * held by reference while the coroutine is suspended, so the caller must keep it alive until the
 * result is there.
 */
#include "application/charging/commands/v201/get_log.hpp"

#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"
#include "shared/types/frame_log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<DiagnosticsResult>> get_log(CommandSender& sender,
                                                                 std::string_view charge_point_id,
                                                                 const DiagnosticsRequest& request,
                                                                 std::int32_t request_id) {
  const std::string log_type = request.log_type.value_or("DiagnosticsLog");
  // The comparison is case-sensitive: "securitylog" is sent as DiagnosticsLog, while the log entry
  // below keeps the caller's own text.
  const auto type =
      log_type == "SecurityLog" ? ocpp_v201::LogEnumType::SecurityLog : ocpp_v201::LogEnumType::DiagnosticsLog;
  // The location goes through `loggable_url` for the log alone; the request below carries it
  // unchanged, since the station needs the full address to upload to.
  log::info(kV201LogTarget, "v2.0.1 GetLog",
            {{"charge_point_id", charge_point_id},
             {"log_type", log_type},
             {"location", types::loggable_url(request.location)},
             {"request_id", request_id}});
  ocpp_v201::GetLogRequest payload{
      type, request_id, request.retries, request.retry_interval,
      ocpp_v201::LogParametersType{request.location, request.start_time, request.stop_time}};
  auto reply = co_await call_station<ocpp_v201::GetLogResponse>(sender, charge_point_id, "GetLog", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return DiagnosticsResult{std::string(json::name_of(reply->status)), std::move(reply->filename)};
}

}  // namespace radu::application::charging::commands::v201
