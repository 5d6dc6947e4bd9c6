#include "commands/transactions/transactions.h"

#include <algorithm>

#include "db/access.h"
#include "db/connection.h"
#include "logging/log.h"

namespace quillora::commands::transactions {

namespace svc = services::transactions;

Result<Written<svc::TransactionPage>> list_transactions(const db::Database& db, const svc::TransactionFilter& filter,
                                                       const std::optional<svc::TransactionCursor>& cursor) {
  logging::Span span("query_transactions");
  JsonWriter w;
  // A page's room at once (a row is some 420 bytes); a whole register grows as it is read.
  if (filter.limit && *filter.limit > 0) w.reserve(static_cast<std::size_t>(std::min<int64_t>(*filter.limit, 10000)) * 448 + 64);
  // The keys in TransactionPage's order: the rows come first, the count after them.
  w.begin_object();
  w.key("transactions");
  w.begin_array();
  const int64_t total = QTRY(db::with_conn(db, [&](db::Connection& conn) {
    return svc::stream_transactions(conn, filter, cursor, [&](svc::Transaction&& t) { write_value(w, t); });
  }));
  w.end_array();
  w.field("totalCount", total);
  w.end_object();
  return Written<svc::TransactionPage>{w.take()};
}

}  // namespace quillora::commands::transactions
