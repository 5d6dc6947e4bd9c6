// Bank connections: the link of one ledger account to one bank feed, its
// settings, its sealed credentials and how its last sync ended.
//
// Credentials travel inward only. The OFX user id, password and account
// number, a Teller token and a SimpleFIN Access URL arrive in plain text in
// NewBankConnection / UpdateBankConnection, are sealed at once under the open
// ledger's field secret (credential_blob) and are opened again only by
// load_connection_credentials, for a sync. No record that leaves the backend
// carries a credential or a sealed blob, and none is ever logged or put into
// an error text: BankConnection says only whether each one is stored.
//
// Checks that create and update share, before the ledger is looked at:
//  (1) provider: one of the five ids, exactly ("Unknown provider: {text}");
//  (2) ofxUrl and simplefinToken, when stored, begin with "https://" in any
//      letter case, so a bank sign-in never travels unencrypted;
//  (3) ofxAcctType, when not null, is CHECKING, SAVINGS, MONEYMRKT, CREDITLINE
//      or CD in any ASCII letter case (stored as given, sent upper-cased);
//  (4) the fields an OFX request carries (username, password, account number,
//      ORG, FID, bank ID) hold only characters Windows-1252 can carry, since
//      the request is sent in that code page.
//
// Thread safety: every function takes the ledger it is lent and may run on
// any thread; writes serialise on the ledger's writer connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/database.h"
#include "db/lazy_database.h"
#include "db/record.h"
#include "error/result.h"
#include "platform/secret.h"

namespace quillora::services::bank_connections {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::bank_connections";

// The provider ids, the same five the bank_connections CHECK accepts.
inline constexpr std::string_view kProviders[] = {"ofx_direct", "teller", "simplefin", "plaid", "manual_import"};

// The OFX account types a statement request may name.
inline constexpr std::string_view kOfxAccountTypes[] = {"CHECKING", "SAVINGS", "MONEYMRKT", "CREDITLINE", "CD"};

// A connection as the page sees it: 21 keys, credentials only as flags.
struct BankConnection {
  static constexpr const char* kRecordName = "BankConnection";
  std::int64_t id = 0;
  std::int64_t account_id = 0;
  std::optional<std::string> account_name;
  std::string provider;
  std::optional<std::string> ofx_url;
  std::optional<std::string> ofx_org;
  std::optional<std::string> ofx_fid;
  std::optional<std::string> ofx_bank_id;
  std::optional<std::string> ofx_acct_type;
  bool has_ofx_username = false;
  bool has_ofx_password = false;
  bool has_ofx_acct_id = false;
  std::optional<std::string> teller_account_id;
  bool has_teller_token = false;
  bool has_simplefin_token = false;
  std::optional<std::string> last_sync;  // local time "%Y-%m-%d %H:%M:%S"
  std::optional<std::string> last_sync_status;
  std::optional<std::string> last_sync_error;
  std::int64_t last_sync_warning_count = 0;
  bool is_active = true;
  std::string created_at;  // UTC, datetime('now')
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("accountId", account_id);
    v.required("accountName", account_name);
    v.required("provider", provider);
    v.required("ofxUrl", ofx_url);
    v.required("ofxOrg", ofx_org);
    v.required("ofxFid", ofx_fid);
    v.required("ofxBankId", ofx_bank_id);
    v.required("ofxAcctType", ofx_acct_type);
    v.required("hasOfxUsername", has_ofx_username);
    v.required("hasOfxPassword", has_ofx_password);
    v.required("hasOfxAcctId", has_ofx_acct_id);
    v.required("tellerAccountId", teller_account_id);
    v.required("hasTellerToken", has_teller_token);
    v.required("hasSimplefinToken", has_simplefin_token);
    v.required("lastSync", last_sync);
    v.required("lastSyncStatus", last_sync_status);
    v.required("lastSyncError", last_sync_error);
    v.required("lastSyncWarningCount", last_sync_warning_count);
    v.required("isActive", is_active);
    v.required("createdAt", created_at);
  }
};

// The payload of create_bank_connection. The fields marked secret are sealed.
struct NewBankConnection {
  static constexpr const char* kRecordName = "NewBankConnection";
  std::int64_t account_id = 0;
  std::string provider;
  std::optional<std::string> ofx_url;
  std::optional<std::string> ofx_org;
  std::optional<std::string> ofx_fid;
  std::optional<std::string> ofx_bank_id;
  std::optional<std::string> ofx_acct_id;    // secret
  std::optional<std::string> ofx_acct_type;
  std::optional<std::string> ofx_username;   // secret
  std::optional<std::string> ofx_password;   // secret
  std::optional<std::string> teller_account_id;
  std::optional<std::string> teller_token;   // secret
  std::optional<std::string> teller_cert_path;
  std::optional<std::string> simplefin_token;  // secret
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("provider", provider);
    v.optional("ofxUrl", ofx_url);
    v.optional("ofxOrg", ofx_org);
    v.optional("ofxFid", ofx_fid);
    v.optional("ofxBankId", ofx_bank_id);
    v.optional("ofxAcctId", ofx_acct_id);
    v.optional("ofxAcctType", ofx_acct_type);
    v.optional("ofxUsername", ofx_username);
    v.optional("ofxPassword", ofx_password);
    v.optional("tellerAccountId", teller_account_id);
    v.optional("tellerToken", teller_token);
    v.optional("tellerCertPath", teller_cert_path);
    v.optional("simplefinToken", simplefin_token);
  }
};

// The payload of update_bank_connection: the twelve texts tell apart left
// out (keep), null (clear) and a text; provider and isActive know only left
// out (null too) and a value.
struct UpdateBankConnection {
  static constexpr const char* kRecordName = "UpdateBankConnection";
  std::int64_t id = 0;
  std::optional<std::string> provider;
  db::Tri<std::string> ofx_url;
  db::Tri<std::string> ofx_org;
  db::Tri<std::string> ofx_fid;
  db::Tri<std::string> ofx_bank_id;
  db::Tri<std::string> ofx_acct_id;    // secret
  db::Tri<std::string> ofx_acct_type;
  db::Tri<std::string> ofx_username;   // secret
  db::Tri<std::string> ofx_password;   // secret
  db::Tri<std::string> teller_account_id;
  db::Tri<std::string> teller_token;   // secret
  db::Tri<std::string> teller_cert_path;
  db::Tri<std::string> simplefin_token;  // secret
  std::optional<bool> is_active;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("provider", provider);
    v.tri("ofxUrl", ofx_url, db::Trail::kMayOmit);
    v.tri("ofxOrg", ofx_org, db::Trail::kMayOmit);
    v.tri("ofxFid", ofx_fid, db::Trail::kMayOmit);
    v.tri("ofxBankId", ofx_bank_id, db::Trail::kMayOmit);
    v.tri("ofxAcctId", ofx_acct_id, db::Trail::kMayOmit);
    v.tri("ofxAcctType", ofx_acct_type, db::Trail::kMayOmit);
    v.tri("ofxUsername", ofx_username, db::Trail::kMayOmit);
    v.tri("ofxPassword", ofx_password, db::Trail::kMayOmit);
    v.tri("tellerAccountId", teller_account_id, db::Trail::kMayOmit);
    v.tri("tellerToken", teller_token, db::Trail::kMayOmit);
    v.tri("tellerCertPath", teller_cert_path, db::Trail::kMayOmit);
    v.tri("simplefinToken", simplefin_token, db::Trail::kMayOmit);
    v.optional("isActive", is_active);
  }
};

// ---- Checks ----

// "Validation error: Unknown provider: {text}" unless `provider` is one of
// kProviders, compared exactly.
Result<void> validate_provider(std::string_view provider);

// The checks (2) to (4) of the file comment on one field each; the sync
// applies them to stored values as well.
Result<void> validate_ofx_url(std::string_view url);
Result<void> validate_simplefin_url(std::string_view url);
Result<void> validate_ofx_acct_type(std::string_view acct_type);
// `field` names the field in the message: "username", "password", "account
// number", "ORG", "FID" or "bank ID". The character itself is never shown.
Result<void> validate_ofx_request_text(std::string_view field, std::string_view text);

// ---- Commands ----

// A reader; "Not found: Bank connection {id} not found".
Result<BankConnection> get_bank_connection(const db::Database& db, std::int64_t id);
// The account's connections by id, or every connection by the accounts'
// sort order and then id; inactive ones included.
Result<std::vector<BankConnection>> list_bank_connections(const db::Database& db,
                                                          std::optional<std::int64_t> account_id);
// Checks, seals each non-empty credential (an empty or absent one stays
// NULL), then inserts the active row and retires the account's earlier feed
// ids ("legacy:") in one write transaction, so a failure leaves no row for a
// retry to duplicate. Answers the new id. An account that does not exist
// fails on the foreign key.
Result<std::int64_t> create_bank_connection(db::LazyDatabase ledger, const NewBankConnection& payload);
// Checks the fields given, then writes them in one UPDATE: a field left out
// stays, a null clears its column (a credential is removed), a text replaces
// it (a credential is sealed, an empty text too). With nothing but the id it
// runs no statement, though a ledger must be open. "Not found: Bank
// connection {id} not found" when no row changed.
Result<void> update_bank_connection(db::LazyDatabase ledger, const UpdateBankConnection& payload);
// Deletes the row only: the rows it landed stay, pending imports included.
Result<void> delete_bank_connection(const db::Database& db, std::int64_t id);

// ---- The store (one statement or read each) ----

// The row values of an insert, credentials already sealed.
struct ConnectionRowValues {
  std::int64_t account_id = 0;
  std::string provider;
  std::optional<std::string> ofx_url, ofx_org, ofx_fid, ofx_bank_id, ofx_acct_type;
  std::optional<db::Blob> ofx_username_enc, ofx_password_enc, ofx_acct_id_enc;
  std::optional<std::string> teller_account_id;
  std::optional<db::Blob> teller_token_enc;
  std::optional<std::string> teller_cert_path;
  std::optional<db::Blob> simplefin_token_enc;
};

// The INSERT on `conn` (is_active 1, every other column its default); the
// new id. No transaction of its own.
Result<std::int64_t> insert_bank_connection(db::Connection& conn, const ConnectionRowValues& values);

// One connection or the list, mapped by bank_connection_from_row.
Result<BankConnection> query_bank_connection(db::Connection& conn, std::int64_t id);
Result<std::vector<BankConnection>> query_bank_connections(db::Connection& conn,
                                                           std::optional<std::int64_t> account_id);
// A row of the connection column list, read by name: the sealed columns
// give only their flags; a missing or unreadable account_name gives none.
BankConnection bank_connection_from_row(const db::Row& row);

// The five sealed columns, in the order of ConnectionCredentials.
struct ConnectionSecrets {
  std::optional<db::Blob> ofx_username_enc, ofx_password_enc, ofx_acct_id_enc, teller_token_enc,
      simplefin_token_enc;
};
Result<ConnectionSecrets> query_connection_secrets(db::Connection& conn, std::int64_t id);

// ---- Opened credentials ----

// The plain credentials of one connection, in wiped buffers; absent where
// the column is NULL. Lives in memory for one sync only: never returned to
// the page, stored again or logged.
struct ConnectionCredentials {
  std::optional<platform::SecretString> ofx_username;
  std::optional<platform::SecretString> ofx_password;
  std::optional<platform::SecretString> ofx_acct_id;
  std::optional<platform::SecretString> teller_token;
  std::optional<platform::SecretString> simplefin_access_url;
};

// Asks field_secret, reads the sealed columns on a reader and opens each
// stored one in column order; the first failure is returned ("Not found:
// Bank connection {id} not found", the field secret's, a blob's).
Result<ConnectionCredentials> load_connection_credentials(const db::Database& db, std::int64_t id);

// "Not found: Bank connection {id} not found".
AppError connection_not_found(std::int64_t id);

}  // namespace quillora::services::bank_connections
