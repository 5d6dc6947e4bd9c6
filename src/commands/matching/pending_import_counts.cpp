/*
 * Counts, per account, the imported transactions that are still uncleared and carry a bank
 * transaction id, and writes each count as JSON. SQL does the counting; the row callback only
 * copies the two columns.
 */
#include "commands/matching/pending_import_counts.h"

#include "db/access.h"
#include "logging/log.h"
#include "state/app_state.h"

namespace quillora::commands::matching {

namespace {
constexpr std::string_view kLogTarget = "quillora_lib::commands::matching";
}

void write_json(JsonWriter& w, const PendingImportCount& r) {
  w.begin_object();
  w.field("accountId", r.account_id);
  w.field("count", r.count);
  w.end_object();
}

Result<std::vector<PendingImportCount>> list_pending_import_counts(state::AppState& state) {
  logging::Span span("list_pending_import_counts", kLogTarget);
  return state::with_db(state, [](const db::Database& db) {
    return db::with_conn(db, [](db::Connection& conn) {
      // Rows are filtered before grouping: two matches in account 3 and none in account 5 give the
      // single entry (3, 2).
      return conn.query_map(
          "SELECT account_id, COUNT(*) FROM transactions "
          "WHERE source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL "
          "GROUP BY account_id ORDER BY account_id",
          {}, [](const db::Row& r) {
            PendingImportCount c;
            c.account_id = r.get<std::int64_t>(0);
            c.count = r.get<std::int64_t>(1);
            return c;
          });
    });
  });
}

}  // namespace quillora::commands::matching
