/*
 * Checks that the entity records, the query builders and the migrated schema agree with each
 * other. The fixture opens a new database for each test and runs the migrations. The tests then
 * write through typed records and read back with raw SQL, or write raw SQL that a record would not
 * produce and read it back through the entities. Both engines run the fixture's tests, so helpers
 * hide the differences in SQL and error texts. The tests without the fixture look at rendered
 * names and SQL with no database, or open an SQLite pool of their own.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "infrastructure/database/connect.hpp"
#include "infrastructure/database/entities/all.hpp"
#include "infrastructure/database/migrator/migrator.hpp"
#include "infrastructure/database/query.hpp"
#include "infrastructure/database/test_support.hpp"

namespace radu::db {
namespace {

using testing::TempDir;
using time::UtcDateTime;

const UtcDateTime kT0 = UtcDateTime::from_unix(1'709'287'200);  // 2024-03-01T10:00:00Z
// A quarter of a second after kT0, so a round trip that dropped the fraction would make the two
// equal and fail the comparisons.
const UtcDateTime kT1 = UtcDateTime::from_unix(1'709'287'200, 250'000'000);

// The database is an SQLite file, or on the test_infrastructure_on_postgres run a new
// database of the test process's own PostgreSQL.
class Entities : public ::testing::Test {
 protected:
  // Runs before each test. A fatal failure here keeps the test body from running, so a test can
  // count on an open connection and a migrated schema. The schema is not quite empty: the
  // migrations put in a tariff named 'Standard'.
  void SetUp() override {
    auto c = testing::open_new_database(dir_);
    ASSERT_TRUE(c) << c.error().to_string();
    conn_.emplace(std::move(*c));
    ASSERT_TRUE(Migrator::up_on(*conn_, Migrator::migrations()));
  }
  // Dereferences the optional without a check, so it may be called only once SetUp has filled
  // conn_.
  Connection& c() { return *conn_; }
  static bool on_postgres() { return testing::on_postgres_run(); }
  // The texts of `expr` over `from`, in their order, joined by commas ("<none>" for none).
  std::string joined(const std::string& expr, const std::string& from) {
    // PostgreSQL sorts inside the aggregate, so the expression is written twice, and string_agg
    // needs it to be a text.
    if (on_postgres()) return text_of("SELECT string_agg(" + expr + ", ',' ORDER BY " + expr + ") FROM " + from);
    // Here the subquery sorts the rows before they are joined; group_concat puts a comma between
    // values by default.
    return text_of("SELECT group_concat(v) FROM (SELECT " + expr + " AS v FROM " + from + " ORDER BY v)");
  }
  // A write refused because a row it names does not exist.
  static void expect_foreign_key_refusal(const std::expected<std::int64_t, DbError>& r, const std::string& sql) {
    // A fatal assertion in a helper returns from the helper alone. It is still needed, because the
    // lines below read error(), which a successful result does not have.
    ASSERT_FALSE(r) << sql;
    EXPECT_EQ(r.error().fault(), DbFault::Constraint) << r.error().to_string();
    // The fault class is the same on both engines, but the message is the engine's own, so the
    // expected text depends on the run.
    const char* text = on_postgres() ? "violates foreign key constraint" : "FOREIGN KEY constraint failed";
    EXPECT_NE(r.error().message().find(text), std::string::npos) << r.error().to_string();
  }

  // For setup statements that must succeed. On a failure this helper returns and the calling test
  // carries on with the failure recorded.
  void exec(const std::string& sql) {
    auto r = c().execute(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().to_string();
  }
  std::string text_of(const std::string& sql) {
    std::string out = "<none>";
    (void)c().query(sql, {}, [&](const Row& row) -> std::expected<void, DbError> {
      out = row.type(0) == StoredType::Null ? "NULL" : row.text(0);
      return {};
    });
    return out;
  }

  // Sets the fields the tests look at and leaves the rest at the record's defaults. The id is the
  // caller's, since it is the primary key and other tables refer to it.
  ChargePointEntity charge_point(std::string id) {
    ChargePointEntity cp;
    cp.id = std::move(id);
    cp.vendor = "Kovalta";
    cp.model = "K22";
    cp.status = "Online";
    cp.registered_at = kT0;
    return cp;
  }
  // The email is built from the name, so users with different names do not collide on either
  // unique column, and two users with the same name collide on both unless the test changes one.
  // The two times cover a whole second and a fraction.
  UserEntity user(std::string id, std::string name) {
    UserEntity u;
    u.id = std::move(id);
    u.username = name;
    u.email = name + "@example.com";
    u.password_hash = "$2b$12$hash";
    u.role = UserRole::Operator;
    u.is_active = true;
    u.created_at = kT0;
    u.updated_at = kT1;
    return u;
  }

  // Declared before conn_ on purpose: members are destroyed in reverse order, so the connection
  // closes before the directory that may hold its file goes away.
  TempDir dir_;
  // Optional because the connection does not exist until SetUp opens it.
  std::optional<Connection> conn_;
};

// Each insert returns the row as stored, which is compared with the record that was written. The
// order of the inserts follows the foreign keys: the charge point comes before its connector and
// transaction, the user before the key and the tag, and the parent tag before its child.
TEST_F(Entities, EveryRecordWritesAndReadsBack) {
  ChargePointEntity cp = charge_point("CP1");
  cp.ocpp_version = "V201";
  cp.password_hash = "hash";
  cp.last_heartbeat = kT1;
  auto stored_cp = insert(c(), ActiveModel<ChargePointEntity>::all_set(cp));
  ASSERT_TRUE(stored_cp) << stored_cp.error().to_string();
  EXPECT_EQ(*stored_cp, cp);

  ConnectorEntity con;
  con.charge_point_id = "CP1";
  con.connector_id = 1;
  con.status = "Charging";
  con.vendor_error_code = "E1";
  con.updated_at = kT1;
  con.price_per_kwh = 150;
  con.currency = "EUR";
  // Past 2^32 (4,294,967,296), so a 32-bit step anywhere on the way would change the value.
  con.total_energy_wh = 5'000'000'000LL;
  con.last_shift_reset = kT0;
  // all_set marks the id as well, so it is unset again to let the database number the row. The
  // assigned id is then copied into the expected record, or the comparison below could not match.
  auto stored_con = insert(c(), ActiveModel<ConnectorEntity>::all_set(con).unset(&ConnectorEntity::id));
  ASSERT_TRUE(stored_con) << stored_con.error().to_string();
  EXPECT_GT(stored_con->id, 0);
  con.id = stored_con->id;
  EXPECT_EQ(*stored_con, con);

  TransactionEntity tx;
  tx.id = 42;
  tx.charge_point_id = "CP1";
  tx.connector_id = 1;
  tx.id_tag = "TAG";
  tx.meter_start = 100;
  tx.started_at = kT0;
  tx.status = "Active";
  tx.billing_status = "Pending";
  // A fraction that binary floating point holds exactly, so comparing for equality after the round
  // trip is sound.
  tx.current_power_w = 7400.5;
  tx.limit_type = "soc";
  tx.limit_value = 80.0;
  tx.last_meter_update = kT1;
  tx.external_order_id = "ORD-1";
  auto stored_tx = insert(c(), ActiveModel<TransactionEntity>::all_set(tx));
  ASSERT_TRUE(stored_tx) << stored_tx.error().to_string();
  EXPECT_EQ(*stored_tx, tx);
  // The column's default is 'UZS', as the next test shows. A NULL here proves that all_set names
  // the column and writes the NULL, where an unset field would have taken the default.
  EXPECT_EQ(text_of("SELECT currency FROM transactions WHERE id = 42"), "NULL");  // written NULL stays NULL
  EXPECT_EQ(text_of("SELECT tariff_id FROM transactions WHERE id = 42"), "NULL");

  UserEntity u = user("u1", "alice");
  u.last_login_at = kT1;
  auto stored_u = insert(c(), ActiveModel<UserEntity>::all_set(u));
  ASSERT_TRUE(stored_u) << stored_u.error().to_string();
  EXPECT_EQ(*stored_u, u);
  EXPECT_EQ(text_of("SELECT role FROM users"), "operator");
  // Times are stored as text with the offset +00:00, not Z. kT0 has no fraction in its text, while
  // kT1 below gets three digits.
  EXPECT_EQ(text_of("SELECT created_at FROM users"), "2024-03-01T10:00:00+00:00");
  EXPECT_EQ(text_of("SELECT updated_at FROM users"), "2024-03-01T10:00:00.250+00:00");

  // The values follow the order in which the record declares its fields, so moving a field there
  // changes what these lines mean. "u1" must be the user inserted above, since the key refers to
  // it.
  ApiKeyEntity key{"k1", "ci", "hash-1", "rk_12", "u1", "[\"admin\"]", true, kT0, std::nullopt, kT1};
  auto stored_key = insert(c(), ActiveModel<ApiKeyEntity>::all_set(key));
  ASSERT_TRUE(stored_key) << stored_key.error().to_string();
  EXPECT_EQ(*stored_key, key);

  IdTagEntity parent{"PARENT",     std::nullopt, IdTagStatus::Accepted, std::nullopt,
                     std::nullopt, std::nullopt, std::nullopt,          true,
                     kT0,          kT0,          std::nullopt};
  IdTagEntity tag{"TAG", "PARENT", IdTagStatus::ConcurrentTx, "u1", "Card", kT1, 2, false, kT0, kT1, kT1};
  // The parent goes first because parent_id_tag is a foreign key: a child written before it would
  // be refused.
  ASSERT_TRUE(insert(c(), ActiveModel<IdTagEntity>::all_set(parent)));
  auto stored_tag = insert(c(), ActiveModel<IdTagEntity>::all_set(tag));
  ASSERT_TRUE(stored_tag) << stored_tag.error().to_string();
  EXPECT_EQ(*stored_tag, tag);
  EXPECT_EQ(text_of("SELECT status FROM id_tags WHERE id_tag = 'TAG'"), "ConcurrentTx");

  ReservationEntity res{7, "CP1", 1, "TAG", "PARENT", kT1, "Cancelled", kT0};
  auto stored_res = insert(c(), ActiveModel<ReservationEntity>::all_set(res));
  ASSERT_TRUE(stored_res) << stored_res.error().to_string();
  EXPECT_EQ(*stored_res, res);

  // The leading 0 is never stored: the id is unset for the insert, and the assigned one replaces
  // it before the comparison.
  ChargingProfileEntity prof{0,   "CP1",        1,    10,   2,   "TxProfile", "Recurring", "Daily",
                             kT0, std::nullopt, "[]", true, kT1, kT1};
  auto stored_prof = insert(c(), ActiveModel<ChargingProfileEntity>::all_set(prof).unset(&ChargingProfileEntity::id));
  ASSERT_TRUE(stored_prof) << stored_prof.error().to_string();
  prof.id = stored_prof->id;
  EXPECT_GT(prof.id, 0);
  EXPECT_EQ(*stored_prof, prof);

  // Lists read every row back.
  EXPECT_EQ(Select<ChargePointEntity>().all(c()).value().size(), 1u);
  EXPECT_EQ(Select<IdTagEntity>().order_by(&IdTagEntity::created_at, Order::Desc).all(c()).value().size(), 2u);
}

// A field that was never set is left out of the INSERT, so the column's default applies. The
// insert returns the stored row, which is how the defaults can be read straight from its result.
TEST_F(Entities, UnsetFieldsTakeTheTableDefaults) {
  auto cp = insert(c(), ActiveModel<ChargePointEntity>()
                            .set(&ChargePointEntity::id, "CP1")
                            .set(&ChargePointEntity::vendor, "V")
                            .set(&ChargePointEntity::model, "M")
                            .set(&ChargePointEntity::registered_at, kT0));
  ASSERT_TRUE(cp) << cp.error().to_string();
  EXPECT_EQ(cp->status, "Unknown");
  EXPECT_FALSE(cp->ocpp_version);

  auto con = insert(c(), ActiveModel<ConnectorEntity>()
                             .set(&ConnectorEntity::charge_point_id, "CP1")
                             .set(&ConnectorEntity::connector_id, 1)
                             .set(&ConnectorEntity::updated_at, kT0));
  ASSERT_TRUE(con) << con.error().to_string();
  EXPECT_EQ(con->status, "Available");
  EXPECT_EQ(con->currency, "UZS");
  EXPECT_EQ(con->price_per_kwh, 0);
  EXPECT_EQ(con->shift_transaction_count, 0);
  EXPECT_FALSE(con->last_shift_reset);

  auto u = insert(c(), ActiveModel<UserEntity>()
                           .set(&UserEntity::id, "u1")
                           .set(&UserEntity::username, "bob")
                           .set(&UserEntity::email, "bob@example.com")
                           .set(&UserEntity::password_hash, "h")
                           .set(&UserEntity::created_at, kT0)
                           .set(&UserEntity::updated_at, kT0));
  ASSERT_TRUE(u) << u.error().to_string();
  EXPECT_EQ(u->role, UserRole::Viewer);
  EXPECT_TRUE(u->is_active);
  EXPECT_FALSE(u->last_login_at);

  auto key = insert(c(), ActiveModel<ApiKeyEntity>()
                             .set(&ApiKeyEntity::id, "k")
                             .set(&ApiKeyEntity::name, "n")
                             .set(&ApiKeyEntity::key_hash, "h")
                             .set(&ApiKeyEntity::prefix, "p")
                             .set(&ApiKeyEntity::created_at, kT0));
  ASSERT_TRUE(key) << key.error().to_string();
  EXPECT_EQ(key->scopes, "[]");
  EXPECT_TRUE(key->is_active);
  EXPECT_FALSE(key->user_id);

  auto tag = insert(c(), ActiveModel<IdTagEntity>()
                             .set(&IdTagEntity::id_tag, "T")
                             .set(&IdTagEntity::created_at, kT0)
                             .set(&IdTagEntity::updated_at, kT0));
  ASSERT_TRUE(tag) << tag.error().to_string();
  EXPECT_EQ(tag->status, IdTagStatus::Accepted);
  EXPECT_TRUE(tag->is_active);

  // No such tag exists and the insert still succeeds: a reservation's id_tag is not a foreign key,
  // unlike its charge point.
  auto res = insert(c(), ActiveModel<ReservationEntity>()
                             .set(&ReservationEntity::id, 1)
                             .set(&ReservationEntity::charge_point_id, "CP1")
                             .set(&ReservationEntity::id_tag, "NOT-A-KNOWN-TAG")
                             .set(&ReservationEntity::expiry_date, kT1)
                             .set(&ReservationEntity::created_at, kT0));
  ASSERT_TRUE(res) << res.error().to_string();
  EXPECT_EQ(res->connector_id, 0);
  EXPECT_EQ(res->status, "Accepted");

  auto prof = insert(c(), ActiveModel<ChargingProfileEntity>()
                              .set(&ChargingProfileEntity::charge_point_id, "CP1")
                              .set(&ChargingProfileEntity::profile_id, 3)
                              .set(&ChargingProfileEntity::schedule_json, "{}")
                              .set(&ChargingProfileEntity::created_at, kT0)
                              .set(&ChargingProfileEntity::updated_at, kT0));
  ASSERT_TRUE(prof) << prof.error().to_string();
  EXPECT_EQ(prof->purpose, "TxDefaultProfile");
  EXPECT_EQ(prof->kind, "Absolute");
  EXPECT_EQ(prof->evse_id, 0);
  EXPECT_EQ(prof->stack_level, 0);
  EXPECT_TRUE(prof->is_active);
  EXPECT_FALSE(prof->valid_from);

  // Raw SQL leaves out the id too, and the first row of an empty table is numbered 1.
  exec(
      "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, started_at) "
      "VALUES ('CP1', 1, 'T', 0, '2024-03-01T10:00:00+00:00')");
  auto tx = Select<TransactionEntity>().one(c());
  // Two things are checked: the outer result fails when the query fails, and the inner optional is
  // empty when there is no row.
  ASSERT_TRUE(tx && *tx) << (tx ? "none" : tx.error().to_string());
  EXPECT_EQ((*tx)->id, 1);
  EXPECT_EQ((*tx)->status, "Active");
  EXPECT_EQ((*tx)->currency, "UZS");
  EXPECT_EQ((*tx)->billing_status, "Pending");
  EXPECT_FALSE((*tx)->meter_stop);

  // The times can be any text because this row is never read through an entity. The query below
  // picks it by name, since the migration's own tariff is in the table too. The joined text splits
  // into PerKwh, UZS, price 0, minimum fee 0, active 1, default 0 and a NULL description.
  exec("INSERT INTO tariffs (name, created_at, updated_at) VALUES ('Night', 'a', 'b')");
  // Flags read as 1 or 0 on both engines.
  EXPECT_EQ(text_of("SELECT tariff_type || currency || price_per_kwh || min_fee || "
                    "(CASE WHEN is_active THEN '1' ELSE '0' END) || (CASE WHEN is_default THEN '1' ELSE '0' END) || "
                    "coalesce(description, 'null') FROM tariffs WHERE name = 'Night'"),
            "PerKwhUZS0010null");
  exec("INSERT INTO discounts (name, created_at, updated_at) VALUES ('D', 'a', 'b')");
  // Splits into Price, Energy, Percent, bound 0, value 0, active 1 and no charge point.
  EXPECT_EQ(text_of("SELECT discount_type || bound_type || unit_type || bound || value || "
                    "(CASE WHEN is_active THEN '1' ELSE '0' END) || coalesce(charge_point_id, 'null') FROM discounts"),
            "PriceEnergyPercent001null");
}

// Two charge points get the same set of dependent rows and one is deleted. The rows left for CP2
// show that the cascade is limited to the deleted key and does not empty the tables.
TEST_F(Entities, DeletingAChargePointCascades) {
  for (const char* id : {"CP1", "CP2"}) {
    ASSERT_TRUE(insert(c(), ActiveModel<ChargePointEntity>::all_set(charge_point(id))));
    const std::string q = std::string("'") + id + "'";
    exec("INSERT INTO connectors (charge_point_id, connector_id, updated_at) VALUES (" + q + ", 1, 'x')");
    exec(
        "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, started_at) "
        "VALUES (" +
        q + ", 1, 'T', 0, 'x')");
    // The id is worked out from the rows already there: the table is empty for CP1, which gets 1,
    // and holds one row for CP2, which gets 2.
    exec(
        "INSERT INTO reservations (id, charge_point_id, id_tag, expiry_date, created_at) VALUES ((SELECT "
        "count(*) FROM reservations) + 1, " +
        q + ", 'T', 'x', 'x')");
    exec(
        "INSERT INTO charging_profiles (charge_point_id, profile_id, schedule_json, created_at, "
        "updated_at) VALUES (" +
        q + ", 1, '[]', 'x', 'x')");
    exec("INSERT INTO discounts (name, charge_point_id, created_at, updated_at) VALUES ('d', " + q + ", 'x', 'x')");
  }
  // Tied to no charge point, so it must outlive the delete.
  exec("INSERT INTO discounts (name, created_at, updated_at) VALUES ('global', 'x', 'x')");
  // The count is 1 although dependent rows go as well: rows removed by the cascade are not
  // counted.
  ASSERT_EQ(delete_by_key<ChargePointEntity>(c(), Value("CP1")).value(), 1);
  for (const char* table : {"connectors", "transactions", "reservations", "charging_profiles"}) {
    EXPECT_EQ(joined("charge_point_id", table), "CP2") << table;
  }
  // CP1's discount is gone, and the NULL of the global one is shown as 'none' so that it takes
  // part in the joined text.
  EXPECT_EQ(joined("coalesce(charge_point_id, 'none')", "discounts"), "CP2,none");

  // A row naming a charge point that does not exist is refused.
  for (const std::string sql :
       {"INSERT INTO connectors (charge_point_id, connector_id, updated_at) VALUES ('CP9', 1, 'x')",
        "INSERT INTO transactions (charge_point_id, connector_id, id_tag, meter_start, started_at) "
        "VALUES ('CP9', 1, 'T', 0, 'x')",
        "INSERT INTO discounts (name, charge_point_id, created_at, updated_at) VALUES ('d', 'CP9', 'x', 'x')"}) {
    expect_foreign_key_refusal(c().execute(sql), sql);
  }
}

// Unlike a charge point, a deleted user or parent tag does not take its dependents along: the rows
// stay and the reference becomes NULL.
TEST_F(Entities, DeletingAUserOrParentTagSetsNull) {
  ASSERT_TRUE(insert(c(), ActiveModel<UserEntity>::all_set(user("u1", "alice"))));
  exec("INSERT INTO api_keys (id, name, key_hash, prefix, user_id, created_at) VALUES ('k', 'n', 'h', 'p', 'u1', 'x')");
  exec("INSERT INTO id_tags (id_tag, user_id, created_at, updated_at) VALUES ('P', 'u1', 'x', 'x')");
  exec("INSERT INTO id_tags (id_tag, parent_id_tag, created_at, updated_at) VALUES ('C', 'P', 'x', 'x')");
  ASSERT_EQ(delete_by_key<UserEntity>(c(), Value("u1")).value(), 1);
  // One text checks two things: 'null' shows that the reference was cleared, and the 'k' after it
  // that the key's row is still there.
  EXPECT_EQ(text_of("SELECT coalesce(user_id, 'null') || id FROM api_keys"), "nullk");
  EXPECT_EQ(text_of("SELECT coalesce(user_id, 'null') FROM id_tags WHERE id_tag = 'P'"), "null");
  ASSERT_EQ(delete_by_key<IdTagEntity>(c(), Value("P")).value(), 1);
  EXPECT_EQ(text_of("SELECT coalesce(parent_id_tag, 'null') FROM id_tags WHERE id_tag = 'C'"), "null");
  // The columns accept NULL but not a name without a row, so a dangling parent or user is still
  // refused on insert.
  EXPECT_FALSE(
      c().execute("INSERT INTO id_tags (id_tag, parent_id_tag, created_at, updated_at) "
                  "VALUES ('D', 'GONE', 'x', 'x')"));
  EXPECT_FALSE(
      c().execute("INSERT INTO api_keys (id, name, key_hash, prefix, user_id, created_at) "
                  "VALUES ('k2', 'n', 'h2', 'p', 'nobody', 'x')"));
}

TEST_F(Entities, UniqueIndexesRefuseDuplicates) {
  ASSERT_TRUE(insert(c(), ActiveModel<UserEntity>::all_set(user("u1", "admin"))));
  UserEntity same_name = user("u2", "admin");
  // user() would give the same email as well; changing it leaves the username as the one unique
  // value that collides, besides the new id.
  same_name.email = "other@example.com";
  auto dup_name = insert(c(), ActiveModel<UserEntity>::all_set(same_name));
  ASSERT_FALSE(dup_name);
  EXPECT_EQ(dup_name.error().kind(), DbErrorKind::Execution);
  // The opposite case: a new id and a new name, with only the email taken.
  UserEntity same_mail = user("u3", "other");
  same_mail.email = "admin@example.com";
  EXPECT_FALSE(insert(c(), ActiveModel<UserEntity>::all_set(same_mail)));
  EXPECT_TRUE(insert(c(), ActiveModel<UserEntity>::all_set(user("u4", "Admin"))));  // case differs

  ASSERT_TRUE(insert(c(), ActiveModel<ChargePointEntity>::all_set(charge_point("CP1"))));
  ASSERT_TRUE(insert(c(), ActiveModel<ChargePointEntity>::all_set(charge_point("CP2"))));
  exec("INSERT INTO connectors (charge_point_id, connector_id, updated_at) VALUES ('CP1', 1, 'x')");
  // Uniqueness is over the pair: connector 1 of CP1 cannot be repeated, while connector 1 of CP2
  // is accepted below.
  EXPECT_FALSE(
      c().execute("INSERT INTO connectors (charge_point_id, connector_id, updated_at) VALUES ('CP1', 1, 'x')"));
  exec("INSERT INTO connectors (charge_point_id, connector_id, updated_at) VALUES ('CP2', 1, 'x')");

  // 'Standard' is taken from the start, because the migrations insert it.
  EXPECT_FALSE(c().execute("INSERT INTO tariffs (name, created_at, updated_at) VALUES ('Standard', 'a', 'b')"));
  exec("INSERT INTO api_keys (id, name, key_hash, prefix, created_at) VALUES ('k1', 'n', 'h', 'p', 'x')");
  // The ids differ, so it is not the primary key that refuses the second row but a unique index on
  // another column.
  EXPECT_FALSE(
      c().execute("INSERT INTO api_keys (id, name, key_hash, prefix, created_at) VALUES ('k2', 'n', 'h', 'p', 'x')"));
  EXPECT_FALSE(insert(c(), ActiveModel<ChargePointEntity>::all_set(charge_point("CP1"))));  // primary key
}

// The role and status columns accept any text, so a bad value comes to light when a row is read
// into its record.
TEST_F(Entities, EnumerationTextsAreCheckedExactly) {
  ASSERT_TRUE(insert(c(), ActiveModel<UserEntity>::all_set(user("u1", "alice"))));
  ASSERT_TRUE(insert(c(), ActiveModel<UserEntity>::all_set(user("u2", "bob"))));
  for (const std::string stored : {"Admin", "admin ", ""}) {
    // Written with raw SQL, because the typed field can only produce one of the enumeration's own
    // texts.
    exec("UPDATE users SET role = '" + stored + "' WHERE id = 'u2'");
    auto all = Select<UserEntity>().all(c());  // the whole query fails, not just that row
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().kind(), DbErrorKind::Type);
    EXPECT_EQ(all.error().message(), "unexpected value for UserRole enum: " + stored);
  }
  // The times 'x' could not be read either, but status comes before them in the record, so the
  // status error is the one reported.
  exec("INSERT INTO id_tags (id_tag, status, created_at, updated_at) VALUES ('T', 'accepted', 'x', 'x')");
  auto tag = find_by_key<IdTagEntity>(c(), Value("T"));
  ASSERT_FALSE(tag);
  EXPECT_EQ(tag.error().message(), "unexpected value for IdTagStatus enum: accepted");
  // A role is stored in lower case and a tag status exactly as its name is spelled, so each has
  // its own accepted form.
  EXPECT_EQ(user_role_try_from_value("viewer").value(), UserRole::Viewer);
  EXPECT_EQ(id_tag_status_from_name("Blocked").value(), IdTagStatus::Blocked);
  // The text is not trimmed before it is compared, so the message has two spaces: its own and the
  // one from the value.
  EXPECT_EQ(id_tag_status_from_name(" Blocked").error().message(), "unexpected value for IdTagStatus enum:  Blocked");
}

TEST_F(Entities, RowReadFailuresNameTheColumn) {
  exec("INSERT INTO charge_points (id, vendor, model, registered_at) VALUES ('CP1', 'v', 'm', 'x')");
  // NULL in two non-optional columns: the earlier field fails first.
  exec("CREATE TABLE cp_copy AS SELECT * FROM charge_points");
  // A table made with CREATE TABLE AS carries no NOT NULL constraints, which is what lets these
  // NULLs in. The copied time 'x' is bad too, and vendor is still the column named, being the
  // earliest of the three.
  exec("UPDATE cp_copy SET vendor = NULL, status = NULL");
  auto r = c().query("SELECT * FROM cp_copy", {}, [](const Row& row) -> std::expected<void, DbError> {
    auto rec = from_row<ChargePointEntity>(row);
    // An error returned from the row callback becomes the error of the whole query, which is what
    // the test inspects afterwards.
    if (!rec) return std::unexpected(rec.error());
    return {};
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Type Error: column \"vendor\" holds NULL, which its field does not allow");

  exec("UPDATE charge_points SET registered_at = 'yesterday'");
  auto bad_time = find_by_key<ChargePointEntity>(c(), Value("CP1"));
  ASSERT_FALSE(bad_time);
  EXPECT_TRUE(bad_time.error().message().starts_with("column \"registered_at\": 'yesterday' is not a date-time"))
      << bad_time.error().message();

  // A space in place of the T, no seconds and no offset are all accepted, and the time is taken as
  // UTC, which gives kT0. Status and version are plain texts in this record, so unusual values
  // pass unchecked.
  exec("UPDATE charge_points SET registered_at = '2024-03-01 10:00', status = 'online', ocpp_version = 'V20'");
  auto cp = find_by_key<ChargePointEntity>(c(), Value("CP1"));
  ASSERT_TRUE(cp) << cp.error().to_string();
  EXPECT_EQ((*cp)->registered_at, kT0);
  EXPECT_EQ((*cp)->status, "online");
  EXPECT_EQ((*cp)->ocpp_version, "V20");
  // 15:00 at +05:00 is 10:00 UTC, so the offset is applied and the result equals kT0.
  exec("UPDATE charge_points SET registered_at = '2024-03-01T15:00:00+05:00'");
  EXPECT_EQ(find_by_key<ChargePointEntity>(c(), Value("CP1")).value()->registered_at, kT0);

  // A missing column fails a required field and leaves an optional one absent.
  auto partial = c().query("SELECT 'u' AS id", {}, [](const Row& row) -> std::expected<void, DbError> {
    // The row has an id, so reading gets as far as username, the next required field. The callback
    // still returns success, and the query is therefore expected to succeed.
    auto rec = from_row<UserEntity>(row);
    EXPECT_FALSE(rec);
    EXPECT_EQ(rec.error().message(), "no column named \"username\" in the result row");
    auto opt = read_field<std::optional<std::string>>(row, "nope");
    EXPECT_TRUE(opt && !*opt);
    return {};
  });
  EXPECT_TRUE(partial);

  // The column-name prefix.
  auto prefixed = c().query(
      "SELECT id AS cp_id, vendor AS cp_vendor, model AS cp_model, status AS cp_status, "
      "registered_at AS cp_registered_at FROM charge_points",
      {}, [](const Row& row) -> std::expected<void, DbError> {
        // The prefix is put before each column name the record looks for, so "id" is read from
        // cp_id. Optional fields that the query does not select stay absent and cause no failure.
        auto rec = from_row<ChargePointEntity>(row, "cp_");
        if (!rec) return std::unexpected(rec.error());
        EXPECT_EQ(rec->id, "CP1");
        return {};
      });
  EXPECT_TRUE(prefixed) << prefixed.error().to_string();

  // Text in an integer column (only an SQLite column takes one); a count beyond the 32-bit
  // range.
  exec(
      "INSERT INTO connectors (charge_point_id, connector_id, updated_at) "
      "VALUES ('CP1', " +
      std::string(on_postgres() ? "1" : "'one'") + ", '2024-03-01T10:00:00+00:00')");
  // SQLite keeps 'one' as TEXT in an integer column because it cannot be converted. On PostgreSQL
  // the row was given a plain 1, so there is nothing to check.
  if (!on_postgres()) {
    auto mismatch = Select<ConnectorEntity>().all(c());
    ASSERT_FALSE(mismatch);
    EXPECT_EQ(mismatch.error().message(), "column \"connector_id\": cannot read a TEXT value as 32-bit integer");
  }
  // connector_id is put right first, or its own error would stop the read. The column can hold
  // 3,000,000,000, but the field ends at 2,147,483,647, so the failure comes on reading and not on
  // writing.
  exec("UPDATE connectors SET connector_id = 1, total_transaction_count = 3000000000");
  auto big = Select<ConnectorEntity>().all(c());
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "column \"total_transaction_count\": 3000000000 is out of the 32-bit integer range");
}

// from() marks the fields as unchanged and set() marks the ones to write. The update returns the
// row as stored, so a field that differs only in memory shows its old value.
TEST_F(Entities, UpdateWritesOnlyTheSetFields) {
  auto stored = insert(c(), ActiveModel<UserEntity>::all_set(user("u1", "alice")));
  ASSERT_TRUE(stored);
  UserEntity changed = *stored;
  // Changed in the record before from(), never through set(), so it must not reach the table.
  changed.email = "not-written@example.com";
  auto m = ActiveModel<UserEntity>::from(changed);
  m.set(&UserEntity::last_login_at, std::optional<UtcDateTime>(kT1));
  auto updated = update(c(), m);
  ASSERT_TRUE(updated) << updated.error().to_string();
  EXPECT_EQ(updated->email, "alice@example.com");
  EXPECT_EQ(updated->last_login_at, kT1);

  // The key matches no row. Updating a single record reports that as an error, whereas UpdateMany
  // below returns a count of 0.
  auto missing = ActiveModel<UserEntity>::from(user("nobody", "x")).set(&UserEntity::is_active, false);
  auto none = update(c(), missing);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind(), DbErrorKind::RecordNotUpdated);

  auto n = UpdateMany<UserEntity>().set(&UserEntity::is_active, false).filter(eq(&UserEntity::id, "u1")).exec(c());
  EXPECT_EQ(n.value(), 1);
  EXPECT_EQ(
      UpdateMany<UserEntity>().set(&UserEntity::is_active, false).filter(eq(&UserEntity::id, "zz")).exec(c()).value(),
      0);
  EXPECT_FALSE(find_by_key<UserEntity>(c(), Value("u1")).value()->is_active);

  // take() hands back the encoded value with the state it had, and leaves the field NotSet, as if
  // it had never been given.
  auto take = ActiveModel<UserEntity>::from(user("u9", "z"));
  auto [value, state] = take.take(&UserEntity::role);
  EXPECT_EQ(value, Value("operator"));
  EXPECT_EQ(state, FieldState::Unchanged);
  EXPECT_EQ(take.state(&UserEntity::role), FieldState::NotSet);
}

TEST_F(Entities, FiltersOrderAndPages) {
  for (int i = 0; i < 5; ++i) {
    UserEntity u = user("u" + std::to_string(i), "user_" + std::to_string(i));
    // Users 1 and 3 become admins. Their times grow with the number, so the descending order below
    // starts with u3.
    u.role = i % 2 ? UserRole::Admin : UserRole::Viewer;
    u.created_at = UtcDateTime::from_unix(1'700'000'000 + i);
    ASSERT_TRUE(insert(c(), ActiveModel<UserEntity>::all_set(u)));
  }
  // The sixth user, an operator: its name sorts before every user_N and is the one the wildcard
  // pattern should find.
  ASSERT_TRUE(insert(c(), ActiveModel<UserEntity>::all_set(user("x", "axb"))));
  Select<UserEntity> s;
  s.filter(eq(&UserEntity::role, UserRole::Admin)).order_by(&UserEntity::created_at, Order::Desc);
  auto admins = s.all(c()).value();
  ASSERT_EQ(admins.size(), 2u);
  EXPECT_EQ(admins[0].id, "u3");
  EXPECT_EQ(s.count(c()).value(), 2);

  // In ascending order the names start axb, user_0, user_1, so skipping one row makes user_0 the
  // first of the page.
  auto page = Select<UserEntity>().order_by(&UserEntity::username, Order::Asc).limit(2).offset(1).all(c()).value();
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0].username, "user_0");

  // "_" stays a wildcard in a like pattern; OR joins the two comparisons.
  auto found = Select<UserEntity>()
                   .filter(like(&UserEntity::username, "%a_b%") || like(&UserEntity::email, "%a_b%"))
                   .all(c())
                   .value();
  // The pattern needs an a, any one character and a b. Neither the user_N names nor the
  // example.com addresses contain that, so just axb matches.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].username, "axb");
  // Repeated percent signs match any text, so all six users are counted.
  EXPECT_EQ(Select<UserEntity>().filter(like(&UserEntity::username, "%%%")).count(c()).value(), 6);
  EXPECT_EQ(Select<UserEntity>().count(c()).value(), 6);
}

TEST(RenderedSql, NamesAreQuotedAndQualified) {
  EXPECT_EQ(select_list<UserEntity>(),
            "\"users\".\"id\", \"users\".\"username\", \"users\".\"email\", \"users\".\"password_hash\", "
            "\"users\".\"role\", \"users\".\"is_active\", \"users\".\"created_at\", \"users\".\"updated_at\", "
            "\"users\".\"last_login_at\", \"users\".\"tokens_valid_from\", \"users\".\"token_generation\"");
  Select<UserEntity> s;
  s.filter(eq(&UserEntity::username, "a") || eq(&UserEntity::email, "a")).limit(1);
  EXPECT_EQ(s.sql(), "SELECT " + select_list<UserEntity>() +
                         " FROM \"users\" WHERE (\"users\".\"username\" = ? OR \"users\".\"email\" = ?) LIMIT ?");
  // The values stand in the order of their placeholders. The limit is bound as a 64-bit parameter
  // after the filter's values and is not written into the SQL.
  EXPECT_EQ(s.params(), (std::vector<Value>{"a", "a", std::int64_t{1}}));
  // These counts pin the size of each record: adding or dropping a column has to be matched here.
  EXPECT_EQ(column_count<ChargePointEntity>(), 15u);
  EXPECT_EQ(column_count<ConnectorEntity>(), 20u);
  EXPECT_EQ(column_count<TransactionEntity>(), 27u);
  EXPECT_EQ(column_count<UserEntity>(), 11u);
  EXPECT_EQ(column_count<ApiKeyEntity>(), 10u);
  EXPECT_EQ(column_count<IdTagEntity>(), 11u);
  EXPECT_EQ(column_count<ReservationEntity>(), 8u);
  EXPECT_EQ(column_count<ChargingProfileEntity>(), 14u);
  // Positions count from 0, so 26 is the last of the 27 transaction columns.
  EXPECT_EQ(transactions_column_name(23), "external_order_id");
  EXPECT_EQ(transactions_column_name(26), "price_session_fee");
}

TEST(ChargePointIdentifiers, WriteTheBareNames) {
  EXPECT_EQ(column_name(ChargePointColumn::Id), "id");
  // The enumerators are numbered from 0 in column order, so 9 is the tenth name and 14 the last of
  // the fifteen.
  EXPECT_EQ(column_name(static_cast<ChargePointColumn>(9)), "meter_serial_number");
  EXPECT_EQ(column_name(static_cast<ChargePointColumn>(14)), "updated_at");
  std::string sink = "SELECT * FROM ";
  // Appends to the text already in the sink and does not replace it, which lets a statement be
  // built up piece by piece.
  unquoted(ChargePointTable{}, sink);
  EXPECT_EQ(sink, "SELECT * FROM charge_points");
  std::string all;
  // The bound must match the number of enumerators, since the cast itself checks nothing.
  for (std::uint8_t i = 0; i < 15; ++i) {
    if (i) all += ",";
    unquoted(static_cast<ChargePointColumn>(i), all);
  }
  EXPECT_EQ(all,
            "id,vendor,model,serial_number,firmware_version,iccid,imsi,ocpp_version,meter_type,"
            "meter_serial_number,password_hash,status,last_heartbeat,registered_at,updated_at");
  EXPECT_EQ(all.find('"'), std::string::npos);
}

// SQLite switches foreign keys on per connection, not per database file, so a setting made on one
// pooled connection says nothing about the others. The test therefore makes sure that it uses two.
TEST(PooledConnections, EveryConnectionEnforcesForeignKeys) {
  TempDir dir;
  PoolOptions o;
  o.max_connections = 2;
  o.min_connections = 2;
  auto db = connect_database_blocking(dir.url(), o);
  ASSERT_TRUE(db);
  ASSERT_TRUE(Migrator::up_blocking(*db));
  // Hold one connection so that the second request runs on the other one.
  std::promise<sqlite3*> first;
  std::promise<void> done;
  auto done_future = done.get_future().share();
  // Takes a connection, publishes its handle and then waits, which keeps that connection out of
  // the pool until done is set.
  std::thread holder([&] {
    (void)db->run_blocking([&](Connection& c) -> std::expected<void, DbError> {
      first.set_value(c.raw());
      done_future.wait();
      return {};
    });
  });
  // Blocks until the holder has its connection; without this wait the request below could be given
  // that same one.
  sqlite3* first_handle = first.get_future().get();
  auto r = db->run_blocking([&](Connection& c) -> std::expected<std::int64_t, DbError> {
    EXPECT_NE(c.raw(), first_handle);
    return c.execute("INSERT INTO connectors (charge_point_id, connector_id, updated_at) VALUES ('NOPE', 1, 'x')");
  });
  // Must come before join(), or the holder would wait forever. Both come before the fatal
  // assertion, because returning early with the thread still joinable would end the whole process.
  done.set_value();
  holder.join();
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("FOREIGN KEY constraint failed"), std::string::npos);
}

}  // namespace
}  // namespace radu::db
