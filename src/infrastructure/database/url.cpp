/*
 * Reads connection strings into a SqliteTarget or a PostgresTarget, or gives a connection error
 * marked DbFault::Other. The SQLite parser first cleans the text and splits off the scheme; for a
 * foreign scheme it checks the authority only to choose between "cannot be parsed" and "has no
 * supporting driver". The PostgreSQL parser trims the text, then cuts it from the outside in:
 * credentials, database, port, host. Both mask the URL before parsing, so that messages quoting
 * the whole string use the masked form.
 */
#include "infrastructure/database/url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "config/database_settings.hpp"

namespace radu::db {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leading and trailing C0 controls and spaces are not part of a URL; tabs and
// newlines inside it are dropped.
std::string trimmed_url(std::string_view url) {
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative and count
  // as a control character.
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!url.empty() && is_c0_or_space(url.front())) url.remove_prefix(1);
  while (!url.empty() && is_c0_or_space(url.back())) url.remove_suffix(1);
  std::string out;
  for (char c : url) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// The scheme in lower case, or empty when the text does not start with one.
std::string scheme_of(std::string_view url, std::size_t& rest) {
  // A scheme must start with a letter, so "1abc:x" gives an empty result.
  if (url.empty() || !is_alpha(url.front())) return {};
  std::size_t i = 1;
  while (i < url.size() && (is_alpha(url[i]) || is_digit(url[i]) || url[i] == '+' || url[i] == '-' || url[i] == '.')) {
    ++i;
  }
  // `rest` is written only on success; on this path the caller's value stays as it was.
  if (i >= url.size() || url[i] != ':') return {};
  std::string s(url.substr(0, i));
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Points just past the colon: for "sqlite:a.db" it is 7, and the remaining text is "a.db".
  rest = i + 1;
  return s;
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// Checks the authority of a URL of another scheme: a port of digits up to 65535,
// a host without forbidden characters (and not empty for the web schemes).
bool authority_is_valid(std::string_view scheme, std::string_view after_scheme) {
  const bool special = is_special(scheme);
  // Without "//" there is no authority to check. That is fine for "mailto:x" or "file:x", but
  // "http:x" is refused.
  if (after_scheme.substr(0, 2) != "//") return !special || scheme == "file";
  std::string_view auth = after_scheme.substr(2);
  // The web schemes treat a backslash like a slash, so it ends the authority for them alone.
  const std::string_view ends = special ? "/?#\\" : "/?#";
  auth = auth.substr(0, std::min(auth.find_first_of(ends), auth.size()));
  // The last @ ends the user information, so an @ within a password does not become part of the
  // host.
  if (auto at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
  std::string_view host = auth;
  std::string_view port;
  // An IPv6 host holds colons itself, so the port is looked for only after the bracket: "[::1]:80"
  // gives host "[::1]" and port "80".
  if (!host.empty() && host.front() == '[') {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    port = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!port.empty()) {
      if (port.front() != ':') return false;
      port.remove_prefix(1);
    }
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  unsigned long value = 0;
  for (char c : port) {
    if (!is_digit(c)) return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > 65535) return false;
  }
  if (special && scheme != "file" && host.empty()) return false;
  // A bracketed host must leave before the character check, which would refuse its brackets and
  // colons.
  if (!host.empty() && host.front() == '[') return true;
  // The length is given because the list ends in a NUL character, which a plain literal conversion
  // would leave out.
  constexpr std::string_view kForbidden{" #/:<>?@[\\]^|\0", 14};
  return host.find_first_of(kForbidden) == std::string_view::npos;
}

std::string quoted(std::string_view masked, std::string_view tail) {
  std::string s = "The connection string '";
  s += masked;
  s += "' ";
  s += tail;
  return s;
}

// A connection string that does not read is a fault of the settings, not of the storage.
DbError unreadable_url(std::string text) { return DbError::connection(std::move(text), DbFault::Other); }

// Leading and trailing white space is not part of a PostgreSQL URL.
std::string_view trim_postgres_url(std::string_view url) {
  while (!url.empty() && std::isspace(static_cast<unsigned char>(url.front()))) url.remove_prefix(1);
  while (!url.empty() && std::isspace(static_cast<unsigned char>(url.back()))) url.remove_suffix(1);
  return url;
}

}  // namespace

std::expected<SqliteTarget, DbError> parse_sqlite_url(std::string_view url) {
  // Masks the text as it was passed in, before trimming, for use in the messages below.
  const std::string masked = config::mask_database_url(url);
  const std::string text = trimmed_url(url);
  std::size_t rest = 0;
  const std::string scheme = scheme_of(text, rest);
  if (scheme.empty()) return std::unexpected(unreadable_url(quoted(masked, "cannot be parsed.")));
  std::string_view after = std::string_view(text).substr(rest);
  if (scheme != "sqlite") {
    if (!authority_is_valid(scheme, after)) {
      return std::unexpected(unreadable_url(quoted(masked, "cannot be parsed.")));
    }
    return std::unexpected(unreadable_url(quoted(masked, "has no supporting driver.")));
  }

  if (after.substr(0, 2) == "//") after.remove_prefix(2);
  SqliteTarget target;
  const auto q = after.find('?');
  // With no question mark q is npos, and substr then takes the whole rest as the path.
  target.path = std::string(after.substr(0, q));
  if (q == std::string_view::npos) return target;
  std::string_view query = after.substr(q + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Moves on before the pair is looked at, so the `continue` for an empty pair, as in
    // "mode=ro&&", cannot loop forever.
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    // An option without an equals sign has an empty value, so a bare "mode" is refused as an
    // unknown value. When "mode" is repeated, the last one counts.
    const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (key == "mode") {
      if (value == "ro")
        target.mode = OpenMode::ReadOnly;
      else if (value == "rw")
        target.mode = OpenMode::ReadWrite;
      else if (value == "rwc")
        target.mode = OpenMode::ReadWriteCreate;
      else
        return std::unexpected(unreadable_url("unknown value '" + std::string(value) + "' for the URL option 'mode'"));
    } else {
      // An unknown option fails the whole URL, so a misspelt name is reported instead of ignored.
      return std::unexpected(unreadable_url("unknown URL option '" + std::string(key) + "'"));
    }
  }
  return target;
}

bool is_postgres_url(std::string_view url) {
  url = trim_postgres_url(url);
  const auto end = url.find("://");
  if (end == std::string_view::npos) return false;
  std::string scheme(url.substr(0, end));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme == "postgres" || scheme == "postgresql";
}

std::expected<PostgresTarget, DbError> parse_postgres_url(std::string_view url) {
  const std::string masked = config::mask_database_url(url);
  // The same words as for any other URL that does not read; `why` names the part.
  auto unreadable = [&](std::string_view why) {
    (void)why;
    return std::unexpected(
        DbError::connection("The connection string '" + masked + "' cannot be parsed.", DbFault::Other));
  };
  url = trim_postgres_url(url);
  if (!is_postgres_url(url)) return unreadable("it is not a postgres:// URL");
  // The find cannot fail here, since is_postgres_url has just found "://" in the same trimmed
  // text.
  std::string_view rest = url.substr(url.find("://") + 3);
  PostgresTarget t;
  // Splits at the last @ and then at the first colon, so the password may hold both: "u:a:b@c@h/d"
  // gives user "u", password "a:b@c" and host "h".
  const auto at = rest.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view info = rest.substr(0, at);
    const auto colon = info.find(':');
    t.user = std::string(info.substr(0, colon));
    if (colon != std::string_view::npos) t.password = std::string(info.substr(colon + 1));
    rest = rest.substr(at + 1);
  }
  const auto slash = rest.find('/');
  // The second test refuses a slash with nothing after it, as in "host/".
  if (slash == std::string_view::npos || slash + 1 >= rest.size()) return unreadable("it names no database");
  t.database = std::string(rest.substr(slash + 1));
  if (t.database.find_first_of("/?#") != std::string::npos) return unreadable("the database name holds / ? or #");
  std::string_view host = rest.substr(0, slash);
  const auto port_colon = host.rfind(':');
  // A closing bracket after the last colon means the colon belongs to an IPv6 address: "[::1]" has
  // no port, "[::1]:5432" has one. Without a port, t.port keeps its initial value.
  if (port_colon != std::string_view::npos && host.find(']', port_colon) == std::string_view::npos) {
    const std::string_view port = host.substr(port_colon + 1);
    unsigned value = 0;
    auto r = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars stops at the first character that is no digit, so the end pointer is compared
    // too: "54x" reads as 54 but is refused.
    if (port.empty() || r.ec != std::errc() || r.ptr != port.data() + port.size() || value == 0 || value > 65535) {
      return unreadable("the port is not a number from 1 to 65535");
    }
    t.port = static_cast<std::uint16_t>(value);
    host = host.substr(0, port_colon);
  }
  // The brackets belong to the URL notation only; "[::1]" is stored as "::1". This comes before
  // the empty test so that "[]" counts as no host.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) return unreadable("it names no host");
  t.host = std::string(host);
  return t;
}

}  // namespace radu::db
