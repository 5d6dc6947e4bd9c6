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
  // A page's room at once (a row is some 420 bytes).
  constexpr std::size_t kRowBytes = 448;
  if (filter.limit && *filter.limit > 0) w.reserve(static_cast<std::size_t>(std::min<int64_t>(*filter.limit, 10000)) * kRowBytes + 64);
  // The keys in TransactionPage's order: the rows come first, the count after them.
  w.begin_object();
  w.key("transactions");
  w.begin_array();
  const int64_t total = QTRY(db::with_conn(db, [&](db::Connection& conn) -> Result<int64_t> {
    // A whole register is counted first and written into one buffer: growing it as it is read
    // copies tens of MB, each copy into pages touched for the first time.
    if (!filter.limit) {
      const int64_t rows = QTRY(svc::count_matching_transactions(conn, filter));
      w.reserve(static_cast<std::size_t>(rows) * (kRowBytes + 64) + 64);
    }
    return svc::stream_transactions(conn, filter, cursor, [&](svc::Transaction&& t) { write_value(w, t); });
  }));
  w.end_array();
  w.field("totalCount", total);
  w.end_object();
  return Written<svc::TransactionPage>{w.take()};
}

}  // namespace quillora::commands::transactions
