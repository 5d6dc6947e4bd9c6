/*
 * Walks every stored field blob, either to seal it again under another secret or to check that it
 * opens. Both functions use the same row readers, and each list of rows is loaded whole before its
 * blobs are handled one by one. Re-sealing writes each value back at once, so a failure leaves
 * earlier updates pending in the caller's transaction. With no changes in between, the read-back
 * count equals the sum of the two re-seal counts.
 */
#include "services/ledger_secrets/field_rewrap/field_rewrap.h"

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "services/ledger_secrets/credential_blob/credential_blob.h"

namespace quillora::services::field_rewrap {
namespace {

namespace blob = credential_blob;

// Column names are spliced into SQL: they come from this list only.
constexpr std::array<std::string_view, 6> kCredentialColumns = {
    "ofx_acct_id_enc",  "ofx_username_enc",    "ofx_password_enc",
    "teller_token_enc", "simplefin_token_enc", "plaid_token_enc",
};

constexpr std::string_view kSelectSettingBlobs = "SELECT key, value_blob FROM settings WHERE value_blob IS NOT NULL";
constexpr std::string_view kUpdateSettingBlob = "UPDATE settings SET value_blob = ?1 WHERE key = ?2";

struct CredentialRow {
  // Identifies the row both in the UPDATE and in the error text.
  int64_t id;
  db::Blob value;
};

struct SettingRow {
  std::string key;
  db::Blob value;
};

// Every non-NULL value of one column, read whole before any update.
Result<std::vector<CredentialRow>> credential_rows(db::Connection& conn, std::string_view column) {
  // A column name can't be a bound parameter, so it is formatted in twice. A connection with three
  // filled columns is returned by three separate queries. An empty blob that is not NULL is still
  // selected and must decrypt like the others.
  const std::string sql = fmt::format("SELECT id, {0} FROM bank_connections WHERE {0} IS NOT NULL", column);
  return conn.query_map(sql, {}, [](const db::Row& r) { return CredentialRow{r.get<int64_t>(0), r.get<db::Blob>(1)}; });
}

// Reading everything first matters here as well: a row met again after its update would no longer
// open under the old secret.
Result<std::vector<SettingRow>> setting_rows(db::Connection& conn) {
  return conn.query_map(kSelectSettingBlobs, {},
                        [](const db::Row& r) { return SettingRow{r.get<std::string>(0), r.get<db::Blob>(1)}; });
}

}  // namespace

// Rolling back on error is essential. If the second column fails on some connection, the first
// column is already sealed under the new secret for all connections, and a commit would leave the
// two secrets mixed. For the same reason, a second run after a commit fails when given the old
// secret again.
Result<RewrapCounts> rewrap_field_blobs(db::Connection& conn, std::string_view old_secret,
                                        std::string_view new_secret) {
  RewrapCounts counts;
  for (std::string_view column : kCredentialColumns) {
    const std::vector<CredentialRow> rows = QTRY(credential_rows(conn, column));
    // Only the column name is formatted in; the blob and the id are bound, in the order ?1, ?2.
    const std::string update = fmt::format("UPDATE bank_connections SET {} = ?1 WHERE id = ?2", column);
    for (const CredentialRow& row : rows) {
      auto plain = blob::decrypt_credential_bytes(old_secret, row.value);
      if (!plain.ok()) {
        return AppError::encryption(
            fmt::format("bank_connections.{} on connection {} could not be decrypted with the current secret ({})",
                        column, row.id, plain.error().display()));
      }
      // A failed seal or update also ends the run here, and the counts so far are dropped.
      blob::CredentialBlob sealed = QTRY(blob::encrypt_credential(new_secret, {plain->data(), plain->size()}));
      QTRY(conn.execute(update, {std::move(sealed), row.id}));
      ++counts.credentials;
    }
  }
  // Settings are read only after all six columns are done, so an error naming a setting means
  // every credential was already rewritten.
  const std::vector<SettingRow> settings = QTRY(setting_rows(conn));
  for (const SettingRow& row : settings) {
    auto plain = blob::decrypt_credential_bytes(old_secret, row.value);
    if (!plain.ok()) {
      return AppError::encryption(fmt::format("settings row '{}' could not be decrypted with the current secret ({})",
                                              row.key, plain.error().display()));
    }
    blob::CredentialBlob sealed = QTRY(blob::encrypt_credential(new_secret, {plain->data(), plain->size()}));
    QTRY(conn.execute(kUpdateSettingBlob, {std::move(sealed), row.key}));
    ++counts.settings;
  }
  return counts;
}

// Selects the values afresh, so on the connection that re-sealed them it checks the stored blobs
// even before the commit. Connections with three and one credentials plus two settings blobs
// return 6; a ledger with no blobs returns 0, which is success.
Result<uint64_t> read_back_field_blobs(db::Connection& conn, std::string_view secret) {
  uint64_t opened = 0;
  for (std::string_view column : kCredentialColumns) {
    const std::vector<CredentialRow> rows = QTRY(credential_rows(conn, column));
    for (const CredentialRow& row : rows) {
      // The plaintext is not compared with anything; opening without an error is the whole test.
      auto plain = blob::decrypt_credential_bytes(secret, row.value);
      if (!plain.ok()) {
        return AppError::encryption(fmt::format("bank_connections.{} on connection {} does not read back ({})", column,
                                                row.id, plain.error().display()));
      }
      ++opened;
    }
  }
  const std::vector<SettingRow> settings = QTRY(setting_rows(conn));
  for (const SettingRow& row : settings) {
    auto plain = blob::decrypt_credential_bytes(secret, row.value);
    if (!plain.ok()) {
      return AppError::encryption(
          fmt::format("settings row '{}' does not read back ({})", row.key, plain.error().display()));
    }
    ++opened;
  }
  return opened;
}

}  // namespace quillora::services::field_rewrap
