/*
 * Stores, changes and reads bank connections, keeping credentials sealed in the database. Create
 * and update run their checks first, then fetch the ledger's field secret, seal the credential
 * texts and only then write. Reads for the page share one column list and one row mapper, which
 * turns each sealed column into a yes/no flag. Decryption happens on a separate path,
 * load_connection_credentials, which reads just the sealed columns and opens them into
 * SecretString buffers.
 */
#include "services/bank/bank_connections/bank_connections.h"

#include <algorithm>
#include <span>

#include <fmt/format.h>

#include "db/access.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/bank/bank_sync/landing.h"
#include "services/ledger_secrets/credential_blob/credential_blob.h"
#include "services/import/import_text/import_text.h"

namespace quillora::services::bank_connections {
namespace {

namespace cb = credential_blob;

// The connection column list the page's records are read from, under the
// aliases bank_connection_from_row reads by name.
constexpr std::string_view kConnectionColumns =
    "bc.id, bc.account_id, a.name AS account_name, bc.provider,\n"
    "       bc.ofx_url, bc.ofx_org, bc.ofx_fid, bc.ofx_bank_id, bc.ofx_acct_type,\n"
    "       bc.ofx_username_enc, bc.ofx_password_enc, bc.ofx_acct_id_enc,\n"
    "       bc.teller_account_id, bc.teller_token_enc,\n"
    "       bc.simplefin_token_enc,\n"
    "       bc.last_sync, bc.last_sync_status, bc.last_sync_error, bc.last_sync_warning_count,\n"
    "       bc.is_active, bc.created_at";

// The tail is spliced into the SQL as it stands, so callers pass fixed text and bind values
// through ?1. The join is an inner one: a connection whose account row is missing is not returned.
std::string select_connections(std::string_view tail) {
  return fmt::format("SELECT {}\n FROM bank_connections bc\nJOIN accounts a ON a.id = bc.account_id\n{}",
                     kConnectionColumns, tail);
}

// The fourteen placeholders are filled by position from the list in insert_bank_connection, so a
// column added here needs its value at the same place there. is_active is a literal 1 and takes no
// parameter.
constexpr std::string_view kInsert =
    "INSERT INTO bank_connections\n"
    "(account_id, provider,\n"
    " ofx_url, ofx_org, ofx_fid, ofx_bank_id, ofx_acct_type,\n"
    " ofx_username_enc, ofx_password_enc, ofx_acct_id_enc,\n"
    " teller_account_id, teller_token_enc, teller_cert_path,\n"
    " simplefin_token_enc,\n"
    " is_active)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, 1)";

constexpr std::string_view kDelete = "DELETE FROM bank_connections WHERE id = ?1";

// query_connection_secrets reads these columns by index 0 to 4, so reordering them here would put
// one credential into another's field.
constexpr std::string_view kSecrets =
    "SELECT ofx_username_enc, ofx_password_enc, ofx_acct_id_enc,\n"
    "       teller_token_enc, simplefin_token_enc\n"
    "FROM bank_connections WHERE id = ?1";

bool starts_with_https(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kScheme[i]) return false;
  }
  return true;
}

// Only the bytes a to z change. The bytes of multi-byte UTF-8 characters lie outside that range
// and pass through intact.
std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The checks of create: every value that will be stored.
Result<void> check_new(const NewBankConnection& p) {
  // QTRY returns at the first failure, so the order of these lines decides which message appears
  // when several fields are wrong.
  QTRY(validate_provider(p.provider));
  // A present but empty address is refused here, since an empty text does not begin with the
  // scheme; leaving the field absent is the way to store none.
  if (p.ofx_url) QTRY(validate_ofx_url(*p.ofx_url));
  if (p.ofx_org) QTRY(validate_ofx_request_text("ORG", *p.ofx_org));
  if (p.ofx_fid) QTRY(validate_ofx_request_text("FID", *p.ofx_fid));
  if (p.ofx_bank_id) QTRY(validate_ofx_request_text("bank ID", *p.ofx_bank_id));
  if (p.ofx_acct_id) QTRY(validate_ofx_request_text("account number", *p.ofx_acct_id));
  if (p.ofx_acct_type) QTRY(validate_ofx_acct_type(*p.ofx_acct_type));
  if (p.ofx_username) QTRY(validate_ofx_request_text("username", *p.ofx_username));
  if (p.ofx_password) QTRY(validate_ofx_request_text("password", *p.ofx_password));
  // An empty token stores nothing, so there is no address to check.
  if (p.simplefin_token && !p.simplefin_token->empty()) QTRY(validate_simplefin_url(*p.simplefin_token));
  return {};
}

// The checks of update: the fields given a text.
Result<void> check_update(const UpdateBankConnection& p) {
  // Absent fields and nulls skip their check: the first keep the stored value and the second clear
  // it, so neither brings a text to test.
  if (p.provider) QTRY(validate_provider(*p.provider));
  if (p.ofx_url.has_value()) QTRY(validate_ofx_url(*p.ofx_url.value));
  if (p.ofx_org.has_value()) QTRY(validate_ofx_request_text("ORG", *p.ofx_org.value));
  if (p.ofx_fid.has_value()) QTRY(validate_ofx_request_text("FID", *p.ofx_fid.value));
  if (p.ofx_bank_id.has_value()) QTRY(validate_ofx_request_text("bank ID", *p.ofx_bank_id.value));
  if (p.ofx_acct_id.has_value()) QTRY(validate_ofx_request_text("account number", *p.ofx_acct_id.value));
  if (p.ofx_acct_type.has_value()) QTRY(validate_ofx_acct_type(*p.ofx_acct_type.value));
  if (p.ofx_username.has_value()) QTRY(validate_ofx_request_text("username", *p.ofx_username.value));
  if (p.ofx_password.has_value()) QTRY(validate_ofx_request_text("password", *p.ofx_password.value));
  // Unlike create, an empty text is checked and therefore refused, because update would seal it as
  // a stored credential. Removing the token takes a null.
  if (p.simplefin_token.has_value()) QTRY(validate_simplefin_url(*p.simplefin_token.value));
  return {};
}

// Views the text's bytes without copying them. The span borrows from text, which has to stay alive
// and unchanged during the call.
Result<db::Blob> seal(std::string_view secret, const std::string& text) {
  return cb::encrypt_credential(
      secret, std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

// Create's rule: a non-empty text is sealed, an empty or absent one is none.
Result<std::optional<db::Blob>> seal_if_given(std::string_view secret, const std::optional<std::string>& text) {
  // No blob means the column becomes NULL, which is what later makes the matching has_ flag read
  // false.
  if (!text || text->empty()) return std::optional<db::Blob>{};
  return std::optional<db::Blob>(QTRY(seal(secret, *text)));
}

// The dynamic UPDATE: fragments in a fixed order, each only for a field given.
struct UpdateStatement {
  // Fragments and params grow in step: the placeholder in fragment i is bound to param i. The
  // fragments are views that own no text, so pass string literals or other text that outlives the
  // statement.
  std::vector<std::string_view> fragments;
  db::Params params;

  // field.value is itself optional, so one line covers both remaining cases: a null binds NULL and
  // a text binds the text.
  void plain(std::string_view fragment, const db::Tri<std::string>& field) {
    if (field.absent()) return;
    fragments.push_back(fragment);
    params.emplace_back(field.value);
  }
  // If sealing fails, the fragment has already been added without its param. The statement is then
  // unusable, and build_update drops it by returning the error.
  Result<void> sealed(std::string_view fragment, const db::Tri<std::string>& field, std::string_view secret) {
    if (field.absent()) return {};
    fragments.push_back(fragment);
    // A null has to bind a real NULL. Sealing something in its place would leave a blob in the
    // column, and the credential would still count as stored.
    if (field.is_null()) {
      params.emplace_back(nullptr);
    } else {
      params.emplace_back(QTRY(seal(secret, *field.value)));
    }
    return {};
  }
};

// Collects the SET list without the id, which the caller appends last. A payload with an ofx_url
// text and is_active false gives the fragments "ofx_url = ?" and "is_active = ?" with the params
// {url, 0}. A payload holding only the id gives empty lists.
Result<UpdateStatement> build_update(const UpdateBankConnection& p, std::string_view secret) {
  UpdateStatement u;
  if (p.provider) {
    u.fragments.push_back("provider = ?");
    u.params.emplace_back(*p.provider);
  }
  u.plain("ofx_url = ?", p.ofx_url);
  u.plain("ofx_org = ?", p.ofx_org);
  u.plain("ofx_fid = ?", p.ofx_fid);
  u.plain("ofx_bank_id = ?", p.ofx_bank_id);
  u.plain("ofx_acct_type = ?", p.ofx_acct_type);
  QTRY(u.sealed("ofx_username_enc = ?", p.ofx_username, secret));
  QTRY(u.sealed("ofx_password_enc = ?", p.ofx_password, secret));
  QTRY(u.sealed("ofx_acct_id_enc = ?", p.ofx_acct_id, secret));
  u.plain("teller_account_id = ?", p.teller_account_id);
  QTRY(u.sealed("teller_token_enc = ?", p.teller_token, secret));
  u.plain("teller_cert_path = ?", p.teller_cert_path);
  QTRY(u.sealed("simplefin_token_enc = ?", p.simplefin_token, secret));
  if (p.is_active) {
    u.fragments.push_back("is_active = ?");
    // Stored as the integer 1 or 0, matching the literal in the INSERT and the non-zero test in
    // bank_connection_from_row.
    u.params.emplace_back(*p.is_active ? 1 : 0);
  }
  return u;
}

// A NULL column gives an empty optional and no error, so callers can tell a credential that was
// never stored from one that fails to decrypt.
Result<std::optional<platform::SecretString>> open_blob(std::string_view secret, const std::optional<db::Blob>& blob) {
  if (!blob) return std::optional<platform::SecretString>{};
  Result<std::string> opened = cb::decrypt_credential(secret, *blob);
  if (!opened.ok()) return std::move(opened).error();
  std::optional<platform::SecretString> out(platform::SecretString(std::move(opened.value())));
  // A short text moves by copy and leaves its bytes in the source's buffer.
  platform::wipe(opened.value());
  return out;
}

}  // namespace

// Shared by the lookups, the update and the delete, so an unknown id reads the same from each of
// them.
AppError connection_not_found(std::int64_t id) {
  return AppError::not_found(fmt::format("Bank connection {} not found", id));
}

Result<void> validate_provider(std::string_view provider) {
  if (std::find(std::begin(kProviders), std::end(kProviders), provider) != std::end(kProviders)) return {};
  return AppError::validation(fmt::format("Unknown provider: {}", provider));
}

Result<void> validate_ofx_url(std::string_view url) {
  if (starts_with_https(url)) return {};
  return AppError::validation(
      "The OFX server address must start with https://, so your bank sign-in is never sent unencrypted.");
}

Result<void> validate_simplefin_url(std::string_view url) {
  if (starts_with_https(url)) return {};
  return AppError::validation("A SimpleFIN access URL must start with https://.");
}

Result<void> validate_ofx_acct_type(std::string_view acct_type) {
  // Only the comparison uses the upper-cased copy: "checking" matches CHECKING, while an error
  // quotes the text as it was given.
  const std::string upper = ascii_upper(acct_type);
  if (std::find(std::begin(kOfxAccountTypes), std::end(kOfxAccountTypes), upper) != std::end(kOfxAccountTypes)) {
    return {};
  }
  return AppError::validation(fmt::format(
      "Invalid OFX account type: {} (expected CHECKING, SAVINGS, MONEYMRKT, CREDITLINE or CD)", acct_type));
}

// Walks the text one scalar at a time and refuses malformed UTF-8 as well as scalars without a
// Windows-1252 byte. For example "é" takes two bytes in UTF-8, has a Windows-1252 byte and moves
// pos by 2, while "ł" has none and is refused. An empty text passes.
Result<void> validate_ofx_request_text(std::string_view field, std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const platform::DecodedScalar d = platform::decode_utf8_at(text, pos);
    if (!d.valid || !import_text::windows1252_byte(d.scalar)) {
      return AppError::validation(fmt::format(
          "The OFX {} has a character that OFX requests can't carry. Change it and try again.", field));
    }
    pos += d.length;
  }
  return {};
}

// ---- Commands ----

Result<BankConnection> get_bank_connection(const db::Database& db, std::int64_t id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_bank_connection(conn, id); });
}

Result<std::vector<BankConnection>> list_bank_connections(const db::Database& db,
                                                          std::optional<std::int64_t> account_id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_bank_connections(conn, account_id); });
}

Result<std::int64_t> create_bank_connection(db::LazyDatabase ledger, const NewBankConnection& payload) {
  QTRY(check_new(payload));
  return ledger.use([&](const db::Database& db) -> Result<std::int64_t> {
    // The sealing calls below borrow this buffer through str(), so it has to live until the last
    // of them has returned.
    const platform::SecretString secret = QTRY(cb::field_secret(db));
    // All sealing is finished before the transaction begins, so a credential that cannot be sealed
    // ends the call with nothing written.
    ConnectionRowValues values;
    values.account_id = payload.account_id;
    values.provider = payload.provider;
    values.ofx_url = payload.ofx_url;
    values.ofx_org = payload.ofx_org;
    values.ofx_fid = payload.ofx_fid;
    values.ofx_bank_id = payload.ofx_bank_id;
    values.ofx_acct_type = payload.ofx_acct_type;
    values.ofx_username_enc = QTRY(seal_if_given(secret.str(), payload.ofx_username));
    values.ofx_password_enc = QTRY(seal_if_given(secret.str(), payload.ofx_password));
    values.ofx_acct_id_enc = QTRY(seal_if_given(secret.str(), payload.ofx_acct_id));
    values.teller_account_id = payload.teller_account_id;
    values.teller_token_enc = QTRY(seal_if_given(secret.str(), payload.teller_token));
    values.teller_cert_path = payload.teller_cert_path;
    values.simplefin_token_enc = QTRY(seal_if_given(secret.str(), payload.simplefin_token));
    const std::int64_t id = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<std::int64_t> {
      // The new id is kept in a local before the feed ids are retired, so statements run by that
      // step cannot affect the id returned.
      const std::int64_t new_id = QTRY(insert_bank_connection(conn, values));
      QTRY(bank_sync::mark_prior_feed_ids_legacy(conn, values.account_id));
      return new_id;
    }));
    // Reached only after with_transaction has succeeded, so a rolled-back create leaves no
    // "created" line.
    logging::info(kLogTarget, "Bank connection created id={} account_id={} provider={}", id, values.account_id,
                  logging::kind(values.provider));
    return id;
  });
}

Result<void> update_bank_connection(db::LazyDatabase ledger, const UpdateBankConnection& payload) {
  QTRY(check_update(payload));
  return ledger.use([&](const db::Database& db) -> Result<void> {
    // The secret is fetched whichever fields are given, so a failure to get it also stops an
    // update that touches no credential.
    const platform::SecretString secret = QTRY(cb::field_secret(db));
    UpdateStatement u = QTRY(build_update(payload, secret.str()));
    // Without this return the SQL would have an empty SET list, which is a syntax error. No lookup
    // happens either, so an unknown id is not reported in this case.
    if (u.fragments.empty()) return {};
    // Bare ? placeholders are numbered from left to right, so params must follow the text order,
    // with the id last. Provider plus is_active gives "UPDATE bank_connections SET provider = ?,
    // is_active = ? WHERE id = ?" and three params. Only the fixed fragments enter the SQL; the
    // values are bound.
    std::string sql = "UPDATE bank_connections SET ";
    for (std::size_t i = 0; i < u.fragments.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += u.fragments[i];
    }
    sql += " WHERE id = ?";
    u.params.emplace_back(payload.id);
    const std::int64_t changed =
        QTRY(db::with_conn_mut(db, [&](db::Connection& conn) { return conn.execute(sql, u.params); }));
    // SQLite counts a matched row as changed even when the new values equal the old, so zero means
    // that the id matched no row.
    if (changed == 0) return connection_not_found(payload.id);
    logging::info(kLogTarget, "Bank connection updated id={}", payload.id);
    return {};
  });
}

Result<void> delete_bank_connection(const db::Database& db, std::int64_t id) {
  // The row count stands in for a lookup beforehand: deleting the same id a second time changes
  // nothing and answers Not found.
  const std::int64_t changed =
      QTRY(db::with_conn_mut(db, [&](db::Connection& conn) { return conn.execute(kDelete, {id}); }));
  if (changed == 0) return connection_not_found(id);
  logging::info(kLogTarget, "Bank connection deleted id={}", id);
  return {};
}

// ---- The store ----

Result<std::int64_t> insert_bank_connection(db::Connection& conn, const ConnectionRowValues& v) {
  // The order must follow the column list of kInsert. Several neighbours share a type, so a
  // swapped pair would compile and land in the wrong columns.
  QTRY(conn.execute(kInsert, {v.account_id, v.provider, v.ofx_url, v.ofx_org, v.ofx_fid, v.ofx_bank_id,
                              v.ofx_acct_type, v.ofx_username_enc, v.ofx_password_enc, v.ofx_acct_id_enc,
                              v.teller_account_id, v.teller_token_enc, v.teller_cert_path,
                              v.simplefin_token_enc}));
  // Read straight after the INSERT on the same connection, because a later insert there would
  // replace the value.
  return conn.last_insert_rowid();
}

// Columns are found by name, so their order in the SELECT is free, but renaming one or dropping
// its alias breaks the mapping.
BankConnection bank_connection_from_row(const db::Row& row) {
  BankConnection c;
  // The blob is fetched only to see whether the column is NULL and is then discarded. An empty
  // text sealed by an update therefore still counts as stored.
  c.has_ofx_username = row.get<std::optional<db::Blob>>("ofx_username_enc").has_value();
  c.has_ofx_password = row.get<std::optional<db::Blob>>("ofx_password_enc").has_value();
  c.has_ofx_acct_id = row.get<std::optional<db::Blob>>("ofx_acct_id_enc").has_value();
  c.has_teller_token = row.get<std::optional<db::Blob>>("teller_token_enc").has_value();
  c.has_simplefin_token = row.get<std::optional<db::Blob>>("simplefin_token_enc").has_value();
  c.id = row.get<std::int64_t>("id");
  c.account_id = row.get<std::int64_t>("account_id");
  // Only the name has a fallback. A ConversionError from another column is not caught here and
  // leaves the function.
  try {
    c.account_name = row.get<std::string>("account_name");
  } catch (const db::ConversionError&) {
    c.account_name.reset();
  }
  c.provider = row.get<std::string>("provider");
  c.ofx_url = row.get<std::optional<std::string>>("ofx_url");
  c.ofx_org = row.get<std::optional<std::string>>("ofx_org");
  c.ofx_fid = row.get<std::optional<std::string>>("ofx_fid");
  c.ofx_bank_id = row.get<std::optional<std::string>>("ofx_bank_id");
  c.ofx_acct_type = row.get<std::optional<std::string>>("ofx_acct_type");
  c.teller_account_id = row.get<std::optional<std::string>>("teller_account_id");
  c.last_sync = row.get<std::optional<std::string>>("last_sync");
  c.last_sync_status = row.get<std::optional<std::string>>("last_sync_status");
  c.last_sync_error = row.get<std::optional<std::string>>("last_sync_error");
  c.last_sync_warning_count = row.get<std::int64_t>("last_sync_warning_count");
  c.is_active = row.get<std::int64_t>("is_active") != 0;
  c.created_at = row.get<std::string>("created_at");
  return c;
}

// The id is the connection's, not the account's. No matching row is an ordinary empty result from
// query_optional and is turned into Not found here.
Result<BankConnection> query_bank_connection(db::Connection& conn, std::int64_t id) {
  std::optional<BankConnection> found =
      QTRY(conn.query_optional(select_connections("WHERE bc.id = ?1"), {id}, bank_connection_from_row));
  if (!found) return connection_not_found(id);
  return std::move(*found);
}

Result<std::vector<BankConnection>> query_bank_connections(db::Connection& conn,
                                                           std::optional<std::int64_t> account_id) {
  // Within one account the id alone settles the order. In the full list, accounts that share a
  // sort_order have their connections mixed by id, since the account itself is not a sort key.
  if (account_id) {
    return conn.query_map(select_connections("WHERE bc.account_id = ?1\nORDER BY bc.id ASC"), {*account_id},
                          bank_connection_from_row);
  }
  return conn.query_map(select_connections("ORDER BY a.sort_order ASC, bc.id ASC"), {}, bank_connection_from_row);
}

// Returns the blobs still sealed and needs no secret. A NULL column stays an empty optional, while
// a missing row is an error, so "nothing stored" and "no such connection" remain distinct.
Result<ConnectionSecrets> query_connection_secrets(db::Connection& conn, std::int64_t id) {
  std::optional<ConnectionSecrets> found = QTRY(conn.query_optional(kSecrets, {id}, [](const db::Row& r) {
    ConnectionSecrets s;
    s.ofx_username_enc = r.get<std::optional<db::Blob>>(0);
    s.ofx_password_enc = r.get<std::optional<db::Blob>>(1);
    s.ofx_acct_id_enc = r.get<std::optional<db::Blob>>(2);
    s.teller_token_enc = r.get<std::optional<db::Blob>>(3);
    s.simplefin_token_enc = r.get<std::optional<db::Blob>>(4);
    return s;
  }));
  if (!found) return connection_not_found(id);
  return std::move(*found);
}

Result<ConnectionCredentials> load_connection_credentials(const db::Database& db, std::int64_t id) {
  const platform::SecretString secret = QTRY(cb::field_secret(db));
  // The blobs are held in a local once with_conn returns, so decrypting them takes place outside
  // the database callback.
  ConnectionSecrets sealed =
      QTRY(db::with_conn(db, [&](db::Connection& conn) { return query_connection_secrets(conn, id); }));
  ConnectionCredentials c;
  // A failure in one of these lines returns the error alone. Credentials opened before it are
  // destroyed with c, so the caller never gets a partly filled set.
  c.ofx_username = QTRY(open_blob(secret.str(), sealed.ofx_username_enc));
  c.ofx_password = QTRY(open_blob(secret.str(), sealed.ofx_password_enc));
  c.ofx_acct_id = QTRY(open_blob(secret.str(), sealed.ofx_acct_id_enc));
  c.teller_token = QTRY(open_blob(secret.str(), sealed.teller_token_enc));
  c.simplefin_access_url = QTRY(open_blob(secret.str(), sealed.simplefin_token_enc));
  return c;
}

}  // namespace quillora::services::bank_connections
