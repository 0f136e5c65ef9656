#include "server/copy_command.hpp"

#include <ostream>
#include <string>

#include "infrastructure/database/claim.hpp"
#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/copy.hpp"
#include "infrastructure/database/url.hpp"

namespace radu::server {

int run_copy_database(const config::AppConfig& config, std::string_view target_url, const config::EnvLookup& env,
                      std::ostream& out, std::ostream& err) {
  const auto refuse = [&](const std::string& why) {
    err << kCopyFailedPrefix << why << std::endl;
    return 1;
  };
  if (config.database.driver != config::DbType::sqlite) {
    return refuse("the settings name no SQLite database to copy from (database.driver is not \"sqlite\")");
  }
  auto source_url = db::parse_sqlite_url(config.database.url());
  if (!source_url) return refuse(source_url.error().to_string());
  const std::string path = source_url->path;
  if (path.empty() || path == ":memory:") return refuse("the settings name an in-memory SQLite database");

  if (!db::is_postgres_url(target_url)) return refuse("the target is not a postgres:// URL");
  auto target = db::parse_postgres_url(target_url);
  if (!target) return refuse(target.error().to_string());
  if (target->password.empty()) {
    if (auto password = env("OCPP_DB_PASSWORD"); password) target->password = *password;
  }
  const std::string shown = config::mask_database_url(target_url);

  // No server writes the file while it is read: its lock file is taken for the copy.
  auto claim = db::DatabaseClaim::take(path);
  if (!claim) return refuse(claim.error().text + ": stop the server before copying");
  auto source = db::Connection::open(path, db::OpenMode::ReadWrite);
  if (!source) return refuse(source.error().to_string());
  auto pg = db::Connection::open_postgres(*target);
  if (!pg) return refuse(pg.error().to_string());

  out << "Copying " << path << " to " << shown << std::endl;
  auto copied = db::copy_database(*source, *pg, [&](const db::TableCopied& t) {
    out << "  " << t.table << ": " << t.rows << " rows" << std::endl;
  });
  if (!copied) return refuse(copied.error() + " (nothing was written to " + shown + ")");
  out << kCopyDoneText << " (" << copied->rows << " rows in " << copied->tables.size() << " tables)" << std::endl;
  return 0;
}

}  // namespace radu::server
