/*
 * Exercises storing, reading and deleting settings as rows of one table, using the writer
 * connection for changes and mostly the reader connection for lookups. An absent key is a
 * successful, empty result, whereas a failing query is an error, and several tests depend on that
 * difference. Raw SQL seeds rows or counts them where the settings functions alone would not show
 * the table's state.
 */
#include "db/settings.h"

#include <gtest/gtest.h>

#include "db/access.h"
#include "support/ledger_fixture.h"

namespace quillora::db {
namespace {

namespace keys = setting_keys;

class SettingsTest : public quillora::testing::LedgerTest {
 protected:
  template <class F>
  auto on_writer(F&& f) {
    return with_conn_mut(db(), std::forward<F>(f));
  }
  template <class F>
  auto on_reader(F&& f) {
    return with_conn(db(), std::forward<F>(f));
  }
  // A failed read also returns nullopt, but it marks the test as failed first. EXPECT is used
  // because ASSERT cannot appear in a function that returns a value.
  std::optional<std::string> get(SettingKey key) {
    auto v = on_reader([&](Connection& c) { return get_setting(c, key); });
    EXPECT_TRUE(v.ok()) << v.error().display();
    return v.ok() ? v.value() : std::nullopt;
  }
  // A failing ASSERT here leaves only this helper; the calling test carries on.
  void set(SettingKey key, std::string_view value) {
    ASSERT_TRUE(on_writer([&](Connection& c) { return set_setting(c, key, value); }).ok());
  }
};

TEST_F(SettingsTest, SettingTwiceKeepsOneRowWithTheSecondValue) {
  EXPECT_EQ(get(keys::kBackupDir), std::nullopt);
  set(keys::kBackupDir, "/first");
  set(keys::kBackupDir, "/second");
  EXPECT_EQ(get(keys::kBackupDir), "/second");
  EXPECT_EQ(query_int("SELECT count(*) FROM settings WHERE key = 'backup_dir'"), 1);
}

TEST_F(SettingsTest, WritesLeaveTheBlobSlotEmpty) {
  // Both rows start with a blob, so the writes below hit existing rows. A write that changed only
  // the text value would leave the count at 2 instead of 0.
  exec("INSERT INTO settings (key, value, value_blob) VALUES ('quote_provider', 'x', X'0102');"
       "INSERT INTO settings (key, value, value_blob) VALUES ('budget_forecast_enabled', '1', X'03');");
  set(keys::kQuoteProvider, "eodhd");
  set(keys::kBudgetForecastEnabled, "0");
  EXPECT_EQ(query_int("SELECT count(*) FROM settings WHERE value_blob IS NOT NULL"), 0);
  EXPECT_EQ(get(keys::kBudgetForecastEnabled), "0");
}

TEST_F(SettingsTest, PasswordVerifierIsStoredUnderItsKey) {
  ASSERT_TRUE(on_writer([](Connection& c) { return set_password_verifier(c, "$argon2id$v=19$..."); }).ok());
  EXPECT_EQ(get(keys::kMasterPasswordHash), "$argon2id$v=19$...");
}

TEST_F(SettingsTest, DeleteRemovesTheRowAndIgnoresAnAbsentKey) {
  set(keys::kRecoveryKeyNudge, "dismissed");
  ASSERT_TRUE(on_writer([](Connection& c) { return delete_setting(c, keys::kRecoveryKeyNudge); }).ok());
  // The second delete finds no row and must still succeed.
  ASSERT_TRUE(on_writer([](Connection& c) { return delete_setting(c, keys::kRecoveryKeyNudge); }).ok());
  EXPECT_EQ(get(keys::kRecoveryKeyNudge), std::nullopt);
}

TEST_F(SettingsTest, AFailingQueryIsADatabaseErrorNotAbsent) {
  // With the table gone the query itself fails, which must not be mistaken for a missing row.
  exec("DROP TABLE settings;");
  auto v = on_writer([](Connection& c) { return get_setting(c, keys::kBackupDir); });
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().kind(), error::ErrorKind::kDatabase);
  EXPECT_FALSE(v.error().is_no_rows());
}

TEST_F(SettingsTest, TheNonEmptyReaderCountsOnlyTheEmptyTextAsAbsent) {
  struct Case {
    // nullopt means the row is deleted before the read.
    std::optional<std::string> stored;
    std::optional<std::string> nonempty;
  };
  // Only the zero-length text turns into nullopt. Padded and whitespace-only values come back
  // unchanged, so the reader must not trim, and "0" counts as a value.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"1", "1"},
      {"0", "0"},
      {"true", "true"},
      {" 1", " 1"},
      {"", std::nullopt},
      {"   ", "   "},
      {"  OFF \t", "  OFF \t"},
      {"\v\fkey\r\n", "\v\fkey\r\n"},
      {"\xC2\xA0key", "\xC2\xA0key"},
  };
  for (const Case& c : cases) {
    // All cases share one key, so each one first overwrites or removes what the previous case
    // left. The first case deletes a key that was not set, which is allowed.
    ASSERT_TRUE(on_writer([&](Connection& w) {
                  return c.stored ? set_setting(w, keys::kBudgetForecastEnabled, *c.stored)
                                  : delete_setting(w, keys::kBudgetForecastEnabled);
                }).ok());
    const std::string label = c.stored ? "'" + *c.stored + "'" : "absent";
    auto nonempty = on_reader([](Connection& r) { return read_nonempty_setting(r, keys::kBudgetForecastEnabled); });
    ASSERT_TRUE(nonempty.ok()) << label;
    EXPECT_EQ(nonempty.value(), c.nonempty) << label;
  }
}

TEST(SettingKeyRegistry, KnowsExactlyTheRegisteredNames) {
  EXPECT_TRUE(is_registered_setting_key("master_password_hash"));
  EXPECT_TRUE(is_registered_setting_key("eodhd_api_key"));
  // Differs from backup_dir only in its capitals, so matching is case-sensitive.
  EXPECT_FALSE(is_registered_setting_key("Backup_Dir"));
  EXPECT_FALSE(is_registered_setting_key("theme"));
  // Checked while compiling, so both the constructor and name() must stay usable in constant
  // expressions.
  static_assert(SettingKey("quote_auto_refresh").name() == "quote_auto_refresh");
}

}  // namespace
}  // namespace quillora::db
