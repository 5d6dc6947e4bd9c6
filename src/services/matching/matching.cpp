/*
 * Counts, per account, the imported transactions that are still uncleared and carry a bank id,
 * using one grouped query on a shared connection whose rows are read straight into records.
 */
#include "services/matching/matching.h"

#include "db/access.h"
#include "db/row_record.h"

namespace quillora::services::matching {
namespace {

constexpr std::string_view kPendingCounts = R"sql(
SELECT account_id, COUNT(*) AS count FROM transactions
WHERE source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL
GROUP BY account_id ORDER BY account_id
)sql";

}  // namespace

Result<std::vector<PendingImportCount>> list_pending_import_counts(const db::Database& db) {
  return db::with_conn(db, [](db::Connection& conn) {
    return conn.query_map(kPendingCounts, {}, db::RecordReader<PendingImportCount>());
  });
}

}  // namespace quillora::services::matching
