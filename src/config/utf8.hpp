// UTF-8 well-formedness (RFC 3629: no overlong forms, no surrogates, nothing
// above U+10FFFF). Pure; any thread.
#pragma once

#include <string_view>

namespace radu::config::detail {

bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace radu::config::detail
