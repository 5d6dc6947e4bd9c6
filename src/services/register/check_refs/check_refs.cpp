/*
 * Proposes an account's next check number from its register and maintains its list of check
 * reference labels. The query_ functions read on a connection the caller holds, and
 * next_check_number and list_check_ref_types borrow one for them. Adding and deleting labels go
 * through the writer instead.
 */
#include "services/register/check_refs/check_refs.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/row_record.h"
#include "platform/text.h"

namespace quillora::services::check_refs {

Result<int64_t> query_next_check_number(db::Connection& conn, int64_t account_id) {
  // The first GLOB wants a leading digit, which rules out an empty string; the second refuses a
  // non-digit anywhere. The newest row wins, not the highest number: with 2050 on an older check
  // and 1007 on the newest, the result is 1008. The length limit keeps the result at or below
  // 1000000000.
  auto newest = QTRY(conn.query_optional(
      "SELECT CAST(check_number AS INTEGER) FROM transactions WHERE account_id = ?1 AND check_number IS NOT NULL "
      "AND check_number GLOB '[0-9]*' AND check_number NOT GLOB '*[^0-9]*' AND length(check_number) <= 9 "
      "ORDER BY date DESC, id DESC LIMIT 1",
      {account_id}, [](const db::Row& r) { return r.get<int64_t>(0); }));
  return newest ? *newest + 1 : kFirstCheckNumber;
}

Result<std::vector<CheckRefType>> query_check_ref_types(db::Connection& conn, int64_t account_id) {
  return conn.query_map(
      "SELECT id, account_id, label, sort_order, is_builtin FROM check_ref_types WHERE account_id = ?1 "
      "ORDER BY sort_order ASC",
      {account_id}, db::RecordReader<CheckRefType>());
}

Result<CheckRefType> add_check_ref_type(const db::Database& db, int64_t account_id, const std::string& label) {
  const std::string trimmed(platform::trim_white_space(label));
  if (trimmed.empty()) return AppError::validation("Label cannot be empty");
  // One writer lock over the checks and the insert keeps two adds apart.
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<CheckRefType> {
    auto exists = [&](std::string_view sql, db::Params params) -> Result<bool> {
      return conn.query_row(sql, params, [](const db::Row& r) { return r.get<bool>(0); });
    };
    if (!QTRY(exists("SELECT EXISTS(SELECT 1 FROM accounts WHERE id = ?1)", {account_id}))) {
      return AppError::not_found(fmt::format("Account {} not found", account_id));
    }
    // Compares the trimmed text, so " ATM " collides with a stored "ATM".
    if (QTRY(exists("SELECT EXISTS(SELECT 1 FROM check_ref_types WHERE account_id = ?1 AND label = ?2)",
                    {account_id, trimmed}))) {
      return AppError::validation("This label already exists");
    }
    // MAX over no rows is NULL, so an account's first label gets position 0. With positions 0, 1
    // and 4 the next is 5: gaps in the middle are not refilled.
    QTRY(conn.execute(
        "INSERT INTO check_ref_types (account_id, label, sort_order, is_builtin) VALUES (?1, ?2, "
        "COALESCE((SELECT MAX(sort_order)+1 FROM check_ref_types WHERE account_id = ?1), 0), 0)",
        {account_id, trimmed}));
    const int64_t id = conn.last_insert_rowid();
    // The position was worked out inside the INSERT, so it is read back instead of being computed
    // a second time.
    const int32_t position = QTRY(conn.query_row("SELECT sort_order FROM check_ref_types WHERE id = ?1", {id},
                                                 [](const db::Row& r) { return r.get<int32_t>(0); }));
    return CheckRefType{id, account_id, trimmed, position, false};
  });
}

Result<void> delete_check_ref_type(const db::Database& db, int64_t id) {
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    // The is_builtin condition is the whole guard for built-in labels; no lookup comes before it.
    QTRY(conn.execute("DELETE FROM check_ref_types WHERE id = ?1 AND is_builtin = 0", {id}));
    return {};
  });
}

Result<int64_t> next_check_number(const db::Database& db, int64_t account_id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_next_check_number(conn, account_id); });
}

Result<std::vector<CheckRefType>> list_check_ref_types(const db::Database& db, int64_t account_id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_check_ref_types(conn, account_id); });
}

}  // namespace quillora::services::check_refs
