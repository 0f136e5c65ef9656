#include "desktop/core/path_join.hpp"

#include <cctype>

namespace radu::desktop {

namespace {

bool is_sep(char c, PathStyle style) { return c == '/' || (style == PathStyle::windows && c == '\\'); }

struct Prefix {
  std::size_t length = 0;
  bool drive = false;  // "C:"
  bool share = false;  // "\\server\share"
};

// The Windows prefix at the start of `p`: a drive letter and a colon, or two separators,
// a server name, a separator and a share name.
Prefix windows_prefix(std::string_view p) {
  Prefix prefix;
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    prefix.length = 2;
    prefix.drive = true;
    return prefix;
  }
  const auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (p.size() >= 2 && sep(p[0]) && sep(p[1])) {
    std::size_t i = 2;
    const std::size_t server = i;
    while (i < p.size() && !sep(p[i])) ++i;
    if (i == server || i >= p.size()) return prefix;  // no server, or no share part
    ++i;
    const std::size_t share = i;
    while (i < p.size() && !sep(p[i])) ++i;
    if (i == share) return prefix;
    prefix.length = i;
    prefix.share = true;
  }
  return prefix;
}

Prefix prefix_of(std::string_view p, PathStyle style) {
  return style == PathStyle::windows ? windows_prefix(p) : Prefix{};
}

}  // namespace

bool is_absolute_path(std::string_view path, PathStyle style) {
  if (style == PathStyle::posix) return !path.empty() && path.front() == '/';
  const Prefix prefix = windows_prefix(path);
  if (prefix.length == 0) return false;
  if (prefix.share) return true;  // a share name always stands at a root
  return path.size() > prefix.length && is_sep(path[prefix.length], style);
}

std::optional<std::string> folder_part(std::string_view path, PathStyle style) {
  const Prefix prefix = prefix_of(path, style);
  std::size_t root_end = prefix.length;
  while (root_end < path.size() && is_sep(path[root_end], style)) ++root_end;
  // Trailing separators do not make a component.
  std::size_t end = path.size();
  while (end > root_end && is_sep(path[end - 1], style)) --end;
  if (end <= root_end) return std::nullopt;  // empty, a root or a bare prefix
  std::size_t start = end;
  while (start > root_end && !is_sep(path[start - 1], style)) --start;
  // The folder: everything before the last component, less the separators between them
  // (a root separator stays).
  std::size_t folder_end = start;
  while (folder_end > root_end && is_sep(path[folder_end - 1], style)) --folder_end;
  return std::string(path.substr(0, folder_end));
}

std::string join_path(std::string_view folder, std::string_view path, PathStyle style) {
  if (folder.empty()) return std::string(path);
  if (style == PathStyle::posix) {
    if (is_absolute_path(path, style)) return std::string(path);
    std::string out(folder);
    if (!is_sep(out.back(), style)) out.push_back('/');
    out.append(path);
    return out;
  }
  const Prefix path_prefix = windows_prefix(path);
  if (path_prefix.length > 0) return std::string(path);
  const Prefix folder_prefix = windows_prefix(folder);
  if (!path.empty() && is_sep(path.front(), style)) {
    return std::string(folder.substr(0, folder_prefix.length)) + std::string(path);
  }
  std::string out(folder);
  const bool bare_drive = folder_prefix.drive && folder_prefix.length == folder.size();
  if (!is_sep(out.back(), style) && !bare_drive) out.push_back('\\');
  out.append(path);
  return out;
}

std::optional<std::string> resolve_relative_path(std::string_view config_path, std::string_view sqlite_path,
                                                 PathStyle style) {
  if (is_absolute_path(sqlite_path, style)) return std::nullopt;
  auto folder = folder_part(config_path, style);
  if (!folder) return std::nullopt;
  return join_path(*folder, sqlite_path, style);
}

}  // namespace radu::desktop
