#include "shared/json/parse.hpp"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

namespace radu::json {

std::string ParseError::to_string() const {
  std::string out = message;
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return out;
}

namespace {

constexpr bool is_ws(unsigned char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
constexpr bool is_digit(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

// Lookup: bytes that end the fast scan of a string body (quote, backslash, control
// characters, and every non-ASCII byte, which is then validated as UTF-8).
struct StringStops {
  bool stop[256] = {};
  constexpr StringStops() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
    for (int c = 0x80; c < 0x100; ++c) stop[c] = true;
  }
};
constexpr StringStops kStops{};

int hex_value(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the valid UTF-8 sequence starting at p (a byte >= 0x80), or 0.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) noexcept {
  unsigned char c = p[0];
  std::size_t left = static_cast<std::size_t>(end - p);
  auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

class Parser {
 public:
  Parser(std::string_view text, const ParseOptions& options)
      : begin_(reinterpret_cast<const unsigned char*>(text.data())),
        p_(begin_),
        end_(begin_ + text.size()),
        max_depth_(options.max_depth),
        reject_duplicates_(options.reject_duplicate_names) {}

  std::expected<Value, ParseError> run() {
    Value root;
    if (!parse_root(root)) return std::unexpected(std::move(error_));
    skip_ws();
    if (p_ != end_) {
      fail_at("trailing characters");
      return std::unexpected(std::move(error_));
    }
    return root;
  }

 private:
  // One open container on the explicit stack. Its elements (or members) so far sit at
  // the end of the shared scratch stack from `start` on; when it closes they are moved
  // into a container of exactly their number, so each container is allocated once and
  // the scratch stacks keep their capacity for the whole text.
  struct Open {
    bool is_object = false;
    std::size_t start = 0;
    std::string key;  // the name of the member whose value is being read
  };

  Value close_array() {
    Open& top = stack_.back();
    Array a;
    a.reserve(elements_.size() - top.start);
    for (std::size_t i = top.start; i < elements_.size(); ++i) a.push_back(std::move(elements_[i]));
    elements_.resize(top.start);
    stack_.pop_back();
    return Value(std::move(a));
  }

  // Sorts the open object's members by name through a permutation (each member is
  // moved once, into its final place); of a repeated name the last one is kept.
  Value close_object() {
    Open& top = stack_.back();
    const std::size_t start = top.start;
    const std::size_t n = members_.size() - start;
    Member* base = members_.data() + start;
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<std::uint32_t>(i);
    auto less = [base](std::uint32_t a, std::uint32_t b) {
      return std::string_view(base[a].key) < std::string_view(base[b].key);
    };
    bool sorted = true;
    for (std::size_t i = 1; i < n; ++i) {
      if (!less(static_cast<std::uint32_t>(i - 1), static_cast<std::uint32_t>(i))) {
        sorted = false;
        break;
      }
    }
    if (!sorted) {
      if (n <= 16) {
        for (std::size_t i = 1; i < n; ++i) {  // stable insertion sort
          std::uint32_t v = order_[i];
          std::size_t j = i;
          while (j > 0 && less(v, order_[j - 1])) {
            order_[j] = order_[j - 1];
            --j;
          }
          order_[j] = v;
        }
      } else {
        std::stable_sort(order_.begin(), order_.end(), less);
      }
    }
    std::vector<Member> m;
    m.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Equal names are adjacent and in text order: keep the last of each run.
      if (!sorted && i + 1 < n && base[order_[i]].key == base[order_[i + 1]].key) {
        if (reject_duplicates_) duplicate_ = true;
        continue;
      }
      m.push_back(std::move(base[order_[i]]));
    }
    members_.resize(start);
    stack_.pop_back();
    return Value(Object::from_sorted_unique(std::move(m)));
  }

  void skip_ws() noexcept {
    while (p_ != end_ && is_ws(*p_)) ++p_;
  }

  // Error at the current byte (column points at it) or, at the end, after the text.
  bool fail_at(const char* message) {
    error_.message = message;
    error_.offset = static_cast<std::size_t>(p_ - begin_);
    std::size_t line = 1;
    const unsigned char* line_start = begin_;
    for (const unsigned char* q = begin_; q < p_; ++q) {
      if (*q == '\n') {
        ++line;
        line_start = q + 1;
      }
    }
    error_.line = line;
    error_.column = static_cast<std::size_t>(p_ - line_start) + (p_ < end_ ? 1 : 0);
    return false;
  }

  bool eof_in_container() {
    if (stack_.empty()) return fail_at("EOF while parsing a value");
    return fail_at(stack_.back().is_object ? "EOF while parsing an object"
                                           : "EOF while parsing a list");
  }

  bool parse_root(Value& root) {
    stack_.reserve(8);
    elements_.reserve(16);
    members_.reserve(16);
    for (;;) {
      // Expecting a value.
      skip_ws();
      if (p_ == end_) return eof_in_container();
      Value v;
      switch (*p_) {
        case '[': {
          if (stack_.size() >= max_depth_) return fail_at("recursion limit exceeded");
          ++p_;
          stack_.push_back(Open{false, elements_.size(), {}});
          skip_ws();
          if (p_ != end_ && *p_ == ']') {
            ++p_;
            stack_.pop_back();
            v = Value(Array());
            break;
          }
          continue;  // read the first element
        }
        case '{': {
          if (stack_.size() >= max_depth_) return fail_at("recursion limit exceeded");
          ++p_;
          stack_.push_back(Open{true, members_.size(), {}});
          skip_ws();
          if (p_ != end_ && *p_ == '}') {
            ++p_;
            v = Value(Object());
            stack_.pop_back();
            break;
          }
          if (!parse_key()) return false;
          continue;  // read the first member's value
        }
        case '"': {
          std::string s;
          if (!parse_string(s)) return false;
          v = Value(std::move(s));
          break;
        }
        case 't':
          if (!literal("true")) return false;
          v = Value(true);
          break;
        case 'f':
          if (!literal("false")) return false;
          v = Value(false);
          break;
        case 'n':
          if (!literal("null")) return false;
          break;
        default:
          if (*p_ == '-' || is_digit(*p_)) {
            if (!parse_number(v)) return false;
            break;
          }
          return fail_at("expected value");
      }
      // A value is complete: hand it to its container, closing containers as needed.
      for (;;) {
        if (stack_.empty()) {
          root = std::move(v);
          return true;
        }
        Open& top = stack_.back();
        skip_ws();
        if (!top.is_object) {
          elements_.push_back(std::move(v));
          if (p_ == end_) return eof_in_container();
          if (*p_ == ',') {
            ++p_;
            skip_ws();
            if (p_ != end_ && *p_ == ']') return fail_at("trailing comma");
            break;  // next element
          }
          if (*p_ == ']') {
            ++p_;
            v = close_array();
            continue;
          }
          return fail_at("expected `,` or `]`");
        }
        members_.push_back(Member{std::move(top.key), std::move(v)});
        if (p_ == end_) return eof_in_container();
        if (*p_ == ',') {
          ++p_;
          skip_ws();
          if (p_ != end_ && *p_ == '}') return fail_at("trailing comma");
          if (!parse_key()) return false;
          break;  // next member's value
        }
        if (*p_ == '}') {
          ++p_;
          v = close_object();
          if (duplicate_) return fail_at("duplicate object member name");
          continue;
        }
        return fail_at("expected `,` or `}`");
      }
    }
  }

  // At the start of a member: its name, the colon; leaves p_ before the value.
  bool parse_key() {
    if (p_ == end_) return eof_in_container();
    if (*p_ != '"') return fail_at("key must be a string");
    Open& top = stack_.back();
    top.key.clear();
    if (!parse_string(top.key)) return false;
    skip_ws();
    if (p_ == end_) return eof_in_container();
    if (*p_ != ':') return fail_at("expected `:`");
    ++p_;
    return true;
  }

  bool literal(const char* word) {
    std::size_t n = std::strlen(word);
    for (std::size_t i = 0; i < n; ++i) {
      if (p_ == end_) return eof_in_container();
      if (*p_ != static_cast<unsigned char>(word[i])) return fail_at("expected ident");
      ++p_;
    }
    return true;
  }

  bool parse_number(Value& out) {
    const unsigned char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_) return eof_in_container();
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ != end_ && is_digit(*p_)) ++p_;
    } else {
      return fail_at("invalid number");
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_) return eof_in_container();
      if (!is_digit(*p_)) return fail_at("invalid number");
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_) return eof_in_container();
      if (!is_digit(*p_)) return fail_at("invalid number");
      while (p_ != end_ && is_digit(*p_)) ++p_;
    }
    // A leading zero followed by more digits ("01") is not one number.
    if (p_ != end_ && is_digit(*p_)) return fail_at("invalid number");
    out = Value(Number::from_text_unchecked(
        std::string(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start))));
    return true;
  }

  bool eof_in_string() { return fail_at("EOF while parsing a string"); }

  // At the opening quote; appends the decoded text to out.
  bool parse_string(std::string& out) {
    ++p_;  // opening quote
    const unsigned char* run = p_;
    for (;;) {
      while (p_ != end_ && !kStops.stop[*p_]) ++p_;
      if (p_ == end_) return eof_in_string();
      unsigned char c = *p_;
      if (c == '"') {
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
        ++p_;
        return true;
      }
      if (c >= 0x80) {
        std::size_t n = utf8_sequence(p_, end_);
        if (n == 0) return fail_at("invalid UTF-8 in string");
        p_ += n;
        continue;
      }
      if (c < 0x20) return fail_at("control character (\\u0000-\\u001F) found while parsing a string");
      // Backslash: flush the run, decode the escape.
      out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
      ++p_;
      if (p_ == end_) return eof_in_string();
      switch (*p_) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          ++p_;
          std::uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return fail_at("lone leading surrogate in hex escape");
          }
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (p_ == end_) return eof_in_string();
            if (*p_ != '\\') return fail_at("unexpected end of hex escape");
            ++p_;
            if (p_ == end_) return eof_in_string();
            if (*p_ != 'u') return fail_at("unexpected end of hex escape");
            ++p_;
            std::uint32_t low = 0;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return fail_at("lone leading surrogate in hex escape");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, cp);
          run = p_;
          continue;  // p_ already past the escape
        }
        default:
          return fail_at("invalid escape");
      }
      ++p_;
      run = p_;
    }
  }

  bool hex4(std::uint32_t& cp) {
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return eof_in_string();
      int h = hex_value(*p_);
      if (h < 0) return fail_at("invalid escape");
      cp = (cp << 4) | static_cast<std::uint32_t>(h);
      ++p_;
    }
    return true;
  }

  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  std::size_t max_depth_;
  bool reject_duplicates_;
  bool duplicate_ = false;  // set by close_object when duplicates are refused
  std::vector<Open> stack_;
  std::vector<Value> elements_;   // scratch: elements of the open arrays
  std::vector<Member> members_;   // scratch: members of the open objects
  std::vector<std::uint32_t> order_;  // scratch: the sorting permutation
  ParseError error_;
};

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text, const ParseOptions& options) {
  return Parser(text, options).run();
}

}  // namespace radu::json
