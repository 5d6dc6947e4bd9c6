/*
 * Answers, with a single query on a connection borrowed through with_conn, which register rows of
 * an account already have an investment transaction.
 */
#include "services/investments/investments.h"

#include "db/access.h"
#include "db/row_record.h"

namespace quillora::services::investments {
namespace {

// Unlinked rows must be filtered out here, because transaction_id in the record is a plain integer
// with no place for NULL.
constexpr std::string_view kListLinked = R"sql(
SELECT linked_transaction_id AS transaction_id, id AS investment_transaction_id
FROM investment_transactions
WHERE account_id = ?1 AND linked_transaction_id IS NOT NULL
ORDER BY linked_transaction_id ASC
)sql";

}  // namespace

Result<std::vector<RecordedInvestmentIds>> list_linked_cash_transactions(const db::Database& db,
                                                                         std::int64_t account_id) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_map(kListLinked, {account_id}, db::RecordReader<RecordedInvestmentIds>());
  });
}

}  // namespace quillora::services::investments
