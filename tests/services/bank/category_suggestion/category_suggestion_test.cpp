/*
 * Checks how a category is picked for a payee from the transactions that already have one. Two
 * entry points are covered: infer_category answers a batch of texts with a map, and
 * auto_categorize_import writes the answer to one stored row. The tests hold both to the same
 * order of preference: the category used most, then the one with the latest date. The batch tests
 * add the last tie-break, the lower category id. Each test first fills the history through the
 * fixture's row helper, because the answers depend on nothing else.
 */
#include "services/bank/category_suggestion/category_suggestion.h"

#include <gtest/gtest.h>

#include "db/access.h"
#include "support/ledger_fixture.h"

namespace quillora::services::category_suggestion {
namespace {

// Keeps the history on one account with a fixed amount of -1, so payee, date and category are the
// only things that vary between rows.
class CategorySuggestion : public testing::LedgerTest {
 protected:
  int64_t row(std::string_view payee, std::string_view date, std::optional<int64_t> category) {
    return insert("INSERT INTO transactions (account_id, date, payee, amount, category_id) VALUES (?1, ?2, ?3, -1, ?4)",
                  {account_, date, payee, category});
  }
  std::optional<int64_t> category_of(int64_t id) {
    return query<std::optional<int64_t>>("SELECT category_id FROM transactions WHERE id = ?1", {id});
  }
  Result<void> categorise(int64_t id) {
    return db::with_conn_mut(db(), [&](db::Connection& c) { return auto_categorize_import(c, id); });
  }
  // Initialised here by a call into the base class, which is fully built before the members of the
  // derived class.
  int64_t account_ = add_account("Checking");
};

TEST_F(CategorySuggestion, InferAnswersOncePerDistinctTextIgnoringCaseInTheSearch) {
  const int64_t coffee = add_category("Coffee");
  row("Coffee Shop", "2024-01-01", coffee);
  auto map = db::with_conn(db(), [&](db::Connection& c) -> Result<std::map<std::string, std::optional<int64_t>>> {
    // Five texts give four keys, because only the exact repeat of "Coffee Shop" collapses.
    // Variants in case or spacing keep their own key and find the same category.
    return infer_category(c, {"Coffee Shop", "coffee shop", "Coffee Shop", "  ", " coffee shop "});
  });
  ASSERT_TRUE(map.ok());
  EXPECT_EQ(map->size(), 4u);
  EXPECT_EQ(map->at("Coffee Shop"), coffee);
  EXPECT_EQ(map->at("coffee shop"), coffee);
  EXPECT_EQ(map->at(" coffee shop "), coffee);  // trimmed for the search, keyed as given
  // A blank text still gets an entry, with no category, so a caller can look up each text it
  // passed in.
  EXPECT_EQ(map->at("  "), std::nullopt);
  auto empty = db::with_conn(db(), [&](db::Connection& c) -> Result<std::size_t> { return infer_category(c, {}).size(); });
  EXPECT_EQ(*empty, 0u);
}

// The history sets up one case per rule. Deli has A twice against B once, so A wins in spite of
// B's later date. Market is 1 to 1 and goes to the later date, B. Tie is level on both and goes to
// A, created first, although B's row was inserted first.
TEST_F(CategorySuggestion, InferAnswersManyTextsTogetherByTheSameRules) {
  const int64_t a = add_category("A");
  const int64_t b = add_category("B");
  row("Deli", "2024-01-01", a);
  row("Deli", "2024-01-02", a);
  row("DELI", "2024-05-01", b);                    // later, but used less
  row("Market", "2023-01-01", a);
  row("market", "2024-01-01", b);                  // as often, later
  row("Tie", "2024-01-01", b);
  row("Tie", "2024-01-01", a);                     // as often, same day: the lower id
  row("Joe's \"Best\" \\ Deli", "2024-01-01", b);  // JSON's own characters
  row("Caf\xE9", "2024-01-01", b);                 // not UTF-8
  row("Nobody", "2024-01-01", std::nullopt);
  const std::vector<std::string> texts = {"Deli", "market", " Tie", "Joe's \"Best\" \\ Deli", "Caf\xE9", "Nobody",
                                          "Stranger", "deli"};
  auto map = db::with_conn(db(), [&](db::Connection& c) -> Result<std::map<std::string, std::optional<int64_t>>> {
    return infer_category(c, texts);
  });
  ASSERT_TRUE(map.ok());
  const std::map<std::string, std::optional<int64_t>> expected = {
      {"Deli", a}, {"market", b}, {" Tie", a}, {"Joe's \"Best\" \\ Deli", b}, {"Caf\xE9", b},
      {"Nobody", std::nullopt}, {"Stranger", std::nullopt}, {"deli", a}};
  // The whole map is compared, so texts without an answer must be present with an empty value, and
  // no other keys may appear.
  EXPECT_EQ(*map, expected);
}

TEST_F(CategorySuggestion, MostUsedWinsThenTheLaterDate) {
  const int64_t a = add_category("A");
  const int64_t b = add_category("B");
  // Three rows each, so the count cannot decide. B's latest date, 2024-02-01, beats A's 2024-01-03
  // although B's other two rows are older.
  for (const char* d : {"2024-01-01", "2024-01-02", "2024-01-03"}) row("Deli", d, a);
  for (const char* d : {"2023-01-01", "2023-01-02", "2024-02-01"}) row("DELI", d, b);
  const int64_t target = row("deli", "2024-03-01", std::nullopt);
  ASSERT_TRUE(categorise(target).ok());
  EXPECT_EQ(category_of(target), b);
  // The categorised target counts for the next one: B has 4 rows, A gets 5.
  row("Deli", "2020-01-01", a);
  row("Deli", "2020-01-02", a);
  // A now has 3 + 2 = 5 rows against B's 3 + 1 = 4 and wins on count, although its newest row is
  // older than B's.
  const int64_t second = row("Deli", "2024-03-02", std::nullopt);
  ASSERT_TRUE(categorise(second).ok());
  EXPECT_EQ(category_of(second), a);
}

TEST_F(CategorySuggestion, LeavesCategorisedBlankAndUnknownRowsAlone) {
  const int64_t a = add_category("A");
  const int64_t b = add_category("B");
  row("Deli", "2024-01-01", a);
  const int64_t has = row("Deli", "2024-01-02", b);
  const int64_t blank = row("   ", "2024-01-02", std::nullopt);
  row("   ", "2024-01-01", a);
  const int64_t alone = row("Nobody", "2024-01-02", std::nullopt);  // its own row never counts
  // An id without a row, 999, counts as nothing to do and succeeds, like the rows that are left as
  // they are.
  for (int64_t id : {has, blank, alone, int64_t{999}}) EXPECT_TRUE(categorise(id).ok());
  EXPECT_EQ(category_of(has), b);
  // Another row with the same blank payee has category A, so this shows that blank payees are not
  // matched with each other.
  EXPECT_EQ(category_of(blank), std::nullopt);
  EXPECT_EQ(category_of(alone), std::nullopt);
}

}  // namespace
}  // namespace quillora::services::category_suggestion
