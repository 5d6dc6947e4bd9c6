// The two records that pass between a sync and the appliers that land its
// download: what a sync needs to know of one connection, and what one
// connection's sync answers the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/connection.h"
#include "error/result.h"

namespace quillora::services::bank_sync {

// One connection as a sync sees it; texts exactly as stored.
struct SyncConnection {
  std::int64_t account_id = 0;
  bool is_credit_card = false;  // the account's type is exactly "credit_card"
  std::string provider;
  std::optional<std::string> ofx_url;
  std::optional<std::string> ofx_org;
  std::optional<std::string> ofx_fid;
  std::optional<std::string> ofx_bank_id;
  std::optional<std::string> ofx_acct_type;
  std::optional<std::string> simplefin_remote_id;
  std::optional<std::string> last_good_sync;  // local "%Y-%m-%d %H:%M:%S" of the last "ok"/"warning"
};

// The connection joined with its account, whether active or not; "Not found:
// Bank connection {id} not found" when there is no such row.
Result<SyncConnection> query_sync_connection(db::Connection& conn, std::int64_t connection_id);

// The outcome of one connection's sync. Counts are never negative.
struct SyncResult {
  static constexpr const char* kRecordName = "SyncResult";
  std::int64_t connection_id = 0;
  std::int64_t account_id = 0;
  std::int64_t fetched = 0;           // rows the bank returned for this connection
  std::int64_t inserted = 0;          // new pending imports
  std::int64_t skipped_existing = 0;  // rows the account already held (or took back)
  std::int64_t skipped_pending = 0;   // rows the bank still reports pending; 0 for OFX
  std::optional<std::int32_t> status_code;     // the OFX statement's; none for SimpleFIN
  std::optional<std::string> status_message;   // likewise
  std::optional<double> ledger_balance;        // none when absent or not finite
  std::optional<std::string> ledger_balance_date;
  std::int64_t group_inserted = 0;       // over the applied token group; OFX: inserted
  std::int64_t group_account_count = 0;  // members applied; OFX: 1
  std::optional<std::string> warning;    // the upstream warning; none for OFX
  template <class V> void fields(V& v) {
    v.required("connectionId", connection_id);
    v.required("accountId", account_id);
    v.required("fetched", fetched);
    v.required("inserted", inserted);
    v.required("skippedExisting", skipped_existing);
    v.required("skippedPending", skipped_pending);
    v.required("statusCode", status_code);
    v.required("statusMessage", status_message);
    v.required("ledgerBalance", ledger_balance);
    v.required("ledgerBalanceDate", ledger_balance_date);
    v.required("groupInserted", group_inserted);
    v.required("groupAccountCount", group_account_count);
    v.required("warning", warning);
  }
};

}  // namespace quillora::services::bank_sync
