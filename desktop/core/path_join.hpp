// The SQLite path resolution of a desktop server start: a relative database path is
// joined to the settings file's folder the way the platform joins paths, and nothing is
// normalised ("." and ".." stay as written).
//
// Two rule sets: `PathStyle::windows` (drive and network-share prefixes, "\" and "/" as
// separators, the joining separator "\") and `PathStyle::posix` ("/" only). The desktop
// uses the style of the system it runs on (`kNativePathStyle`).
//
// Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace radu::desktop {

enum class PathStyle { windows, posix };

#ifdef _WIN32
inline constexpr PathStyle kNativePathStyle = PathStyle::windows;
#else
inline constexpr PathStyle kNativePathStyle = PathStyle::posix;
#endif

// Absolute: on Windows a drive ("C:") or network-share ("\\server\share") prefix with a
// root separator directly after it; on POSIX a leading "/".
bool is_absolute_path(std::string_view path, PathStyle style);

// The folder part of `path` (the path without its last component), as written; empty for
// a bare file name; nullopt when the path has no last component (empty, a root, a bare
// prefix).
std::optional<std::string> folder_part(std::string_view path, PathStyle style);

// `path` joined onto `folder`: an empty folder gives `path`; a `path` with a prefix (or, on
// POSIX, an absolute one) replaces the folder; a `path` with a root and no prefix keeps only
// the folder's prefix; otherwise folder, one separator (left out when the folder ends in
// one, or is a bare drive) and `path` as written.
std::string join_path(std::string_view folder, std::string_view path, PathStyle style);

// The resolved database path for a settings file at `config_path`: nullopt when nothing is
// to be done (the path is absolute, or the settings path has no folder part).
std::optional<std::string> resolve_relative_path(std::string_view config_path, std::string_view sqlite_path,
                                                 PathStyle style);

}  // namespace radu::desktop
