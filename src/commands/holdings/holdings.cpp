/*
 * Reads one account's rows from the holdings table and writes a holding as a JSON object.
 * list_holdings opens a log span, then runs the query inside with_db and with_conn, turning each
 * row into a Holding. The SELECT's column order, the numbered reads and Holding's member order
 * must change together, because the braces fill members by position.
 */
#include "commands/holdings/holdings.h"

#include "db/access.h"
#include "db/connection.h"
#include "logging/log.h"
#include "state/app_state.h"

namespace quillora::commands {

// Holding lives in the nested holdings namespace, so write_value finds this overload through
// JsonWriter's namespace instead. Empty optionals such as price are written as null, not left out.
void write_json(JsonWriter& w, const holdings::Holding& r) {
  w.begin_object();
  w.field("id", r.id);
  w.field("accountId", r.account_id);
  w.field("symbol", r.symbol);
  w.field("description", r.description);
  w.field("shares", r.shares);
  w.field("price", r.price);
  w.field("marketValue", r.market_value);
  w.field("priceAsOf", r.price_as_of);
  w.field("source", r.source);
  w.field("remoteHoldingId", r.remote_holding_id);
  w.field("costBasis", r.cost_basis);
  w.end_object();
}

namespace holdings {
namespace {

// Symbol only settles ties: values of 900 for C and 500 for both B and A come back as C, A, B.
constexpr std::string_view kListHoldings = R"sql(
SELECT id, account_id, symbol, description, shares, price, market_value,
       price_as_of, source, remote_holding_id, cost_basis
FROM holdings
WHERE account_id = ?1
ORDER BY market_value DESC, symbol ASC
)sql";

}  // namespace

Result<std::vector<Holding>> list_holdings(std::int64_t account_id, state::AppState& state) {
  logging::Span span("list_holdings", "quillora_lib::commands::holdings");
  return state::with_db(state, [&](const db::Database& db) {
    return db::with_conn(db, [&](db::Connection& conn) {
      return conn.query_map(kListHoldings, {account_id}, [](const db::Row& r) {
        return Holding{r.get<std::int64_t>(0),
                       r.get<std::int64_t>(1),
                       r.get<std::string>(2),
                       r.get<std::optional<std::string>>(3),
                       r.get<double>(4),
                       r.get<std::optional<double>>(5),
                       r.get<double>(6),
                       r.get<std::optional<std::string>>(7),
                       r.get<std::string>(8),
                       r.get<std::optional<std::string>>(9),
                       r.get<std::optional<double>>(10)};
      });
    });
  });
}

}  // namespace holdings
}  // namespace quillora::commands
