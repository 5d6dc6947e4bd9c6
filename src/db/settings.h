// The ledger's own settings: text values by key in the `settings` table.
//
// There is no settings object: each call runs one statement on the
// connection it is given (a reader for reads, the writer for writes, possibly
// inside the caller's transaction so a setting changes with other rows). Only
// the keys of the registry below can be named: a SettingKey is made at
// compile time from a registered name, so an unknown key does not build.
//
// Every write leaves `value_blob` NULL.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"

namespace quillora::db {

class Connection;

// Every key the program reads or writes; its meaning belongs to the owner.
inline constexpr std::array<std::string_view, 10> kRegisteredSettingKeys = {
    "master_password_hash",         // PHC string of the master password's Argon2id hash
    "backup_dir",                   // backup folder; empty counts as absent
    "recovery_key_nudge",           // "satisfied" or "dismissed"
    "budget_forecast_enabled",      // only "1" means on
    "budget_forecast_prompt_seen",  // only "1" means seen
    "quote_provider",               // "alphavantage" (absent) or "eodhd"
    "quote_auto_refresh",           // on unless "off" after trimming and lower-casing
    "quote_auto_refresh_last_run",  // local date of the last automatic refresh
    "alpha_vantage_api_key",        // trimmed; an empty key is deleted instead
    "eodhd_api_key",                // as above
};

constexpr bool is_registered_setting_key(std::string_view name) {
  for (std::string_view k : kRegisteredSettingKeys) {
    if (k == name) return true;
  }
  return false;
}

// A registered key. Built only from a constant: `get_setting(c, "backup_dir")`.
class SettingKey {
 public:
  consteval SettingKey(const char* name) : name_(name) {  // NOLINT: implicit by design
    if (!is_registered_setting_key(name_)) throw "not a registered setting key";
  }
  constexpr std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

namespace setting_keys {
inline constexpr SettingKey kMasterPasswordHash{"master_password_hash"};
inline constexpr SettingKey kBackupDir{"backup_dir"};
inline constexpr SettingKey kRecoveryKeyNudge{"recovery_key_nudge"};
inline constexpr SettingKey kBudgetForecastEnabled{"budget_forecast_enabled"};
inline constexpr SettingKey kBudgetForecastPromptSeen{"budget_forecast_prompt_seen"};
inline constexpr SettingKey kQuoteProvider{"quote_provider"};
inline constexpr SettingKey kQuoteAutoRefresh{"quote_auto_refresh"};
inline constexpr SettingKey kQuoteAutoRefreshLastRun{"quote_auto_refresh_last_run"};
inline constexpr SettingKey kAlphaVantageApiKey{"alpha_vantage_api_key"};
inline constexpr SettingKey kEodhdApiKey{"eodhd_api_key"};
}  // namespace setting_keys

// The stored text; absent exactly when the key has no row. Any other failure
// is the Database error.
Result<std::optional<std::string>> get_setting(Connection& conn, SettingKey key);

// Stores `value`, replacing the whole row of that key.
Result<void> set_setting(Connection& conn, SettingKey key, std::string_view value);

// Stores the master password verifier ("master_password_hash").
Result<void> set_password_verifier(Connection& conn, std::string_view phc);

// Removes the key's row. Deleting an absent key is not an error.
Result<void> delete_setting(Connection& conn, SettingKey key);

// The stored text, with the empty text counting as absent.
Result<std::optional<std::string>> read_nonempty_setting(Connection& conn, SettingKey key);

}  // namespace quillora::db
