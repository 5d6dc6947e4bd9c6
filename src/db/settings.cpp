/*
 * Reads and writes text settings, one SQL statement per call, passing a failed statement's error
 * back to the caller.
 */
#include "db/settings.h"

#include "db/connection.h"

namespace quillora::db {

using error::ok;
Result<std::optional<std::string>> get_setting(Connection& conn, SettingKey key) {
  // A row whose value is NULL is an error, not an absent setting, because get<std::string> takes
  // TEXT only.
  return conn.query_optional("SELECT value FROM settings WHERE key = ?1", {key.name()},
                             [](const Row& r) { return r.get<std::string>(0); });
}

Result<void> set_setting(Connection& conn, SettingKey key, std::string_view value) {
  QTRY(conn.execute("INSERT OR REPLACE INTO settings (key, value, value_blob) VALUES (?1, ?2, NULL)",
                    {key.name(), value}));
  return ok();
}

Result<void> set_password_verifier(Connection& conn, std::string_view phc) {
  // REPLACE removes the old row first, so the unnamed value_blob takes its column default instead
  // of keeping earlier content.
  QTRY(conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)",
                    {setting_keys::kMasterPasswordHash.name(), phc}));
  return ok();
}

Result<void> delete_setting(Connection& conn, SettingKey key) {
  QTRY(conn.execute("DELETE FROM settings WHERE key = ?1", {key.name()}));
  return ok();
}

Result<std::optional<std::string>> read_nonempty_setting(Connection& conn, SettingKey key) {
  auto value = QTRY(get_setting(conn, key));
  // A stored "" becomes nullopt, the same answer as no row.
  if (value && value->empty()) return std::optional<std::string>{};
  return value;
}

}  // namespace quillora::db
