/*
 * Reads and writes the quote settings kept in the settings table: the provider, an API key per
 * service, the automatic-refresh switch and the date of its last run. Plain settings go through
 * query_setting_value and write_setting. Keys take their own path: they are stored encrypted in
 * value_blob, and one found as plain text in value is sealed in place by the read that meets it.
 * Reading a key, or only asking whether there is one, may therefore write to the database.
 */
#include "services/investing/quotes/quotes.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/database.h"
#include "db/settings.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/ledger_secrets/credential_blob/credential_blob.h"

namespace quillora::services::quotes {
namespace {

namespace keys = db::setting_keys;
namespace blob = credential_blob;

// One settings row as the quote settings read it.
struct StoredSetting {
  std::string value;
  // When filled, it wins over value wherever a key is read.
  std::optional<db::Blob> sealed;
};

Result<std::optional<StoredSetting>> read_row(const db::Database& db, db::SettingKey key) {
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_optional("SELECT value, value_blob FROM settings WHERE key = ?1", {key.name()},
                               [](const db::Row& r) {
                                 return StoredSetting{r.get<std::string>(0), r.get<std::optional<db::Blob>>(1)};
                               });
  });
}

bool blank(std::string_view s) { return platform::trim_white_space(s).empty(); }

// The value as stored, none when missing or blank.
Result<std::optional<std::string>> query_setting_value(const db::Database& db, db::SettingKey key) {
  // Looks only at value, so it cannot tell whether a sealed key exists; the key functions read the
  // row themselves. White space is trimmed for the blank test alone, and a caller that compares
  // the text has to trim it.
  auto row = QTRY(read_row(db, key));
  if (!row || blank(row->value)) return std::optional<std::string>{};
  return std::optional<std::string>(std::move(row->value));
}

// The match is exact, so "EODHD" is refused. set_quote_provider trims and lowers the name first;
// the key functions pass it as given.
Result<db::SettingKey> key_name(std::string_view provider) {
  if (provider == kEodhd) return keys::kEodhdApiKey;
  if (provider == kAlphaVantage) return keys::kAlphaVantageApiKey;
  return AppError::validation(
      fmt::format("Unknown quote provider: {} (expected alphavantage or eodhd)", provider));
}

Result<blob::CredentialBlob> seal(const db::Database& db, std::string_view key) {
  const platform::SecretString secret = QTRY(blob::field_secret(db));
  return blob::encrypt_credential(secret.str(),
                                  {reinterpret_cast<const unsigned char*>(key.data()), key.size()});
}

// Seals a plain key written by another program in place. The row is changed
// only while it still holds that plain text, so a key stored meanwhile stays.
void seal_plain_key(const db::Database& db, db::SettingKey key, const std::string& plain) {
  auto sealed = seal(db, plain);
  Result<void> written = sealed.ok() ? db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
    // Matching no row is no failure: it means the key was replaced, removed or sealed since it was
    // read.
    QTRY(conn.execute(
        "UPDATE settings SET value = '', value_blob = ?1 WHERE key = ?2 AND value = ?3 AND value_blob IS NULL",
        {std::move(sealed).value(), key.name(), plain}));
    return {};
  })
                                     : Result<void>(sealed.error());
  // A failure is logged and goes no further: the caller already has its key, and the plain row
  // stays for the next read to try again.
  if (!written.ok()) {
    logging::warn(kLogTarget, "Could not seal the stored quote API key key={} error={}", logging::key(key.name()),
                  written.error());
  }
}

// Whether the key row holds a key; a plain one is sealed on the way.
Result<bool> key_present(const db::Database& db, db::SettingKey key) {
  const auto row = QTRY(read_row(db, key));
  if (!row) return false;
  // A sealed row counts without being opened, so true does not promise that read_quote_api_key
  // will succeed.
  if (row->sealed) return true;
  if (blank(row->value)) return false;
  seal_plain_key(db, key, row->value);
  return true;
}

Result<void> write_setting(const db::Database& db, db::SettingKey key, std::string_view value) {
  return db::with_conn_mut(db, [&](db::Connection& conn) { return db::set_setting(conn, key, value); });
}

}  // namespace

Result<std::string> read_quote_provider(const db::Database& db) {
  auto provider = QTRY(query_setting_value(db, keys::kQuoteProvider));
  // The stored name is not checked here; an unknown one shows up as the Validation error of
  // key_name once its key is read.
  return provider ? std::move(*provider) : std::string(kAlphaVantage);
}

Result<std::optional<platform::SecretString>> read_quote_api_key(const db::Database& db, std::string_view provider) {
  const db::SettingKey key = QTRY(key_name(provider));
  auto row = QTRY(read_row(db, key));
  using Answer = std::optional<platform::SecretString>;
  if (!row) return Answer{};
  // A blob that cannot be opened is an error, not an absent key, so the caller does not ask for a
  // key that is already stored.
  if (row->sealed) {
    const platform::SecretString secret = QTRY(blob::field_secret(db));
    std::string opened = QTRY(blob::decrypt_credential(secret.str(), *row->sealed));
    return Answer(platform::SecretString(std::move(opened)));
  }
  if (blank(row->value)) return Answer{};
  platform::SecretString plain(std::move(row->value));
  // The answer is the same whether or not the sealing succeeds.
  seal_plain_key(db, key, plain.str());
  return Answer(std::move(plain));
}

Result<bool> read_quote_auto_refresh(const db::Database& db) {
  const auto value = QTRY(query_setting_value(db, keys::kQuoteAutoRefresh));
  // On unless the setting says off: missing, blank or unknown text counts as on, while " OFF "
  // counts as off.
  if (!value) return true;
  return platform::to_lower(platform::trim_white_space(*value)) != "off";
}

Result<QuoteSettings> get_quote_settings(const db::Database& db) {
  QuoteSettings s;
  s.provider = QTRY(read_quote_provider(db));
  s.alpha_vantage_has_key = QTRY(key_present(db, keys::kAlphaVantageApiKey));
  s.eodhd_has_key = QTRY(key_present(db, keys::kEodhdApiKey));
  // Follows the chosen provider: with eodhd chosen and only an Alpha Vantage key stored, has_key
  // is false although alpha_vantage_has_key is true.
  s.has_key = s.provider == kEodhd ? s.eodhd_has_key : s.alpha_vantage_has_key;
  s.auto_refresh = QTRY(read_quote_auto_refresh(db));
  s.last_auto_refresh = QTRY(query_setting_value(db, keys::kQuoteAutoRefreshLastRun));
  return s;
}

Result<void> set_quote_provider(const db::Database& db, const std::string& provider) {
  const std::string chosen = platform::to_lower(platform::trim_white_space(provider));
  // Called only for its error: an unknown name must not reach the table, where every later key
  // read would fail on it.
  QTRY(key_name(chosen));
  QTRY(write_setting(db, keys::kQuoteProvider, chosen));
  logging::info(kLogTarget, "Quote provider updated provider={}", logging::kind(provider));
  return {};
}

Result<void> set_quote_api_key(const db::Database& db, const std::string& provider, const std::string& key) {
  const db::SettingKey name = QTRY(key_name(provider));
  const std::string_view trimmed = platform::trim_white_space(key);
  // A blank key is the way to remove one; the whole row goes, sealed or plain.
  if (trimmed.empty()) {
    QTRY(db::with_conn_mut(db, [&](db::Connection& conn) { return db::delete_setting(conn, name); }));
  } else {
    // Sealed before anything is written, so a failure here leaves the stored key as it was.
    blob::CredentialBlob sealed = QTRY(seal(db, trimmed));
    QTRY(db::with_conn_mut(db, [&](db::Connection& conn) -> Result<void> {
      // One statement replaces the whole row, so an earlier plain key cannot stay beside the new
      // blob.
      QTRY(conn.execute("INSERT OR REPLACE INTO settings (key, value, value_blob) VALUES (?1, '', ?2)",
                        {name.name(), std::move(sealed)}));
      return {};
    }));
  }
  logging::info(kLogTarget, "Quote API key updated provider={}", logging::kind(provider));
  return {};
}

Result<void> set_quote_auto_refresh(const db::Database& db, bool enabled) {
  QTRY(write_setting(db, keys::kQuoteAutoRefresh, enabled ? "on" : "off"));
  logging::info(kLogTarget, "Quote auto-refresh setting updated enabled={}", enabled);
  return {};
}

Result<std::optional<std::string>> read_quote_auto_refresh_last_run(const db::Database& db) {
  return query_setting_value(db, keys::kQuoteAutoRefreshLastRun);
}

Result<void> store_quote_auto_refresh_last_run(const db::Database& db, std::string_view date) {
  // Stored as given; auto_refresh_quotes_on_unlock compares it as text, so it must come in the
  // format used there.
  return write_setting(db, keys::kQuoteAutoRefreshLastRun, date);
}

}  // namespace quillora::services::quotes
