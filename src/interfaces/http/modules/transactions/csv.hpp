#pragma once
// The CSV form of the transaction export: a header row and one row per session with its
// bill, UTF-8, lines ending CRLF, cells quoted as RFC 4180 wants (a cell holding a comma,
// a quote, a CR or an LF is quoted, its quotes doubled). A text cell that a spreadsheet
// would read as a formula (it begins with '=', '+', '-', '@', a tab or a CR) is written
// with a leading "'", so it shows as the text it is. Pure functions.

#include <string>
#include <string_view>

#include "interfaces/http/modules/transactions/dto.hpp"

namespace radu::http::modules::transactions {

// The header row, CRLF included.
inline constexpr std::string_view kExportCsvHeader =
    "id,charge_point_id,connector_id,id_tag,status,started_at,stopped_at,energy_wh,currency,energy_cost,time_cost,"
    "session_fee,total_cost,billing_status,stop_reason,external_order_id\r\n";

// One text cell as written (escaped for formulas, quoted when it needs to be).
[[nodiscard]] std::string csv_text_cell(std::string_view text);

// Appends the row of one session (CRLF included) to `out`. Times are RFC 3339 UTC with
// "Z"; the stop time and the energy are empty while the session runs; the amounts are
// integers in minor units, empty unless the bill is made.
void append_csv_row(std::string& out, const TransactionDto& t);

}  // namespace radu::http::modules::transactions
