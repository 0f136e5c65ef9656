#pragma once
// The token scanners shared by the JSON parser and the record body reader.
//
// Each starts at the token's first byte and, on success, leaves `p` just after the
// token and returns nullptr. On failure it returns the failure message and leaves `p`
// at the byte where the failure was noticed (`end` when the text ran out: then the
// message is the scanner's EOF text or kEof, which the caller words by its context).
// Pure functions over the caller's buffer; any thread.

#include <cstdint>
#include <string>

namespace radu::json::detail {

// Returned when the text ends inside a number or a literal.
// An array, not a pointer to a literal: one object, so its address compares equal in every
// translation unit.
inline constexpr char kEof[] = "EOF";

inline constexpr bool is_ws(unsigned char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline constexpr bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

// At the opening quote; appends the decoded text to `out` when it is not null (strings
// must be valid UTF-8; escapes as RFC 8259; a lone surrogate fails).
const char* lex_string(const unsigned char*& p, const unsigned char* end, std::string* out);
// At "-" or a digit; the RFC 8259 number grammar.
const char* lex_number(const unsigned char*& p, const unsigned char* end) noexcept;
// At the literal's first letter ("true", "false" or "null").
const char* lex_literal(const unsigned char*& p, const unsigned char* end, const char* word) noexcept;

}  // namespace radu::json::detail
