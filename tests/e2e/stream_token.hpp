#pragma once
// A bearer token for the notification stream of a running radu-server: the login of the
// configured administrator (POST /api/v1/auth/login). A server without the login route
// (404) gets a token signed with its configured `security.jwt_secret` for the
// administrator stored in its database.

#include <expected>
#include <filesystem>
#include <string>

namespace radu::e2e {

// The path of the server's database file ("ocpp.db") somewhere below `home`, the
// settings folder a test gave the server; empty when there is none.
std::string database_below(const std::filesystem::path& home);

std::expected<std::string, std::string> stream_token(unsigned short api_port, const std::string& username,
                                                     const std::string& password, const std::filesystem::path& database,
                                                     const std::string& jwt_secret);

}  // namespace radu::e2e
