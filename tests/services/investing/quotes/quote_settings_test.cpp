// The quote settings on a real ledger: the read rules of each row, the
// provider checks, and API keys that are kept only sealed.
#include <gtest/gtest.h>

#include <string>

#include "db/database.h"
#include "db/access.h"
#include "services/ledger_secrets/credential_blob/credential_blob.h"
#include "services/ledger_secrets/field_rewrap/field_rewrap.h"
#include "services/investing/quotes/quotes.h"
#include "support/captured_log.h"
#include "support/ledger_fixture.h"
#include "support/result_text.h"

namespace quillora::services::quotes {
namespace {

using testing::error_text;

// Each helper records a failed read as a test failure and still returns a value, because a
// googletest ASSERT can't be used in a function that returns something. The row helpers go round
// the setters, so tests can plant rows the setters would not write and look at what is really
// stored.
class QuoteSettingsTest : public testing::LedgerTest {
 protected:
  QuoteSettings settings() {
    auto s = get_quote_settings(db());
    EXPECT_TRUE(s.ok()) << error_text(s);
    return s.ok() ? std::move(s).value() : QuoteSettings{};
  }
  // A missing key and a failed read both come back as the marker text, but the failed read also
  // fails the test, so the two can't be confused.
  std::string key_of(std::string_view provider) {
    auto k = read_quote_api_key(db(), provider);
    EXPECT_TRUE(k.ok()) << error_text(k);
    return k.ok() && *k ? (*k)->str() : std::string("<none>");
  }
  // Writes the value as plain text with no blob. REPLACE drops any earlier row for the key, so a
  // sealed value from before can't linger beside the plain one.
  void store(std::string_view key, std::string_view value) {
    exec("INSERT OR REPLACE INTO settings (key, value, value_blob) VALUES (?1, ?2, NULL)", {key, value});
  }
  int64_t plain_rows(std::string_view key) {
    return query_int("SELECT count(*) FROM settings WHERE key = ?1 AND value <> ''", {key});
  }
  // A sealed row has its text emptied and its blob set. A row that kept both counts as plain and
  // not as sealed, so a conversion that left the text behind is caught.
  int64_t sealed_rows(std::string_view key) {
    return query_int("SELECT count(*) FROM settings WHERE key = ?1 AND value = '' AND value_blob IS NOT NULL",
                     {key});
  }
};

TEST_F(QuoteSettingsTest, ANewLedgerUsesAlphaVantageWithoutKeysAndRefreshesAutomatically) {
  const QuoteSettings s = settings();
  EXPECT_EQ(s.provider, "alphavantage");
  EXPECT_FALSE(s.has_key);
  EXPECT_FALSE(s.alpha_vantage_has_key);
  EXPECT_FALSE(s.eodhd_has_key);
  EXPECT_TRUE(s.auto_refresh);
  EXPECT_EQ(s.last_auto_refresh, std::nullopt);
}

TEST_F(QuoteSettingsTest, KeysAreStoredTrimmedAndSealedAndHasKeyFollowsTheProvider) {
  ASSERT_EQ(error_text(set_quote_api_key(db(), "eodhd", "  secret-eod-key \t")), "");
  // The second call stores the same key again without the padding; the single row counted next
  // shows that it replaced the first.
  ASSERT_EQ(error_text(set_quote_api_key(db(), "eodhd", "secret-eod-key")), "");
  EXPECT_EQ(sealed_rows("eodhd_api_key"), 1);
  // Looks through both columns of the whole table, not just the key's own row, so a copy written
  // elsewhere would be found too.
  EXPECT_EQ(query_int("SELECT count(*) FROM settings WHERE instr(value, 'secret') > 0 "
                      "OR instr(CAST(value_blob AS TEXT), 'secret') > 0"),
            0);
  EXPECT_EQ(key_of("eodhd"), "secret-eod-key");
  EXPECT_EQ(key_of("alphavantage"), "<none>");

  // The provider setter trims and lower-cases its input, so " EODHD " is stored as "eodhd". The
  // key setter takes the name exactly as given, as the refused cases in the next test show.
  ASSERT_EQ(error_text(set_quote_provider(db(), " EODHD ")), "");
  EXPECT_EQ(query_text("SELECT value FROM settings WHERE key = 'quote_provider'"), "eodhd");
  QuoteSettings s = settings();
  EXPECT_TRUE(s.has_key);
  EXPECT_TRUE(s.eodhd_has_key);
  EXPECT_FALSE(s.alpha_vantage_has_key);

  // Switching provider leaves the other provider's key in place: has_key turns false because it
  // describes the current provider, while eodhd_has_key stays true.
  ASSERT_EQ(error_text(set_quote_provider(db(), "alphavantage")), "");
  s = settings();
  EXPECT_FALSE(s.has_key);
  EXPECT_TRUE(s.eodhd_has_key);

  // A key that is blank after trimming removes the row, rather than sealing a blank value that
  // would read as a stored key.
  ASSERT_EQ(error_text(set_quote_api_key(db(), "eodhd", "   ")), "");
  EXPECT_EQ(query_int("SELECT count(*) FROM settings WHERE key = 'eodhd_api_key'"), 0);
  EXPECT_EQ(key_of("eodhd"), "<none>");
}

TEST_F(QuoteSettingsTest, UnknownProvidersAreRefusedWithNothingWritten) {
  struct Case {
    const char* provider;
    // Chooses the setter under test: true passes the name to the key setter, false to the provider
    // setter.
    bool as_key;
    const char* message;
  };
  // The messages show what each setter compared. The key setter quotes " eodhd" with its leading
  // space, hence the two spaces in the text, while the provider setter quotes " Yahoo " as
  // "yahoo", after normalizing it.
  const Case cases[] = {
      {"EODHD", true, "Validation error: Unknown quote provider: EODHD (expected alphavantage or eodhd)"},
      {" eodhd", true, "Validation error: Unknown quote provider:  eodhd (expected alphavantage or eodhd)"},
      {"yahoo", true, "Validation error: Unknown quote provider: yahoo (expected alphavantage or eodhd)"},
      {" Yahoo ", false, "Validation error: Unknown quote provider: yahoo (expected alphavantage or eodhd)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.provider);
    const auto r = c.as_key ? set_quote_api_key(db(), c.provider, "k") : set_quote_provider(db(), c.provider);
    EXPECT_EQ(error_text(r), c.message);
    // Reading a key is as strict about the name as storing one, so a different letter case is an
    // error and not a missing key.
    EXPECT_EQ(error_text(read_quote_api_key(db(), "Eodhd")),
              "Validation error: Unknown quote provider: Eodhd (expected alphavantage or eodhd)");
  }
  // Counted once after all cases, so a row left by any one of the refused calls fails the test.
  EXPECT_EQ(query_int("SELECT count(*) FROM settings WHERE key LIKE 'quote%' OR key LIKE '%api_key'"), 0);
}

TEST_F(QuoteSettingsTest, StoredValuesReadByTheirRules) {
  // Blank stored values count as not set: no last run, the default provider and no key. The switch
  // is read trimmed and without regard to case, so "  OFF " turns refreshing off.
  store("quote_auto_refresh", "  OFF ");
  store("quote_auto_refresh_last_run", "   ");
  store("quote_provider", " ");
  store("alpha_vantage_api_key", "  ");
  QuoteSettings s = settings();
  EXPECT_FALSE(s.auto_refresh);
  EXPECT_EQ(s.last_auto_refresh, std::nullopt);
  EXPECT_EQ(s.provider, "alphavantage");
  EXPECT_FALSE(s.alpha_vantage_has_key);

  // "no" is not read as off, so refreshing stays on.
  store("quote_auto_refresh", "no");
  store("quote_auto_refresh_last_run", "2026-03-02");
  EXPECT_TRUE(settings().auto_refresh);

  // Changing the switch must not disturb the time of the last run, which is kept in a row of its
  // own.
  ASSERT_EQ(error_text(set_quote_auto_refresh(db(), false)), "");
  s = settings();
  EXPECT_FALSE(s.auto_refresh);
  EXPECT_EQ(s.last_auto_refresh, "2026-03-02");
  ASSERT_EQ(error_text(set_quote_auto_refresh(db(), true)), "");
  EXPECT_EQ(query_text("SELECT value FROM settings WHERE key = 'quote_auto_refresh'"), "on");
}

TEST_F(QuoteSettingsTest, APlainKeyFromAnotherProgramReadsAsTheKeyAndIsSealedWhenMet) {
  store("alpha_vantage_api_key", "PLAINKEY");
  // This read is what seals the key, so it has to come before the row counts. Even asking only
  // whether a key exists converts the row.
  EXPECT_TRUE(settings().alpha_vantage_has_key);
  EXPECT_EQ(plain_rows("alpha_vantage_api_key"), 0);
  EXPECT_EQ(sealed_rows("alpha_vantage_api_key"), 1);
  EXPECT_EQ(key_of("alphavantage"), "PLAINKEY");

  // A plain key is taken as it stands, padding included, unlike one given to the setter. The first
  // read converts the row and the second has only the blob to read, so both must give the same
  // text.
  store("eodhd_api_key", " padded ");
  EXPECT_EQ(key_of("eodhd"), " padded ");
  EXPECT_EQ(sealed_rows("eodhd_api_key"), 1);
  EXPECT_EQ(key_of("eodhd"), " padded ");
}

// A change of the ledger's secret re-seals a key converted from plain text
// like every other sealed value, so it still opens under the new secret.
TEST_F(QuoteSettingsTest, AConvertedKeyIsResealedWithTheLedgersSecret) {
  store("eodhd_api_key", "PLAIN-EOD");
  // Reading the key first turns the plain row into a sealed one, which gives the rewrap a blob to
  // work on.
  EXPECT_EQ(key_of("eodhd"), "PLAIN-EOD");
  const std::string old_secret = credential_blob::field_secret(db()).value().str();
  auto counts = db::with_transaction(db(), [&](db::Connection& c) {
    return field_rewrap::rewrap_field_blobs(c, old_secret, "the-new-secret");
  });
  ASSERT_TRUE(counts.ok()) << error_text(counts);
  EXPECT_EQ(counts->settings, 1u);
  const auto sealed = query<db::Blob>("SELECT value_blob FROM settings WHERE key = 'eodhd_api_key'");
  // Nothing here gives the connection the new secret, so the blob is opened with it directly
  // instead of through the key reader.
  EXPECT_EQ(credential_blob::decrypt_credential("the-new-secret", sealed).value(), "PLAIN-EOD");
  EXPECT_EQ(plain_rows("eodhd_api_key"), 0);
}

TEST_F(QuoteSettingsTest, EventsNameTheProviderButNeverTheKey) {
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  ASSERT_EQ(error_text(set_quote_api_key(db(), "alphavantage", "TOPSECRET123")), "");
  ASSERT_EQ(error_text(set_quote_provider(db(), "eodhd")), "");
  ASSERT_EQ(error_text(set_quote_auto_refresh(db(), false)), "");
  // Capture runs across all three setters, the one given the key included, so the zero count for
  // the key covers everything they logged.
  log.stop();
  EXPECT_EQ(log.count("Quote API key updated provider=alphavantage"), 1);
  EXPECT_EQ(log.count("Quote provider updated provider=eodhd"), 1);
  EXPECT_EQ(log.count("Quote auto-refresh setting updated enabled=false"), 1);
  EXPECT_EQ(log.count("TOPSECRET123"), 0);
}

}  // namespace
}  // namespace quillora::services::quotes
