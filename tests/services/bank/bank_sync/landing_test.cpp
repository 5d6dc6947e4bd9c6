// Landing bank rows: the de-duplicating insert over every state a fed row can
// be in, the retiring of an earlier feed, the sync bookkeeping and the
// SimpleFIN token group.
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "db/access.h"
#include "platform/calendar.h"
#include "services/ledger_secrets/credential_blob/credential_blob.h"
#include "services/bank/bank_connections/bank_connections.h"
#include "services/bank/bank_sync/landing.h"
#include "support/captured_log.h"
#include "support/ledger_fixture.h"

namespace quillora::services::bank_sync {
namespace {

// Gives each test a ledger with one account. Rows come in by two routes: land uses the code under
// test, while fed writes straight to the table to set up an earlier state.
class Landing : public testing::LedgerTest {
 protected:
  Landing() { account_ = add_account("Checking"); }

  // Delivers one row with fixed values, to the fixture's account when account is 0. The result is
  // true when a row was inserted and false when the id was already known.
  Result<bool> land(std::string_view id, std::optional<std::string> memo = std::nullopt, int64_t account = 0) {
    BankRow row;
    row.account_id = account ? account : account_;
    row.bank_transaction_id = std::string(id);
    row.date = "2024-05-01";
    row.payee = "Payee";
    row.memo = std::move(memo);
    row.amount = -12.5;
    row.check_number = "101";
    row.raw_bank_description = "RAW PAYEE";
    return db::with_conn_mut(db(), [&](db::Connection& conn) { return insert_bank_transaction(conn, row); });
  }
  // Date, payee and amount differ from what land delivers, so a delivery that overwrote an
  // existing row would be visible.
  int64_t fed(std::string_view bank_id, std::string_view status = "uncleared", std::string_view source = "imported") {
    return insert(
        "INSERT INTO transactions (account_id, date, payee, amount, status, source, bank_transaction_id) VALUES "
        "(?1, '2024-01-01', 'Kept', -3, ?2, ?3, ?4)",
        {account_, status, source, bank_id});
  }
  int64_t rows_with(std::string_view bank_id) {
    return query_int("SELECT COUNT(*) FROM transactions WHERE bank_transaction_id = ?1", {bank_id});
  }
  int64_t connection(std::string_view provider = "ofx_direct") {
    return insert("INSERT INTO bank_connections (account_id, provider) VALUES (?1, ?2)", {account_, provider});
  }

  int64_t account_ = 0;
};

TEST_F(Landing, ANewIdLandsAsAPendingImportWithEveryColumn) {
  ASSERT_TRUE(land("FIT-1", "  memo kept  ").value());
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE source = 'imported' AND status = 'uncleared' AND "
                      "bank_transaction_id = 'FIT-1' AND date = '2024-05-01' AND payee = 'Payee' AND amount = -12.5 "
                      "AND check_number = '101' AND raw_bank_description = 'RAW PAYEE' AND category_id IS NULL"),
            1);
  // The spaces around the memo survive, so landing does not trim it. The query needs no filter
  // because the table holds a single row.
  EXPECT_EQ(query_text("SELECT memo FROM transactions"), "  memo kept  ");
}

// A delivery looks for its exact id first, then for the same id behind "legacy:". In the second
// case the old row gets the plain id back and nothing is inserted. Both comparisons respect case.
TEST_F(Landing, EachStateOfAFedRowDecidesWhatADeliveryDoes) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> before;  // bank id, status
    const char* delivered;
    bool inserted;
    std::vector<std::pair<const char*, int64_t>> after;  // bank id, rows
  };
  // With two retired rows both are renamed, which leaves two rows under "A". When a plain "A"
  // exists already, the retired row keeps its prefix. An id that itself begins with "legacy:" is
  // new if no row carries it.
  const Case cases[] = {
      {"pending", {{"A", "uncleared"}}, "A", false, {{"A", 1}}},
      {"accepted", {{"A", "cleared"}}, "A", false, {{"A", 1}}},
      {"retired", {{"legacy:A", "cleared"}}, "A", false, {{"A", 1}, {"legacy:A", 0}}},
      {"retired twice", {{"legacy:A", "cleared"}, {"legacy:A", "uncleared"}}, "A", false, {{"A", 2}}},
      {"both", {{"A", "uncleared"}, {"legacy:A", "cleared"}}, "A", false, {{"A", 1}, {"legacy:A", 1}}},
      {"other case", {{"a", "uncleared"}}, "A", true, {{"A", 1}, {"a", 1}}},
      {"legacy in the id", {}, "legacy:B", true, {{"legacy:B", 1}}},
      {"prefix other case", {{"LEGACY:A", "cleared"}}, "A", true, {{"A", 1}, {"LEGACY:A", 1}}},
  };
  for (const Case& c : cases) {
    // Each case starts from an empty table, otherwise rows of the previous one would count as
    // known ids.
    exec("DELETE FROM transactions");
    for (const auto& [id, status] : c.before) fed(id, status, status == std::string("cleared") ? "matched" : "imported");
    Result<bool> r = land(c.delivered);
    ASSERT_TRUE(r.ok()) << c.name;
    EXPECT_EQ(r.value(), c.inserted) << c.name;
    for (const auto& [id, n] : c.after) EXPECT_EQ(rows_with(id), n) << c.name << " " << id;
  }
  // A re-adopted row keeps everything else.
  exec("DELETE FROM transactions");
  const int64_t old = fed("legacy:Z", "cleared", "matched");
  ASSERT_FALSE(land("Z").value());
  // The stored values stay "Kept" and -3.0, not the delivered "Payee" and -12.5: a delivery
  // changes only the id of such a row.
  EXPECT_EQ(query_text("SELECT payee || '/' || amount || '/' || status || '/' || source FROM transactions WHERE id = ?1",
                       {old}),
            "Kept/-3.0/cleared/matched");
}

TEST_F(Landing, OneIdLandsOncePerAccountAndInEveryAccount) {
  const int64_t other = add_account("Savings", "savings");
  EXPECT_TRUE(land("DUP").value());
  EXPECT_FALSE(land("DUP").value());
  EXPECT_TRUE(land("DUP", std::nullopt, other).value());
  // rows_with counts across accounts, so two means one row in each.
  EXPECT_EQ(rows_with("DUP"), 2);
}

TEST_F(Landing, MarkingRetiresEveryFedRowOnceAndLogsOnlyAChange) {
  testing::CapturedLog log;
  const int64_t pending = fed("P1");
  const int64_t accepted = fed("C1", "cleared", "matched");
  // Marking accepts the prefix in upper case as already retired, so this row is not counted below.
  // A delivery, by contrast, matches the prefix only in lower case.
  fed("LEGACY:old");
  const int64_t manual = add_transaction(account_, "2024-01-01", -1);
  auto mark = [&] {
    return db::with_conn_mut(db(), [&](db::Connection& conn) { return mark_prior_feed_ids_legacy(conn, account_); });
  };
  // Two rows change, the pending and the accepted one. The second run finds nothing left to mark,
  // returns 0 and stays silent, so a repeated call does no harm.
  EXPECT_EQ(mark().value(), 2);
  EXPECT_EQ(mark().value(), 0);
  log.stop();
  EXPECT_EQ(log.count("Marked prior-feed bank ids as legacy for new connection account_id=" +
                      std::to_string(account_) + " n=2"),
            1);
  EXPECT_EQ(log.count("Marked prior-feed"), 1);
  EXPECT_EQ(query_text("SELECT bank_transaction_id FROM transactions WHERE id = ?1", {pending}), "legacy:P1");
  EXPECT_EQ(query_text("SELECT bank_transaction_id FROM transactions WHERE id = ?1", {accepted}), "legacy:C1");
  // A row entered by hand has no bank id, and must not receive a bare prefix as one.
  EXPECT_EQ(query_text("SELECT bank_transaction_id FROM transactions WHERE id = ?1", {manual}), std::nullopt);
  EXPECT_EQ(query_text("SELECT source || status FROM transactions WHERE id = ?1", {pending}), "importeduncleared");
}

TEST_F(Landing, TheBookkeepingFollowsItsTable) {
  const int64_t id = connection();
  // Joins status, error and warning count into one string, with a marker for a null error so that
  // null and empty text stay apart.
  auto row = [&] {
    return query_text(
               "SELECT last_sync_status || '|' || coalesce(last_sync_error, '<null>') || '|' || "
               "last_sync_warning_count FROM bank_connections WHERE id = ?1",
               {id})
        .value_or("<null>");
  };
  auto on_writer = [&](auto f) { ASSERT_TRUE(db::with_conn_mut(db(), f).ok()); };
  on_writer([&](db::Connection& c) { return record_sync_warning(c, id, "upstream one"); });
  EXPECT_EQ(row(), "warning|upstream one|1");
  on_writer([&](db::Connection& c) { return record_sync_warning(c, id, "upstream two"); });
  // A second warning replaces the text but raises the count from 1 to 2.
  EXPECT_EQ(row(), "warning|upstream two|2");
  record_sync_failure(db::LazyDatabase::of(db()), id, "error", "network: down");
  // A failure sets status and error and leaves the warning count as it was.
  EXPECT_EQ(row(), "error|network: down|2");
  record_sync_failure(db::LazyDatabase::of(db()), id, "parse_error", std::nullopt);
  // A failure without text clears the old error, so "network: down" does not linger under the new
  // status.
  EXPECT_EQ(row(), "parse_error|<null>|2");
  on_writer([&](db::Connection& c) { return record_sync_ok(c, id); });
  // Only a successful sync resets the count, and it clears the error too.
  EXPECT_EQ(row(), "ok|<null>|0");
  // An id without a row is no error: the update simply matches nothing.
  on_writer([&](db::Connection& c) { return record_sync_ok(c, id + 100); });

  // Local wall-clock time to the second, no zone.
  const std::string when = query_text("SELECT last_sync FROM bank_connections WHERE id = ?1", {id}).value();
  EXPECT_TRUE(std::regex_match(when, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << when;
  EXPECT_EQ(when.substr(0, 10), platform::local_today());
}

TEST_F(Landing, AFailureThatCannotBeRecordedIsOnlyLogged) {
  testing::CapturedLog log;
  // With no open database there is nowhere to store the failure, so it must end as one log line
  // that names the connection.
  record_sync_failure(db::LazyDatabase::none(), 7, "error", "network: down");
  log.stop();
  EXPECT_EQ(log.count("Failed to record sync failure in DB connection_id=7 error=Not initialized: Database not open"),
            1);
}

// No value means 30 days. The extreme integers show that clamping comes before the multiplication
// by 86400, which would overflow otherwise.
TEST(SyncWindow, ClampsTheDayCountToOneToNinety) {
  const std::pair<std::optional<int64_t>, int64_t> cases[] = {
      {std::nullopt, 30}, {0, 1}, {-5, 1}, {1, 1}, {90, 90}, {365, 90}, {INT64_MIN, 1}, {INT64_MAX, 90}};
  for (const auto& [days, expected] : cases) {
    const auto [start, end] = sync_window(days);
    EXPECT_EQ(end - start, expected * 86'400) << days.value_or(-999);
    // The window ends at the current time; two seconds allow for the clock moving on between the
    // calls.
    EXPECT_NEAR(static_cast<double>(end), static_cast<double>(std::time(nullptr)), 2.0);
  }
}

TEST_F(Landing, TheTokenGroupHoldsTheActiveSharersOfTheExactAccessUrl) {
  const auto secret = credential_blob::field_secret(db());
  ASSERT_TRUE(secret.ok());
  // Seals the address as the application does, with the ledger's own secret; without an address
  // the token column stays null.
  auto simplefin = [&](std::optional<std::string> url, int active = 1) {
    std::optional<db::Blob> sealed;
    if (url) {
      sealed = credential_blob::encrypt_credential(
                   secret->str(), std::span(reinterpret_cast<const unsigned char*>(url->data()), url->size()))
                   .value();
    }
    return insert("INSERT INTO bank_connections (account_id, provider, simplefin_token_enc, is_active) VALUES "
                  "(?1, 'simplefin', ?2, ?3)",
                  {account_, sealed, active});
  };
  const std::string url = "https://u:p@bridge.example/simplefin";
  const int64_t a = simplefin(url);
  const int64_t b = simplefin(url);
  const int64_t slash = simplefin(url + "/");
  const int64_t inactive = simplefin(url, 0);
  const int64_t none = simplefin(std::nullopt);
  const int64_t broken = simplefin(url);
  // Four bytes that cannot be opened as a credential. This row must drop out of the group without
  // spoiling the result for the others.
  exec("UPDATE bank_connections SET simplefin_token_enc = X'01020304' WHERE id = ?1", {broken});
  const int64_t c = simplefin(url);
  const db::LazyDatabase ledger = db::LazyDatabase::of(db());
  // The trailing slash makes a different address, so that row is absent, as are the inactive,
  // empty and damaged ones.
  EXPECT_EQ(load_sibling_connection_ids(ledger, b, url), (std::vector<int64_t>{a, b, c}));
  // The connection asked about belongs to the result even when inactive. It then comes last, after
  // c, although its id is lower.
  EXPECT_EQ(load_sibling_connection_ids(ledger, inactive, url), (std::vector<int64_t>{a, b, c, inactive}));
  EXPECT_EQ(load_sibling_connection_ids(ledger, slash, url + "/"), (std::vector<int64_t>{slash}));
  // An active connection without a token is included as well, but in its place by id, between b
  // and c.
  EXPECT_EQ(load_sibling_connection_ids(ledger, none, url), (std::vector<int64_t>{a, b, none, c}));
  // Without a database the group shrinks to the connection itself and is never empty.
  EXPECT_EQ(load_sibling_connection_ids(db::LazyDatabase::none(), b, url), (std::vector<int64_t>{b}));
}

}  // namespace
}  // namespace quillora::services::bank_sync
