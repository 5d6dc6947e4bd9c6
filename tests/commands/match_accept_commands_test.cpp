// Accepting pending imports through the commands: matches, accept-as-new, the
// account-wide passes, and the refusals that keep ledger rows whole.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "commands/matching_fixture.h"
#include "db/access.h"
#include "services/bank/matching/accept.h"

namespace quillora::commands {
namespace {

using nlohmann::json;

// Adds short readers for the stored rows, because the accept commands are judged mostly by what
// they leave in the database and less by what they return.
class AcceptCommands : public testing::MatchingTest {
 protected:
  // Both ids are int64_t, so swapping them compiles. The import comes first and the ledger row
  // second.
  std::string accept_match_error(int64_t imported, int64_t local) {
    return call("accept_match", json{{"importedId", imported}, {"localId", local}}).error();
  }
  // The three counts are compared as a whole object, so an extra or missing key in a pass's answer
  // fails too.
  json summary(int64_t m, int64_t n, int64_t l) { return json{{"matched", m}, {"addedNew", n}, {"leftForReview", l}}; }
  // A NULL column reads as "<null>", which keeps it apart from an empty string. The column name is
  // joined into the SQL, since a name can't be bound as a parameter, while the id is bound.
  std::string text(std::string_view column, int64_t id) {
    return query_text("SELECT " + std::string(column) + " FROM transactions WHERE id = ?1", {id}).value_or("<null>");
  }
  double balance() { return query_double("SELECT current_balance FROM accounts WHERE id = ?1", {account()}); }
  int64_t rules() { return query_int("SELECT COUNT(*) FROM payee_rules"); }
};

// The ledger row survives and the import is deleted. The row takes the bank's amount and id, the
// latter replacing its "legacy:" marked one, and keeps its own payee, memo and date. The differing
// payees also teach a rule, whose pattern is the bank text without its trailing number.
TEST_F(AcceptCommands, AMatchMovesTheBankAmountAndIdOntoTheLedgerRow) {
  const int64_t cat = add_category("Food");
  const int64_t local = add_ledger("2024-03-01", "Bluemoor Market", -42.00, cat, std::string("legacy:OLD"));
  exec("UPDATE transactions SET memo = 'mine' WHERE id = ?1", {local});
  const int64_t imp = add_pending("2024-03-02", "BLUEMOOR MARKET 20931", -42.17, "FIT-9");
  ASSERT_TRUE(call("accept_match", json{{"importedId", imp}, {"localId", local}}).ok);
  EXPECT_EQ(count("id = " + std::to_string(imp)), 0);
  EXPECT_DOUBLE_EQ(query_double("SELECT amount FROM transactions WHERE id = ?1", {local}), -42.17);
  EXPECT_EQ(text("bank_transaction_id", local), "FIT-9");
  EXPECT_EQ(text("status", local) + "/" + text("source", local), "cleared/matched");
  EXPECT_EQ(text("payee", local) + "/" + text("memo", local) + "/" + text("date", local),
            "Bluemoor Market/mine/2024-03-01");
  // One row is left, so the balance is its new amount. It would be -42 if the amount change had
  // not reached the account, and -84.17 if both rows had been counted.
  EXPECT_DOUBLE_EQ(balance(), -42.17);
  EXPECT_EQ(query_text("SELECT match_pattern || '>' || canonical_payee FROM payee_rules"),
            "BLUEMOOR MARKET>Bluemoor Market");
}

TEST_F(AcceptCommands, AMatchOfEqualPayeesLearnsNothing) {
  const int64_t local = add_ledger("2024-03-01", "Bluemoor Market", -42.00);
  // The bank text already equals the ledger payee, so a rule would only map a name to itself.
  const int64_t imp = add_pending("2024-03-01", "Bluemoor Market", -42.00, "FIT-9");
  ASSERT_TRUE(call("accept_match", json{{"importedId", imp}, {"localId", local}}).ok);
  EXPECT_EQ(rules(), 0);
}

// Builds one row for each kind of refusal, then checks the error texts. All rows share a date and
// payee, so neither of those can be what causes a refusal.
TEST_F(AcceptCommands, AMatchIsRefusedInItsOrderAndChangesNothing) {
  const int64_t other = add_account("Savings", "savings");
  const int64_t imp = add_pending("2024-03-01", "Acme", -20, "FIT-1");
  // The source is "imported" but there is no bank id, so this row isn't a pending import and the
  // commands answer as if it didn't exist.
  const int64_t file_row = add_ledger("2024-03-01", "Acme", -20, std::nullopt, std::nullopt, "imported");
  const int64_t elsewhere = add_ledger("2024-03-01", "Acme", -20, std::nullopt, std::nullopt, "manual", "uncleared", other);
  const int64_t pending_too = add_pending("2024-03-01", "Acme", -20, "FIT-2");
  const int64_t fed = add_ledger("2024-03-01", "Acme", -20, std::nullopt, std::string("FIT-0"), "matched", "cleared");
  const int64_t side = add_ledger("2024-03-01", "Acme", -19, std::nullopt);
  const int64_t mirror = add_ledger("2024-03-01", "Acme", 19, std::nullopt, std::nullopt, "manual", "uncleared", other);
  // A transfer is two rows that point at each other, so the links can be written only after both
  // have ids.
  exec("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2", {mirror, side});
  exec("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2", {side, mirror});
  const int64_t split = add_ledger("2024-03-01", "Acme", -19.9);
  exec("UPDATE transactions SET has_splits = 1 WHERE id = ?1", {split});

  // The local side is a pending import here, which would be refused as well, but the imported side
  // is looked up first and its error is the one returned.
  EXPECT_EQ(accept_match_error(file_row, imp), "Not found: Imported txn " + std::to_string(file_row) + " not found");
  EXPECT_EQ(accept_match_error(9999, imp), "Not found: Imported txn 9999 not found");
  EXPECT_EQ(accept_match_error(imp, 9999), "Not found: Local txn 9999 not found");
  EXPECT_EQ(accept_match_error(imp, elsewhere), "Validation error: Cannot match transactions from different accounts");
  // Matching an import to itself also fits the pending-import refusal in the next check, so the
  // self test has to run before it to give this text.
  EXPECT_EQ(accept_match_error(imp, imp), "Validation error: A pending import can't be matched to itself.");
  EXPECT_EQ(accept_match_error(imp, pending_too),
            "Validation error: Local txn " + std::to_string(pending_too) + " is a pending import. Accept or delete it first.");
  EXPECT_EQ(accept_match_error(imp, fed),
            "Validation error: Local txn " + std::to_string(fed) + " is already matched to a bank transaction.");
  // Taking the bank's -20 would alter one side of a transfer, from -19, or a split parent, from
  // -19.9, and its counterpart or its parts would no longer add up to it.
  for (int64_t tied : {side, split}) {
    EXPECT_EQ(accept_match_error(imp, tied),
              "Validation error: This transaction is part of a transfer or has splits, so it can't be matched to a "
              "downloaded row.");
  }
  // The two rows are imp and pending_too. file_row has no bank id and fed is cleared, so neither
  // is counted.
  EXPECT_EQ(count("source = 'imported' AND status = 'uncleared' AND bank_transaction_id IS NOT NULL"), 2);
  EXPECT_EQ(text("status", file_row), "uncleared");
  // A tied row whose amount is the bank's may be matched.
  exec("UPDATE transactions SET amount = -20.004 WHERE id = ?1", {split});
  // The stored -20.004 is 0.004 away from the bank's -20. That is less than half a cent and counts
  // as the same amount, so the split parent is accepted.
  EXPECT_TRUE(call("accept_match", json{{"importedId", imp}, {"localId", split}}).ok);
}

TEST_F(AcceptCommands, AcceptAsNewCategorisesAndClearsOnceAndLeavesOtherRows) {
  const int64_t a = add_category("A");
  const int64_t b = add_category("B");
  // Three rows in category A and three in B, with payees that differ only in case from the
  // import's "deli". The count is a tie, and B wins with the rows that are dated later and were
  // also added later.
  for (const char* d : {"2023-01-01", "2023-01-02", "2023-01-03"}) add_ledger(d, "Deli", -3, a);
  for (const char* d : {"2023-02-01", "2023-02-02", "2023-02-03"}) add_ledger(d, "DELI", -3, b);
  const int64_t imp = add_pending("2024-03-01", "deli", -3, "FIT-1");
  ASSERT_TRUE(call("accept_as_new", json{{"importedId", imp}}).ok);
  EXPECT_EQ(query_int("SELECT category_id FROM transactions WHERE id = ?1", {imp}), b);
  EXPECT_EQ(text("status", imp) + "/" + text("source", imp), "cleared/matched");
  // Seven rows of -3 make -21: six from the ledger and the accepted import.
  EXPECT_DOUBLE_EQ(balance(), -21.0);
  ASSERT_TRUE(call("accept_as_new", json{{"importedId", imp}}).ok);  // the second call changes nothing
  EXPECT_EQ(call("accept_as_new", json{{"importedId", 9999}}).error(), "Not found: Imported txn 9999 not found");

  // A file row without a bank id is answered with success but left as it is. It even stays without
  // a category, although the Deli history could supply one.
  const int64_t file_row = add_ledger("2024-03-01", "deli", -3, std::nullopt, std::nullopt, "imported");
  ASSERT_TRUE(call("accept_as_new", json{{"importedId", file_row}}).ok);
  EXPECT_EQ(text("status", file_row) + "/" + text("source", file_row) + "/" + text("category_id", file_row),
            "uncleared/imported/<null>");
}

TEST_F(AcceptCommands, AcceptAllNewTakesOnlyImportsWithoutCandidates) {
  // With no pending imports the pass succeeds and reports zeros.
  EXPECT_EQ(ok("accept_all_new", json{{"accountId", account()}}), summary(0, 0, 0));
  const int64_t alone = add_pending("2024-03-01", "Nobody", -7, "FIT-1");
  // The same words in another order give a candidate too weak to match automatically. Having one
  // at all is enough to keep this import from being added as new.
  const int64_t suggested = add_pending("2024-03-01", "Market Bluemoor", -50, "FIT-2");
  add_ledger("2024-03-02", "Bluemoor Market", -50);  // a suggestion only
  EXPECT_EQ(ok("accept_all_new", json{{"accountId", account()}}), summary(0, 1, 1));
  EXPECT_EQ(text("status", alone), "cleared");
  EXPECT_EQ(text("status", suggested), "uncleared");
}

TEST_F(AcceptCommands, AcceptAllMatchesTakesTheFirstAutoAndTheOlderImportWins) {
  const int64_t first = add_pending("2024-03-01", "Acme", -20, "FIT-1");
  const int64_t second = add_pending("2024-03-01", "Acme", -20, "FIT-2");
  const int64_t lonely = add_pending("2024-06-01", "Nobody", -1, "FIT-3");
  // Both Acme imports fit this single row. The first one takes it and stamps it with FIT-1, after
  // which the row is no longer offered, so the second import stays for review. Together with the
  // lonely one that makes two left.
  const int64_t shared = add_ledger("2024-03-01", "Acme", -20);
  EXPECT_EQ(ok("accept_all_matches", json{{"accountId", account()}}), summary(1, 0, 2));
  EXPECT_EQ(count("id = " + std::to_string(first)), 0);
  EXPECT_EQ(text("bank_transaction_id", shared), "FIT-1");
  EXPECT_EQ(text("status", second), "uncleared");
  EXPECT_EQ(text("status", lonely), "uncleared");  // never added as new here
}

// A pass whose bank texts differ from the ledger's payees learns one rule per
// text it meets, and every import it leaves for review takes what the rules
// now give, learned early or late in the pass.
TEST_F(AcceptCommands, AcceptAllMatchesLearnsEachPairOnceAndRenamesWhatItLeaves) {
  add_ledger("2024-03-01", "Bluemoor Market", -42);
  add_ledger("2024-03-05", "Bluemoor Market", -10);
  add_ledger("2024-03-09", "Corner Deli", -7);
  // This text and the next differ only in their trailing number. Both reduce to BLUEMOOR MARKET,
  // so three matches teach two rules, not three.
  add_pending("2024-03-01", "BLUEMOOR MARKET 20931", -42, "FIT-1");
  add_pending("2024-03-05", "BLUEMOOR MARKET 55555", -10, "FIT-2");
  add_pending("2024-03-09", "CORNER DELI 0042", -7, "FIT-3");
  // No ledger row lies near this date. The rule that renames it comes from the match dated
  // 2024-03-09, after its own date, so the renaming can't be done once and for all when the pass
  // reaches this import.
  const int64_t early = add_pending("2024-01-01", "POS CORNER DELI 7777", -3, "FIT-4");
  const int64_t late = add_pending("2024-09-01", "BLUEMOOR MARKET 99999", -500, "FIT-5");
  EXPECT_EQ(ok("accept_all_matches", json{{"accountId", account()}}), summary(3, 0, 2));
  EXPECT_EQ(rules(), 2);
  EXPECT_EQ(text("payee", early), "Corner Deli");
  EXPECT_EQ(text("payee", late), "Bluemoor Market");
  EXPECT_EQ(text("status", late), "uncleared");
}

TEST_F(AcceptCommands, AutomaticPassSkipsTiedRowsAndAddsNewOnlyWithoutCandidates) {
  // The split row is close enough to be a candidate, but its amount differs by 0.1, so taking the
  // match would break the split. Since a candidate exists, the import isn't added as new either
  // and is left for review.
  const int64_t imp = add_pending("2024-03-01", "Acme", -20.5, "FIT-1");
  const int64_t split = add_ledger("2024-03-01", "Acme", -20.4);
  exec("UPDATE transactions SET has_splits = 1 WHERE id = ?1", {split});
  const int64_t alone = add_pending("2024-06-01", "Nobody", -1, "FIT-3");
  // The service is called directly inside a transaction, not through a command. With true as the
  // last argument, imports without candidates are added in the same pass, so one summary can hold
  // both counts.
  auto s = db::with_transaction(db(), [&](db::Connection& c) {
    return services::matching::auto_match_pending_imports(c, account(), true);
  });
  ASSERT_TRUE(s.ok()) << s.error().display();
  EXPECT_EQ(s->matched, 0);
  EXPECT_EQ(s->added_new, 1);
  EXPECT_EQ(s->left_for_review, 1);
  EXPECT_EQ(text("status", imp), "uncleared");
  EXPECT_EQ(text("status", alone), "cleared");
  EXPECT_DOUBLE_EQ(query_double("SELECT amount FROM transactions WHERE id = ?1", {split}), -20.4);
}

// What the pass writes is what later imports of the same pass see: a row that
// took a "legacy:" marked id stays a candidate with the bank's amount, a
// deleted import no longer ties the row linked to it, and a "legacy:" marked
// import accepted as new becomes a candidate.
TEST_F(AcceptCommands, LaterImportsOfAPassSeeTheRowsItWrote) {
  // Three separate groups, in January, April and August, lie far enough apart that no import sees
  // another group's rows. The first group yields two matches: legacy:A goes onto the row, which
  // stays a candidate because of its mark, and FIT-B then replaces it.
  const int64_t kept = add_ledger("2024-01-10", "Acme", -20);
  const int64_t legacy = add_pending("2024-01-10", "Acme", -20, "legacy:A");
  const int64_t after = add_pending("2024-01-11", "Acme", -20, "FIT-B");

  const int64_t first = add_pending("2024-04-10", "Zeta", -30.5, "FIT-P1");
  const int64_t twin = add_ledger("2024-04-10", "Zeta", -30.5);
  const int64_t linked = add_ledger("2024-04-10", "Zeta", -30.4);
  // The link to the import ties this row, and its -30.4 differs from the bank's -30.5, so it would
  // be held back. The first import matches the equal twin and is deleted, the link is cleared, and
  // the second import can then take this row.
  exec("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2", {first, linked});
  const int64_t second = add_pending("2024-04-10", "Zeta", -30.5, "FIT-P2");

  // Nothing matches this import, so it is the one added as new. Its marked id keeps it open as a
  // candidate, and the next import matches it a day later.
  const int64_t added = add_pending("2024-08-10", "Nova", -9, "legacy:N");
  const int64_t later = add_pending("2024-08-11", "Nova", -9, "FIT-M");

  auto s = db::with_transaction(db(), [&](db::Connection& c) {
    return services::matching::auto_match_pending_imports(c, account(), true);
  });
  ASSERT_TRUE(s.ok()) << s.error().display();
  // Two matches in January, two in April and one in August.
  EXPECT_EQ(s->matched, 5);
  EXPECT_EQ(s->added_new, 1);
  EXPECT_EQ(s->left_for_review, 0);
  for (int64_t gone : {legacy, after, first, second, later}) EXPECT_EQ(count("id = " + std::to_string(gone)), 0);
  EXPECT_EQ(text("bank_transaction_id", kept), "FIT-B");
  EXPECT_EQ(text("bank_transaction_id", twin), "FIT-P1");
  EXPECT_EQ(text("bank_transaction_id", linked) + "/" + text("transfer_transaction_id", linked), "FIT-P2/<null>");
  EXPECT_DOUBLE_EQ(query_double("SELECT amount FROM transactions WHERE id = ?1", {linked}), -30.5);
  EXPECT_EQ(text("bank_transaction_id", added) + "/" + text("status", added), "FIT-M/cleared");
}

TEST_F(AcceptCommands, ABadStoredDateFailsTheWholePass) {
  const int64_t good = add_pending("2024-03-01", "Nobody", -1, "FIT-1");
  add_pending("2024-13-40", "Other", -1, "FIT-2");
  // Gives the good import a match that accept_all_matches would take on its own. The bad date of
  // the other import fails the command, and nothing done for the good one may remain.
  add_ledger("2024-03-01", "Nobody", -1);
  for (const char* cmd : {"accept_all_new", "accept_all_matches"}) {
    EXPECT_EQ(call(cmd, json{{"accountId", account()}}).error(),
              "Parse error: Bad imported date 2024-13-40: input is not a valid date");
  }
  EXPECT_EQ(text("status", good), "uncleared");
  EXPECT_EQ(count("source = 'imported' AND status = 'uncleared'"), 2);
}

}  // namespace
}  // namespace quillora::commands
