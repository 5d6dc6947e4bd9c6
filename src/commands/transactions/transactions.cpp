#include "commands/transactions/transactions.h"

#include "db/access.h"
#include "db/connection.h"
#include "logging/log.h"

namespace quillora::commands::transactions {

namespace svc = services::transactions;

Result<Written<svc::TransactionPage>> list_transactions(const db::Database& db, const svc::TransactionFilter& filter,
                                                       const std::optional<svc::TransactionCursor>& cursor) {
  logging::Span span("query_transactions");
  JsonWriter w;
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
