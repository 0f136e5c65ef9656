// The one-key edit of the settings text: `[admin].password`, line by line, checked by
// reading the edited text back with toml++.

#include <toml++/toml.h>

#include <string>
#include <vector>

#include "config/settings_text.hpp"

namespace radu::config {
namespace {

// Ends in a line break, so the "\n" that settings_with_admin_password_only adds next makes a blank
// line before the section.
constexpr std::string_view kOnlyPasswordComment =
    "# Written on the first start; every setting that is not\n"
    "# named here is at its default.\n";

std::optional<toml::table> parse_settings_document(std::string_view text) {
  try {
    return toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
}

// The line ends count as blanks because the lines keep them: after "[admin]" a remaining "\r\n" is
// skipped and the header still matches.
bool is_line_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view skip_blanks(std::string_view line) {
  while (!line.empty() && is_line_blank(line.front())) line.remove_prefix(1);
  return line;
}

// Whether `rest` starts with `word`; if so, `rest` moves past it.
bool take_word(std::string_view& rest, std::string_view word) {
  if (!rest.starts_with(word)) return false;
  rest.remove_prefix(word.size());
  return true;
}

// "[admin]", blanks allowed inside the brackets and around, a comment after.
bool is_admin_header(std::string_view line) {
  // "[ admin ] # note" matches. "[admin.x]" fails at the closing bracket and "[[admin]]" at the
  // name, so neither is taken for the section.
  std::string_view rest = skip_blanks(line);
  if (!take_word(rest, "[")) return false;
  rest = skip_blanks(rest);
  if (!take_word(rest, "admin")) return false;
  rest = skip_blanks(rest);
  if (!take_word(rest, "]")) return false;
  rest = skip_blanks(rest);
  return rest.empty() || rest.front() == '#';
}

// Matches sub-tables such as "[admin.x]" and arrays of tables too, since both end the keys that
// belong directly to "[admin]".
bool is_any_header(std::string_view line) { return skip_blanks(line).starts_with('['); }

// The indentation of a `password = …` line; nullopt for any other line.
std::optional<std::string_view> password_line_indent(std::string_view line) {
  const std::string_view rest_at_key = skip_blanks(line);
  std::string_view rest = rest_at_key;
  // The "=" test below is what rejects longer keys: "password_hash = 1" passes this step, but
  // "_hash" is left in front of the sign.
  if (!take_word(rest, "password")) return std::nullopt;
  rest = skip_blanks(rest);
  if (!rest.starts_with('=')) return std::nullopt;
  // The result is a view into `line`, so it must be copied before that line is changed. For "
  // password = 1" it is the first two characters.
  return line.substr(0, line.size() - rest_at_key.size());
}

// Joining the pieces gives back the text byte for byte, which keeps untouched lines as they were:
// "a\nb" becomes "a\n" and "b".
std::vector<std::string> split_lines_keeping_ends(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto length = end == std::string_view::npos ? text.size() : end + 1;
    lines.emplace_back(text.substr(0, length));
    text.remove_prefix(length);
  }
  return lines;
}

// Replaces the password line of the section, adds one under its header, or appends a whole
// section. It works on the text alone and does not judge its result; with_admin_password does
// that.
std::string edited_text(std::string_view text, std::string_view password) {
  const std::string line = "password = \"" + std::string(password) + "\"";
  auto lines = split_lines_keeping_ends(text);
  std::size_t start = 0;
  while (start < lines.size() && !is_admin_header(lines[start])) ++start;
  std::string out;
  if (start == lines.size()) {
    for (const auto& l : lines) out += l;
    // Without this line break the appended section would start on the text's unfinished last line.
    if (!out.empty() && !out.ends_with('\n')) out += '\n';
    return out + "\n[admin]\n" + line + "\n";
  }
  // The search stops at the next header, so a `password` key of another table, such as
  // database.postgres, is left alone.
  std::size_t end = start + 1;
  while (end < lines.size() && !is_any_header(lines[end])) ++end;
  bool replaced = false;
  for (std::size_t i = start + 1; i < end && !replaced; ++i) {
    if (auto indent = password_line_indent(lines[i])) {
      lines[i] = std::string(*indent) + line + "\n";
      replaced = true;
    }
  }
  // Directly below the header the key surely belongs to "[admin]"; further down it could fall into
  // a sub-table.
  if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(start) + 1, line + "\n");
  for (const auto& l : lines) out += l;
  return out;
}

}  // namespace

// Nullopt means that the text is not TOML. A missing section, a missing key and an empty string
// count as unset; an `admin` that is no table or a password that is no string does not.
std::optional<bool> admin_password_unset(std::string_view text) {
  auto document = parse_settings_document(text);
  if (!document) return std::nullopt;
  const toml::node* admin = document->get("admin");
  if (admin == nullptr) return true;
  const toml::table* section = admin->as_table();
  if (section == nullptr) return false;
  const toml::node* password = section->get("password");
  if (password == nullptr) return true;
  const auto* value = password->as_string();
  return value != nullptr && value->get().empty();
}

// Makes the change twice, once in the parsed document and once in the text, and returns the text
// only if it reads back as the same document. A password a"b breaks the quoted string and gives
// nullopt; so does one with a backslash and a t, which would read back as a tab.
std::optional<std::string> with_admin_password(std::string_view text, std::string_view password) {
  auto expected = parse_settings_document(text);
  if (!expected) return std::nullopt;
  toml::node* admin = expected->get("admin");
  if (admin == nullptr) {
    expected->insert("admin", toml::table{});
    admin = expected->get("admin");
  }
  toml::table* section = admin->as_table();
  if (section == nullptr) return std::nullopt;
  section->insert_or_assign("password", std::string(password));

  std::string edited = edited_text(text, password);
  auto read_back = parse_settings_document(edited);
  // Compares values over the whole document, so an edit that disturbed some other setting is
  // refused as well. Comments and layout play no part.
  if (!read_back || *read_back != *expected) return std::nullopt;
  return edited;
}

std::string settings_with_admin_password_only(std::string_view password) {
  return std::string(kOnlyPasswordComment) + "\n[admin]\npassword = \"" + std::string(password) + "\"\n";
}

}  // namespace radu::config
