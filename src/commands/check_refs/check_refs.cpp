/*
 * Runs the check-number and check-reference commands against the open ledger and writes a
 * reference type as JSON. Each body opens a log span and then calls the service inside with_db,
 * which supplies the database, so the service functions do not need the application state.
 */
#include "commands/check_refs/check_refs.h"

#include "logging/log.h"
#include "state/app_state.h"

namespace quillora::services::check_refs {

// Defined in the namespace of CheckRefType, so that an unqualified write_json call finds it
// through its argument.
void write_json(commands::JsonWriter& w, const CheckRefType& r) {
  w.begin_object();
  w.field("id", r.id);
  w.field("accountId", r.account_id);
  w.field("label", r.label);
  w.field("sortOrder", r.sort_order);
  w.field("isBuiltin", r.is_builtin);
  w.end_object();
}

}  // namespace quillora::services::check_refs

namespace quillora::commands::check_refs {

constexpr std::string_view kTarget = "quillora_lib::commands::check_refs";

namespace svc = services::check_refs;

Result<std::vector<CheckRefType>> list_check_ref_types(std::int64_t account_id, state::AppState& state) {
  logging::Span span("list_check_ref_types", kTarget);
  // The lambda captures account_id by reference, which is valid because its result is needed
  // before this function returns.
  return state::with_db(state, [&](const db::Database& db) { return svc::list_check_ref_types(db, account_id); });
}

Result<CheckRefType> add_check_ref_type(std::int64_t account_id, const std::string& label, state::AppState& state) {
  logging::Span span("add_check_ref_type", kTarget);
  return state::with_db(state, [&](const db::Database& db) {
    // The label goes on as received; checking it is left to the service, together with the insert.
    return svc::validate_and_insert_check_ref(db, account_id, label);
  });
}

Result<void> delete_check_ref_type(std::int64_t id, state::AppState& state) {
  logging::Span span("delete_check_ref_type", kTarget);
  return state::with_db(state, [&](const db::Database& db) { return svc::delete_custom_check_ref_type(db, id); });
}

Result<std::int64_t> next_check_number(std::int64_t account_id, state::AppState& state) {
  logging::Span span("next_check_number", kTarget);
  return state::with_db(state, [&](const db::Database& db) { return svc::next_check_number(db, account_id); });
}

}  // namespace quillora::commands::check_refs
