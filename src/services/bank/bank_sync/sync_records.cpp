/*
 * Reads one bank connection and its account's type in a single joined query, and turns an empty
 * result into the not-found error.
 */
#include "services/bank/bank_sync/sync_records.h"

#include "services/bank/bank_connections/bank_connections.h"

namespace quillora::services::bank_sync {
namespace {

// The inner join means a connection whose account row is gone also counts as not found.
constexpr std::string_view kSyncConnection =
    "SELECT bc.account_id, a.account_type, bc.provider,\n"
    "bc.ofx_url, bc.ofx_org, bc.ofx_fid, bc.ofx_bank_id, bc.ofx_acct_type,\n"
    "bc.simplefin_remote_id, bc.last_good_sync\n"
    "FROM bank_connections bc\n"
    "JOIN accounts a ON a.id = bc.account_id\n"
    "WHERE bc.id = ?1";

}  // namespace

Result<SyncConnection> query_sync_connection(db::Connection& conn, std::int64_t connection_id) {
  // Columns are read by position, so the indexes 0 to 9 must follow the select list above;
  // inserting a column in the middle shifts every later one. The nullable settings are read as
  // optionals, keeping NULL distinct from an empty text.
  std::optional<SyncConnection> found = QTRY(conn.query_optional(kSyncConnection, {connection_id}, [](const db::Row& r) {
    SyncConnection c;
    c.account_id = r.get<std::int64_t>(0);
    c.is_credit_card = r.get<std::string>(1) == "credit_card";
    c.provider = r.get<std::string>(2);
    c.ofx_url = r.get<std::optional<std::string>>(3);
    c.ofx_org = r.get<std::optional<std::string>>(4);
    c.ofx_fid = r.get<std::optional<std::string>>(5);
    c.ofx_bank_id = r.get<std::optional<std::string>>(6);
    c.ofx_acct_type = r.get<std::optional<std::string>>(7);
    c.simplefin_remote_id = r.get<std::optional<std::string>>(8);
    c.last_good_sync = r.get<std::optional<std::string>>(9);
    return c;
  }));
  if (!found) return bank_connections::connection_not_found(connection_id);
  return std::move(*found);
}

}  // namespace quillora::services::bank_sync
