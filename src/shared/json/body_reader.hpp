#pragma once
// Reading a request record straight from a JSON text (a REST request body): one forward
// pass over the text into the record's members, driven by the record's member table; no
// document tree is built except for members that hold a free JSON value.
//
//   auto r = json::read_body<LoginRequest>(text);
//   if (!r) use(r.error().kind, r.error().text);
//   // "username: invalid type: integer `5`, expected a string at line 1 column 14"
//
// Forms: "{" the object form (members by exact name; unknown members skipped, their
// value only checked for well-formedness; a member given twice fails with "duplicate
// field `x`"; after "}" the first missing required member in table order fails with
// "missing field `x`", optional ones are absent, defaulted ones keep their default);
// "[" the array form (elements are the members in table order; an array that ends early
// gives the defaulted members their default and fails at the first other member with
// "invalid length N, expected struct R with M elements"; an element too many fails with
// "trailing characters", a comma before "]" with "trailing comma"). Any other value
// fails with "invalid type: <found>, expected struct R".
//
// Found values are described as "null", "boolean `true`", "integer `-1`", "floating
// point `1.5`" (a fraction always shown), "string \"text\"", "sequence", "map". Wrong
// kinds fail with "invalid type: <found>, expected <what>", integers out of range with
// "invalid value: integer `N`, expected <u32, i64, ...>".
//
// Nesting: a budget of 128 per text; the record and every typed array or object (and
// every container inside a free JSON value) take one while open, and the 128th fails with
// "recursion limit exceeded". Values of unknown members are skipped by a loop with its
// own stack, without using the budget.
//
// The failure text is the member path when the failure happened inside a member (names
// joined by ".", array positions as "[i]", the request's own array form as "[i]") and
// ": ", then the message and " at line L column C" (C: bytes of that line consumed when
// the failure was noticed, the byte looked at included). Failures concerning a record as
// a whole carry that record's path. Syntax failures and content failures are told apart.
//
// Reading never throws; a failed reading leaves nothing behind. Pure; any thread.

#include <array>
#include <limits>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shared/json/record.hpp"

namespace radu::json {

struct BodyError {
  enum class Kind : std::uint8_t { Syntax, Content };
  Kind kind = Kind::Syntax;
  std::string text;
};

inline constexpr int kBodyNestingBudget = 128;

namespace body {

// The cursor of one reading: position, nesting budget, member path and the failure.
class Reader {
 public:
  explicit Reader(std::string_view text)
      : text_(text),
        begin_(reinterpret_cast<const unsigned char*>(text.data())),
        p_(begin_),
        end_(begin_ + text.size()) {}

  // --- cursor --------------------------------------------------------------------------
  void skip_ws() noexcept;
  bool at_end() const noexcept { return p_ == end_; }
  unsigned char peek() const noexcept { return *p_; }
  void advance() noexcept { ++p_; }

  // --- nesting ---------------------------------------------------------------------------
  // Takes one level (fails with "recursion limit exceeded" at the opening byte).
  bool enter();
  void leave() noexcept { ++budget_; }

  // --- path -------------------------------------------------------------------------------
  void push_key(std::string key) { path_.push_back(Step{std::move(key), 0, false}); }
  void push_index(std::size_t i) { path_.push_back(Step{{}, i, true}); }
  void pop() noexcept { path_.pop_back(); }

  // --- failures -----------------------------------------------------------------------------
  // At the byte being looked at (counted in the column), or at the end of the text.
  bool syntax_here(std::string_view message);
  // After what was consumed.
  bool content_after(std::string message);
  bool content_after_record(std::string message, std::size_t record_depth);
  // The EOF failure inside an object or an array.
  bool eof_in(bool object) { return syntax_here(object ? "EOF while parsing an object" : "EOF while parsing a list"); }
  const BodyError& error() const noexcept { return error_; }
  std::size_t path_depth() const noexcept { return path_.size(); }

  // --- tokens --------------------------------------------------------------------------------
  // At '"': the decoded text.
  bool read_string(std::string& out);
  // At '-' or a digit: the number's text.
  bool read_number(std::string_view& text);
  // At 't', 'f' or 'n': the literal (sets `value` for true/false).
  bool read_literal(bool& value, bool& is_null);
  // Skips one well-formed value (no budget used).
  bool skip_value();
  // Reads one whole value to describe it (a container is skipped); sets `found`.
  bool describe_value(std::string& found);
  // A free JSON value through the parser, with the remaining budget.
  bool read_free_value(Value& out);
  // After a record's elements: "]" or the trailing failures.
  bool end_array_form();
  // In an object, after a member's value: true with `more` when "," follows (then
  // positioned at the next key), false `more` after "}".
  bool next_member(bool& more);
  // At a key's opening quote (or fails "key must be a string"); reads it and the colon.
  bool read_key(std::string& key);

  static std::string describe_number(std::string_view text);

 private:
  struct Step {
    std::string key;
    std::size_t index = 0;
    bool is_index = false;
  };
  bool fail(BodyError::Kind kind, std::string_view message, const unsigned char* at, bool count_byte,
            std::size_t depth);

  std::string_view text_;
  const unsigned char* begin_;
  const unsigned char* p_;
  const unsigned char* end_;
  int budget_ = kBodyNestingBudget;
  std::vector<Step> path_;
  BodyError error_;
};

template <class C>
bool read(Reader& r, typename C::value_type& out);

template <JsonRecord T>
bool read_record(Reader& r, T& out);

inline constexpr bool is_digit_byte(unsigned char c) noexcept { return c >= '0' && c <= '9'; }

namespace detail {
template <class C>
inline constexpr bool is_string_codec = std::is_base_of_v<StringCodec, C>;
template <class C>
inline constexpr bool is_bool_codec = std::is_base_of_v<BoolCodec, C>;
template <class C>
inline constexpr bool is_double_codec = std::is_base_of_v<DoubleCodec, C>;
template <class C>
inline constexpr bool is_value_codec = std::is_base_of_v<ValueCodec, C>;
template <class C, class V = typename C::value_type>
constexpr bool is_record_codec() {
  if constexpr (JsonRecord<V>) {
    return std::is_base_of_v<RecordCodec<V>, C>;
  } else {
    return false;
  }
}
template <class C, class V = typename C::value_type>
constexpr bool is_integer_codec() {
  if constexpr (JsonInteger<V>) {
    return std::is_base_of_v<IntegerCodec<V>, C>;
  } else {
    return false;
  }
}

// Reads the whole value found where another kind was expected and fails with
// "invalid type: <found>, expected <expected>".
bool wrong_kind(Reader& r, std::string_view expected);
bool read_integer_text(Reader& r, std::string_view text, bool is_signed, std::int64_t min, std::uint64_t max,
                       std::string_view expected, std::uint64_t& magnitude, bool& negative);
}  // namespace detail

template <class I>
bool read_integer(Reader& r, I& out) {
  r.skip_ws();
  if (r.at_end() || !(r.peek() == '-' || is_digit_byte(r.peek()))) {
    return detail::wrong_kind(r, integer_name<I>());
  }
  std::string_view text;
  if (!r.read_number(text)) return false;
  std::uint64_t magnitude = 0;
  bool negative = false;
  constexpr auto min = static_cast<std::int64_t>(std::numeric_limits<I>::min());
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<I>::max());
  if (!detail::read_integer_text(r, text, std::is_signed_v<I>, min, max, integer_name<I>(), magnitude, negative))
    return false;
  if constexpr (std::is_signed_v<I>) {
    out = negative ? static_cast<I>(-static_cast<std::int64_t>(magnitude - 1) - 1) : static_cast<I>(magnitude);
  } else {
    out = static_cast<I>(magnitude);
  }
  return true;
}

bool read_double(Reader& r, double& out);
bool read_text(Reader& r, std::string& out);
bool read_bool(Reader& r, bool& out);

template <class C>
bool read(Reader& r, typename C::value_type& out) {
  if constexpr (is_optional_v<typename C::value_type>) {
    using Inner = typename C::inner;
    r.skip_ws();
    if (!r.at_end() && r.peek() == 'n') {
      bool b = false, is_null = false;
      if (!r.read_literal(b, is_null)) return false;
      out.reset();
      return true;
    }
    out.emplace();
    return read<Inner>(r, *out);
  } else if constexpr (is_vector_v<typename C::value_type>) {
    using Inner = typename C::inner;
    r.skip_ws();
    if (r.at_end() || r.peek() != '[') return detail::wrong_kind(r, ListCodec<Inner>::expecting);
    if (!r.enter()) return false;
    r.advance();
    out.clear();
    r.skip_ws();
    if (!r.at_end() && r.peek() == ']') {
      r.advance();
      r.leave();
      return true;
    }
    for (std::size_t i = 0;; ++i) {
      out.emplace_back();
      r.push_index(i);
      if (!read<Inner>(r, out.back())) return false;
      r.pop();
      r.skip_ws();
      if (r.at_end()) return r.eof_in(false);
      if (r.peek() == ',') {
        r.advance();
        r.skip_ws();
        if (!r.at_end() && r.peek() == ']') return r.syntax_here("trailing comma");
        continue;
      }
      if (r.peek() == ']') {
        r.advance();
        r.leave();
        return true;
      }
      return r.syntax_here("expected `,` or `]`");
    }
  } else if constexpr (detail::is_record_codec<C>()) {
    return read_record(r, out);
  } else if constexpr (detail::is_string_codec<C>) {
    return read_text(r, out);
  } else if constexpr (detail::is_bool_codec<C>) {
    return read_bool(r, out);
  } else if constexpr (detail::is_double_codec<C>) {
    return read_double(r, out);
  } else if constexpr (detail::is_integer_codec<C>()) {
    return read_integer(r, out);
  } else if constexpr (detail::is_value_codec<C>) {
    return r.read_free_value(out);
  } else {
    // Any other codec (enumerations, date-times, decimals): the value through the
    // parser, then the codec's own reader.
    Value v;
    if (!r.read_free_value(v)) return false;
    if (auto st = C::read(std::move(v), out); !st) return r.content_after(st.error().message());
    return true;
  }
}

template <JsonRecord T>
struct RecordReader {
  using Info = RecordInfo<T>;

  template <std::size_t I>
  static bool read_member(Reader& r, T& out) {
    using M = typename Info::template member_t<I>;
    return read<typename M::codec>(r, out.*(std::get<I>(Info::desc.members).ptr));
  }

  using MemberReader = bool (*)(Reader&, T&);
  static constexpr std::array<MemberReader, Info::N> readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<MemberReader, Info::N>{&read_member<I>...};
  }
  (std::make_index_sequence<Info::N>{});

  static constexpr std::array<bool, Info::N> defaulted = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<bool, Info::N>{Info::template default_when_missing<I>()...};
  }
  (std::make_index_sequence<Info::N>{});

  static constexpr std::array<bool, Info::N> optional = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<bool, Info::N>{Info::template member_t<I>::is_optional...};
  }
  (std::make_index_sequence<Info::N>{});

  // After '{' (consumed).
  static bool object_form(Reader& r, T& out) {
    const std::size_t depth = r.path_depth();
    std::uint64_t seen = 0;
    r.skip_ws();
    if (r.at_end()) return r.eof_in(true);
    if (r.peek() != '}') {
      for (;;) {
        std::string key;
        if (!r.read_key(key)) return false;
        const std::size_t i = Info::field_from_name(key);
        if (i < Info::N) {
          const std::uint64_t bit = std::uint64_t{1} << i;
          if (seen & bit) return r.content_after_record(Error::duplicate_field(Info::names[i]).message(), depth);
          r.push_key(std::move(key));
          if (!readers[i](r, out)) return false;
          r.pop();
          seen |= bit;
        } else {
          r.push_key(std::move(key));
          if (!r.skip_value()) return false;
          r.pop();
        }
        bool more = false;
        if (!r.next_member(more)) return false;
        if (!more) break;
      }
    } else {
      r.advance();
    }
    for (std::size_t i = 0; i < Info::N; ++i) {
      if (seen & (std::uint64_t{1} << i)) continue;
      if (defaulted[i] || optional[i]) continue;
      return r.content_after_record(Error::missing_field(Info::names[i]).message(), depth);
    }
    return true;
  }

  // After '[' (consumed).
  static bool array_form(Reader& r, T& out) {
    const std::size_t depth = r.path_depth();
    for (std::size_t i = 0; i < Info::N; ++i) {
      r.skip_ws();
      if (r.at_end()) return r.eof_in(false);
      if (i > 0 && r.peek() != ']') {
        if (r.peek() != ',') return r.syntax_here("expected `,` or `]`");
        r.advance();
        r.skip_ws();
        if (r.at_end()) return r.eof_in(false);
        if (r.peek() == ']') return r.syntax_here("trailing comma");
      }
      if (r.peek() == ']') {
        // The array ended early: defaulted members keep their default.
        r.advance();
        for (std::size_t j = i; j < Info::N; ++j) {
          if (defaulted[j]) continue;
          return r.content_after_record(Error::invalid_length(j, Info::expecting_length()).message(), depth);
        }
        return true;
      }
      r.push_index(i);
      if (!readers[i](r, out)) return false;
      r.pop();
    }
    return r.end_array_form();
  }

  static bool read_into(Reader& r, T& out) {
    r.skip_ws();
    if (r.at_end()) return r.syntax_here("EOF while parsing a value");
    const unsigned char c = r.peek();
    if (c != '{' && c != '[') return detail::wrong_kind(r, Info::expecting());
    if (!r.enter()) return false;
    r.advance();
    const bool ok = c == '{' ? object_form(r, out) : array_form(r, out);
    if (ok) r.leave();
    return ok;
  }
};

template <JsonRecord T>
bool read_record(Reader& r, T& out) {
  if constexpr (RecordInfo<T>::any_default) {
    T fresh{};
    if (!RecordReader<T>::read_into(r, fresh)) return false;
    out = std::move(fresh);
    return true;
  } else {
    return RecordReader<T>::read_into(r, out);
  }
}

// After the record: only white space.
bool finish(Reader& r);

}  // namespace body

template <JsonRecord T>
[[nodiscard]] std::expected<T, BodyError> read_body(std::string_view text) {
  body::Reader reader(text);
  T out{};
  if (!body::read_record(reader, out) || !body::finish(reader)) return std::unexpected(reader.error());
  return out;
}

}  // namespace radu::json
