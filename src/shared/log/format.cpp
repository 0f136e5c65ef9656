#include "shared/log/format.hpp"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "shared/encoding/utf8.hpp"
#include "shared/json/value.hpp"
#include "shared/json/write.hpp"

namespace radu::log {
namespace {

bool needs_quotes(std::string_view text) {
  if (text.empty()) return true;
  for (unsigned char c : text) {
    if (c <= 0x20 || c == '"' || c == '=' || c == '\\' || c == 0x7f) return true;
  }
  return false;
}

// The escape of one control character, as every form writes it.
void append_control(std::string& out, unsigned char c) {
  switch (c) {
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default: out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
  }
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }

// A line holds outside text (a request target, a header): every line written is valid
// UTF-8, a byte that begins no well-formed sequence written as U+FFFD. Escapes are ASCII,
// so in the JSON form the replacement only ever falls inside a string.
std::string valid_line(std::string line) {
  if (encoding::is_valid_utf8(line)) return line;
  return encoding::to_valid_utf8(line);
}

// Escapes for a double-quoted text of the text form.
void append_escaped(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (is_control(c)) {
      append_control(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text);
  out += '"';
}

void append_number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
    return;
  }
  out += fmt::format("{}", v);
}

struct TextValue {
  std::string& out;
  void operator()(std::string_view v) const {
    if (needs_quotes(v)) {
      append_quoted(out, v);
    } else {
      out += v;
    }
  }
  void operator()(const std::string& v) const { (*this)(std::string_view(v)); }
  void operator()(std::int64_t v) const { out += fmt::format("{}", v); }
  void operator()(std::uint64_t v) const { out += fmt::format("{}", v); }
  void operator()(bool v) const { out += v ? "true" : "false"; }
  void operator()(double v) const { append_number(out, v); }
};

// The JSON form writes every name and value with the JSON writer (its escapes, its number
// forms, U+FFFD for a bad byte); only the fixed frame of the line is put together here, as
// a stream, so that a field named like a member of the frame is kept, not merged.
struct JsonValue {
  std::string& out;
  void operator()(std::string_view v) const { json::write_string(v, out); }
  void operator()(const std::string& v) const { json::write_string(v, out); }
  void operator()(std::int64_t v) const { out += json::Number(v).text(); }
  void operator()(std::uint64_t v) const { out += json::Number(v).text(); }
  void operator()(bool v) const { out += v ? "true" : "false"; }
  void operator()(double v) const { json::write_double(v, out); }
};

void append_json_member_name(std::string& out, std::string_view name) {
  json::write_string(name, out);
  out += ':';
}

// `,"name":value` for each field (an event's borrowed fields or a span's owned ones).
template <class Fields>
void append_json_fields(std::string& out, const Fields& fields) {
  for (const auto& f : fields) {
    out += ',';
    append_json_member_name(out, f.name);
    std::visit(JsonValue{out}, f.value);
  }
}

std::vector<const SpanData*> span_chain(const SpanData* innermost) {
  std::vector<const SpanData*> chain;
  for (auto* s = innermost; s != nullptr; s = s->parent.get()) chain.push_back(s);
  return {chain.rbegin(), chain.rend()};  // outermost first
}

void append_json_span(std::string& out, const SpanData& span) {
  out += '{';
  append_json_member_name(out, "name");
  json::write_string(span.name, out);
  append_json_fields(out, span.fields);
  out += '}';
}

}  // namespace

std::string format_timestamp(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  auto us = floor<microseconds>(time);
  auto day = floor<days>(us);
  year_month_day ymd{day};
  hh_mm_ss hms{us - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                     hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

std::string format_text(const EventView& event, const TextOptions& options) {
  std::string out;
  out.reserve(128);
  if (options.timestamp) {
    out += format_timestamp(event.time);
    out += ' ';
    out += fmt::format("{:>5}", level_name(event.level));
  } else {
    out += level_name(event.level);
  }
  out += ' ';
  auto chain = span_chain(event.span);
  if (!chain.empty()) {
    bool first = true;
    for (auto* span : chain) {
      if (!first) out += ':';
      first = false;
      out += span->name;
      out += '{';
      bool first_field = true;
      for (const auto& f : span->fields) {
        if (!first_field) out += ' ';
        first_field = false;
        out += f.name;
        out += '=';
        std::visit(TextValue{out}, f.value);
      }
      out += '}';
    }
    out += ": ";
  }
  out += event.target;
  out += ": ";
  // The message stays as it is, except that control characters (a newline in a
  // station's text among them) are escaped as in fields: one event is one line.
  for (unsigned char c : event.message) {
    if (is_control(c)) {
      append_control(out, c);
    } else {
      out += static_cast<char>(c);
    }
  }
  for (const auto& f : event.fields) {
    out += ' ';
    out += f.name;
    out += '=';
    std::visit(TextValue{out}, f.value);
  }
  return valid_line(std::move(out));
}

std::string format_json(const EventView& event) {
  std::string out;
  out.reserve(192);
  out += '{';
  append_json_member_name(out, "timestamp");
  json::write_string(format_timestamp(event.time), out);
  out += ',';
  append_json_member_name(out, "level");
  json::write_string(level_name(event.level), out);
  out += ',';
  append_json_member_name(out, "fields");
  out += '{';
  append_json_member_name(out, "message");
  json::write_string(event.message, out);
  append_json_fields(out, event.fields);
  out += "},";
  append_json_member_name(out, "target");
  json::write_string(event.target, out);
  auto chain = span_chain(event.span);
  if (!chain.empty()) {
    out += ',';
    append_json_member_name(out, "span");
    append_json_span(out, *chain.back());
    out += ',';
    append_json_member_name(out, "spans");
    out += '[';
    bool first = true;
    for (auto* span : chain) {
      if (!first) out += ',';
      first = false;
      append_json_span(out, *span);
    }
    out += ']';
  }
  out += '}';
  return out;
}

}  // namespace radu::log
