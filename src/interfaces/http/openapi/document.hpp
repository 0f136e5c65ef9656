#pragma once
// The API document builder: `ApiDoc::openapi` assembles the whole OpenAPI document in a
// fixed order:
//   1. an empty document;
//   2. the info block (title, version, description, contact);
//   3. the path operations, in the order of the operation table, each entered with
//      `register_operation` under its path, method and one tag, a protected one (with
//      security requirements) with the answers every protected route can give
//      (`add_protected_answers`);
//   4. the registered components, in the order of the component table, each row first
//      registering what its record's collector gathers, then its own (name, schema);
//   5. the 13 tags;
//   6. the per-operation collectors, in operation order, all onto one pair list;
//   7. the merge of that list into the component schemas (`register_component`);
//   8. the security schemes (`SecurityAddon::modify`).
// The tables name every operation of the REST API; a row whose operation builder is not
// supplied yet (null) is skipped in steps 3 and 6, so the document holds what is
// registered.
//
// The router builds the document once per server run; after that it is only read.
// Every call builds a new, equal document and touches no shared state.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::openapi {

// Enters `op` under `path` and `method`: the row's tags are appended to the operation's
// (a missing list becomes an empty one first); a new path gets a new path item; on a
// known path the operation joins the stored item only when its method is still free (the
// first registration of a path and method wins, silently).
void register_operation(ByteMap<PathItem>& paths, std::string path, HttpMethod method, std::vector<std::string> tags,
                        Operation op);

// Enters (name, schema): a new name is added; a present name keeps its key and gets the
// new schema (the last registration of a name wins).
void register_component(ByteMap<Schema>& schemas, std::string name, Schema schema);

// Adds to a protected operation (one with security requirements) the answers of
// builders.hpp that every protected route can give (401, 403, 429, 503), each where the
// operation has no answer of that status yet.
void add_protected_answers(Operation& op);

struct SecurityAddon {
  // Inserts "bearer_auth" (HTTP bearer, JWT) and "api_key" (header "X-API-Key") into the
  // components' security schemes, replacing schemes of those names; a document without
  // components is left as it is.
  static void modify(Document& doc);
};

struct ApiDoc {
  static Document openapi();
};

// One row of the operation table.
struct OperationRow {
  int position;
  HttpMethod method;
  std::string_view path;
  std::string_view tag;
  bool has_collector;                   // false for the five delete operations and the CSV export
  Operation (*build)();                 // null: not supplied yet
  void (*collect)(SchemaPairs& pairs);  // null: none, or not supplied yet
};

// One row of the component table.
struct ComponentRow {
  std::string_view name;
  Schema (*schema)();
  void (*collect)(SchemaPairs& pairs);    // the record's collector; null for the wrappers
  std::string (*composed_name)();         // the name the type composes
  std::vector<std::string> (*members)();  // the member table's names, field order
};

[[nodiscard]] std::span<const OperationRow> operation_rows();
[[nodiscard]] std::span<const ComponentRow> component_rows();

// The texts of the info block and the tags.
inline constexpr std::string_view kApiTitle = "Kovalta RADU API";
inline constexpr std::string_view kApiVersion = "1.0.0";
inline constexpr std::string_view kApiDescription = "REST API for managing OCPP 1.6 Charge Points";
inline constexpr std::string_view kContactName = "Kovalta";
inline constexpr std::string_view kContactEmail = "support@kovalta.uz";

}  // namespace radu::http::openapi
