// The SimpleFIN linking commands through the dispatcher against a loopback
// bridge: claiming, saving the links (with the opening seed), cancelling and
// re-linking, their refusals in order, and that no secret reaches a text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "services/bank/bank_connections/bank_connections.h"
#include "support/captured_log.h"
#include "support/scoped_env.h"
#include "support/simplefin_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;
using testing::noon_utc;
using testing::remote_account;
using testing::SimpleFinFake;
using testing::txn;
namespace bc = services::bank_connections;

// Shared ground for the linking and sync tests below. The helpers build command arguments and read
// results back, so a test can claim, save and then look at the stored connection. Tests that need
// other bank data replace the default answer with set_accounts or on_accounts before the command
// that downloads it.
class SimpleFinCommands : public testing::SimpleFinTest {
 protected:
  SimpleFinCommands() {
    // R1 has two posted rows and one pending row, t3, marked by the trailing true. R2 has no rows
    // and an empty organisation object, which covers the case of an account without a bank name.
    bridge_.set_accounts(
        200,
        json{{"errors", json::array()},
             {"accounts",
              {remote_account("R1", "1234.56",
                              {txn("t1", "-20.00", noon_utc(2024, 3, 5)), txn("t2", "100.00", noon_utc(2024, 3, 1)),
                               txn("t3", "-5.00", noon_utc(2024, 2, 1), true)}),
               remote_account("R2", "50", json::array(), json::object())}}}
            .dump());
  }

  // A test that claims more than once passes a new name each time, because a setup token can be
  // spent once.
  json claim(const std::string& name = "c1") {
    return ok("claim_simplefin_token", json{{"setupToken", bridge_.setup_token(name)}});
  }
  // Sends the same command as claim() but hands back the error text, for claims that are expected
  // to be refused.
  std::string claim_error(const std::string& name = "c1") {
    return call("claim_simplefin_token", json{{"setupToken", bridge_.setup_token(name)}}).error();
  }
  // Returns the raw answer so a refusal can be read through error(). Saves that must succeed go
  // through ok() in the tests instead.
  testing::Answer save(const std::string& session, json mappings) {
    return call("save_simplefin_connections", json{{"sessionId", session}, {"mappings", mappings}});
  }
  // The name and type go out exactly as given, so a test can send untrimmed names or an invalid
  // type such as "Checking".
  static json new_account(const std::string& remote, const std::string& name, const std::string& type) {
    return {{"remoteId", remote}, {"createNew", {{"name", name}, {"accountType", type}}}};
  }
  // The other form of mapping, an existing local account as the target. A mapping that holds both
  // localAccountId and createNew is refused.
  static json link(const std::string& remote, std::int64_t account) {
    return {{"remoteId", remote}, {"localAccountId", account}};
  }
  std::string access_url_of(std::int64_t connection) {
    auto c = state::with_db(state(),
                            [&](const db::Database& db) { return bc::load_connection_credentials(db, connection); });
    if (!c.ok()) return c.error().display();
    return c->simplefin_access_url ? c->simplefin_access_url->str() : "<none>";
  }
};

TEST_F(SimpleFinCommands, AClaimOffersTheAccountsAndKeepsThemUnderASession) {
  const json c = claim();
  ASSERT_TRUE(c.is_object());
  // The pattern is a random (version 4) UUID in lower case: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(c["sessionId"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(c["warnings"], json::array());
  // Fatal on purpose, since indexing a const json array past its end is undefined behaviour.
  ASSERT_EQ(2u, c["accounts"].size());
  // The balance stays the bank's own string, not a number, and transactionCount includes the
  // pending row: t1, t2 and t3 make 3.
  EXPECT_EQ(c["accounts"][0], (json{{"remoteId", "R1"},
                                    {"orgName", "First Bank"},
                                    {"accountName", "Remote R1"},
                                    {"balance", "1234.56"},
                                    {"currency", "USD"},
                                    {"transactionCount", 3},
                                    {"holdingCount", 0}}));
  // The empty organisation object becomes null rather than an empty string.
  EXPECT_TRUE(c["accounts"][1]["orgName"].is_null());
  // One claim POST, one download of the default 30 days.
  const auto sent = bridge_.requests();
  ASSERT_EQ(2u, sent.size());
  EXPECT_NE(std::string::npos, sent[1].target.find("/bridge/accounts?start-date="));
  EXPECT_NE(std::string::npos, sent[1].target.find("&end-date="));

  // The pending claim holds the Access URL only sealed.
  auto pending = state().take_simplefin_session(c["sessionId"].get<std::string>());
  ASSERT_TRUE(pending.has_value());
  // The sealed bytes are copied into a string so that a plain substring search can run over them.
  const std::string sealed(pending->sealed_access_url.begin(), pending->sealed_access_url.end());
  EXPECT_EQ(std::string::npos, sealed.find("secret"));
}

TEST_F(SimpleFinCommands, AClaimWithoutAccountsOrLedgerStoresNothing) {
  // With no accounts, the bridge's errors become the explanation, joined by "; ". The next case
  // leaves the errors key out altogether and gets the shorter message.
  bridge_.set_accounts(200, R"({"errors": ["Bank A: sign in", "Bank B: down"], "accounts": []})");
  EXPECT_EQ(
      claim_error("a"),
      "Validation error: SimpleFIN returned no accounts: Bank A: sign in; Bank B: down. Fix the connection in the "
      "SimpleFIN portal, then claim a NEW setup token (tokens are single-use).");
  bridge_.set_accounts(200, R"({"accounts": []})");
  EXPECT_EQ(claim_error("b"),
            "Validation error: SimpleFIN returned no accounts. Link a bank in the SimpleFIN portal first.");
  // A numeric id is a type error, not something to convert. Just the start of the message is
  // compared, so the parser's trailing detail is free to vary.
  bridge_.set_accounts(200, R"({"accounts": [{"id": 1}]})");
  EXPECT_TRUE(claim_error("c").starts_with("Parse error: SimpleFIN JSON parse failed: invalid type: integer `1`"));

  // Counted after the three claims above and before the ledger closes. An unchanged count
  // afterwards shows that a closed ledger is refused before any request goes out, so the
  // single-use token is not wasted.
  const std::size_t before = bridge_.requests().size();
  state().close_database();
  EXPECT_EQ(claim_error("d"), "Not initialized: Database not open");
  EXPECT_EQ(before, bridge_.requests().size());
}

TEST_F(SimpleFinCommands, AClaimWhoseLedgerWasLockedDuringTheDownloadIsNotKept) {
  // Closing the ledger inside the download handler means the check made before the claim has
  // already passed. The body sent back is valid, which leaves the lock as the reason for the
  // refusal, and the message differs from the "Database not open" given up front.
  bridge_.on_accounts([&](const httplib::Request&, httplib::Response& res) {
    state().close_database();
    res.set_content(json{{"accounts", {remote_account("R1", "1")}}}.dump(), "application/json");
  });
  EXPECT_EQ(claim_error(), "Not initialized: The ledger was locked before this finished, so nothing more was saved.");
}

TEST_F(SimpleFinCommands, WarningsTravelWithTheAccountsAndNoSecretIsLogged) {
  // Capture has to start before the claim, because the token and the Access URL first pass through
  // the program there.
  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  bridge_.set_accounts(
      200, json{{"errors", {"First Bank: needs attention"}}, {"accounts", {remote_account("R1", "1")}}}.dump());
  // Kept in a variable because the log is searched for this exact token further down.
  const std::string token = bridge_.setup_token("w");
  const json c = ok("claim_simplefin_token", json{{"setupToken", token}});
  EXPECT_EQ(c["warnings"], json::array({"First Bank: needs attention"}));
  // The save is part of the captured stretch, so the log lines of sealing and storing the URL are
  // searched as well as those of the claim.
  const json ids = ok("save_simplefin_connections",
                      json{{"sessionId", c["sessionId"]}, {"mappings", {new_account("R1", "Everyday", "checking")}}});
  // Capture ends before the lines are read back.
  log.stop();
  // Without a line known to be written, an empty log would pass the loop below and prove nothing.
  EXPECT_TRUE(log.contains("SimpleFIN session created"));
  for (const std::string& line : log.file_lines()) {
    // Covers each form the credential takes on its way: the pasted token, the claim URL, the
    // Access URL and a bare fragment that would betray a partly printed one.
    for (const std::string& secret : {token, bridge_.claim_url("w"), std::string("secret"), bridge_.access_url()}) {
      EXPECT_EQ(std::string::npos, line.find(secret)) << line;
    }
  }
}

TEST_F(SimpleFinCommands, SavingCreatesAccountsWithTheirSeedAndOneSealedUrl) {
  // An account that already holds a row with a bank id, as if it had been fed by a connection
  // before. It becomes the target for R2.
  const std::int64_t existing = add_account("Old checking");
  const std::int64_t fed = insert(
      "INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id) "
      "VALUES (?1, '2024-01-01', 'x', 1, 'imported', 'uncleared', 'OLD1')",
      {existing});
  const json c = claim();
  // One mapping of each kind in a single save. The spaces around the name are there to be trimmed:
  // the account is checked for "Everyday" below.
  const json ids = ok("save_simplefin_connections",
                      json{{"sessionId", c["sessionId"]},
                           {"mappings", {new_account("R1", "  Everyday  ", "checking"), link("R2", existing)}}});
  ASSERT_EQ(2u, ids.size());
  // Ids come back in the order of the mappings, so ids[0] belongs to R1 and ids[1] to R2.
  const std::int64_t first = ids[0].get<std::int64_t>();
  const std::int64_t second = ids[1].get<std::int64_t>();
  EXPECT_EQ(bridge_.access_url(), access_url_of(first));
  EXPECT_EQ(bridge_.access_url(), access_url_of(second));
  // Both rows must hold the same sealed bytes, not merely values that open to the same URL.
  EXPECT_EQ(1, query_int("SELECT COUNT(DISTINCT simplefin_token_enc) FROM bank_connections"));
  EXPECT_EQ("R1", query_text("SELECT simplefin_remote_id FROM bank_connections WHERE id = ?1", {first}).value_or(""));

  const std::int64_t created = query_int("SELECT account_id FROM bank_connections WHERE id = ?1", {first});
  EXPECT_EQ("Everyday", query_text("SELECT name FROM accounts WHERE id = ?1", {created}).value_or(""));
  // The institution is filled from the remote account's bank name, since the mapping did not give
  // one.
  EXPECT_EQ("First Bank", query_text("SELECT institution FROM accounts WHERE id = ?1", {created}).value_or(""));
  // The seed is dated the day before the earliest posted row: t2 on 1 March 2024 gives 29
  // February, a leap day. The pending t3 of 1 February is ignored; counted, it would have moved
  // the seed to 31 January.
  EXPECT_EQ("2024-02-29",
            query_text("SELECT date FROM transactions WHERE account_id = ?1 AND source = 'manual'", {created})
                .value_or(""));
  // The seed is the bank's balance less the posted rows: 1234.56 - (-20.00 + 100.00) = 1154.56.
  // The pending -5.00 takes no part in the sum.
  EXPECT_DOUBLE_EQ(1154.56,
                   query_double("SELECT amount FROM transactions WHERE account_id = ?1 AND source = 'manual'", {created}));
  // The rows the seed counted are in review already; the pending one is not.
  EXPECT_EQ("t1 -20.0, t2 100.0",
            query_text("SELECT group_concat(bank_transaction_id || ' ' || amount, ', ') FROM (SELECT * FROM "
                       "transactions WHERE account_id = ?1 AND source = 'imported' AND status = 'uncleared' ORDER "
                       "BY bank_transaction_id)",
                       {created})
                .value_or(""));
  // Rows awaiting review do not count towards the current balance yet, so it equals the seed.
  // Accepting t1 and t2 would add 80.00 and reach the bank's 1234.56.
  EXPECT_DOUBLE_EQ(1154.56, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {created}));
  // Linking an existing account marks the bank ids it already had with "legacy:", which keeps them
  // apart from the ids the new connection delivers.
  EXPECT_EQ("legacy:OLD1",
            query_text("SELECT bank_transaction_id FROM transactions WHERE id = ?1", {fed}).value_or(""));

  // The claim was used.
  EXPECT_EQ(save(c["sessionId"], json::array()).error(),
            "Validation error: SimpleFIN session not found or expired. Paste the setup token again.");
}

TEST_F(SimpleFinCommands, TheSeedFollowsTheBalanceTypeAndEarliestDate) {
  // One account for each rule of the seed: NY crosses a year and has an unreadable amount, NONE
  // has no rows, INV is an investment, BAD has an unreadable balance, ZERO leaves less than a cent
  // and LOAN is negative.
  bridge_.set_accounts(
      200,
      json{{"accounts",
            {remote_account("NY", "10", {txn("a", "4", noon_utc(2024, 1, 1)), txn("b", "1e999", noon_utc(2023, 5, 1))}),
             remote_account("NONE", "75.5"), remote_account("INV", "100"), remote_account("BAD", "1,000"),
             remote_account("ZERO", "4.004", {txn("c", "4", noon_utc(2024, 1, 1))}), remote_account("LOAN", "-300")}}}
          .dump());
  const json c = claim();
  const json ids = ok("save_simplefin_connections",
                      json{{"sessionId", c["sessionId"]},
                           {"mappings",
                            {new_account("NY", "a", "checking"), new_account("NONE", "b", "savings"),
                             new_account("INV", "c", "investment"), new_account("BAD", "d", "checking"),
                             new_account("ZERO", "e", "credit_card"), new_account("LOAN", "f", "loan")}}});
  ASSERT_EQ(6u, ids.size());
  // Finds the account behind the i-th returned id and prints its seed as date and amount to two
  // decimals. A missing seed gives "none", so its absence can be compared like any other result.
  const auto seed = [&](std::size_t i) {
    const std::int64_t account =
        query_int("SELECT account_id FROM bank_connections WHERE id = ?1", {ids[i].get<std::int64_t>()});
    if (query_int("SELECT COUNT(*) FROM transactions WHERE account_id = ?1 AND source = 'manual'", {account}) == 0)
      return std::string("none");
    return query_text(
               "SELECT date || ' ' || printf('%.2f', amount) FROM transactions WHERE account_id = ?1 AND source = "
               "'manual'",
               {account})
        .value_or("");
  };
  // 10 - 4 = 6.00. The unreadable row is left out of the date as well as the sum: had it counted,
  // 1 May 2023 would have put the seed on 30 April 2023.
  EXPECT_EQ("2023-12-31 6.00", seed(0));  // 1 January steps back a year; "1e999" is not a number
  // With no rows to step back from, the whole balance is seeded under today's local date.
  EXPECT_EQ(platform::local_today() + " 75.50", seed(1));
  // An investment account gets no seed even though its balance of 100 is readable.
  EXPECT_EQ("none", seed(2));
  // "1,000" with its separator is not accepted as a number. The account is still created and
  // linked, just without a seed.
  EXPECT_EQ("none", seed(3));
  // 4.004 - 4 leaves 0.004, which rounds to 0.00, and a zero seed is not written.
  EXPECT_EQ("none", seed(4));
  // A debt keeps its sign: the seed is the negative balance as the bank reports it.
  EXPECT_EQ(platform::local_today() + " -300.00", seed(5));
  const std::int64_t investment =
      query_int("SELECT account_id FROM bank_connections WHERE id = ?1", {ids[2].get<std::int64_t>()});
  // A new investment account is created with automatic adding of imports switched on.
  EXPECT_EQ(1, query_int("SELECT auto_add_imports FROM accounts WHERE id = ?1", {investment}));
}

TEST_F(SimpleFinCommands, SaveRefusesInItsOrderAndKeepsTheClaimUntilItIsTaken) {
  const std::int64_t a = add_account("A");
  const std::int64_t b = add_account("B");
  const json c = claim();
  const std::string session = c["sessionId"];
  // Refusals that must leave the claim pending. The entries share one session, so their order
  // matters to what the loop proves.
  struct Case {
    json mappings;
    std::string error;
  } kept[] = {
      {{{{"remoteId", "R1"}, {"localAccountId", a}, {"createNew", {{"name", "x"}, {"accountType", "checking"}}}}},
       "Validation error: A mapping can't both target an existing account and create a new one. Pick one."},
      {{new_account("R1", " \t ", "checking")}, "Validation error: Account name cannot be empty"},
      {{new_account("R1", "x", "Checking")}, "Validation error: Invalid account type: Checking"},
      // Every form check runs before the duplicate check.
      {{link("R1", a), link("R2", a), new_account("R1", "", "checking")},
       "Validation error: Account name cannot be empty"},
      {{link("R1", a), link("R2", a)},
       "Validation error: Two remote accounts are mapped to the same local account. Each local account can link to "
       "only one connection. Map them to different accounts or skip one."},
  };
  // Had one of these refusals taken the claim, the next case would get "session not found" in
  // place of its own message.
  for (const auto& k : kept) {
    SCOPED_TRACE(k.mappings.dump());
    EXPECT_EQ(k.error, save(session, k.mappings).error());
  }
  // Written straight into the table, without a sealed URL, to set up two clashes at once: local
  // account B is taken, and so is remote account R2.
  exec("INSERT INTO bank_connections (account_id, provider, simplefin_remote_id) VALUES (?1, 'simplefin', 'R2')", {b});
  // R1 is free, so this hits the check on the local account.
  EXPECT_EQ(save(session, {link("R1", b)}).error(),
            "Validation error: \"B\" is already connected to a bank. Delete its existing connection first, or map this "
            "remote account elsewhere.");
  // Account A is free, so this hits the check on the remote account. The message names B, the
  // account that holds the link.
  EXPECT_EQ(save(session, {link("R2", a)}).error(),
            "Validation error: That bank account is already connected to \"B\". Delete that connection first, or map a "
            "different remote account.");
  // Still pending; an unknown remote id takes it.
  EXPECT_EQ(save(session, {{{"remoteId", "R9"}}}).error(),
            "Validation error: Mapping references unknown remote account id: R9");
  EXPECT_EQ(save(session, json::array()).error(),
            "Validation error: SimpleFIN session not found or expired. Paste the setup token again.");
  // The row inserted by hand has no sealed URL, so the count covers what the refused saves might
  // have written, and that must be nothing.
  EXPECT_EQ(0, query_int("SELECT COUNT(*) FROM bank_connections WHERE simplefin_token_enc IS NOT NULL"));

  // An empty save takes a claim and writes nothing; a cancel drops one.
  const json again = claim("c2");
  EXPECT_EQ(json::array(),
            ok("save_simplefin_connections", json{{"sessionId", again["sessionId"]}, {"mappings", json::array()}}));
  const json third = claim("c3");
  EXPECT_TRUE(ok("cancel_simplefin_session", json{{"sessionId", third["sessionId"]}}).is_null());
  // Cancelling an id that is not pending succeeds with the same null answer, so a repeated or late
  // cancel is harmless to the caller.
  EXPECT_TRUE(ok("cancel_simplefin_session", json{{"sessionId", "unknown"}}).is_null());
  EXPECT_EQ(save(third["sessionId"], json::array()).error(),
            "Validation error: SimpleFIN session not found or expired. Paste the setup token again.");
}

TEST_F(SimpleFinCommands, RelinkMovesTheChosenConnectionsToTheNewUrl) {
  const json c = claim();
  const json ids = ok("save_simplefin_connections",
                      json{{"sessionId", c["sessionId"]},
                           {"mappings", {new_account("R1", "a", "checking"), new_account("R2", "b", "savings")}}});
  const std::int64_t first = ids[0].get<std::int64_t>();
  // A connection of another provider, used to show that a re-link passes over it even when its id
  // is sent along.
  const std::int64_t ofx =
      insert("INSERT INTO bank_connections (account_id, provider) VALUES (?1, 'ofx_direct')", {add_account("OFX")});
  // There is no WHERE, so the OFX row gets the same marks. The checks at the end can then tell
  // rows that were reset from rows that were left alone.
  exec(
      "UPDATE bank_connections SET last_sync = '2024-03-01 10:00:00', last_sync_status = 'warning', "
      "last_sync_error = 'x', last_sync_warning_count = 3");

  // Nothing to re-link: the token is not spent.
  const std::string unspent = bridge_.setup_token("r0", bridge_.access_url("user2", "pw2"));
  // Two ways to have nothing to do: no ids at all, or ids that belong to another provider (ofx) or
  // to no row (999).
  for (const json& chosen : {json::array(), json::array({ofx, 999})}) {
    EXPECT_EQ("Validation error: No connections to re-link",
              call("relink_simplefin_connections", json{{"connectionIds", chosen}, {"setupToken", unspent}}).error());
  }
  // The one POST is the claim at the start of the test. The refused re-links added none, so the
  // same token can still be used below.
  EXPECT_EQ(1u, bridge_.count("POST"));

  // A new URL that lacks a linked account, or reports errors, is refused after the claim.
  bridge_.allow("user2", "pw2", "/bridge");
  // The new subscription sees R3 alone, so both linked accounts are missing and the message lists
  // R1 and R2. This attempt spends the token, which is why the next one brings a fresh token.
  bridge_.set_accounts(200, json{{"accounts", {remote_account("R3", "1")}}}.dump());
  EXPECT_EQ(
      "Validation error: New SimpleFIN token doesn't cover 2 previously-linked account(s). Re-link those banks "
      "in the SimpleFIN portal first, then try again. Missing remote ids: R1, R2",
      call("relink_simplefin_connections", json{{"connectionIds", ids}, {"setupToken", unspent}}).error());
  // Both accounts are covered this time, so the reported error by itself is enough to stop the
  // re-link. An ordinary claim would pass such errors on as warnings.
  bridge_.set_accounts(
      200, json{{"errors", {"oops"}}, {"accounts", {remote_account("R1", "1"), remote_account("R2", "1")}}}.dump());
  EXPECT_EQ(
      "Validation error: SimpleFIN returned errors: oops",
      call("relink_simplefin_connections",
           json{{"connectionIds", ids}, {"setupToken", bridge_.setup_token("r1", bridge_.access_url("user2", "pw2"))}})
          .error());
  // Neither refusal after the claim touched the stored URL. The old credentials remain until a new
  // URL has passed both checks.
  EXPECT_EQ(bridge_.access_url(), access_url_of(first));

  bridge_.set_accounts(200, json{{"accounts", {remote_account("R1", "1"), remote_account("R2", "1")}}}.dump());
  // A repeated id and one of another provider are tolerated as long as a SimpleFIN connection
  // remains among the chosen ones.
  const json chosen = json::array({first, first, ids[1], ofx});
  EXPECT_TRUE(
      ok("relink_simplefin_connections",
         json{{"connectionIds", chosen}, {"setupToken", bridge_.setup_token("r2", bridge_.access_url("user2", "pw2"))}})
          .is_null());
  EXPECT_EQ(bridge_.access_url("user2", "pw2"), access_url_of(first));
  EXPECT_EQ(bridge_.access_url("user2", "pw2"), access_url_of(ids[1].get<std::int64_t>()));
  // A re-link clears the old status, error and warning count, which described the former URL, but
  // keeps last_sync as it was.
  EXPECT_EQ(1, query_int("SELECT COUNT(*) FROM bank_connections WHERE last_sync_status IS NULL AND last_sync_error IS "
                         "NULL AND last_sync_warning_count = 0 AND last_sync = '2024-03-01 10:00:00' AND id = ?1",
                         {first}));
  EXPECT_EQ("warning", query_text("SELECT last_sync_status FROM bank_connections WHERE id = ?1", {ofx}).value_or(""));
}

}  // namespace
}  // namespace quillora::commands

namespace quillora::commands {
namespace {

TEST_F(SimpleFinCommands, SyncLandsTheGroupOnceAndNothingNewTheSecondTime) {
  const json c = claim();
  const json ids =
      ok("save_simplefin_connections",
         json{{"sessionId", c["sessionId"]},
              {"mappings", {new_account("R1", "a", "checking"), new_account("R2", "b", "savings")}}});
  const std::int64_t first = ids[0].get<std::int64_t>();
  // Taken after the claim, whose own download would otherwise be counted as part of the sync.
  const std::size_t gets = bridge_.count("GET");
  // The saved new accounts already hold the rows their seeds counted.
  exec("DELETE FROM transactions WHERE source = 'imported'");
  const json r = ok("sync_bank_connection", json{{"connectionId", first}, {"daysBack", 30}});
  // Two connections share the URL, yet one request serves them both.
  EXPECT_EQ(gets + 1, bridge_.count("GET"));
  // The counts add up for the clicked account: 3 fetched = 2 inserted + 1 pending. The group also
  // inserted 2, because R2 has no rows.
  EXPECT_EQ(r["fetched"], 3);
  EXPECT_EQ(r["inserted"], 2);
  EXPECT_EQ(r["skippedPending"], 1);
  EXPECT_EQ(r["groupInserted"], 2);
  EXPECT_EQ(r["groupAccountCount"], 2);
  // This is the balance the bank reports, not a sum over the local rows.
  EXPECT_DOUBLE_EQ(r["ledgerBalance"].get<double>(), 1234.56);
  EXPECT_TRUE(r["warning"].is_null());
  EXPECT_EQ("ok", query_text("SELECT last_sync_status FROM bank_connections WHERE id = ?1", {first}).value_or(""));
  // Leaves daysBack out, so the default range applies. t1 and t2 are downloaded again and
  // recognised by their bank ids.
  const json again = ok("sync_bank_connection", json{{"connectionId", first}});
  EXPECT_EQ(again["inserted"], 0);
  EXPECT_EQ(again["skippedExisting"], 2);
  EXPECT_EQ(2, query_int("SELECT COUNT(*) FROM transactions WHERE bank_transaction_id IS NOT NULL"));

  bridge_.set_accounts(500, "down");
  EXPECT_EQ("The bank's server is not answering (500 Internal Server Error); try again later",
            call("sync_bank_connection", json{{"connectionId", first}}).error());
  // Syncing one connection marks both members of the group as failed. The stored text has a
  // "network: " prefix that the answer to the caller lacks; the doubled quote is SQL escaping.
  EXPECT_EQ(2, query_int("SELECT COUNT(*) FROM bank_connections WHERE last_sync_status = 'error' AND last_sync_error = "
                         "'network: The bank''s server is not answering (500 Internal Server Error); try again later'"));
}


TEST_F(SimpleFinCommands, AGroupIsTheExactUrlItsActiveMembersAndTheClickedOne) {
  bridge_.set_accounts(200, json{{"accounts",
                                  {remote_account("R1", "1", {txn("a", "-1", noon_utc(2024, 3, 5))}),
                                   remote_account("R2", "2", {txn("b", "-2", noon_utc(2024, 3, 5))}),
                                   remote_account("R3", "3", {txn("c", "-3", noon_utc(2024, 3, 5))}),
                                   remote_account("R4", "4", {txn("d", "-4", noon_utc(2024, 3, 5))})}}}
                                .dump());
  // The connections are stored directly, with no claim, so the GET counts in this test start from
  // zero.
  const std::string url = bridge_.access_url();
  const std::int64_t a = stored_connection("A", url, "R1");
  const std::int64_t b = stored_connection("B", url, "R2");
  const std::int64_t c = stored_connection("C", url, "R3");
  // The URL differs by a trailing slash alone. Groups are formed by exact text, so D stays outside
  // even though it reaches the same bridge.
  const std::int64_t slash = stored_connection("D", url + "/", "R4");
  // Shares R1 with A but has an account of its own, which lets the last part show the same bank
  // row landing in two accounts.
  const std::int64_t inactive = stored_connection("E", url, "R1");
  exec("UPDATE bank_connections SET is_active = 0 WHERE id = ?1", {inactive});
  // Counts bank rows in the account behind a connection. The manual seed of an account has no bank
  // id and would not be counted.
  const auto rows_of = [&](std::int64_t connection) {
    return query_int(
        "SELECT COUNT(*) FROM transactions t JOIN bank_connections bc ON bc.account_id = t.account_id "
        "WHERE bc.id = ?1 AND t.bank_transaction_id IS NOT NULL",
        {connection});
  };
  const auto status_of = [&](std::int64_t connection) {
    return query_text("SELECT coalesce(last_sync_status, '<none>') FROM bank_connections WHERE id = ?1", {connection})
        .value_or("");
  };

  // One download for A, B and C; the trailing "/" is another group, the
  // inactive member is no sibling.
  const json r = ok("sync_bank_connection", json{{"connectionId", b}});
  EXPECT_EQ(1u, bridge_.count("GET"));
  // The answer is about the connection that was clicked, B, even though A comes first in the
  // group: its own insert is 1, the group's is 3.
  EXPECT_EQ(r["connectionId"], b);
  EXPECT_EQ(r["inserted"], 1);
  EXPECT_EQ(r["groupInserted"], 3);
  EXPECT_EQ(r["groupAccountCount"], 3);
  for (const std::int64_t member : {a, b, c}) {
    EXPECT_EQ(1, rows_of(member)) << member;
    EXPECT_EQ("ok", status_of(member)) << member;
  }
  for (const std::int64_t untouched : {slash, inactive}) {
    EXPECT_EQ(0, rows_of(untouched)) << untouched;
    EXPECT_EQ("<none>", status_of(untouched)) << untouched;
  }

  // The trailing "/" reaches the same address, one "/" dropped, alone.
  const json d = ok("sync_bank_connection", json{{"connectionId", slash}});
  ASSERT_EQ(2u, bridge_.count("GET"));
  EXPECT_TRUE(bridge_.requests().back().target.starts_with("/bridge/accounts?start-date="));
  EXPECT_EQ(d["groupAccountCount"], 1);
  EXPECT_EQ(1, rows_of(slash));

  // The inactive connection synced by id joins the active ones, applied last.
  const json e = ok("sync_bank_connection", json{{"connectionId", inactive}});
  EXPECT_EQ(3u, bridge_.count("GET"));
  // The group is now A, B, C and E, hence 4 accounts. The first three already hold their rows, so
  // the single insert is E's copy of row a. Duplicates are judged within an account, not across
  // the ledger.
  EXPECT_EQ(e["inserted"], 1);
  EXPECT_EQ(e["groupInserted"], 1);
  EXPECT_EQ(e["groupAccountCount"], 4);
  EXPECT_EQ(1, rows_of(inactive));
  EXPECT_EQ(1, rows_of(a));
}

}  // namespace
}  // namespace quillora::commands

namespace quillora::commands {
namespace {

TEST_F(SimpleFinCommands, APendingRowLandsOnceTheBankPostsIt) {
  const json c = claim();
  const json ids = ok("save_simplefin_connections",
                      json{{"sessionId", c["sessionId"]}, {"mappings", {new_account("R1", "a", "checking")}}});
  const std::int64_t id = ids[0].get<std::int64_t>();
  // t1 and t2 landed with the save, so the sync has just the pending t3 left to pass over.
  const json first = ok("sync_bank_connection", json{{"connectionId", id}});
  EXPECT_EQ(first["skippedPending"], 1);
  // A pending row is not stored in any form. Its id stays free, and the posted version is not
  // mistaken for a duplicate later.
  EXPECT_EQ(0, query_int("SELECT COUNT(*) FROM transactions WHERE bank_transaction_id = 't3'"));

  // The same id, now posted.
  bridge_.set_accounts(200, json{{"accounts",
                                  {remote_account("R1", "1234.56",
                                                  {txn("t1", "-20.00", noon_utc(2024, 3, 5)),
                                                   txn("t2", "100.00", noon_utc(2024, 3, 1)),
                                                   txn("t3", "-5.00", noon_utc(2024, 3, 2))})}}}
                                .dump());
  const json posted = ok("sync_bank_connection", json{{"connectionId", id}});
  // t3 is new while t1 and t2 are already there, which accounts for the three rows downloaded.
  EXPECT_EQ(posted["inserted"], 1);
  EXPECT_EQ(posted["skippedExisting"], 2);
  EXPECT_EQ(posted["skippedPending"], 0);
  EXPECT_EQ(ok("sync_bank_connection", json{{"connectionId", id}})["inserted"], 0);
  EXPECT_EQ("2024-03-02 -5.0", query_text("SELECT date || ' ' || amount FROM transactions WHERE "
                                          "bank_transaction_id = 't3' AND source = 'imported'")
                                   .value_or("<none>"));
}

TEST_F(SimpleFinCommands, ARelinkedConnectionSyncsOverlappingHistoryWithoutDuplicates) {
  const json c = claim();
  const json ids = ok("save_simplefin_connections",
                      json{{"sessionId", c["sessionId"]},
                           {"mappings", {new_account("R1", "a", "checking"), new_account("R2", "b", "savings")}}});
  const std::int64_t first = ids[0].get<std::int64_t>();
  // The save landed the rows the seeds counted; the first sync finds them.
  ASSERT_EQ(ok("sync_bank_connection", json{{"connectionId", first}})["groupInserted"], 0);
  ASSERT_EQ(2, query_int("SELECT COUNT(*) FROM transactions WHERE bank_transaction_id IN ('t1', 't2')"));
  // One landed row accepted meanwhile: still the same bank row.
  exec("UPDATE transactions SET source = 'matched', status = 'cleared' WHERE bank_transaction_id = 't2'");

  // The new subscription sees both accounts, with the old rows and one new one.
  bridge_.allow("user2", "pw2", "/bridge2");
  // R2's row reuses the id t1, which R1 has as well. It must land all the same, as ids are unique
  // within one account.
  bridge_.set_accounts(200, json{{"accounts",
                                  {remote_account("R1", "1234.56",
                                                  {txn("t1", "-20.00", noon_utc(2024, 3, 5)),
                                                   txn("t2", "100.00", noon_utc(2024, 3, 1)),
                                                   txn("t4", "-7.25", noon_utc(2024, 3, 7))}),
                                   remote_account("R2", "50", {txn("t1", "-1.00", noon_utc(2024, 3, 5))})}}}
                                .dump());
  const std::string fresh = bridge_.access_url("user2", "pw2", "/bridge2");
  EXPECT_TRUE(ok("relink_simplefin_connections",
                 json{{"connectionIds", ids}, {"setupToken", bridge_.setup_token("again", fresh)}})
                  .is_null());
  EXPECT_EQ(fresh, access_url_of(first));

  const json r = ok("sync_bank_connection", json{{"connectionId", first}});
  // Checks the header that was really sent: the sync has to use the new user and password, not the
  // ones from the first claim.
  EXPECT_EQ(bridge_.requests().back().authorization, "Basic " + testing::base64_of("user2:pw2"));
  EXPECT_EQ(r["inserted"], 1);
  // t1 and the accepted t2 are both recognised. The changed source and status of t2 do not hide
  // its bank id.
  EXPECT_EQ(r["skippedExisting"], 2);
  EXPECT_EQ(r["groupInserted"], 2);  // t4 here, and R2's first row (an id of its own account)
  EXPECT_EQ(r["groupAccountCount"], 2);
  const std::int64_t account = query_int("SELECT account_id FROM bank_connections WHERE id = ?1", {first});
  EXPECT_EQ(3, query_int("SELECT COUNT(*) FROM transactions WHERE account_id = ?1 AND bank_transaction_id IS NOT NULL",
                         {account}));
  // Unlike linking an existing account anew, a re-link leaves the bank ids unmarked. With a
  // "legacy:" prefix the old rows would no longer match and would be imported twice.
  EXPECT_EQ(0, query_int("SELECT COUNT(*) FROM transactions WHERE bank_transaction_id LIKE 'legacy:%'"));
  EXPECT_EQ(ok("sync_bank_connection", json{{"connectionId", first}})["groupInserted"], 0);
}

}  // namespace
}  // namespace quillora::commands

namespace quillora::commands {
namespace {

using Clock = std::chrono::system_clock;

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch()).count();
}
// Counts back in blocks of 24 hours and gives the result as local time, the form in which the
// tests below write the sync columns.
std::string local_days_ago(int days) { return platform::local_date_time(Clock::now() - std::chrono::hours(24 * days)); }
// Reads a number out of a request target. Parsing stops at the first non-digit, so
// "start-date=1700000000&end-date=..." gives 1700000000. A missing parameter gives -1.
std::int64_t query_number(const std::string& target, std::string_view name) {
  const std::size_t at = target.find(std::string(name) + "=");
  return at == std::string::npos ? -1 : std::stoll(target.substr(at + name.size() + 1));
}

// A bridge that honours start-date, as SimpleFIN does: only rows posted at or
// after it come back, `days_later` moving the bridge's idea of now forward.
class SimpleFinWindow : public SimpleFinCommands {
 protected:
  // Balance and rows are captured by value because the handler runs after this call has returned.
  // days_later_ is read through this at each request, so a test can change it after calling
  // serve().
  void serve(std::string balance, json transactions) {
    bridge_.on_accounts([this, balance, transactions](const httplib::Request& req, httplib::Response& res) {
      const std::int64_t start =
          req.has_param("start-date") ? std::stoll(req.get_param_value("start-date")) : 0;
      json kept = json::array();
      for (const json& t : transactions) {
        // With days_later_ at 1 the cut-off moves 86,400 seconds forward, as if the request had
        // come a day later. A row posted exactly at the cut-off is kept.
        if (t["posted"].get<std::int64_t>() >= start + days_later_ * 86'400) kept.push_back(t);
      }
      res.set_content(json{{"accounts", {remote_account("R1", balance, kept)}}}.dump(), "application/json");
    });
  }
  // A NULL column and a missing row both read as "<null>", which no real timestamp equals.
  std::string last_good(std::int64_t id) {
    return query_text("SELECT last_good_sync FROM bank_connections WHERE id = ?1", {id}).value_or("<null>");
  }
  std::int64_t days_later_ = 0;
};

// Five weeks without a good sync (one failed meanwhile): the next download
// reaches back to two days before the last good one, so the row posted 34
// days ago lands; an explicit day count still wins.
TEST_F(SimpleFinWindow, AGapBetweenSyncsLosesNoRow) {
  // Read once, so that both rows and the expected start date are measured from the same moment.
  const std::int64_t now = unix_now();
  serve("10", {txn("old", "-4", now - 34 * 86'400), txn("new", "-6", now - 86'400)});
  const std::int64_t id = stored_connection("Everyday", bridge_.access_url(), "R1");
  const std::string five_weeks = local_days_ago(35);
  // Both columns start at the same old time, so a later difference shows which of them a sync has
  // moved.
  exec("UPDATE bank_connections SET last_sync = ?1, last_sync_status = 'ok', last_good_sync = ?1 WHERE id = ?2",
       {five_weeks, id});

  bridge_.set_accounts(500, "down");
  // The handler set by serve() has to be removed for the fixed 500 answer to take effect.
  bridge_.on_accounts(nullptr);
  EXPECT_FALSE(call("sync_bank_connection", json{{"connectionId", id}}).ok);
  EXPECT_EQ(five_weeks, last_good(id));  // a failure moves last_sync only

  serve("10", {txn("old", "-4", now - 34 * 86'400), txn("new", "-6", now - 86'400)});
  // Thirty days reach past the row from yesterday but not the one from 34 days ago, so one row
  // lands and the gap is still open.
  const json thirty = ok("sync_bank_connection", json{{"connectionId", id}, {"daysBack", 30}});
  EXPECT_EQ(thirty["inserted"], 1);
  // The sync just above succeeded and moved the last good time, so the five-week gap is put back
  // before the default range is tried.
  exec("UPDATE bank_connections SET last_good_sync = ?1 WHERE id = ?2", {five_weeks, id});
  const json caught_up = ok("sync_bank_connection", json{{"connectionId", id}});
  EXPECT_EQ(caught_up["inserted"], 1);
  const std::int64_t start = query_number(bridge_.requests().back().target, "start-date");
  // 35 days since the last good sync plus 2 days of overlap make 37. The 120 seconds allow for the
  // time that passes between the clock readings.
  EXPECT_NEAR(static_cast<double>(now - start), 37.0 * 86'400, 120.0);
  EXPECT_EQ(2, query_int("SELECT COUNT(*) FROM transactions WHERE bank_transaction_id IN ('old', 'new')"));
  EXPECT_NE(five_weeks, last_good(id));

  // The automatic sync reaches back as far, and never past 90 days.
  exec("DELETE FROM transactions WHERE bank_transaction_id = 'old'");
  // With last_sync empty, last_good_sync alone carries the length of the gap. The deleted old row
  // has to come back through the automatic sync.
  exec("UPDATE bank_connections SET last_sync = NULL, last_good_sync = ?1 WHERE id = ?2", {five_weeks, id});
  EXPECT_EQ(ok("auto_sync_on_unlock")["newTransactions"], 1);
  // 200 days plus the overlap would ask for 202. The request is expected to stop at 90.
  exec("UPDATE bank_connections SET last_sync = NULL, last_good_sync = ?1 WHERE id = ?2", {local_days_ago(200), id});
  ASSERT_TRUE(call("sync_bank_connection", json{{"connectionId", id}}).ok);
  EXPECT_NEAR(static_cast<double>(unix_now() - query_number(bridge_.requests().back().target, "start-date")),
              90.0 * 86'400, 120.0);
}

// The claim counted a row into the new account's seed that the first sync,
// a day later, no longer downloads: it landed at save time, so seed and rows
// still come to the bank's balance.
TEST_F(SimpleFinWindow, ANewAccountAgreesWithItsBankWhenTheFirstSyncComesLater) {
  const std::int64_t now = unix_now();
  // The edge row is 29.5 days old: inside the claim's 30 days, but outside once the bridge's clock
  // is a day further on. The seed comes to 500 - (-100 - 50) = 650.
  serve("500", {txn("edge", "-100", now - 29 * 86'400 - 43'200), txn("recent", "-50", now - 2 * 86'400)});
  const json c = claim();
  const json ids = ok("save_simplefin_connections",
                      json{{"sessionId", c["sessionId"]}, {"mappings", {new_account("R1", "Everyday", "checking")}}});
  const std::int64_t id = ids[0].get<std::int64_t>();
  const std::int64_t account = query_int("SELECT account_id FROM bank_connections WHERE id = ?1", {id});
  // Set after the save, so the claim saw both rows and just the coming sync gets the shifted
  // window.
  days_later_ = 1;
  const json first = ok("sync_bank_connection", json{{"connectionId", id}});
  // The edge row is no longer delivered, and the recent one is already there from the save, so
  // nothing is inserted.
  EXPECT_EQ(first["fetched"], 1);
  EXPECT_EQ(first["inserted"], 0);
  EXPECT_EQ(first["skippedExisting"], 1);
  ASSERT_TRUE(call("accept_all_new", json{{"accountId", account}}).ok);
  // 650 - 100 - 50 = 500, the bank's own figure. Had the edge row not landed at save time, the
  // account would stand at 600.
  EXPECT_DOUBLE_EQ(500, query_double("SELECT current_balance FROM accounts WHERE id = ?1", {account}));
  // The seed, the edge row and the recent row.
  EXPECT_EQ(3, query_int("SELECT COUNT(*) FROM transactions WHERE account_id = ?1", {account}));
}

// Whatever the bridge echoes of the Access URL (its user-info, the Basic form
// of it, a one-letter user name standing alone) is taken out of the claim's
// warnings, the sync's warning and every stored error, and words that merely
// hold that letter stay whole.
TEST_F(SimpleFinWindow, EchoedCredentialsNeverReachAnAnswerOrAStoredError) {
  const std::string url = bridge_.access_url("u", "hunter22");
  bridge_.allow("u", "hunter22", "/bridge");
  const std::string basic = testing::base64_of("u:hunter22");
  // Holds the user-info as a pair, the user name alone in brackets and the Basic form. "refused"
  // and "Unavailable" contain the letter u too and must come through unchanged.
  const std::string echo = "First Bank: login u:hunter22 (u) refused, Basic " + basic + " Unavailable";
  const std::string clean = "First Bank: login [redacted] ([redacted]) refused, Basic [redacted] Unavailable";
  bridge_.on_accounts([&](const httplib::Request&, httplib::Response& res) {
    res.set_content(json{{"errors", {echo}}, {"accounts", {remote_account("R1", "1")}}}.dump(), "application/json");
  });
  const json c = ok("claim_simplefin_token", json{{"setupToken", bridge_.setup_token("echo", url)}});
  EXPECT_EQ(c["warnings"], json::array({clean}));
  const json ids = ok("save_simplefin_connections",
                      json{{"sessionId", c["sessionId"]}, {"mappings", {new_account("R1", "Everyday", "checking")}}});
  const std::int64_t id = ids[0].get<std::int64_t>();
  // The bank's message does not fail the sync: it returns as a warning and is also stored as
  // last_sync_error, here without the "network: " prefix.
  const json synced = ok("sync_bank_connection", json{{"connectionId", id}});
  EXPECT_EQ(synced["warning"], clean);
  EXPECT_EQ(clean, query_text("SELECT last_sync_error FROM bank_connections WHERE id = ?1", {id}).value_or(""));

  // Sends back the header exactly as the program sent it, along with the bare user name, so the
  // refusal text is built from live credentials.
  bridge_.on_accounts([&](const httplib::Request& req, httplib::Response& res) {
    res.status = 401;
    res.set_content("rejected Authorization: " + req.get_header_value("Authorization") + " for u", "text/plain");
  });
  const std::string refused = call("sync_bank_connection", json{{"connectionId", id}}).error();
  EXPECT_EQ("Parse error: SimpleFIN /accounts returned HTTP 401 Unauthorized: rejected Authorization: Basic "
            "[redacted] for [redacted]",
            refused);
  EXPECT_EQ("network: " + refused,
            query_text("SELECT last_sync_error FROM bank_connections WHERE id = ?1", {id}).value_or(""));
  // The claim's whole answer is searched, not just its warnings, so a credential in any other
  // field would be found too.
  for (const std::string& text : {refused, synced["warning"].get<std::string>(), c.dump()}) {
    EXPECT_EQ(std::string::npos, text.find("hunter22")) << text;
    EXPECT_EQ(std::string::npos, text.find(basic)) << text;
  }
}

}  // namespace
}  // namespace quillora::commands
