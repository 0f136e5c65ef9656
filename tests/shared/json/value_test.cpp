// The JSON value, the strict reader and the compact writer.
#include <gtest/gtest.h>

#include <string>

#include "shared/json/parse.hpp"
#include "shared/json/value.hpp"
#include "shared/json/write.hpp"

namespace radu::json {
namespace {

// Parses and writes back. A refused input yields text with the prefix "ERR: ", so a failing
// comparison prints the parser's message and the error value is not dereferenced.
std::string round_trip(std::string_view text) {
  auto v = parse(text);
  if (!v) return "ERR: " + v.error().to_string();
  return to_string(*v);
}

// The mirror of round_trip: an input that is wrongly accepted yields "OK: " and its value, which
// no expected message matches.
std::string parse_error(std::string_view text) {
  auto v = parse(text);
  if (v) return "OK: " + to_string(*v);
  return v.error().to_string();
}

TEST(JsonValue, NumbersKeepTheirText) {
  // The list holds texts that a conversion would alter: 2.50 would lose its zero, -0 its sign, and
  // 18446744073709551616 is one more than the largest unsigned 64-bit integer.
  for (const char* text : {"2.50", "-0", "1e3", "1E+3", "1.5E-6", "0", "-0.0", "18446744073709551616",
                           "123456789012345678901234567890.000000000000000000001"}) {
    EXPECT_EQ(round_trip(text), text);
    std::string in = std::string("[") + text + "]";
    // Inside an array the number ends at a bracket and not at the end of input, which is a
    // separate way for the scan to stop.
    EXPECT_EQ(round_trip(in), in);
  }
}

TEST(JsonValue, IntegerNumbersArePlainDigits) {
  EXPECT_EQ(to_string(Value(42)), "42");
  EXPECT_EQ(to_string(Value(-7)), "-7");
  EXPECT_EQ(to_string(Value(std::uint64_t{18446744073709551615u})), "18446744073709551615");
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal, and
  // the minus sign is applied only after the literal is read.
  EXPECT_EQ(to_string(Value(std::int64_t{-9223372036854775807 - 1})), "-9223372036854775808");
  // The 8-bit types are character types, so these two lines check that digits are written and not
  // a single character.
  EXPECT_EQ(to_string(Value(std::int8_t{-128})), "-128");
  EXPECT_EQ(to_string(Value(std::uint8_t{255})), "255");
}

TEST(JsonValue, ObjectsAreInByteOrderOfNames) {
  EXPECT_EQ(round_trip(R"({"b":1,"a":2.50})"), R"({"a":2.50,"b":1})");
  EXPECT_EQ(round_trip(R"({"a":1,"a":2})"), R"({"a":2})");
  // Both b and a repeat, interleaved with each other: b goes from 1 to 3 and a from 1 to 4, so the
  // last value must win per name even when the repeats are not adjacent.
  EXPECT_EQ(round_trip(R"({"b":1,"a":1,"b":3,"a":4,"c":5})"), R"({"a":4,"b":3,"c":5})");
  // Unsigned byte order: digits < upper case < lower case < non-ASCII; prefix first.
  EXPECT_EQ(round_trip(R"({"é":1,"b":1,"B":1,"1":1,"ab":1,"a":1})"), R"({"1":1,"B":1,"a":1,"ab":1,"b":1,"é":1})");
  // Many members (the sort path for large objects), duplicates keep the last value.
  std::string in = "{", expect = "{";
  // Names run down from k140 to k100, the reverse of the expected order, and k100 is then
  // repeated. That makes 42 members with 41 distinct names. Starting at 100 keeps three digits
  // throughout, so byte order equals numeric order.
  for (int i = 40; i >= 0; --i) in += "\"k" + std::to_string(100 + i) + "\":" + std::to_string(i) + ",";
  in += "\"k100\":\"last\"}";
  for (int i = 0; i <= 40; ++i) {
    expect += "\"k" + std::to_string(100 + i) + "\":" + (i == 0 ? std::string("\"last\"") : std::to_string(i));
    expect += i == 40 ? "}" : ",";
  }
  EXPECT_EQ(round_trip(in), expect);
}

TEST(JsonValue, RepeatedNamesCanBeRefused) {
  ParseOptions strict;
  strict.reject_duplicate_names = true;
  // The repeats occur at the top level, in a nested object, and with another name between them.
  // Each text is accepted by default and refused only with the option set.
  for (std::string_view text : {R"({"a":1,"a":2})", R"({"b":1,"a":{"x":1,"x":1}})", R"([{"k":1,"j":2,"k":3}])"}) {
    EXPECT_TRUE(parse(text)) << text;
    EXPECT_FALSE(parse(text, strict)) << text;
  }
  // The name a or b appears at several depths but once per object, which is allowed because
  // uniqueness counts within one object.
  EXPECT_TRUE(parse(R"({"b":1,"a":{"b":2},"c":[{"a":1}]})", strict));
}

TEST(JsonValue, ObjectInsertReplacesInPlace) {
  Object o;
  o.insert_or_assign("b", 1);
  o.insert_or_assign("a", 2);
  o.insert_or_assign("c", 3);
  o.insert_or_assign("a", 4);
  EXPECT_EQ(to_string(Value(o)), R"({"a":4,"b":1,"c":3})");
  ASSERT_NE(o.find("b"), nullptr);
  EXPECT_EQ(o.find("b")->as_number().text(), "1");
  EXPECT_EQ(o.find("d"), nullptr);
  EXPECT_TRUE(o.erase("b"));
  EXPECT_FALSE(o.erase("b"));
  EXPECT_EQ(to_string(Value(o)), R"({"a":4,"c":3})");

  // With insertion order, assigning to "server" again changes its value to 4 but leaves it in
  // first place.
  Object ordered(Object::Order::Insertion);
  ordered.insert_or_assign("server", 1);
  ordered.insert_or_assign("database", 2);
  ordered.insert_or_assign("admin", 3);
  ordered.insert_or_assign("server", 4);
  EXPECT_EQ(to_string(Value(ordered)), R"({"server":4,"database":2,"admin":3})");
  EXPECT_EQ(ordered.find("admin")->as_number().text(), "3");

  // An initialiser list follows the same rules as the default order: y sorts before z, and the
  // second z replaces the first.
  Object lit{{"z", 1}, {"y", "x"}, {"z", 2}};
  EXPECT_EQ(to_string(Value(lit)), R"({"y":"x","z":2})");
}

TEST(JsonValue, StringEscapes) {
  EXPECT_EQ(to_string(Value("a\"b\\c/d")), R"("a\"b\\c/d")");
  EXPECT_EQ(to_string(Value(std::string("\b\t\n\f\r\x01\x1f\x7f", 8))), "\"\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\"");
  // The explicit length is needed, since a string built from the pointer alone would stop at the
  // NUL and be empty.
  EXPECT_EQ(to_string(Value(std::string("\0", 1))), R"("\u0000")");
  EXPECT_EQ(to_string(Value("é €")), "\"é €\"");
  EXPECT_EQ(round_trip(R"("\u00e9\/\ud83d\ude00\u001F\u0041")"), "\"é/😀\\u001fA\"");
}

// Whatever bytes a string holds (a raw byte of a request target, say), the text written
// is valid UTF-8 and reads back: each byte that begins no well-formed sequence becomes
// U+FFFD, well-formed sequences of every length stay as they are.
TEST(JsonValue, StringsAreWrittenAsValidUtf8) {
  // Replacement goes byte by byte: the cut sequence E2 82 gives two U+FFFD and not one, and the
  // four bytes above the Unicode range give four.
  const struct {
    std::string bytes;
    std::string written;
  } cases[] = {
      {"CP\xFF", "\"CP\uFFFD\""},
      {"\xFF\xFE", "\"\uFFFD\uFFFD\""},
      {"\xC3", "\"\uFFFD\""},                                // cut sequence at the end
      {"a\xE2\x82z", "\"a\uFFFD\uFFFDz\""},                  // cut sequence in the middle
      {"\xC0\xAF", "\"\uFFFD\uFFFD\""},                      // overlong "/"
      {"\xED\xA0\x80", "\"\uFFFD\uFFFD\uFFFD\""},            // a surrogate
      {"\xF4\x90\x80\x80", "\"\uFFFD\uFFFD\uFFFD\uFFFD\""},  // above U+10FFFF
      {"\x80\"", "\"\uFFFD\\\"\""},                          // a lone continuation byte before an escape
      {"é€😀\xFF", "\"é€😀\uFFFD\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string text = to_string(Value(c.bytes));
    EXPECT_EQ(text, c.written);
    EXPECT_TRUE(parse(text).has_value());
  }
  // Member names too.
  Object o;
  o.insert_or_assign("k\xFF", Value(1));
  // EF BF BD is U+FFFD in UTF-8, spelt out as bytes.
  EXPECT_EQ(to_string(Value(std::move(o))), "{\"k\xEF\xBF\xBD\":1}");
}

TEST(JsonValue, Whitespace) {
  EXPECT_EQ(round_trip(" \t\r\n[ 1 , { \"a\" : true } ]\n "), R"([1,{"a":true}])");
  // Form feed, vertical tab and the no-break space count as whitespace elsewhere, but JSON allows
  // only space, tab, line feed and carriage return.
  EXPECT_EQ(parse_error("\f[]"), "expected value at line 1 column 1");
  EXPECT_EQ(parse_error("[]\v"), "trailing characters at line 1 column 3");
  EXPECT_EQ(parse_error("\xC2\xA0[]"), "expected value at line 1 column 1");  // NBSP
}

TEST(JsonValue, ParseErrors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // At the end of input the column is the number of characters read, hence 0 for empty text and 3
  // for "[1,". Otherwise it usually points at the character that broke the rule: in "[1,]" that is
  // the bracket at 4. A malformed UTF-8 sequence is reported at its first byte, and a line feed
  // restarts the count.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[1,", "EOF while parsing a list at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing an object at line 1 column 5"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1]x", "trailing characters at line 1 column 4"},
      {"[1][2]", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"[01]", "invalid number at line 1 column 3"},
      {"[1.]", "invalid number at line 1 column 4"},
      {"[1e]", "invalid number at line 1 column 4"},
      {"[-]", "invalid number at line 1 column 3"},
      {"[+1]", "expected value at line 1 column 2"},
      {"[.5]", "expected value at line 1 column 2"},
      {"[NaN]", "expected value at line 1 column 2"},
      {"[\"\\x\"]", "invalid escape at line 1 column 4"},
      {"[\"\\u12g4\"]", "invalid escape at line 1 column 7"},
      {"[\"\\udc00\"]", "lone leading surrogate in hex escape at line 1 column 9"},
      {"[\"\\ud800\"]", "unexpected end of hex escape at line 1 column 9"},
      {"[\"\\ud800\\u0041\"]", "lone leading surrogate in hex escape at line 1 column 15"},
      {"[\"a\tb\"]", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"[\"\xff\"]", "invalid UTF-8 in string at line 1 column 3"},
      {"[\"\xc0\xaf\"]", "invalid UTF-8 in string at line 1 column 3"},
      {"[\"\xed\xa0\x80\"]", "invalid UTF-8 in string at line 1 column 3"},
      {"[\"\xe2\x82\"]", "invalid UTF-8 in string at line 1 column 3"},
      {"[\n1,\n x]", "expected value at line 3 column 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonValue, NestingLimit) {
  // Exactly 128 levels are accepted, and the 129th opening bracket is refused at its own column.
  std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(round_trip(ok), ok);
  std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 129");
  std::string objs;
  for (int i = 0; i < 128; ++i) objs += "{\"a\":";
  objs += "1" + std::string(128, '}');
  EXPECT_EQ(round_trip(objs), objs);
  // A million brackets fail at the same column as 129 do, so the depth reached depends on the
  // limit and not on the input length.
  std::string huge(1'000'000, '[');
  EXPECT_EQ(parse_error(huge), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonValue, Equality) {
  // The members are given in different orders, yet the objects are equal because the default order
  // sorts them by name.
  EXPECT_EQ(*parse(R"({"b":[1,"x",null],"a":true})"), *parse(R"({"a":true,"b":[1,"x",null]})"));
  EXPECT_NE(*parse("1.0"), *parse("1"));  // numbers compare by text
  EXPECT_EQ(kind_name(parse("[]")->kind()), "sequence");
  EXPECT_EQ(kind_name(parse("{}")->kind()), "map");
}

TEST(JsonValue, NumberTextCheck) {
  EXPECT_TRUE(is_number_text("-0.5e+10"));
  EXPECT_FALSE(is_number_text("01"));
  EXPECT_FALSE(is_number_text("1."));
  EXPECT_FALSE(is_number_text(""));
  EXPECT_FALSE(is_number_text("+1"));
  EXPECT_TRUE(Number::from_text("1e3").has_value());
  // A leading space is refused here, although the parser skips it before a value: the text must be
  // the number and nothing else.
  EXPECT_FALSE(Number::from_text(" 1").has_value());
}

}  // namespace
}  // namespace radu::json
