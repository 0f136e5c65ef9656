// The PostgreSQL session behind a Connection, through libpq's synchronous calls (a
// Connection runs on one worker thread at a time, like an SQLite handle).
//
// Statements: the text is rendered by the PostgreSQL dialect ("?" → "$N"); a
// StatementKey's text is prepared once per session, under the name "radu_k<number>";
// other texts run as unnamed statements, their rendered text kept (up to 256). A text
// without parameters runs through the simple protocol, so that a migration may hold
// several statements (a trigger function and its trigger). Values travel as text; a
// boolean result reads as the integer 1 or 0, as it does from SQLite.
#include "infrastructure/database/engine/postgres.hpp"

#include <libpq-fe.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "infrastructure/database/connection.hpp"
#include "infrastructure/database/url.hpp"
#include "shared/log/log.hpp"

namespace radu::db {

struct PgSession {
  PGconn* conn = nullptr;
  std::vector<bool> prepared;                             // by StatementKey number
  std::unordered_map<std::string, std::string> rendered;  // text → rendered text
  std::int64_t total_changes = 0;
  ~PgSession() {
    if (conn) PQfinish(conn);
  }
};

void PgSessionDeleter::operator()(PgSession* session) const { delete session; }

namespace {

constexpr std::size_t kRenderedTexts = 256;
constexpr std::string_view kWriteInReadOnlyPg = "a writing statement in a read-only operation";
// libpq reads a parameter up to its first NUL byte and PostgreSQL's text holds none: a text
// with one is refused as the server refuses the byte, never sent cut short (it would be
// stored as another text, or match another row).
constexpr std::string_view kNulInTextPg =
    "invalid byte sequence for encoding \"UTF8\": 0x00 (PostgreSQL error 22021)";

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

std::string pg_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The first word of a statement, in upper case.
std::string first_word(std::string_view sql) {
  std::size_t i = 0;
  while (i < sql.size() && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
  std::string word;
  while (i < sql.size() && std::isalpha(static_cast<unsigned char>(sql[i]))) {
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
    ++i;
  }
  return word;
}

// A statement that cannot change a row: what may run in a read-only stretch and holds the
// gate shared.
bool pg_reads_only(std::string_view sql) {
  static constexpr std::array<std::string_view, 9> kReading = {"SELECT",   "VALUES",    "BEGIN",   "COMMIT", "END",
                                                               "ROLLBACK", "SAVEPOINT", "RELEASE", "SHOW"};
  const std::string word = first_word(sql);
  if (word == "SELECT") {
    // A SELECT that locks rows prepares a write.
    const std::string text = pg_lower(sql);
    return text.find(" for update") == std::string::npos;
  }
  return std::find(kReading.begin(), kReading.end(), word) != kReading.end();
}

// The server's own words for a failure, with its SQLSTATE.
std::string error_text(const PGconn* conn, const PGresult* result) {
  std::string text;
  const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  if (primary) {
    text = primary;
  } else {
    // libpq's own text runs over lines: one line, its spaces folded.
    const std::string raw = conn ? PQerrorMessage(conn) : "out of memory";
    for (char c : raw) {
      const bool space = c == '\n' || c == '\t' || c == ' ' || c == '\r';
      if (space && (text.empty() || text.back() == ' ')) continue;
      text += space ? ' ' : c;
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (state) text += std::string(" (PostgreSQL error ") + state + ")";
  return text;
}

DbFault fault_of(const PGconn* conn, const PGresult* result) {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  if (!state) return DbFault::Storage;  // no answer from the server: the link failed
  if (conn && PQstatus(conn) == CONNECTION_BAD) return DbFault::Storage;
  return fault_of_sqlstate(state);
}

std::string param_text(const Value& v) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null>) {
          return {};
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return std::to_string(x);
        } else if constexpr (std::is_same_v<T, double>) {
          std::array<char, 32> buf{};
          auto r = std::to_chars(buf.data(), buf.data() + buf.size(), x);
          return std::string(buf.data(), r.ptr);
        } else {
          return x;
        }
      },
      v.variant());
}

// The server's notices (an IF NOT EXISTS that skipped, a warning) go to the log, not raw to
// the process's standard error as libpq's default does.
void log_server_notice(void*, const char* message) {
  std::string_view text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const std::string line = "PostgreSQL: " + std::string(text);
  if (text.starts_with("WARNING"))
    log::warn("kovalta_radu::infrastructure::database", line);
  else
    log::debug("kovalta_radu::infrastructure::database", line);
}

}  // namespace

DbFault fault_of_sqlstate(std::string_view state) noexcept {
  if (state == "23505") return DbFault::Duplicate;
  if (state.starts_with("23")) return DbFault::Constraint;
  // Lost races, a lost or refused connection, no resources, a server going down, a
  // read-only server (a standby), a write a trigger refused (P0001: no trigger of the
  // schema refuses one, so one put there stops the writes): the storage, not the request.
  if (state == "P0001" || state.starts_with("40") || state.starts_with("08") || state.starts_with("53") ||
      state.starts_with("57") || state.starts_with("58") || state == "25006" || state == "55P03" ||
      state.starts_with("XX")) {
    return DbFault::Storage;
  }
  return DbFault::Other;
}

bool is_retryable_sqlstate(std::string_view state) noexcept { return state == "40001" || state == "40P01"; }

std::expected<Connection, DbError> Connection::open_postgres(const PostgresTarget& t) {
  const std::string port = std::to_string(t.port);
  const std::string timeout = std::to_string(std::min<std::uint64_t>(t.connect_timeout_seconds, 86400));
  // Separate values, never one connection string: no part can add an option.
  std::vector<const char*> keys = {"host", "port", "user", "dbname", "application_name", "client_encoding"};
  std::vector<const char*> values = {t.host.c_str(), port.c_str(), t.user.c_str(), t.database.c_str(), "radu", "UTF8"};
  if (!t.password.empty()) {
    keys.push_back("password");
    values.push_back(t.password.c_str());
  }
  if (t.connect_timeout_seconds > 0) {
    keys.push_back("connect_timeout");
    values.push_back(timeout.c_str());
  }
  keys.push_back(nullptr);
  values.push_back(nullptr);
  auto session = std::unique_ptr<PgSession, PgSessionDeleter>(new PgSession());
  session->conn = PQconnectdbParams(keys.data(), values.data(), 0);
  if (!session->conn) return std::unexpected(DbError::connection("out of memory"));
  if (PQstatus(session->conn) != CONNECTION_OK) {
    return std::unexpected(DbError::connection(error_text(session->conn, nullptr)));
  }
  PQsetNoticeProcessor(session->conn, &log_server_notice, nullptr);
  return Connection(std::move(session));
}

bool Connection::pg_autocommit() const { return PQtransactionStatus(pg_->conn) == PQTRANS_IDLE; }

std::int64_t Connection::pg_total_changes() const { return pg_->total_changes; }

bool Connection::pg_transaction_failed() const { return PQtransactionStatus(pg_->conn) == PQTRANS_INERROR; }

bool Connection::pg_broken() const { return PQstatus(pg_->conn) == CONNECTION_BAD; }

std::expected<std::int64_t, DbError> Connection::pg_run(
    std::string_view sql, const StatementKey* key, std::span<const Value> params,
    const std::function<std::expected<void, DbError>(const Row&)>* on_row) {
  PgSession& s = *pg_;
  auto failure = [&](std::string text, DbFault fault) {
    return on_row ? DbError::query(std::move(text), fault) : DbError::execution(std::move(text), fault);
  };
  const bool reading = pg_reads_only(sql);
  if (read_only_ && !reading) return std::unexpected(failure(std::string(kWriteInReadOnlyPg), DbFault::Other));

  // The text as the server reads it.
  const std::string* text = nullptr;
  std::string own;
  if (!key) {
    if (auto it = s.rendered.find(std::string(sql)); it != s.rendered.end()) {
      text = &it->second;
    } else if (s.rendered.size() < kRenderedTexts) {
      text = &s.rendered.emplace(std::string(sql), kPostgresDialect.render(sql)).first->second;
    } else {
      own = kPostgresDialect.render(sql);
      text = &own;
    }
  }

  std::vector<std::string> texts;
  std::vector<const char*> values;
  texts.reserve(params.size());
  values.reserve(params.size());
  for (const Value& v : params) {
    texts.push_back(param_text(v));
    if (texts.back().find('\0') != std::string::npos) {
      return std::unexpected(failure(std::string(kNulInTextPg), DbFault::Other));
    }
    values.push_back(v.is_null() ? nullptr : texts.back().c_str());
  }
  const bool in_transaction = !autocommit();

  auto step = [&]() -> std::expected<std::int64_t, DbError> {
    ResultPtr result;
    if (key) {
      const std::string name = "radu_k" + std::to_string(key->id());
      if (key->id() >= s.prepared.size()) s.prepared.resize(key->id() + 1, false);
      if (!s.prepared[key->id()]) {
        const std::string rendered = kPostgresDialect.render(key->sql());
        ResultPtr prepared(PQprepare(s.conn, name.c_str(), rendered.c_str(), 0, nullptr));
        if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) {
          return std::unexpected(failure(error_text(s.conn, prepared.get()), fault_of(s.conn, prepared.get())));
        }
        s.prepared[key->id()] = true;
      }
      result.reset(
          PQexecPrepared(s.conn, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
    } else if (params.empty()) {
      result.reset(PQexec(s.conn, text->c_str()));
    } else {
      result.reset(PQexecParams(s.conn, text->c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                                nullptr, 0));
    }
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
      if (state && is_retryable_sqlstate(state)) lost_race_ = true;
      return std::unexpected(failure(error_text(s.conn, result.get()), fault_of(s.conn, result.get())));
    }
    const char* tuples = PQcmdTuples(result.get());
    std::int64_t changed = 0;
    if (tuples && *tuples && first_word(sql) != "SELECT") {
      std::from_chars(tuples, tuples + std::char_traits<char>::length(tuples), changed);
      s.total_changes += changed;
    }
    if (on_row && status == PGRES_TUPLES_OK) {
      const int rows = PQntuples(result.get());
      for (int i = 0; i < rows; ++i) {
        const Row row(result.get(), i);
        if (auto r = (*on_row)(row); !r) return std::unexpected(std::move(r).error());
      }
    }
    return changed;
  };
  auto r = run_gated(reading, sql, step);
  if (!r) return std::unexpected(noted(std::move(r).error(), in_transaction));
  return r;
}

// --- rows ---------------------------------------------------------------------------

namespace {
constexpr unsigned kBoolOid = 16;
constexpr unsigned kInt8Oid = 20;
constexpr unsigned kInt2Oid = 21;
constexpr unsigned kInt4Oid = 23;
constexpr unsigned kOidOid = 26;
constexpr unsigned kFloat4Oid = 700;
constexpr unsigned kFloat8Oid = 701;
constexpr unsigned kNumericOid = 1700;

const PGresult* as_result(const ::pg_result* r) { return r; }
}  // namespace

int Row::pg_column_count() const { return PQnfields(as_result(pg_)); }

std::string_view Row::pg_column_name(int i) const {
  const char* n = PQfname(as_result(pg_), i);
  return n ? std::string_view(n) : std::string_view();
}

StoredType Row::pg_type(int i) const {
  const PGresult* r = as_result(pg_);
  if (PQgetisnull(r, pg_row_, i)) return StoredType::Null;
  switch (PQftype(r, i)) {
    case kBoolOid:
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid:
    case kOidOid: return StoredType::Integer;
    case kFloat4Oid:
    case kFloat8Oid: return StoredType::Real;
    case kNumericOid: {
      // A SUM of integers answers numeric: a whole number reads as an integer.
      const std::string_view v(PQgetvalue(r, pg_row_, i), static_cast<std::size_t>(PQgetlength(r, pg_row_, i)));
      return v.find_first_of(".eEN") == std::string_view::npos ? StoredType::Integer : StoredType::Real;
    }
    default: return StoredType::Text;
  }
}

std::int64_t Row::pg_int64(int i) const {
  const PGresult* r = as_result(pg_);
  if (PQgetisnull(r, pg_row_, i)) return 0;
  const char* v = PQgetvalue(r, pg_row_, i);
  if (PQftype(r, i) == kBoolOid) return v[0] == 't' ? 1 : 0;
  if (pg_type(i) == StoredType::Real) return static_cast<std::int64_t>(std::strtod(v, nullptr));
  std::int64_t out = 0;
  std::from_chars(v, v + PQgetlength(r, pg_row_, i), out);
  return out;
}

double Row::pg_real(int i) const {
  const PGresult* r = as_result(pg_);
  if (PQgetisnull(r, pg_row_, i)) return 0.0;
  if (PQftype(r, i) == kBoolOid) return static_cast<double>(pg_int64(i));
  return std::strtod(PQgetvalue(r, pg_row_, i), nullptr);
}

std::string_view Row::pg_text_view(int i) const {
  const PGresult* r = as_result(pg_);
  if (PQgetisnull(r, pg_row_, i)) return {};
  const char* v = PQgetvalue(r, pg_row_, i);
  if (PQftype(r, i) == kBoolOid) return v[0] == 't' ? std::string_view("1") : std::string_view("0");
  return {v, static_cast<std::size_t>(PQgetlength(r, pg_row_, i))};
}

}  // namespace radu::db
