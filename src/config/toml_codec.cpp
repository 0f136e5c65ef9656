// The TOML form of the settings record: a generic reader and
// writer over the member tables of record_desc.hpp.
//
// Reading uses toml++ for parsing only; keys of every table are visited in the
// order in which they stand in the text (by their source positions), so that the
// first faulty value in the text is the one reported. The writer is ours and
// produces the fixed layout.

#include <toml++/toml.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/app_config.hpp"
#include "config/record_desc.hpp"
#include "shared/encoding/encoding.hpp"
#include "shared/encoding/utf8.hpp"

namespace radu::config {
namespace {

// Descriptions fixed for `driver`.
constexpr std::string_view kDriverNoEntry = "wanted exactly 1 element, found 0 elements";
constexpr std::string_view kDriverManyEntries = "wanted exactly 1 element, more than 1 element";
constexpr std::string_view kDriverNonEmptyTable = "expected empty table";
constexpr std::string_view kDriverNonEmptyArray = "expected empty array";
// Ends in a space because `kind_name` of the value is appended, giving for example "expected
// table, found integer".
constexpr std::string_view kDriverExpectedTable = "expected table, found ";
constexpr std::string_view kDriverWrongKind = "wanted string or table";

// TOML integers are read here as signed 64-bit, so an unsigned 64-bit setting above this value has
// no TOML form; the writer checks against it.
constexpr std::int64_t kLargestTomlInteger = std::numeric_limits<std::int64_t>::max();

// A reading fault: the description, where it stands, the key path and its kind.
struct Fault {
  std::string description;
  toml::source_position position{};
  // Dotted from the root, with list elements as `[i]`. Empty stands for the document itself, and
  // `format_fault` then leaves the key part out.
  std::string path;
  // `fault_at` leaves this default in place; only `unknown_key` sets another kind.
  ConfigErrorKind kind = ConfigErrorKind::InvalidValue;
};
using ReadResult = std::optional<Fault>;  // nullopt: read

Fault fault_at(const toml::node& node, std::string path, std::string description) {
  return Fault{std::move(description), node.source().begin, std::move(path)};
}

// An empty parent is the document root, so a top-level key stands alone without a leading dot;
// below it `a` and `b` give `a.b`.
std::string child_path(const std::string& parent, std::string_view key) {
  if (parent.empty()) return std::string(key);
  std::string p = parent;
  p += '.';
  p += key;
  return p;
}

std::string element_path(const std::string& parent, std::size_t index) {
  return parent + "[" + std::to_string(index) + "]";
}

// Escapes a text for a TOML basic string (also used in error descriptions).
void append_basic_string(std::string& out, std::string_view text) {
  out += '"';
  // Bytes from 0x80 up fall through to the plain append, so multi-byte UTF-8 sequences come out
  // unchanged.
  for (const char ch : text) {
    // Where `char` is signed, a byte above 0x7F would be negative and pass the `c < 0x20` test, so
    // it would be escaped as a control character.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          encoding::append_hex(out, c, encoding::HexCase::Upper);
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

// A short description of a value found, for type errors.
std::string describe(const toml::node& node) {
  std::string out;
  switch (node.type()) {
    case toml::node_type::string:
      out = "string ";
      append_basic_string(out, node.as_string()->get());
      return out;
    case toml::node_type::integer: return "integer `" + std::to_string(node.as_integer()->get()) + "`";
    case toml::node_type::floating_point: {
      // Streaming the node leaves the number's formatting to toml++; `std::to_string` would force
      // six decimals.
      std::ostringstream s;
      s << *node.as_floating_point();
      return "floating point `" + s.str() + "`";
    }
    case toml::node_type::boolean: return node.as_boolean()->get() ? "boolean `true`" : "boolean `false`";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "datetime";
    case toml::node_type::array: return "sequence";
    case toml::node_type::table: return "map";
    case toml::node_type::none: break;
  }
  return "nothing";
}

// The kind of a value as the `driver` descriptions name it.
std::string_view kind_name(const toml::node& node) {
  // The words differ from those of `describe`: an array is "array" here but "sequence" there, a
  // table "table" instead of "map", and the value itself is not included.
  switch (node.type()) {
    case toml::node_type::string: return "string";
    case toml::node_type::integer: return "integer";
    case toml::node_type::floating_point: return "float";
    case toml::node_type::boolean: return "boolean";
    case toml::node_type::date:
    case toml::node_type::time:
    case toml::node_type::date_time: return "datetime";
    case toml::node_type::array: return "array";
    case toml::node_type::table: return "table";
    case toml::node_type::none: break;
  }
  return "nothing";
}

// An integer 5 where a string belongs gives "invalid type: integer `5`, expected a string".
Fault invalid_type(const toml::node& node, const std::string& path, std::string_view expected) {
  return fault_at(node, path, "invalid type: " + describe(node) + ", expected " + std::string(expected));
}

// A settings member of an integer type not listed here needs its own branch, since there is no
// final `else` to supply a name.
template <class T>
constexpr std::string_view integer_type_name() {
  if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "i64";
}

// The keys of a table in the order in which they stand in the text.
std::vector<std::pair<const toml::key*, const toml::node*>> keys_in_text_order(const toml::table& table) {
  // The pointers lead into the table's own storage, so the list must not outlive the table or be
  // used after the table changes.
  std::vector<std::pair<const toml::key*, const toml::node*>> keys;
  keys.reserve(table.size());
  for (auto&& [key, node] : table) keys.emplace_back(&key, &node);
  // toml++ iterates a table in key order, not text order, hence the sort by line and then column.
  // Being stable, it leaves keys with equal positions in the table's order.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.first->source().begin;
    const auto& pb = b.first->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return keys;
}

// --- value readers -----------------------------------------------------------

template <fields::SettingsRecord R>
ReadResult read_value(R& out, const toml::node& node, const std::string& path);

// Like the other overloads, this one assigns `out` only once the value has been accepted, so a
// fault leaves the caller's value as it was.
ReadResult read_value(std::string& out, const toml::node& node, const std::string& path) {
  const auto* s = node.as_string();
  if (s == nullptr) return invalid_type(node, path, "a string");
  out = s->get();
  return std::nullopt;
}

template <class T>
requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)ReadResult
    read_value(T& out, const toml::node& node, const std::string& path) {
  // Only a TOML integer matches: `1.0` and `true` are type faults, with no conversion tried.
  const auto* i = node.as_integer();
  if (i == nullptr) return invalid_type(node, path, integer_type_name<T>());
  const std::int64_t v = i->get();
  // Tests the range before the cast, which would otherwise wrap silently: 70000 for a u16 gives
  // "invalid value: integer `70000`, expected u16". For a u64 it rejects just the negative
  // numbers.
  if (!std::in_range<T>(v)) {
    return fault_at(node, path,
                    "invalid value: " + describe(node) + ", expected " + std::string(integer_type_name<T>()));
  }
  out = static_cast<T>(v);
  return std::nullopt;
}

ReadResult read_value(bool& out, const toml::node& node, const std::string& path) {
  const auto* b = node.as_boolean();
  if (b == nullptr) return invalid_type(node, path, "a boolean");
  out = b->get();
  return std::nullopt;
}

ReadResult read_value(std::vector<std::string>& out, const toml::node& node, const std::string& path) {
  const auto* a = node.as_array();
  if (a == nullptr) return invalid_type(node, path, "a sequence");
  // Filled separately, so that a fault in a later element does not leave `out` half replaced. An
  // empty array is valid and replaces the default list with an empty one.
  std::vector<std::string> list;
  list.reserve(a->size());
  for (std::size_t i = 0; i < a->size(); ++i) {
    std::string text;
    // The element path carries the zero-based index: `["a", 5]` under `k` fails at `k[1]`, with
    // the position of the 5.
    if (auto f = read_value(text, (*a)[i], element_path(path, i))) return f;
    list.push_back(std::move(text));
  }
  out = std::move(list);
  return std::nullopt;
}

// `DbType::from_toml`.
ReadResult read_value(DbType& out, const toml::node& node, const std::string& path) {
  // Two forms are accepted: the name as a string, or a table with that name as its single key and
  // an empty table or array as its value, such as `{ name = {} }`.
  if (const auto* s = node.as_string()) {
    auto kind = db_type_from_name(s->get());
    if (!kind) return fault_at(node, path, kind.error().message);
    out = *kind;
    return std::nullopt;
  }
  const auto* table = node.as_table();
  if (table == nullptr) return fault_at(node, path, std::string(kDriverWrongKind));
  // The entry count is settled before `cbegin()` is dereferenced below, which an empty table would
  // not allow.
  if (table->empty()) return fault_at(node, path, std::string(kDriverNoEntry));
  if (table->size() > 1) return fault_at(node, path, std::string(kDriverManyEntries));
  const auto entry = table->cbegin();  // its proxy lives in the iterator
  const toml::key& key = entry->first;
  const toml::node& value = entry->second;
  auto kind = db_type_from_name(key.str());
  if (!kind) return fault_at(node, path, kind.error().message);
  // From here on the name is known to be good, so faults point at the inner value and its longer
  // path instead of the whole node.
  const std::string entry_path = child_path(path, key.str());
  // The inner value carries no settings; it is checked for being empty and then dropped.
  if (const auto* t = value.as_table()) {
    if (!t->empty()) return fault_at(value, entry_path, std::string(kDriverNonEmptyTable));
  } else if (const auto* a = value.as_array()) {
    if (!a->empty()) return fault_at(value, entry_path, std::string(kDriverNonEmptyArray));
  } else {
    return fault_at(value, entry_path, std::string(kDriverExpectedTable) + std::string(kind_name(value)));
  }
  out = *kind;
  return std::nullopt;
}

// A key the record does not have: a misspelt setting must not start the server on a
// default the operator did not mean, so the reading fails and names the key, where it
// stands and the keys that the record has.
template <fields::SettingsRecord R>
Fault unknown_key(const toml::key& key, const std::string& path) {
  // An empty path means the key stands at the top level, where the members of `AppConfig` are
  // sections.
  std::string text = path.empty() ? "unknown section `" : "unknown setting `";
  text += key.str();
  text += "`, expected one of ";
  bool first = true;
  fields::for_each_member<R>([&](const auto& m) {
    if (!first) text += ", ";
    first = false;
    text += '`';
    text += m.name;
    text += '`';
  });
  // The position is that of the key, not of its value, since the name is what the operator has to
  // correct.
  return Fault{std::move(text), key.source().begin, child_path(path, key.str()), ConfigErrorKind::UnknownKey};
}

// A record: a table read by key in text order, or an array read by position
// (surplus elements ignored). Absent members keep the defaults of R{}; a key the
// record does not have fails the reading.
template <fields::SettingsRecord R>
ReadResult read_value(R& out, const toml::node& node, const std::string& path) {
  // Members are read into this fresh record and moved to `out` at the end, so a fault discards the
  // whole record, and absent keys take the defaults of R{}, not what `out` held before.
  R record{};
  ReadResult fault;
  if (const auto* table = node.as_table()) {
    for (const auto& [key, value] : keys_in_text_order(*table)) {
      // The visitor runs for the member whose name matches and leaves its result in `fault`; the
      // return value tells whether there was such a member. Nested records come back to this
      // function with the longer path.
      const bool known = fields::visit_member_named<R>(
          key->str(), [&](const auto& m) { fault = read_value(record.*(m.ptr), *value, child_path(path, m.name)); });
      if (!known) return unknown_key<R>(*key, path);
      if (fault) return fault;
    }
  } else if (const auto* array = node.as_array()) {
    std::size_t index = 0;
    fields::for_each_member<R>([&](const auto& m) {
      // `for_each_member` offers no early exit here, so the first fault turns the remaining steps
      // into no-ops. An array of two elements for a record of three members leaves the third at
      // its default.
      if (!fault && index < array->size()) {
        fault = read_value(record.*(m.ptr), (*array)[index], child_path(path, m.name));
      }
      ++index;
    });
    if (fault) return fault;
  } else {
    return invalid_type(node, path, fields::record_name<R>());
  }
  out = std::move(record);
  return std::nullopt;
}

std::string format_fault(const Fault& f) {
  std::string out = f.description;
  out += " (";
  if (!f.path.empty()) {
    out += "key `";
    out += f.path;
    out += "`, ";
  }
  out += "line " + std::to_string(f.position.line) + ", column " + std::to_string(f.position.column) + ")";
  return out;
}

// --- writer ------------------------------------------------------------------

struct WriteFault {
  std::string text;
};

// Builds the document in one buffer: `root` calls `table` for each section, `table` calls itself
// for nested records, and the `scalar` overloads append one value to the line being built. After a
// fault the buffer holds a partial document, so `take` is meant for a run of `root` that returned
// nullopt.
class TomlWriter {
 public:
  std::optional<WriteFault> scalar(std::string& line, const std::string& value, const std::string& path) {
    // A TOML document has to be valid UTF-8, so writing such a text would produce a file that
    // cannot be parsed again.
    if (!encoding::is_valid_utf8(value)) {
      return WriteFault{"`" + path + "` holds a text that is not valid UTF-8"};
    }
    append_basic_string(line, value);
    return std::nullopt;
  }

  template <class T>
  requires std::is_integral_v<T> &&
      (!std::is_same_v<T, bool>)std::optional<WriteFault> scalar(std::string& line, T value, const std::string& path) {
    // Only unsigned types of 64 bits can exceed the TOML range, so the check is compiled for them
    // alone: 9223372036854775807 is written, 9223372036854775808 is a fault.
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
      if (value > static_cast<std::uint64_t>(kLargestTomlInteger)) {
        return WriteFault{"`" + path + "` = " + std::to_string(value) +
                          " is out of range for a TOML integer (largest " + std::to_string(kLargestTomlInteger) + ")"};
      }
    }
    line += std::to_string(value);
    return std::nullopt;
  }

  std::optional<WriteFault> scalar(std::string& line, bool value, const std::string&) {
    line += value ? "true" : "false";
    return std::nullopt;
  }

  // Writes the plain string form, which the string branch of the `DbType` reader takes back.
  std::optional<WriteFault> scalar(std::string& line, DbType value, const std::string&) {
    append_basic_string(line, db_type_name(value));
    return std::nullopt;
  }

  // Pretty array layout: up to one element on one line; two or
  // more one per line, indented by four spaces, each followed by a comma.
  std::optional<WriteFault> scalar(std::string& line, const std::vector<std::string>& list, const std::string& path) {
    // Gives `[]` or `["a"]`. Longer lists end with a comma after the last element too, which TOML
    // permits in arrays.
    if (list.size() <= 1) {
      line += '[';
      if (!list.empty()) {
        if (auto f = scalar(line, list.front(), element_path(path, 0))) return f;
      }
      line += ']';
      return std::nullopt;
    }
    line += "[\n";
    for (std::size_t i = 0; i < list.size(); ++i) {
      line += "    ";
      if (auto f = scalar(line, list[i], element_path(path, i))) return f;
      line += ",\n";
    }
    line += ']';
    return std::nullopt;
  }

  // One table: its header, its plain keys, then its nested records as tables
  // of their own, headed by the dotted path.
  template <fields::SettingsRecord R>
  std::optional<WriteFault> table(const R& record, const std::string& path) {
    // Puts a blank line between tables but none at the top of the document.
    if (!out_.empty()) out_ += '\n';
    out_ += '[';
    out_ += path;
    out_ += "]\n";
    std::optional<WriteFault> fault;
    // Plain keys need a pass of their own before the nested records: in TOML a key that follows
    // the header `[a.b]` belongs to `a.b`, so a plain key of `a` written after it would change its
    // table.
    fields::for_each_member<R>([&](const auto& m) {
      using V = typename std::remove_cvref_t<decltype(m)>::field_type;
      if constexpr (!fields::SettingsRecord<V>) {
        if (fault) return;
        // The name is written without quotes, so a member name has to be a valid TOML bare key.
        std::string line(m.name);
        line += " = ";
        fault = scalar(line, record.*(m.ptr), child_path(path, m.name));
        out_ += line;
        out_ += '\n';
      }
    });
    if (fault) return fault;
    // Nested tables follow depth first: `[a]`, then `[a.b]` with everything below it, then the
    // next nested record of `a`.
    fields::for_each_member<R>([&](const auto& m) {
      using V = typename std::remove_cvref_t<decltype(m)>::field_type;
      if constexpr (fields::SettingsRecord<V>) {
        if (!fault) fault = table(record.*(m.ptr), child_path(path, m.name));
      }
    });
    return fault;
  }

  std::optional<WriteFault> root(const AppConfig& config) {
    std::optional<WriteFault> fault;
    // Every member of `AppConfig` is passed to `table`, so each has to be a settings record; a
    // plain value at the top level would not compile.
    fields::for_each_member<AppConfig>([&](const auto& m) {
      if (!fault) fault = table(config.*(m.ptr), std::string(m.name));
    });
    return fault;
  }

  // Moves the buffer out, so call it once, after the last table.
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

}  // namespace

std::expected<AppConfig, ConfigError> AppConfig::from_toml(std::string_view text) {
  // Owns the nodes that the readers point into, so it has to live until `read_value` returns. A
  // `Fault` copies its texts and position and does not depend on it.
  toml::table document;
  try {
    document = toml::parse(text);
  } catch (const toml::parse_error& e) {
    // This handler has to stand before the one for `std::exception`, the base of `parse_error`, or
    // the line and column would be lost.
    return std::unexpected(ConfigError::parse(std::string(e.description()) + " (line " +
                                              std::to_string(e.source().begin.line) + ", column " +
                                              std::to_string(e.source().begin.column) + ")"));
  } catch (const std::exception& e) {
    return std::unexpected(ConfigError::parse(std::string(e.what())));
  }
  AppConfig config{};
  // The empty path marks the document root. An empty text parses to an empty table and so yields a
  // configuration made of defaults.
  if (auto fault = read_value(config, document, std::string())) {
    return std::unexpected(ConfigError{fault->kind, format_fault(*fault)});
  }
  return config;
}

// Returns the complete document or an error, never the part written before a fault.
std::expected<std::string, ConfigError> AppConfig::to_toml() const {
  TomlWriter writer;
  if (auto fault = writer.root(*this)) return std::unexpected(ConfigError::serialization(std::move(fault->text)));
  return writer.take();
}

}  // namespace radu::config
