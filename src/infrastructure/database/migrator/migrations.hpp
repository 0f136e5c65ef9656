/*
 * Gives the migrator access to the migration classes, which RADU_DB_MIGRATION puts in unnamed
 * namespaces of their own source files. Each call makes a new object that the caller owns. A
 * declaration here does not make a migration run: Migrator::migrations() must also call the
 * factory, and the order of its calls, not the order here, decides the order of execution. The
 * macro uses one NAME for the factory and for the text that is stored as the applied version, so
 * renaming a factory through the macro also changes the key by which databases remember it.
 */
#pragma once
// Factories of the migrations, one per source file of this folder.

#include <memory>

#include "infrastructure/database/migrator/migration.hpp"

namespace radu::db::migrations {

std::unique_ptr<Migration> m20240101_000001_create_charge_points();
std::unique_ptr<Migration> m20240101_000002_create_connectors();
std::unique_ptr<Migration> m20240101_000003_create_transactions();
std::unique_ptr<Migration> m20240101_000004_create_users();
std::unique_ptr<Migration> m20240101_000005_create_api_keys();
std::unique_ptr<Migration> m20240101_000006_create_id_tags();
std::unique_ptr<Migration> m20240101_000007_create_tariffs();
std::unique_ptr<Migration> m20240101_000008_add_billing_to_transactions();
std::unique_ptr<Migration> m20240101_000009_add_meter_data_to_transactions();
std::unique_ptr<Migration> m20240101_000010_add_ocpp_version_to_charge_points();
std::unique_ptr<Migration> m20240101_000011_add_password_to_charge_points();
std::unique_ptr<Migration> m20240101_000012_create_reservations();
std::unique_ptr<Migration> m20240101_000013_create_charging_profiles();
std::unique_ptr<Migration> m20240101_000014_add_external_order_id_to_transactions();
std::unique_ptr<Migration> m20240101_000015_add_pricing_to_connectors();
std::unique_ptr<Migration> m20240101_000016_create_discounts();
std::unique_ptr<Migration> m20240101_000017_add_station_transaction_id_to_transactions();
std::unique_ptr<Migration> m20240101_000018_add_report_indexes_to_transactions();
std::unique_ptr<Migration> m20240101_000019_add_report_totals_to_transactions();
std::unique_ptr<Migration> m20240101_000021_add_tokens_valid_from_to_users();
std::unique_ptr<Migration> m20240101_000022_add_status_counts_to_transactions();
std::unique_ptr<Migration> m20240101_000023_add_station_indexes_to_transactions();
std::unique_ptr<Migration> m20240101_000024_add_token_generation_to_users();
std::unique_ptr<Migration> m20240101_000025_add_start_prices();
std::unique_ptr<Migration> m20240101_000026_add_revenue_by_currency();
std::unique_ptr<Migration> m20240101_000027_extend_transaction_read_indexes();

}  // namespace radu::db::migrations
