// The hex and Base64 forms: what each writer gives for a table of byte strings, and what
// each reader takes and refuses (only the canonical spelling reads).
#include "shared/encoding/encoding.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace radu::encoding {
namespace {

using namespace std::literals;

std::span<const unsigned char> bytes_of(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(EncodingHex, WritesTwoDigitsAByteInEitherCase) {
  struct Case {
    std::string bytes;
    std::string lower;
    std::string upper;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"\x00"s, "00", "00"},
      {"\x0F\xF0", "0ff0", "0FF0"},
      {"\x01\x23\x45\x67\x89\xAB\xCD\xEF", "0123456789abcdef", "0123456789ABCDEF"},
      {"\x7F\x80\xFF", "7f80ff", "7F80FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_hex(bytes_of(c.bytes)), c.lower) << c.lower;
    EXPECT_EQ(to_hex(bytes_of(c.bytes), HexCase::Upper), c.upper) << c.upper;
  }
}

TEST(EncodingHex, ReadsDigitsOfEitherCaseOnly) {
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(hex_value(hex_digit(static_cast<unsigned>(v))), v);
    EXPECT_EQ(hex_value(hex_digit(static_cast<unsigned>(v), HexCase::Upper)), v);
  }
  EXPECT_EQ(hex_digit(0x1A), 'a');  // only the low four bits count
  for (char c : std::string_view("gG/:@`xX \0-\xC3"sv)) EXPECT_EQ(hex_value(c), -1) << int(c);
}

struct Base64Case {
  std::string text;
  std::optional<std::string> bytes;  // none: refused
};

TEST(EncodingBase64, StandardFormReadsOnlyCanonicalPaddedText) {
  const std::vector<Base64Case> cases = {
      {"", ""},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"Y3AxOnNlY3JldA==", "cp1:secret"},
      {"+/+/", "\xFB\xFF\xBF"},
      {"AA==", "\x00"s},
      {"QQ", std::nullopt},    // padding left out
      {"QQ=", std::nullopt},   // length not a multiple of four
      {"Q===", std::nullopt},  // three "=" leave a lone character
      {"====", std::nullopt},
      {"QQ=A", std::nullopt},      // data after padding
      {"QQ==QUJD", std::nullopt},  // padding before the last group
      {"QR==", std::nullopt},      // bits beyond the data set
      {"QUJ=", std::nullopt},
      {"-_-_", std::nullopt},  // the URL-safe alphabet
      {"QU D", std::nullopt},
      {"QU\xC3\xA9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
}

TEST(EncodingBase64, UrlFormRoundTripsAndRefusesPaddingAndOtherAlphabet) {
  const std::vector<Base64Case> written = {
      {"", ""},
      {"QQ", "A"},
      {"QUI", "AB"},
      {"QUJD", "ABC"},
      {"-_-_", "\xFB\xFF\xBF"},
      {"eyJ0eXAiOiJKV1QifQ", R"({"typ":"JWT"})"},
  };
  for (const auto& c : written) {
    std::string out = "head.";
    append_base64url(out, *c.bytes);
    EXPECT_EQ(out, "head." + c.text);
    EXPECT_EQ(base64url_decode(c.text), c.bytes) << c.text;
  }
  for (std::string_view refused : {"Q", "QUJDR", "QQ==", "QUI=", "+/+/", "QR", "QUJ", "QU.D", "QU D"}) {
    EXPECT_EQ(base64url_decode(refused), std::nullopt) << refused;
  }
}

}  // namespace
}  // namespace radu::encoding
