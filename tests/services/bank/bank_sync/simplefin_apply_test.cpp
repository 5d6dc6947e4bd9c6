// Applying one SimpleFIN account: the bank-fed holdings it upserts and the
// ones it deletes when they leave the download, the uninvested-cash row
// around its threshold, holdings sent for an account that is not an
// investment account, and which upstream errors become the account's warning.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "db/access.h"
#include "platform/calendar.h"
#include "services/bank/bank_sync/simplefin_apply.h"
#include "support/captured_log.h"
#include "support/ledger_fixture.h"

namespace quillora::services::bank_sync {
namespace {

namespace sf = simplefin;

// Noon UTC of 6 March 2024: that local date in every zone from UTC-11 to UTC+11.
constexpr std::int64_t kBalanceDate = 1709726400;

// Shares and value stay text because the apply step does the parsing. That lets a test send padded
// (" 3 "), malformed ("1,5") or overflowing ("1e999") numbers exactly as a download could carry
// them.
sf::SimpleFinHolding holding(std::string id, std::optional<std::string> symbol, std::string shares,
                             std::string value, std::optional<std::string> description = std::nullopt) {
  sf::SimpleFinHolding h;
  h.id = std::move(id);
  h.symbol = std::move(symbol);
  h.shares = std::move(shares);
  h.market_value = std::move(value);
  h.description = std::move(description);
  return h;
}

// Gives each test an investment account and one SimpleFIN connection to it. Tests seed rows with
// add_row, build a download with remote and holding, run it through apply and compare the text
// lines that holdings returns. Where a helper takes an account, 0 stands for the fixture's own
// one.
class SimpleFinApply : public testing::LedgerTest {
 protected:
  SimpleFinApply() {
    account_ = add_account("Brokerage", "investment");
    connection_ = insert(
        "INSERT INTO bank_connections (account_id, provider, simplefin_remote_id) VALUES (?1, 'simplefin', 'R1')",
        {account_});
  }

  // The id equals the simplefin_remote_id stored on the fixture's connection. The balance date is
  // fixed, so rows written from a download carry 2024-03-06 while seeded rows keep their own date
  // or none.
  sf::SimpleFinAccount remote(std::string balance, std::vector<sf::SimpleFinHolding> holdings = {}) {
    sf::SimpleFinAccount a;
    a.id = "R1";
    a.balance = std::move(balance);
    a.balance_date = kBalanceDate;
    a.holdings = std::move(holdings);
    return a;
  }
  // The fixture's connection is passed even when another account is given, so only the target
  // account changes between such calls.
  Result<SyncResult> apply(const sf::SimpleFinAccount& a, std::optional<std::string> warning = std::nullopt,
                           std::int64_t account = 0) {
    return db::with_conn_mut(db(), [&](db::Connection& writer) {
      return apply_simplefin_account(writer, connection_, account ? account : account_, a, warning);
    });
  }
  // Every holding of the account, by symbol: "SYMBOL shares price value as_of source remote".
  std::vector<std::string> holdings(std::int64_t account = 0) {
    // Each row becomes one string, so a whole table compares in one assertion. Nullable columns
    // are spelled out as 'null' because in SQLite joining a NULL with || makes the entire string
    // NULL. Shares use %g so that 1e-16 stays visible instead of rounding to 0.
    auto rows = db::with_conn(db(), [&](db::Connection& c) {
      return c.query_map(
          "SELECT symbol || ' ' || printf('%g', shares) || ' ' || CASE WHEN price IS NULL THEN 'null' ELSE printf('%g', price) END || ' ' || "
          "printf('%.2f', market_value) || ' ' || coalesce(price_as_of, 'null') || ' ' || source || ' ' || "
          "coalesce(remote_holding_id, 'null') FROM holdings WHERE account_id = ?1 ORDER BY symbol",
          {account ? account : account_}, [](const db::Row& r) { return r.get<std::string>(0); });
    });
    // A failed query comes back as a single line holding the error text, so the comparison fails
    // and shows the cause, where an empty list could pass for an account without holdings.
    return rows.ok() ? rows.value() : std::vector<std::string>{rows.error().display()};
  }
  // Seeds one share whose price equals its market value. The cost basis of 7 is a marker: no
  // download in these tests sends one, so finding 7 later proves the row was updated in place.
  // price_as_of is not set, which is why untouched rows print "null" for the date.
  void add_row(std::string_view symbol, double value, std::string_view source,
               std::optional<std::string_view> remote = std::nullopt, std::int64_t account = 0) {
    exec("INSERT INTO holdings (account_id, symbol, shares, price, market_value, source, remote_holding_id, "
         "cost_basis) VALUES (?1, ?2, 1, ?3, ?3, ?4, ?5, 7)",
         {account ? account : account_, symbol, value, source, remote});
  }

  std::int64_t account_ = 0;
  std::int64_t connection_ = 0;
};

// Three downloads run against the same account, each starting from what the one before left. The
// seeded rows cover both sides: two the user owns, which must survive throughout, and three with a
// remote id, which live only as long as the download carries them in readable form.
TEST_F(SimpleFinApply, BankFedHoldingsFollowTheDownloadAndTheUsersRowsStay) {
  const std::string as_of = platform::format_ymd(date::year_month_day{date::year{2024}, date::month{3}, date::day{6}});
  add_row("VTI", 500, "manual");                // the user's: same symbol as a download
  add_row("EDIT", 20, "manual");                // edited by hand once: no longer fed
  add_row("KEEP", 10, "simplefin", "h-keep");   // fed, updated in place (cost basis kept)
  add_row("QUOTED", 40, "quote", "h-quoted");   // fed, re-priced by a quote refresh, then gone
  add_row("BROKEN", 60, "simplefin", "h-brk");  // fed, now unreadable: it goes
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  // Beside plain holdings this sends symbols to be trimmed and upper-cased, share counts too small
  // to divide by, a blank and a missing symbol, numbers that do not parse or are not finite, and
  // the reserved cash symbol. QUOTED is absent on purpose, so its row has to go although its
  // source is 'quote'.
  auto first = apply(remote("2000", {
                                        holding("h1", " aapl ", "2", "100", "Apple"),
                                        holding("h2", "tiny", "1e-16", "5"),
                                        holding("h3", "zero", "0", "0"),
                                        holding("h4", "VTI", "9", "900"),
                                        holding("h-keep", "keep", " 3 ", "30"),
                                        holding("h5", "  ", "1", "1"),
                                        holding("h6", std::nullopt, "1", "1"),
                                        holding("h-brk", "BROKEN", "1,5", "60"),
                                        holding("h7", "nan", "inf", "1"),
                                        holding("h8", "bad", "1", "1e999"),
                                        holding("h9", " $cash ", "1", "1"),
                                        holding("h10", "straße", "1", "10"),
                                    }));
  log.stop();
  // The price is value divided by shares: 100 / 2 = 50 for AAPL and 30 / 3 = 10 for KEEP. With 0
  // or 1e-16 shares no price is stored, but the market value still is. The downloaded VTI is
  // dropped in favour of the user's row, and "straße" becomes STRASSE because upper-casing turns ß
  // into SS.
  ASSERT_TRUE(first.ok()) << first.error().display();
  // Cash: 2000 less every non-cash row (100 + 5 + 0 + 500 + 20 + 30 + 10).
  EXPECT_EQ(holdings(), (std::vector<std::string>{
                            "$CASH 1335 1 1335.00 " + as_of + " cash null",
                            "AAPL 2 50 100.00 " + as_of + " simplefin h1",
                            "EDIT 1 20 20.00 null manual null",
                            "KEEP 3 10 30.00 " + as_of + " simplefin h-keep",
                            "STRASSE 1 10 10.00 " + as_of + " simplefin h10",
                            "TINY 1e-16 null 5.00 " + as_of + " simplefin h2",
                            "VTI 1 500 500.00 null manual null",
                            "ZERO 0 null 0.00 " + as_of + " simplefin h3",
                        }));
  // The 7 seeded by add_row is still there, so KEEP was updated and not deleted and inserted
  // again.
  EXPECT_DOUBLE_EQ(7, query_double("SELECT cost_basis FROM holdings WHERE symbol = 'KEEP'"));
  EXPECT_EQ(1, query_int("SELECT COUNT(*) FROM holdings WHERE symbol = 'AAPL' AND description = 'Apple'"));
  // A skipped holding is named in the log by its remote id, with a separate message for each of
  // these three reasons.
  EXPECT_TRUE(log.contains("Skipping SimpleFIN holding with reserved symbol holding_id=h9"));
  EXPECT_TRUE(log.contains("Skipping holding with unparseable shares holding_id=h-brk"));
  EXPECT_TRUE(log.contains("Skipping holding with unparseable market_value holding_id=h8"));

  // AAPL stays, the rest of the fed rows vanish; the user's rows never do.
  ASSERT_TRUE(apply(remote("700", {holding("h1", "AAPL", "4", "120")})).ok());
  // Cash is worked out again from the rows that remain: 700 - (120 + 20 + 500) = 60. The user's
  // rows count in that sum although the bank does not feed them.
  EXPECT_EQ(holdings(), (std::vector<std::string>{
                            "$CASH 60 1 60.00 " + as_of + " cash null",
                            "AAPL 4 30 120.00 " + as_of + " simplefin h1",
                            "EDIT 1 20 20.00 null manual null",
                            "VTI 1 500 500.00 null manual null",
                        }));

  // A download without holdings removes every fed row.
  ASSERT_TRUE(apply(remote("520")).ok());
  // The user's rows add up to 520, the same as the balance, so the cash is 0 and the cash row of
  // the previous download is removed as well.
  EXPECT_EQ(holdings(), (std::vector<std::string>{
                            "EDIT 1 20 20.00 null manual null",
                            "VTI 1 500 500.00 null manual null",
                        }));
}

// Cash is the balance less the account's other rows. Each case starts with an old cash row, so the
// table tells apart three outcomes: the row is removed, rewritten with the new date, or left as it
// was.
TEST_F(SimpleFinApply, TheCashRowKeepsTheBalanceBesideTheOtherRows) {
  const std::string as_of = platform::format_ymd(date::year_month_day{date::year{2024}, date::month{3}, date::day{6}});
  // The threshold works on the size of the difference, in both directions: 1000 - 999.996 = 0.004
  // gives no row, and neither does 1000 - 1000.004 = -0.004, while a whole cent either way is
  // stored. A balance that overflows or reads as NaN is treated like one that is no number.
  struct Case {
    std::string balance;
    double held;  // the market value of the account's one other row
    std::string cash;  // the cash row after the apply; "none" when there is none
  } cases[] = {
      {"1000", 999.996, "none"},                         // 0.004: below half a cent
      {"1000", 999.99, "0.01 " + as_of},                 // a cent
      {"1000", 1000.004, "none"},
      {"1000", 1000.01, "-0.01 " + as_of},               // negative cash is kept as it is
      {"500", 600, "-100.00 " + as_of},
      {" 250.5 ", 0, "250.50 " + as_of},
      {"n/a", 10, "42.00 2024-01-01"},                   // unreadable balance: the old row stays
      {"1e999", 10, "42.00 2024-01-01"},
      {"nan", 10, "42.00 2024-01-01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.balance + " beside " + std::to_string(c.held));
    // The name is made of both inputs because several cases share the balance "1000". A new
    // account per case keeps the rows of one case out of the sum of the next.
    const std::int64_t account = add_account("Brokerage " + c.balance + std::to_string(c.held), "investment");
    add_row("VTI", c.held, "manual", std::nullopt, account);
    // The amount 42 and the January date match no computed result, so "42.00 2024-01-01" can only
    // mean that the old row was not touched.
    exec("INSERT INTO holdings (account_id, symbol, description, shares, price, market_value, price_as_of, source) "
         "VALUES (?1, '$CASH', 'Uninvested cash', 42, 1.0, 42, '2024-01-01', 'cash')",
         {account});
    auto r = apply(remote(c.balance), std::nullopt, account);
    ASSERT_TRUE(r.ok()) << r.error().display();
    // The inner select is a scalar subquery: with no matching row it yields NULL, which becomes
    // "none". Its filter also holds the shape of a cash row, where shares equal the market value
    // at a price of 1, so a rewrite that updated only one of the two would not be found.
    EXPECT_EQ(c.cash, query_text("SELECT (SELECT printf('%.2f', market_value) || ' ' || coalesce(price_as_of, 'null') "
                                 "FROM holdings WHERE account_id = ?1 AND symbol = '$CASH' AND shares = market_value "
                                 "AND price = 1.0 AND description = 'Uninvested cash')",
                                 {account})
                          .value_or("none"));
  }
}

// The download carries a holding and a transaction for a checking account. Only the holding is
// dropped, with a log line, and the transaction is still inserted, so a wrong mapping does not
// stop the rest of the sync.
TEST_F(SimpleFinApply, HoldingsForAnAccountThatIsNotAnInvestmentAccountAreIgnored) {
  const std::int64_t checking = add_account("Everyday");
  auto a = remote("100", {holding("h1", "AAPL", "1", "100")});
  sf::SimpleFinTransaction t;
  t.id = "t1";
  t.posted = kBalanceDate;
  t.amount = "-12.50";
  t.description = "Shop";
  a.transactions.push_back(t);
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  // The third argument sends the download to the checking account in place of the fixture's
  // investment account.
  auto r = apply(a, std::nullopt, checking);
  log.stop();
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(1, r->inserted);
  EXPECT_TRUE(holdings(checking).empty());
  EXPECT_TRUE(log.contains("Remote returned holdings for a non-investment account (mismapped)"));
}

// The connection starts with an error and a warning count of 2. A sync with a warning replaces the
// error text and adds to the count, 2 + 1 = 3. A sync without one clears the text and sets the
// count back to 0, so the count covers consecutive warnings only.
TEST_F(SimpleFinApply, AWarningSetsTheWarningStatusAndNoneResetsIt) {
  exec("UPDATE bank_connections SET last_sync_warning_count = 2, last_sync_status = 'error', last_sync_error = 'x'");
  // A lambda, so the row is read afresh after each sync. The three columns are joined into one
  // string, with a NULL error shown as 'null'.
  auto status = [&] {
    return query_text("SELECT last_sync_status || ' ' || coalesce(last_sync_error, 'null') || ' ' || "
                      "last_sync_warning_count FROM bank_connections WHERE id = ?1",
                      {connection_})
        .value_or("");
  };
  auto warned = apply(remote("1"), std::string("First Bank: sign in again"));
  ASSERT_TRUE(warned.ok());
  EXPECT_EQ("First Bank: sign in again", warned->warning.value_or("<none>"));
  EXPECT_EQ("warning First Bank: sign in again 3", status());
  auto clean = apply(remote("1"));
  ASSERT_TRUE(clean.ok());
  EXPECT_FALSE(clean->warning.has_value());
  EXPECT_EQ("ok null 0", status());
}

// An error is kept when it contains the bank's name anywhere, after trimming the name and ignoring
// case. Without a usable name, missing or only white space, nothing can be told apart and all
// errors are kept. Kept errors are joined with "; ", and none at all gives no warning rather than
// an empty one.
TEST(SimpleFinUpstreamWarning, KeepsTheErrorsThatNameTheAccountsBank) {
  // The accented case shows that lower-casing reaches beyond ASCII, since É matches é, but that
  // accents are not stripped: "credit elan" does not name "Crédit Élan".
  struct Case {
    std::optional<std::string> org;
    std::vector<std::string> errors;
    std::optional<std::string> warning;
  } cases[] = {
      {"First Bank", {}, std::nullopt},
      {std::nullopt, {"A: down", "B: sign in"}, "A: down; B: sign in"},
      {" \t ", {"A: down", "B: sign in"}, "A: down; B: sign in"},
      {"First Bank", {"Other Bank: down"}, std::nullopt},
      {"  First Bank ", {"FIRST BANK: sign in", "Other: x", "see first bank"}, "FIRST BANK: sign in; see first bank"},
      {"Crédit Élan", {"CRÉDIT ÉLAN: needs attention", "credit elan"}, "CRÉDIT ÉLAN: needs attention"},
      {"Straße Bank", {"STRASSE BANK: down"}, std::nullopt},  // lower-cased, not folded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.org.value_or("<no name>"));
    sf::SimpleFinResponse response;
    response.errors = c.errors;
    sf::SimpleFinAccount account;
    account.org.name = c.org;
    // Comparing optionals keeps "no warning" distinct from an empty text.
    EXPECT_EQ(c.warning, simplefin_upstream_warning(response, account));
  }
}

}  // namespace
}  // namespace quillora::services::bank_sync
