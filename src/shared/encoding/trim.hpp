#pragma once
// White space trimmed from both ends of a text: one function, whose one idea of white
// space is HTTP's optional white space (SP and HTAB, RFC 9110 section 5.6.3). It trims
// every text that HTTP reads: header values (Content-Type, the WebSocket subprotocol
// list, Basic credentials), the CORS origin list of the settings (its entries are
// compared with Origin headers) and, with the same two characters, the log filter's
// directives.
//
// A second set, WhiteSpace::Unicode, is kept for the two comma-separated lists that a
// query value carries to the application, where a client may put any white space around
// a name (GET configuration's `keys`, the notification stream's `event_types`): the
// Unicode White_Space characters, i.e. TAB, LF, VT, FF, CR and SP, and U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000 as UTF-8.
//
// Pure functions; any thread. The result is a view into `text`.

#include <string_view>

namespace radu::encoding {

enum class WhiteSpace {
  Http,     // SP, HTAB
  Unicode,  // Unicode White_Space, as UTF-8
};

[[nodiscard]] std::string_view trim(std::string_view text, WhiteSpace set = WhiteSpace::Http) noexcept;

}  // namespace radu::encoding
