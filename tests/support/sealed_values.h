// Verbs that put sealed secrets into a migrated test ledger: credential
// columns of bank_connections and settings rows with a value_blob.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/connection.h"
#include "services/ledger_secrets/credential_blob/credential_blob.h"

namespace quillora::testing {

inline services::credential_blob::CredentialBlob seal(const std::string& secret, const std::string& plain) {
  return services::credential_blob::encrypt_credential(
             secret, {reinterpret_cast<const unsigned char*>(plain.data()), plain.size()})
      .value();
}

// A new OFX connection of `account_id`; returns its id.
inline int64_t add_connection(db::Connection& conn, int64_t account_id) {
  EXPECT_TRUE(conn.execute("INSERT INTO bank_connections (account_id, provider) VALUES (?1, 'ofx_direct')",
                           {account_id})
                  .ok());
  return conn.last_insert_rowid();
}

// Seals `plain` under `secret` into one credential column (a constant name).
inline void set_sealed(db::Connection& conn, int64_t connection_id, const std::string& column,
                       const std::string& secret, const std::string& plain) {
  EXPECT_TRUE(conn.execute("UPDATE bank_connections SET " + column + " = ?1 WHERE id = ?2",
                           {seal(secret, plain), connection_id})
                  .ok());
}

inline int64_t add_sealed_connection(db::Connection& conn, int64_t account_id, const std::string& column,
                                     const std::string& secret, const std::string& plain) {
  const int64_t id = add_connection(conn, account_id);
  set_sealed(conn, id, column, secret, plain);
  return id;
}

inline void add_setting_blob(db::Connection& conn, const std::string& key, const std::string& secret,
                             const std::string& plain) {
  EXPECT_TRUE(conn.execute("INSERT OR REPLACE INTO settings (key, value, value_blob) VALUES (?1, '', ?2)",
                           {key, seal(secret, plain)})
                  .ok());
}

}  // namespace quillora::testing
