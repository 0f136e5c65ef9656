#include "shared/json/write.hpp"

#include <vector>

namespace radu::json {

namespace {

// 0: written as is; 1: needs an escape.
struct EscapeTable {
  bool escape[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) escape[c] = true;
    escape[static_cast<unsigned char>('"')] = true;
    escape[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr EscapeTable kEscape{};

void write_scalar(const Value& v, std::string& out) {
  switch (v.kind()) {
    case Kind::Null: out.append("null", 4); break;
    case Kind::Boolean:
      if (v.as_bool()) {
        out.append("true", 4);
      } else {
        out.append("false", 5);
      }
      break;
    case Kind::Number: out.append(v.as_number().text()); break;
    case Kind::String: write_string(v.as_string(), out); break;
    default: break;
  }
}

}  // namespace

void write_string(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = text.data();
  const char* end = p + text.size();
  const char* run = p;
  while (p != end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (!kEscape.escape[c]) {
      ++p;
      continue;
    }
    out.append(run, static_cast<std::size_t>(p - run));
    switch (c) {
      case '"': out.append("\\\"", 2); break;
      case '\\': out.append("\\\\", 2); break;
      case '\b': out.append("\\b", 2); break;
      case '\t': out.append("\\t", 2); break;
      case '\n': out.append("\\n", 2); break;
      case '\f': out.append("\\f", 2); break;
      case '\r': out.append("\\r", 2); break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
    ++p;
    run = p;
  }
  out.append(run, static_cast<std::size_t>(p - run));
  out.push_back('"');
}

void write(const Value& value, std::string& out) {
  if (!value.is_array() && !value.is_object()) {
    write_scalar(value, out);
    return;
  }
  // Explicit stack of open containers and the position inside each.
  struct Frame {
    const Value* container;
    std::size_t index;
  };
  std::vector<Frame> stack;
  stack.reserve(8);
  stack.push_back({&value, 0});
  out.push_back(value.is_array() ? '[' : '{');
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Value* next = nullptr;
    if (f.container->is_array()) {
      const Array& a = f.container->as_array();
      if (f.index == a.size()) {
        out.push_back(']');
        stack.pop_back();
        continue;
      }
      if (f.index > 0) out.push_back(',');
      next = &a[f.index++];
    } else {
      const auto& members = f.container->as_object().members();
      if (f.index == members.size()) {
        out.push_back('}');
        stack.pop_back();
        continue;
      }
      if (f.index > 0) out.push_back(',');
      const Member& m = members[f.index++];
      write_string(m.key, out);
      out.push_back(':');
      next = &m.value;
    }
    if (next->is_array()) {
      out.push_back('[');
      stack.push_back({next, 0});  // f may dangle from here on; not used again
    } else if (next->is_object()) {
      out.push_back('{');
      stack.push_back({next, 0});
    } else {
      write_scalar(*next, out);
    }
  }
}

std::string to_string(const Value& value) {
  std::string out;
  write(value, out);
  return out;
}

}  // namespace radu::json
