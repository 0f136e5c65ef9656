#pragma once
// What the REST router's log should say of an answer, as its handler knows it: the note
// rides in the answer itself (a header of this server's own that the router reads and
// removes before the answer is written, so no client ever sees it).
//
//   note_refusal(res, text)        the caller was refused (a rate limit, too many sign-ins
//                                  at once, a station's queue full): no ERROR line,
//                                  whatever the status; `text` (printable ASCII, bounded)
//                                  goes to the per-address summary of refusals
//   note_station_answer(res, c)    the station answered the command with CALLERROR code
//                                  `c`: one INFO line with the code, no ERROR
//   note_station_silence(res)      the station did not answer the command in time: one
//                                  INFO line, no ERROR
//   take_answer_note(res)          the router's side: the note (Kind::None when none),
//                                  the header gone
//
// Pure functions; any thread.

#include <string>
#include <string_view>

#include "interfaces/http/server.hpp"

namespace radu::http {

inline constexpr std::string_view kAnswerNoteHeader = "x-radu-answer-note";

struct AnswerNote {
  enum class Kind { None, Refusal, StationAnswer, StationSilence };
  Kind kind = Kind::None;
  std::string text;          // Refusal: what was refused
  std::string station_code;  // StationAnswer: the CALLERROR code
};

void note_refusal(Response& response, std::string_view text);
void note_station_answer(Response& response, std::string_view call_error_code);
void note_station_silence(Response& response);
[[nodiscard]] AnswerNote take_answer_note(Response& response);

}  // namespace radu::http
