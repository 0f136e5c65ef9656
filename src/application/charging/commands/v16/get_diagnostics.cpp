/*
 * Asks a v1.6 station to upload its diagnostics and derives the result's status from the file name
 * in the reply. A failed call returns its error before the name is looked at.
 */
#include "application/charging/commands/v16/get_diagnostics.hpp"

#include "ocpp_types/v16/configuration.hpp"
#include "shared/log/log.hpp"
#include "shared/types/frame_log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<DiagnosticsResult>> get_diagnostics(CommandSender& sender,
                                                                         std::string_view charge_point_id,
                                                                         const DiagnosticsRequest& request) {
  // The location may carry upload credentials: they never reach the log.
  log::info(kV16LogTarget, "v1.6 GetDiagnostics",
            {{"charge_point_id", charge_point_id}, {"location", types::loggable_url(request.location)}});
  // The station gets the location in full; loggable_url shapes only the logged form. `request` is
  // held by reference, so the caller keeps it alive while the coroutine runs.
  const auto payload = ocpp_v16::GetDiagnosticsRequest{request.location, request.retries, request.retry_interval,
                                                       request.start_time, request.stop_time};
  auto reply =
      co_await call_station<ocpp_v16::GetDiagnosticsResponse>(sender, charge_point_id, "GetDiagnostics", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  // Without a file name the station has nothing to upload: not an accepted upload.
  if (!reply->file_name || reply->file_name->empty()) {
    co_return DiagnosticsResult{std::string(kNothingToUploadStatus), std::nullopt};
  }
  // The name is present and not empty here: "diag.zip" gives "Accepted" with "diag.zip", while ""
  // took the branch above.
  co_return DiagnosticsResult{"Accepted", std::move(reply->file_name)};
}

}  // namespace radu::application::charging::commands::v16
