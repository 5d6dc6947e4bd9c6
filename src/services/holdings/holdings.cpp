/*
 * Reads one account's holdings with a single bound query, turning each row into a Holding; nothing
 * is written.
 */
#include "services/holdings/holdings.h"

#include "db/access.h"
#include "db/row_record.h"

namespace quillora::services::holdings {
namespace {

// The columns stand in the same order as Holding::fields lists them; change both together.
constexpr std::string_view kListHoldings = R"sql(
SELECT id, account_id, symbol, description, shares, price, market_value,
       price_as_of, source, remote_holding_id, cost_basis
FROM holdings
WHERE account_id = ?1
ORDER BY market_value DESC, symbol ASC
)sql";

}  // namespace

Result<std::vector<Holding>> list_holdings(const db::Database& db, std::int64_t account_id) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_map(kListHoldings, {account_id}, db::RecordReader<Holding>());
  });
}

}  // namespace quillora::services::holdings
