#include "shared/json/parse.hpp"

#include "shared/json/detail/lex.hpp"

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

using detail::is_digit;
using detail::is_ws;

class Parser {
 public:
  Parser(std::string_view text, const ParseOptions& options, std::size_t start = 0)
      : begin_(reinterpret_cast<const unsigned char*>(text.data())),
        p_(begin_ + start),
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

  // One value from the start offset on; nothing is checked after it.
  std::expected<Value, ParseError> run_prefix(std::size_t& offset) {
    Value root;
    if (!parse_root(root)) return std::unexpected(std::move(error_));
    offset = static_cast<std::size_t>(p_ - begin_);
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
    return fail_at(stack_.back().is_object ? "EOF while parsing an object" : "EOF while parsing a list");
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
    if (const char* m = detail::lex_literal(p_, end_, word)) {
      return m == detail::kEof ? eof_in_container() : fail_at(m);
    }
    return true;
  }

  bool parse_number(Value& out) {
    const unsigned char* start = p_;
    if (const char* m = detail::lex_number(p_, end_)) {
      return m == detail::kEof ? eof_in_container() : fail_at(m);
    }
    out = Value(Number::from_text_unchecked(
        std::string(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p_ - start))));
    return true;
  }

  // At the opening quote; appends the decoded text to out.
  bool parse_string(std::string& out) {
    if (const char* m = detail::lex_string(p_, end_, &out)) return fail_at(m);
    return true;
  }

  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  std::size_t max_depth_;
  bool reject_duplicates_;
  bool duplicate_ = false;  // set by close_object when duplicates are refused
  std::vector<Open> stack_;
  std::vector<Value> elements_;       // scratch: elements of the open arrays
  std::vector<Member> members_;       // scratch: members of the open objects
  std::vector<std::uint32_t> order_;  // scratch: the sorting permutation
  ParseError error_;
};

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text, const ParseOptions& options) {
  return Parser(text, options).run();
}

std::expected<Value, ParseError> parse_prefix(std::string_view text, std::size_t& offset, const ParseOptions& options) {
  return Parser(text, options, offset).run_prefix(offset);
}

}  // namespace radu::json
