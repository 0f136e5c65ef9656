/*
 * Turns the caller's report word into the protocol enum, sends the request and awaits the
 * station's answer. The word is settled before the call, so a bad one ends the command without a
 * frame. Both failure paths come back as the error half of the result, and a status name is
 * returned just when a reply was read.
 */
#include "application/charging/commands/v201/get_base_report.hpp"

#include "application/charging/commands/local_list.hpp"
#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v201 {

boost::asio::awaitable<CommandResult<std::string>> get_base_report(CommandSender& sender,
                                                                   std::string_view charge_point_id,
                                                                   std::int32_t request_id,
                                                                   std::string_view report_base) {
  log::info(kV201LogTarget, "v2.0.1 GetBaseReport",
            {{"charge_point_id", charge_point_id}, {"request_id", request_id}, {"report_base", report_base}});
  // An exact name such as "SummaryInventory" gives a value; an unlisted word gives none, and the
  // refusal quotes it beside the accepted words.
  auto base = json::from_name<ocpp_v201::ReportBaseEnumType>(report_base);
  if (!base) {
    co_return std::unexpected(
        CommandError::send_failed(unknown_word_text(kReportBaseMember, report_base, kReportBaseWords)));
  }
  // `*base` is readable here because the empty case has already returned.
  const auto payload = ocpp_v201::GetBaseReportRequest{request_id, *base};
  auto reply =
      co_await call_station<ocpp_v201::GetBaseReportResponse>(sender, charge_point_id, "GetBaseReport", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v201
