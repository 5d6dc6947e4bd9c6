// Linking SimpleFIN accounts to the ledger: what a claim offers the page, how
// each remote account maps onto a ledger account, the opening-balance seed of
// a new account, and the write bodies of the save and the re-link.
//
// A pending claim (state::PendingSimpleFinClaim) holds the Access URL sealed
// under the ledger's field secret, so the save stores that one blob in every
// connection row it makes and the plain URL never outlives the claim command.
//
// Thread safety: the bodies run on the connection they are given; the caller
// holds it (the writer, inside the transaction the body opens or is given).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/record.h"
#include "error/result.h"
#include "services/bank/simplefin/wire.h"

namespace quillora::services::simplefin {

struct CreateNewAccount {
  static constexpr const char* kRecordName = "CreateNewAccount";
  std::string name;
  std::string account_type;
  template <class V> void fields(V& v) {
    v.required("name", name);
    v.required("accountType", account_type);
  }
};

struct SimpleFinMapping {
  static constexpr const char* kRecordName = "SimpleFinMapping";
  std::string remote_id;
  std::optional<std::int64_t> local_account_id;
  std::optional<CreateNewAccount> create_new;
  template <class V> void fields(V& v) {
    v.required("remoteId", remote_id);
    v.optional("localAccountId", local_account_id);
    v.optional("createNew", create_new, db::Trail::kMayOmit);
  }
};

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::simplefin";

// One downloaded account as the page offers it for linking.
struct ClaimedAccount {
  static constexpr const char* kRecordName = "ClaimedAccount";
  std::string remote_id;
  std::optional<std::string> org_name;
  std::string account_name;
  std::string balance;  // the text as received
  std::string currency;
  std::int64_t transaction_count = 0;
  std::int64_t holding_count = 0;
  template <class V> void fields(V& v) {
    v.required("remoteId", remote_id);
    v.required("orgName", org_name);
    v.required("accountName", account_name);
    v.required("balance", balance);
    v.required("currency", currency);
    v.required("transactionCount", transaction_count);
    v.required("holdingCount", holding_count);
  }
};

// The answer of claim_simplefin_token: the session and what it offers.
struct SimpleFinClaim {
  static constexpr const char* kRecordName = "SimpleFinClaim";
  std::string session_id;
  std::vector<ClaimedAccount> accounts;
  std::vector<std::string> warnings;  // the account set's errors, in order
  template <class V> void fields(V& v) {
    v.required("sessionId", session_id);
    v.required("accounts", accounts);
    v.required("warnings", warnings);
  }
};

// The accounts as offered, in response order.
std::vector<ClaimedAccount> claimed_accounts(const std::vector<SimpleFinAccount>& accounts);

// A downloaded number: white space trimmed, then optional sign, digits with
// an optional fraction and exponent. Only values within the money bound:
// "inf", "nan", a magnitude past db::kMaxMoneyMagnitude, a thousands
// separator, a decimal comma and a currency sign all give none; an underflow
// gives 0.
std::optional<double> parse_simplefin_number(std::string_view text);

// The local calendar date ("%Y-%m-%d") of a Unix instant, or Parse "Invalid
// unix timestamp: {seconds}" outside years 1 to 9999.
Result<std::string> format_epoch_date(std::int64_t unix_seconds);

struct OpeningSeed {
  std::string date;  // "%Y-%m-%d"
  double amount = 0;
};

// What a new account needs so that it and the downloaded (non-pending,
// readable) transactions add up to the reported balance, dated the day
// before the earliest of them (today when there are none). None for an
// "investment" account, an unreadable balance, or less than half a cent.
std::optional<OpeningSeed> simplefin_opening_seed(std::string_view account_type, const SimpleFinAccount& account,
                                                  std::string_view today);

// The form checks of a save, before the ledger is looked at: each mapping's
// form in mapping order, then one local account mapped twice.
Result<void> check_mappings(const std::vector<SimpleFinMapping>& mappings);

// The two link checks on `conn`: an actively connected local account, then an
// actively linked remote account, each in mapping order.
Result<void> ensure_not_connected(db::Connection& conn, const std::vector<SimpleFinMapping>& mappings);

// Every mapping's remoteId is one of `accounts`' ids (exact text).
Result<void> check_remote_ids(const std::vector<SimpleFinMapping>& mappings,
                              const std::vector<SimpleFinAccount>& accounts);

struct SavedLinks {
  std::vector<std::int64_t> connection_ids;  // in mapping order
  std::vector<std::int64_t> created_accounts;
};

// The write body of save_simplefin_connections on the writer: the link
// checks again, then per mapping the target (an existing account, or a new
// one with its seed), the connection row carrying `sealed_access_url`, and
// the retirement of the account's earlier feed ids, all in one transaction.
Result<SavedLinks> save_links(db::Connection& writer, const std::vector<SimpleFinMapping>& mappings,
                              const std::vector<SimpleFinAccount>& accounts,
                              const std::vector<unsigned char>& sealed_access_url, std::string_view today);

// The remote ids the chosen rows link (SimpleFIN rows with one), in the
// order read, and how many distinct chosen ids are SimpleFIN connections.
struct RelinkTargets {
  std::vector<std::string> remote_ids;
  std::int64_t simplefin_rows = 0;
};
Result<RelinkTargets> query_relink_targets(db::Connection& conn, const std::vector<std::int64_t>& connection_ids);

// Stores the sealed URL in the chosen SimpleFIN rows and clears their sync
// status, error and warning count, in one transaction that must change
// `expected_rows` rows, else is rolled back with "Validation error: The
// connections changed while re-linking; nothing was saved. Get a new setup
// token and try again."
Result<void> store_relinked_token(db::Connection& writer, const std::vector<unsigned char>& sealed_access_url,
                                  const std::vector<std::int64_t>& connection_ids, std::int64_t expected_rows);

}  // namespace quillora::services::simplefin
