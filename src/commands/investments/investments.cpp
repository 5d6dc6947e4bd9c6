/*
 * Lists the register rows of one account that have a linked investment transaction, and writes
 * each pair of ids as JSON. The two columns fill RecordedInvestmentIds by position; both are
 * 64-bit integers, so swapping them in the query would compile and exchange the ids.
 */
#include "commands/investments/investments.h"

#include "db/access.h"
#include "db/connection.h"
#include "logging/log.h"
#include "state/app_state.h"

namespace quillora::commands {

void write_json(JsonWriter& w, const investments::RecordedInvestmentIds& r) {
  w.begin_object();
  w.field("transactionId", r.transaction_id);
  w.field("investmentTransactionId", r.investment_transaction_id);
  w.end_object();
}

namespace investments {
namespace {

// The NULL test guarantees that column 0 holds an id. Two investment transactions linked to row 7
// give two pairs, in no set order between them.
constexpr std::string_view kListLinked = R"sql(
SELECT linked_transaction_id, id
FROM investment_transactions
WHERE account_id = ?1 AND linked_transaction_id IS NOT NULL
ORDER BY linked_transaction_id ASC
)sql";

}  // namespace

Result<std::vector<RecordedInvestmentIds>> list_linked_cash_transactions(std::int64_t account_id,
                                                                         state::AppState& state) {
  logging::Span span("list_linked_cash_transactions", "quillora_lib::commands::investments");
  return state::with_db(state, [&](const db::Database& db) {
    return db::with_conn(db, [&](db::Connection& conn) {
      return conn.query_map(kListLinked, {account_id}, [](const db::Row& r) {
        return RecordedInvestmentIds{r.get<std::int64_t>(0), r.get<std::int64_t>(1)};
      });
    });
  });
}

}  // namespace investments
}  // namespace quillora::commands
