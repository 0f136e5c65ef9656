// The one trim: what each white-space set takes off both ends of a text, and what it
// leaves (the inside of the text, the other set's characters, bytes that only look like
// the start or end of a multi-byte space).
#include "shared/encoding/trim.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace radu::encoding {
namespace {

using namespace std::literals;

TEST(EncodingTrim, EachSetTakesItsWhiteSpaceOffBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view http;
    std::string_view unicode;
  };
  const Case cases[] = {
      {"", "", ""},
      {" \t ", "", ""},
      {"a", "a", "a"},
      {" \ta b\t ", "a b", "a b"},  // the inside stays
      {"\r\n a \n", "\r\n a \n", "a"},
      {"\v\fa\f\v", "\v\fa\f\v", "a"},
      {"\u00a0a\u3000", "\u00a0a\u3000", "a"},
      {"\u2009\u200a\u2028\u2029\u202f\u205f\u1680\u0085a\u2000",
       "\u2009\u200a\u2028\u2029\u202f\u205f\u1680\u0085a\u2000", "a"},
      {" \u00a0 a \u00a0 ", "\u00a0 a \u00a0", "a"},
      // Not white space: the zero-width space, NUL, U+200B's neighbours, a lone lead or
      // continuation byte of a space's form.
      {"\u200ba\u200b", "\u200ba\u200b", "\u200ba\u200b"},
      {"\0a\0"sv, "\0a\0"sv, "\0a\0"sv},
      {"\xc2"
       "a\xa0",
       "\xc2"
       "a\xa0",
       "\xc2"
       "a\xa0"},
      {"\xe2\x80"
       "a",
       "\xe2\x80"
       "a",
       "\xe2\x80"
       "a"},
      {"\u00e9 ", "\u00e9", "\u00e9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trim(c.text), c.http) << c.text;
    EXPECT_EQ(trim(c.text, WhiteSpace::Http), c.http) << c.text;
    EXPECT_EQ(trim(c.text, WhiteSpace::Unicode), c.unicode) << c.text;
  }
}

}  // namespace
}  // namespace radu::encoding
