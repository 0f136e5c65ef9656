/*
 * Writes transactions as CSV rows, appending to a string the caller owns so that many rows can
 * share one buffer. Free text goes through csv_text_cell, while numbers and times are written
 * directly.
 */
#include "interfaces/http/modules/transactions/csv.hpp"

#include "shared/time/format.hpp"

namespace radu::http::modules::transactions {

namespace {

// The empty check must come first, as front() on an empty view is undefined.
bool csv_starts_like_a_formula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r': return true;
    default: return false;
  }
}

// An absent number adds nothing and leaves an empty cell; a zero is written as "0".
template <class N>
void csv_append_number(std::string& out, const std::optional<N>& n) {
  if (n) out += std::to_string(*n);
}

}  // namespace

std::string csv_text_cell(std::string_view text) {
  std::string cell;
  cell.reserve(text.size() + 3);
  // Added before the quoting test, so it lands inside the quotes: =A,B becomes "'=A,B".
  if (csv_starts_like_a_formula(text)) cell += '\'';
  cell += text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  std::string quoted;
  quoted.reserve(cell.size() + 4);
  quoted += '"';
  for (const char c : cell) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// The order must match kExportCsvHeader; commas are written even for absent values, which keeps
// the columns aligned.
void append_csv_row(std::string& out, const TransactionDto& t) {
  out += std::to_string(t.id);
  out += ',';
  out += csv_text_cell(t.charge_point_id);
  out += ',';
  out += std::to_string(t.connector_id);
  out += ',';
  out += csv_text_cell(t.id_tag);
  out += ',';
  out += csv_text_cell(t.status);
  out += ',';
  out += time::format_rfc3339(t.started_at, time::SecondsFormat::AutoSi, time::Offset::Z);
  out += ',';
  if (t.stopped_at) out += time::format_rfc3339(*t.stopped_at, time::SecondsFormat::AutoSi, time::Offset::Z);
  out += ',';
  // Depends on the stop time, so a running session's energy is left out even when set.
  if (t.stopped_at) csv_append_number(out, t.energy_consumed_wh);
  out += ',';
  if (t.currency) out += csv_text_cell(*t.currency);
  out += ',';
  csv_append_number(out, t.energy_cost);
  out += ',';
  csv_append_number(out, t.time_cost);
  out += ',';
  csv_append_number(out, t.session_fee);
  out += ',';
  csv_append_number(out, t.total_cost);
  out += ',';
  out += csv_text_cell(t.billing_status);
  out += ',';
  if (t.stop_reason) out += csv_text_cell(*t.stop_reason);
  out += ',';
  if (t.external_order_id) out += csv_text_cell(*t.external_order_id);
  out += "\r\n";
}

}  // namespace radu::http::modules::transactions
