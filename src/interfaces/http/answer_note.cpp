#include "interfaces/http/answer_note.hpp"

namespace radu::http {

namespace {

constexpr std::string_view kRefusalPrefix = "refusal:";
constexpr std::string_view kStationNotePrefix = "station:";
constexpr std::string_view kSilenceNote = "silence";
constexpr std::size_t kNoteTextLimit = 200;

// A header value holds printable ASCII only: anything else is dropped (the answer's body
// carries the text as it was), and the text is bounded.
std::string note_value(std::string_view prefix, std::string_view text) {
  std::string value(prefix);
  for (char c : text) {
    if (value.size() >= prefix.size() + kNoteTextLimit) break;
    if (c >= 32 && c < 127) value.push_back(c);
  }
  return value;
}

}  // namespace

void note_refusal(Response& response, std::string_view text) {
  response.set(kAnswerNoteHeader, note_value(kRefusalPrefix, text));
}

void note_station_answer(Response& response, std::string_view call_error_code) {
  response.set(kAnswerNoteHeader, note_value(kStationNotePrefix, call_error_code));
}

void note_station_silence(Response& response) { response.set(kAnswerNoteHeader, kSilenceNote); }

AnswerNote take_answer_note(Response& response) {
  AnswerNote note;
  const auto it = response.find(kAnswerNoteHeader);
  if (it == response.end()) return note;
  const std::string_view value(it->value().data(), it->value().size());
  if (value.starts_with(kRefusalPrefix)) {
    note.kind = AnswerNote::Kind::Refusal;
    note.text = std::string(value.substr(kRefusalPrefix.size()));
  } else if (value.starts_with(kStationNotePrefix)) {
    note.kind = AnswerNote::Kind::StationAnswer;
    note.station_code = std::string(value.substr(kStationNotePrefix.size()));
  } else if (value == kSilenceNote) {
    note.kind = AnswerNote::Kind::StationSilence;
  }
  response.erase(kAnswerNoteHeader);
  return note;
}

}  // namespace radu::http
