#include "db/settings.h"

#include "db/access.h"
#include "db/connection.h"
#include "db/database.h"
#include "platform/text.h"

namespace quillora::db {

using error::ok;
Result<std::optional<std::string>> get_setting(Connection& conn, SettingKey key) {
  return conn.query_optional("SELECT value FROM settings WHERE key = ?1", {key.name()},
                             [](const Row& r) { return r.get<std::string>(0); });
}

Result<void> set_setting(Connection& conn, SettingKey key, std::string_view value) {
  QTRY(conn.execute("INSERT OR REPLACE INTO settings (key, value, value_blob) VALUES (?1, ?2, NULL)",
                    {key.name(), value}));
  return ok();
}

Result<void> set_setting_zero(Connection& conn, SettingKey key) {
  QTRY(conn.execute("INSERT OR REPLACE INTO settings (key, value, value_blob) VALUES (?1, '0', NULL)", {key.name()}));
  return ok();
}

Result<void> set_password_verifier(Connection& conn, std::string_view phc) {
  QTRY(conn.execute("INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)",
                    {setting_keys::kMasterPasswordHash.name(), phc}));
  return ok();
}

Result<void> delete_setting(Connection& conn, SettingKey key) {
  QTRY(conn.execute("DELETE FROM settings WHERE key = ?1", {key.name()}));
  return ok();
}

Result<std::vector<std::string>> list_setting_keys(Connection& conn) {
  return conn.query_map("SELECT key FROM settings ORDER BY key", {}, [](const Row& r) { return r.get<std::string>(0); });
}

Result<void> store_or_delete_setting(const Database& db, SettingKey key, std::optional<std::string_view> value) {
  return with_conn_mut(db, [&](Connection& c) {
    return value ? set_setting(c, key, *value) : delete_setting(c, key);
  });
}

Result<bool> read_flag_setting(Connection& conn, SettingKey key) {
  const auto value = QTRY(get_setting(conn, key));
  return value && *value == "1";
}

Result<std::optional<std::string>> read_nonempty_setting(Connection& conn, SettingKey key) {
  auto value = QTRY(get_setting(conn, key));
  if (value && value->empty()) return std::optional<std::string>{};
  return value;
}

Result<std::optional<std::string>> read_trimmed_setting(Connection& conn, SettingKey key) {
  const auto value = QTRY(get_setting(conn, key));
  if (!value) return std::optional<std::string>{};
  const std::string_view trimmed = platform::trim_ascii(*value);
  if (trimmed.empty()) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(trimmed));
}

}  // namespace quillora::db
