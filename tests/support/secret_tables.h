// The two tables that hold sealed secrets (bank_connections' credential
// columns and settings' value_blob), created bare on a test database, with
// verbs to fill them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/access.h"
#include "db/database.h"
#include "services/credential_blob/credential_blob.h"

namespace quillora::testing {

inline constexpr const char* kSecretTablesSql = R"sql(
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  value_blob BLOB
);
CREATE TABLE IF NOT EXISTS bank_connections (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL DEFAULT '',
  ofx_username_enc BLOB,
  ofx_password_enc BLOB,
  ofx_acct_id_enc BLOB,
  teller_token_enc BLOB,
  simplefin_token_enc BLOB,
  plaid_token_enc BLOB
);
)sql";

inline void create_secret_tables(const db::Database& database) {
  auto r = db::with_conn_mut(database, [](db::Connection& c) { return c.execute_batch(kSecretTablesSql); });
  ASSERT_TRUE(r.ok()) << r.error().display();
}

inline services::credential_blob::CredentialBlob seal(const std::string& secret, const std::string& plain) {
  return services::credential_blob::encrypt_credential(
             secret, {reinterpret_cast<const unsigned char*>(plain.data()), plain.size()})
      .value();
}

// Inserts a connection with the given column set to a blob of `plain` under
// `secret`; returns its id.
inline int64_t add_connection(db::Connection& conn, const std::string& column, const std::string& secret,
                              const std::string& plain) {
  EXPECT_TRUE(conn.execute("INSERT INTO bank_connections (name) VALUES ('c')").ok());
  const int64_t id = conn.last_insert_rowid();
  EXPECT_TRUE(conn.execute("UPDATE bank_connections SET " + column + " = ?1 WHERE id = ?2", {seal(secret, plain), id})
                  .ok());
  return id;
}

inline void add_setting_blob(db::Connection& conn, const std::string& key, const std::string& secret,
                             const std::string& plain) {
  EXPECT_TRUE(conn.execute("INSERT OR REPLACE INTO settings (key, value, value_blob) VALUES (?1, '', ?2)",
                           {key, seal(secret, plain)})
                  .ok());
}

}  // namespace quillora::testing
