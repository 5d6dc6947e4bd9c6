// The review lists through the commands: windows, the candidate kinds offered,
// ranking, autoMatch, the suggested category and the manual pick.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "commands/matching_fixture.h"
#include "db/access.h"
#include "services/bank/matching/matching.h"

namespace quillora::commands {
namespace {

using nlohmann::json;
using testing::Answer;

// Fetches the review list of the fixture's account and reduces candidates to their ids. Their
// order is kept, so comparing the ids checks the ranking as well as the membership.
class ReviewLists : public testing::MatchingTest {
 protected:
  json pending() { return ok("list_pending_imports", json{{"accountId", account()}}); }

  static std::vector<int64_t> ids(const json& candidates) {
    std::vector<int64_t> out;
    for (const json& c : candidates) out.push_back(c["localId"].get<int64_t>());
    return out;
  }
};

TEST_F(ReviewLists, AnAccountWithoutPendingImportsListsNothing) {
  add_ledger("2024-03-01", "Acme", -10);
  EXPECT_EQ(pending(), json::array());
  // The id is sent as a string here. It is refused and not converted to a number.
  EXPECT_EQ(call("list_pending_imports", json{{"accountId", "1"}}).ok, false);
}

TEST_F(ReviewLists, ListsNewestFirstWithTheRecordsKeysInOrder) {
  const int64_t cat = add_category("Groceries");
  const int64_t older = add_pending("2024-03-01", "Acme", -20, "fit-1");
  const int64_t newer = add_pending("2024-03-02", "Other", -5, "fit-2", cat);
  exec("UPDATE transactions SET memo = 'm' WHERE id = ?1", {newer});
  // Serves as the older import's only candidate. That import was added without a category, so the
  // categoryId expected for it below comes from this row.
  const int64_t local = add_ledger("2024-03-01", "ACME", -20, cat);
  exec("UPDATE transactions SET check_number = '101' WHERE id = ?1", {local});

  const Answer a = call("list_pending_imports", json{{"accountId", account()}});
  ASSERT_TRUE(a.ok) << a.json;
  const std::string expected = "[{\"importedId\":" + std::to_string(newer) + ",\"accountId\":" +
                               std::to_string(account()) +
                               ",\"date\":\"2024-03-02\",\"payee\":\"Other\",\"memo\":\"m\",\"amount\":-5.0,"
                               "\"bankTransactionId\":\"fit-2\",\"categoryId\":" + std::to_string(cat) +
                               ",\"autoMatch\":null,\"allCandidates\":[]},"
                               "{\"importedId\":" + std::to_string(older) + ",\"accountId\":" +
                               std::to_string(account()) +
                               ",\"date\":\"2024-03-01\",\"payee\":\"Acme\",\"memo\":null,\"amount\":-20.0,"
                               "\"bankTransactionId\":\"fit-1\",\"categoryId\":" + std::to_string(cat) +
                               ",\"autoMatch\":{\"localId\":" + std::to_string(local) +
                               ",\"localDate\":\"2024-03-01\",\"localPayee\":\"ACME\",\"localAmount\":-20.0,"
                               "\"localCheckNumber\":\"101\",\"localCategoryName\":\"Groceries\",\"score\":1.0,"
                               "\"tier\":\"auto\"},\"allCandidates\":[{\"localId\":" + std::to_string(local) +
                               ",\"localDate\":\"2024-03-01\",\"localPayee\":\"ACME\",\"localAmount\":-20.0,"
                               "\"localCheckNumber\":\"101\",\"localCategoryName\":\"Groceries\",\"score\":1.0,"
                               "\"tier\":\"auto\"}]}]";
  // Both sides are parsed before they are compared, so number spelling doesn't matter: -20.0 and
  // -20 are equal as JSON numbers.
  EXPECT_EQ(json::parse(a.json), json::parse(expected));
}

TEST_F(ReviewLists, WindowsReachFiveDaysEitherSideInclusive) {
  const int64_t imp = add_pending("2024-03-10", "Acme", -20, "fit-1");
  const int64_t five_before = add_ledger("2024-03-05", "Acme", -20);
  const int64_t five_after = add_ledger("2024-03-15", "Acme", -20);
  add_ledger("2024-03-04", "Acme", -20);  // six days: outside
  add_ledger("2024-03-16", "Acme", -20);
  const json list = pending();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["importedId"], imp);
  // Both rows are five days away with the same payee and amount, so they rank equally there. The
  // one that is earlier by date, and also by id, comes first.
  EXPECT_EQ(ids(list[0]["allCandidates"]), (std::vector<int64_t>{five_before, five_after}));
}

TEST_F(ReviewLists, EachImportIsRankedInItsOwnWindowOfTheSetsQuery) {
  add_pending("2024-03-01", "Acme", -20, "fit-1");
  add_pending("2024-03-20", "Acme", -20, "fit-2");
  // The two imports span March 1 to 20, but their own windows are February 25 to March 6 and March
  // 15 to 25. A row on March 10 lies in the gap, so a list that skipped the cut to each window
  // would offer it.
  add_ledger("2024-03-10", "Acme", -20);  // in the set's span, in neither window
  const int64_t shared = add_ledger("2024-03-18", "Acme", -20);
  const json list = pending();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(ids(list[0]["allCandidates"]), (std::vector<int64_t>{shared}));
  EXPECT_EQ(list[1]["allCandidates"], json::array());
}

TEST_F(ReviewLists, OffersPriorFeedRowsButNotMatchedOrPendingOnes) {
  add_pending("2024-03-10", "Acme", -20, "fit-1");
  // A "legacy:" marked id doesn't count as a match, so this row is still on offer. Both imports
  // list it, because listing a candidate doesn't reserve it.
  const int64_t legacy = add_ledger("2024-03-10", "Acme", -20, std::nullopt, "legacy:old-7");
  add_ledger("2024-03-10", "Acme", -20, std::nullopt, "fit-0", "matched", "cleared");  // matched already
  add_pending("2024-03-09", "Acme", -20, "fit-2");                                    // another pending import
  add_ledger("2024-03-10", "Acme", 20);                                               // opposite sign
  add_ledger("2024-03-10", "Acme", -20, std::nullopt, std::nullopt, "manual", "uncleared",
             add_account("Savings", "savings"));  // another account
  const json list = pending();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(ids(list[0]["allCandidates"]), (std::vector<int64_t>{legacy}));
  EXPECT_EQ(ids(list[1]["allCandidates"]), (std::vector<int64_t>{legacy}));
}

TEST_F(ReviewLists, AutoMatchIsTheFirstAutoCandidateNotTheTopOne) {
  add_pending("2024-03-10", "Bluemoor Market", -50, "fit-1");
  // Equal amount, a weak payee: ranks first, as a suggestion (0.7715).
  const int64_t suggest = add_ledger("2024-03-10", "Market Bluemoor", -50);
  // A near amount, same payee and day: auto, ranked second.
  const int64_t automatic = add_ledger("2024-03-10", "Bluemoor Market", -49.9);
  const json row = pending()[0];
  // The equal amount puts the weaker payee first, so the order isn't by score alone. autoMatch
  // therefore has to search for the first candidate of the auto tier and can't simply take the
  // head of the list.
  ASSERT_EQ(ids(row["allCandidates"]), (std::vector<int64_t>{suggest, automatic}));
  EXPECT_EQ(row["allCandidates"][0]["tier"], "suggest");
  EXPECT_EQ(row["autoMatch"]["localId"], automatic);
}

TEST_F(ReviewLists, CategoryIdFollowsOwnThenTopCandidateThenHistory) {
  const int64_t own = add_category("Own");
  const int64_t top = add_category("Top");
  const int64_t usual = add_category("Usual");
  add_ledger("2023-01-01", "Corner Deli", -3, usual);
  add_ledger("2023-02-01", "corner deli", -3, usual);
  // The four imports are a month apart, so none sees another's candidates. This one also has a
  // ledger row in category Top within reach, and its own category still wins.
  const int64_t with_own = add_pending("2024-03-10", "Acme", -20, "fit-1", own);
  const int64_t takes_top = add_pending("2024-04-10", "Acme", -20, "fit-2");
  // The Corner Deli rows are from 2023, far outside the window, so there is no candidate and the
  // category comes from the payee's history. Their spelling differs in case and both count.
  const int64_t takes_history = add_pending("2024-05-10", "Corner Deli", -3, "fit-3");
  const int64_t none = add_pending("2024-06-10", "Nobody", -3, "fit-4");
  add_ledger("2024-03-10", "Acme", -20, top);
  add_ledger("2024-04-10", "Acme", -20, top);
  // The list is ordered newest first, so the rows are looked up by id and the checks don't depend
  // on their position.
  std::map<int64_t, json> by_id;
  for (const json& r : pending()) by_id[r["importedId"].get<int64_t>()] = r["categoryId"];
  EXPECT_EQ(by_id[with_own], own);
  EXPECT_EQ(by_id[takes_top], top);
  EXPECT_EQ(by_id[takes_history], usual);
  EXPECT_EQ(by_id[none], nullptr);
}

TEST_F(ReviewLists, ABadStoredDateNeverFailsTheList) {
  // Month 13 can't be read as a date, so no window can be built for it. The import still has to
  // appear, with no candidates, because the user needs to see it to correct or delete it.
  const int64_t bad = add_pending("2024-13-40", "Acme", -20, "fit-1");
  add_pending("2024-03-10", "Acme", -20, "fit-2");
  const int64_t local = add_ledger("2024-03-10", "Acme", -20);
  const json list = pending();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["importedId"], bad);  // "2024-13-40" sorts after "2024-03-10"
  EXPECT_EQ(list[0]["allCandidates"], json::array());
  EXPECT_EQ(ids(list[1]["allCandidates"]), (std::vector<int64_t>{local}));
}

TEST_F(ReviewLists, TiedRowsWithAnotherAmountAreNeverTheAutoMatch) {
  const int64_t other = add_account("Savings", "savings");
  add_pending("2024-03-10", "Acme", -20.5, "fit-1");
  const int64_t side = add_ledger("2024-03-10", "Acme", -20.4);
  // The other half of the transfer is in another account, so it isn't offered as a candidate
  // itself.
  const int64_t mirror = add_ledger("2024-03-10", "Acme", 20.4, std::nullopt, std::nullopt, "manual", "uncleared", other);
  exec("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2", {mirror, side});
  exec("UPDATE transactions SET transfer_transaction_id = ?1 WHERE id = ?2", {side, mirror});
  json row = pending()[0];
  EXPECT_EQ(ids(row["allCandidates"]), (std::vector<int64_t>{side}));
  // The tier stays auto, because scoring doesn't look at the tie. Only the choice of autoMatch
  // holds the row back, and it can still be seen among the candidates.
  EXPECT_EQ(row["allCandidates"][0]["tier"], "auto");
  EXPECT_EQ(row["autoMatch"], nullptr);

  // With the same amount it may be matched: nothing would stop adding up.
  exec("UPDATE transactions SET amount = -20.5 WHERE id = ?1", {side});
  EXPECT_EQ(pending()[0]["autoMatch"]["localId"], side);

  // A split parent with another amount is held back the same way.
  exec("UPDATE transactions SET transfer_transaction_id = NULL, has_splits = 1, amount = -20.4 WHERE id = ?1", {side});
  EXPECT_EQ(pending()[0]["autoMatch"], nullptr);
}

// A crowded account, where the list cuts every window from one read and
// compares each payee pair once: every import lists exactly what the
// one-import window ranked on its own gives.
TEST_F(ReviewLists, ACrowdedListRanksEachImportAsItsOwnWindowWould) {
  const int64_t cat = add_category("Food");
  // Spellings that differ in case, spacing, accents and word order, plus one payee with no letters
  // at all. They exercise the payee comparison where reusing the result of one pair for another
  // would go wrong.
  const std::vector<std::string> payees = {"Acme Corp", "ACME CORP.", "acme  corp", "Caf\xC3\xA9 Nord", "CAF\xC3\xA9 NORD",
                                           "Corner Deli", "Deli Corner", "--", "Bluemoor Market", "Acme"};
  // Pads the day to two digits, so march(3) gives "2024-03-03", the form in which dates are
  // stored.
  const auto march = [](int day) { return "2024-03-" + std::string(day < 10 ? "0" : "") + std::to_string(day); };
  for (int i = 0; i < 120; ++i) {
    // Cycles of different length mix dates, payees, amounts and categories without randomness. Row
    // 30, for instance, is dated March 3, is payed to "Acme Corp", has the amount -20.6 and
    // carries the category.
    add_ledger(march(1 + i % 28), payees[i % payees.size()], -20.0 - (i % 7) * 0.3, i % 3 == 0 ? std::optional<int64_t>(cat)
                                                                                  : std::nullopt);
  }
  add_ledger("2024-03-12", "Acme Corp", 20);  // opposite sign: never ranked
  for (int k = 0; k < 30; ++k) {
    // The last import has a date that can't be read, so the crowded list covers that case too.
    // Import 6, by contrast, falls on March 3 with "Bluemoor Market" and -20.3.
    add_pending(k == 29 ? "2024-03-xx" : march(1 + (k * 5) % 28), payees[(k * 3) % payees.size()], -20.0 - (k % 5) * 0.3, "fit-" + std::to_string(k));
  }

  const json list = pending();
  ASSERT_EQ(list.size(), 30u);
  int ranked_total = 0;
  for (const json& row : list) {
    const std::string date = row["date"];
    const std::string payee = row["payee"];
    const double amount = row["amount"];
    // The reference result: one query and one ranking for this import alone, built from the values
    // the list itself returned.
    auto expected = db::with_conn(db(), [&](db::Connection& c) -> Result<std::vector<services::matching::MatchScore>> {
      auto set = services::matching::query_candidates_for_import(c, account(), date, row["importedId"]);
      if (!set.ok()) return std::vector<services::matching::MatchScore>{};  // the bad date lists nothing
      return services::matching::rank_candidates(payee, date, amount, set->candidates);
    });
    ASSERT_TRUE(expected.ok());
    const json& got = row["allCandidates"];
    ASSERT_EQ(got.size(), expected->size()) << row;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i]["localId"], (*expected)[i].ledger_id) << row;
      // Scores are compared exactly, with no tolerance. A shortcut in the list must give the very
      // same double as ranking the pair on its own, because a tiny difference could change the
      // order or the tier.
      EXPECT_EQ(got[i]["score"].get<double>(), (*expected)[i].score) << row;
      EXPECT_EQ(got[i]["tier"], services::matching::tier_name((*expected)[i].tier)) << row;
    }
    const auto first_auto = std::find_if(expected->begin(), expected->end(), [](const auto& s) {
      return s.tier == services::matching::MatchTier::kAuto;
    });
    // No row here is a transfer or a split, so nothing is held back and the first auto candidate
    // must be the autoMatch.
    if (first_auto == expected->end()) {
      EXPECT_EQ(row["autoMatch"], nullptr) << row;
    } else {
      EXPECT_EQ(row["autoMatch"]["localId"], first_auto->ledger_id) << row;
    }
    ranked_total += static_cast<int>(got.size());
  }
  EXPECT_GT(ranked_total, 100);  // the case compares real lists, not empty ones
}

TEST_F(ReviewLists, ManualCandidatesReachFourteenDaysAndAreNotFiltered) {
  const int64_t imp = add_pending("2024-03-15", "Acme", -20, "fit-1");
  // Shares neither payee nor sign with the import and is still listed, so the manual pick leaves
  // the judgement to the user.
  const int64_t far_before = add_ledger("2024-03-01", "Zed", 20);  // 14 days, opposite sign, score 0.3 + ...
  const int64_t far_after = add_ledger("2024-03-29", "Acme", -20);
  // 2024 is a leap year, so February 29 exists and is 15 days before March 15, one day too far.
  // March 30 is the same distance on the other side.
  add_ledger("2024-02-29", "Acme", -20);  // 15 days
  add_ledger("2024-03-30", "Acme", -20);
  const int64_t equal = add_ledger("2024-03-15", "Acme", -20);
  const json list = ok("list_manual_match_candidates", json{{"importedId", imp}});
  // Equal amounts first (by score), then the rest.
  EXPECT_EQ(ids(list), (std::vector<int64_t>{equal, far_after, far_before}));
  // Even the poorest candidate is labelled "suggest", so the tier alone doesn't show that a row in
  // this list is a good match.
  EXPECT_EQ(list[2]["tier"], "suggest");
}

TEST_F(ReviewLists, ManualCandidatesNeedAPendingImportWithAReadableDate) {
  const int64_t accepted = add_ledger("2024-03-15", "Acme", -20, std::nullopt, "fit-1", "matched", "cleared");
  const int64_t file_row = add_ledger("2024-03-15", "Acme", -20, std::nullopt, std::nullopt, "imported");
  // Slashes make the date unreadable. The review list shows such an import without candidates, but
  // here the window around the date is the whole request, so the command fails.
  const int64_t bad = add_pending("2024/03/15", "Acme", -20, "fit-2");
  for (int64_t id : {accepted, file_row, int64_t{9999}}) {
    EXPECT_EQ(call("list_manual_match_candidates", json{{"importedId", id}}).error(),
              "Not found: Pending imported txn " + std::to_string(id) + " not found");
  }
  EXPECT_EQ(call("list_manual_match_candidates", json{{"importedId", bad}}).error(),
            "Parse error: Bad imported date 2024/03/15: input is not a valid date");
}

}  // namespace
}  // namespace quillora::commands
