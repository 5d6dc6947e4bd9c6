// The ledger's quote settings: which service, the API key of each, and the
// automatic refresh after unlock with the date it last ran.
//
// API keys are kept sealed: a key row holds a CredentialBlob under the
// ledger's field secret in `value_blob`, with `value` the empty text, so the
// key is re-sealed with every other secret when that secret changes. A row
// written by another program may still hold the key as plain `value`; it is
// read as the key and sealed in place the first time it is met.
//
// Thread safety: every function takes what it needs from the Database and
// keeps no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"
#include "platform/secret.h"

namespace quillora::db {
class Database;
}

namespace quillora::services::quotes {

inline constexpr std::string_view kLogTarget = "quillora_lib::commands::quotes";

inline constexpr std::string_view kAlphaVantage = "alphavantage";
inline constexpr std::string_view kEodhd = "eodhd";

struct QuoteSettings {
  static constexpr const char* kRecordName = "QuoteSettings";
  std::string provider;
  bool has_key = false;
  bool alpha_vantage_has_key = false;
  bool eodhd_has_key = false;
  bool auto_refresh = true;
  std::optional<std::string> last_auto_refresh;

  template <class V>
  void fields(V& v) {
    v.required("provider", provider);
    v.required("hasKey", has_key);
    v.required("alphaVantageHasKey", alpha_vantage_has_key);
    v.required("eodhdHasKey", eodhd_has_key);
    v.required("autoRefresh", auto_refresh);
    v.required("lastAutoRefresh", last_auto_refresh);
  }
};

// The chosen service: the stored text unchanged, "alphavantage" when blank.
Result<std::string> read_quote_provider(const db::Database& db);

// The provider's key, opened; none when no key is stored. `provider` must be
// exactly "alphavantage" or "eodhd" ("Unknown quote provider: ...").
Result<std::optional<platform::SecretString>> read_quote_api_key(const db::Database& db, std::string_view provider);

// Off only for "off" (trimmed, any case); on otherwise and when missing.
Result<bool> read_quote_auto_refresh(const db::Database& db);

// The commands.
Result<QuoteSettings> get_quote_settings(const db::Database& db);
Result<void> set_quote_provider(const db::Database& db, const std::string& provider);
Result<void> set_quote_api_key(const db::Database& db, const std::string& provider, const std::string& key);
Result<void> set_quote_auto_refresh(const db::Database& db, bool enabled);

// "quote_auto_refresh_last_run" as stored, none when missing or blank.
Result<std::optional<std::string>> read_quote_auto_refresh_last_run(const db::Database& db);
// Stores `date` ("%Y-%m-%d") there: one statement on the writer.
Result<void> store_quote_auto_refresh_last_run(const db::Database& db, std::string_view date);

}  // namespace quillora::services::quotes
