// Reads of the register: records, the list with its filters, order and
// paging, the cleared balance and the payee suggestions.
#include "services/register/transactions/register_query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string_view>

#include "db/access.h"
#include "db/connection.h"
#include "services/register/transactions/transaction.h"
#include "services/register/transactions/register_fixture.h"

namespace quillora::services::transactions {
namespace {

using testing::error_text;

// Writes small ledgers and checks what the register's reads make of them: records, split lines,
// listings, the cleared balance and payee suggestions. Rows from `add_transaction` have no running
// balance yet, so a test that looks at balances calls `recalculate` first; `create` is used where
// links between rows matter. Pending imports serve as decoys that listings, counts, sums and
// suggestions must leave out. Two tests look at the connection's prepared statements, for reuse
// and for query plans, and one compares the suggestions with a reference query.
class RegisterQueryTest : public testing::RegisterTest {
 protected:
  TransactionPage list(const TransactionFilter& f) {
    auto page = list_transactions(db(), f);
    EXPECT_TRUE(page.ok()) << error_text(page);
    return page.ok() ? page.value() : TransactionPage{};
  }
  static std::vector<int64_t> ids(const TransactionPage& page) {
    std::vector<int64_t> out;
    for (const auto& t : page.transactions) out.push_back(t.id);
    return out;
  }
};

TEST_F(RegisterQueryTest, RecordsReportReconciledAsClearedAndTransferNames) {
  const int64_t a = add_account("Checking");
  const int64_t b = add_account("Savings");
  const int64_t rec = add_transaction(a, "2026-01-01", -5);
  exec("UPDATE transactions SET status = 'reconciled'");
  EXPECT_EQ(get(rec).status, "cleared");
  EXPECT_FALSE(get(rec).balance_after.has_value());

  NewTransaction pair = entry(a, "2026-01-02", -100);
  pair.transfer_to_account_id = b;
  const int64_t row = create(pair);
  const Transaction mine = get(row);
  ASSERT_TRUE(mine.transfer_transaction_id);
  const Transaction peer = get(*mine.transfer_transaction_id);
  EXPECT_EQ(mine.transfer_account_name, "Savings");
  EXPECT_EQ(peer.transfer_account_name, "Checking");
  EXPECT_EQ(peer.transfer_transaction_id, row);

  // A stored name loses to the linked row's account name.
  exec("UPDATE transactions SET transfer_account_name = 'Elsewhere' WHERE id = " + std::to_string(row));
  EXPECT_EQ(get(row).transfer_account_name, "Savings");

  const int64_t pending = add_pending(a, "2026-01-03", -9);
  EXPECT_EQ(get(pending).source, "imported");
  EXPECT_EQ(error_text(get_transaction(db(), 999999)), "Not found: Transaction 999999 not found");
}

TEST_F(RegisterQueryTest, SplitLinesShowTheirLegsAndCategories) {
  const int64_t a = add_account("Checking");
  const int64_t b = add_account("Savings");
  const int64_t food = add_category("Food");
  NewTransaction in = entry(a, "2026-02-01", -50);
  // Three kinds of line that still add up, -30 + -20 + 0 = -50. The last one carries only an
  // account name, so it shows that name but links to no row.
  in.splits = {category_line(-30, food, "groceries"), leg(-20, b, "to savings"),
               NewSplit{std::nullopt, 0, std::nullopt, std::nullopt, "Old Bank"}};
  in.amount = -50;
  const int64_t parent = create(in);
  auto lines = get_transaction_splits(db(), parent);
  ASSERT_TRUE(lines.ok()) << error_text(lines);
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_EQ((*lines)[0].category_name, "Food");
  EXPECT_FALSE((*lines)[0].transfer_account_id);
  EXPECT_EQ((*lines)[1].transfer_account_id, b);
  EXPECT_EQ((*lines)[1].transfer_account_name, "Savings");
  EXPECT_EQ((*lines)[2].transfer_account_name, "Old Bank");
  EXPECT_FALSE((*lines)[2].transfer_transaction_id);
  const Transaction mirror = get(*(*lines)[1].transfer_transaction_id);
  EXPECT_EQ(mirror.transfer_transaction_id, parent);
  EXPECT_EQ(mirror.transfer_account_name, "Checking");
  EXPECT_TRUE(get(parent).has_splits);
  // An unknown id gives an empty list, unlike `get_transaction`, which answers with an error.
  EXPECT_TRUE(get_transaction_splits(db(), 424242)->empty());
}

TEST_F(RegisterQueryTest, DefaultOrderIsTheRegisterOrderAndDescIsItsExactReverse) {
  const int64_t a = add_account("Checking");
  // The rows go in out of register order: within 2026-03-01 the zero row and the deposit are
  // listed before the payment, though the payment was added first.
  const int64_t pay1 = add_transaction(a, "2026-03-01", -10);
  const int64_t zero = add_transaction(a, "2026-03-01", 0);
  const int64_t dep = add_transaction(a, "2026-03-01", 25.1);
  const int64_t later = add_transaction(a, "2026-03-02", -0.2);
  const int64_t earlier = add_transaction(a, "2026-02-28", 0.1);
  add_pending(a, "2026-03-01", -999);
  ASSERT_TRUE(recalculate(a));

  TransactionFilter f;
  f.account_id = a;
  const TransactionPage asc = list(f);
  EXPECT_EQ(ids(asc), (std::vector<int64_t>{earlier, zero, dep, pay1, later}));
  EXPECT_EQ(asc.total_count, 5);
  // balanceAfter is the running double sum in this order.
  double running = 0;
  // The sums run 0.1, 0.1, 25.2, 15.2 and 15.0, apart from binary rounding. The comparison is
  // exact, so the stored balances must have been added up in this very order.
  for (const auto& t : asc.transactions) {
    running += t.amount;
    ASSERT_TRUE(t.balance_after);
    EXPECT_EQ(*t.balance_after, running) << t.id;
  }

  f.sort_dir = "desc";
  EXPECT_EQ(ids(list(f)), (std::vector<int64_t>{later, pay1, dep, zero, earlier}));
  // The word is case-sensitive: `DESC` is not recognised and falls back to ascending.
  f.sort_dir = "DESC";
  EXPECT_EQ(ids(list(f)), ids(asc));
}

TEST_F(RegisterQueryTest, PagingCountsTheWholeMatchAndOffsetNeedsALimit) {
  const int64_t a = add_account("Checking");
  std::vector<int64_t> all;
  // One row a day from 2026-04-01 to 2026-04-12, the day padded to two digits, so the listing
  // order is the insertion order in `all`.
  for (int i = 0; i < 12; ++i) all.push_back(add_transaction(a, "2026-04-" + std::string(i < 9 ? "0" : "") +
                                                                     std::to_string(i + 1), -1.0 - i));
  add_pending(a, "2026-04-05", -3);
  TransactionFilter f;
  f.limit = 5;
  f.offset = 5;
  TransactionPage page = list(f);
  // The page holds the sixth to the tenth row while the total counts all 12 matches. The pending
  // row of 2026-04-05 appears in neither.
  EXPECT_EQ(ids(page), std::vector<int64_t>(all.begin() + 5, all.begin() + 10));
  EXPECT_EQ(page.total_count, 12);

  TransactionFilter no_limit;
  no_limit.offset = 5;
  EXPECT_EQ(list(no_limit).transactions.size(), 12u);
  EXPECT_EQ(list(no_limit).total_count, 12);

  TransactionFilter searched;
  searched.limit = 2;
  searched.search = "payee";
  EXPECT_EQ(list(searched).total_count, 12);
}

// Each page is the slice of the whole ordered list that the numbers pick: a
// negative limit is no limit, a negative offset none, and without a limit
// the offset is ignored.
TEST_F(RegisterQueryTest, PageIsTheSliceItsLimitAndOffsetPick) {
  const int64_t a = add_account("Checking");
  std::vector<int64_t> all;
  for (int i = 0; i < 12; ++i) all.push_back(add_transaction(a, "2026-05-" + std::string(i < 9 ? "0" : "") +
                                                                     std::to_string(i + 1), -1.0 - i));
  // `first` and `count` describe the expected slice. `first` never goes above 12, so the iterators
  // made from it stay within `all`: offset 400 is written as 12 and 0.
  struct Case {
    std::optional<int64_t> limit, offset;
    size_t first, count;  // into `all`
    int64_t total;
  };
  // Worked from 12 rows: limit 5 at offset 10 leaves 2, limit -7 at offset 11 is unbounded but
  // leaves 1, and limit 0 gives an empty page that still reports 12.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0, 12, 12}, {std::nullopt, 5, 0, 12, 12}, {std::nullopt, 0, 0, 12, 12},
      {std::nullopt, -3, 0, 12, 12},           {5, std::nullopt, 0, 5, 12},  {5, 0, 0, 5, 12},
      {5, 5, 5, 5, 12},                        {5, 10, 10, 2, 12},           {5, 12, 12, 0, 12},
      {5, 400, 12, 0, 12},                     {5, -2, 0, 5, 12},            {0, std::nullopt, 0, 0, 12},
      {0, 3, 0, 0, 12},                        {-1, std::nullopt, 0, 12, 12}, {-1, 3, 3, 9, 12},
      {-7, 11, 11, 1, 12},                     {12, 0, 0, 12, 12},           {20, 1, 1, 11, 12},
  };
  for (const Case& c : cases) {
    TransactionFilter f;
    f.limit = c.limit;
    f.offset = c.offset;
    const TransactionPage page = list(f);
    const auto from = all.begin() + static_cast<std::ptrdiff_t>(c.first);
    // In the message 999 stands for an absent value.
    EXPECT_EQ(ids(page), std::vector<int64_t>(from, from + static_cast<std::ptrdiff_t>(c.count)))
        << "limit " << c.limit.value_or(999) << " offset " << c.offset.value_or(999);
    EXPECT_EQ(page.total_count, c.total);
  }
}

TEST_F(RegisterQueryTest, PagesOfOneFilterShareOneStatement) {
  const int64_t a = add_account("Checking");
  for (int i = 0; i < 6; ++i) add_transaction(a, "2026-06-0" + std::to_string(i + 1), -1.0 - i);
  auto counted = db::with_conn(db(), [&](db::Connection& conn) -> Result<size_t> {
    // Three pages that differ only in offset. They can share a statement only if the offset is
    // bound as a parameter and not written into the text.
    for (int64_t offset : {0, 2, 4}) {
      TransactionFilter f;
      f.account_id = a;
      f.limit = 2;
      f.offset = offset;
      const TransactionPage page = QTRY(query_transactions(conn, f));
      EXPECT_EQ(page.transactions.size(), 2u);
    }
    TransactionFilter whole;
    whole.account_id = a;
    EXPECT_EQ(QTRY(query_transactions(conn, whole)).transactions.size(), 6u);
    size_t pages = 0;
    // Walks the prepared statements still open on the connection; a null start gives the first.
    // The count means something only because statements stay cached after use.
    for (sqlite3_stmt* s = sqlite3_next_stmt(conn.raw(), nullptr); s; s = sqlite3_next_stmt(conn.raw(), s)) {
      if (std::string_view(sqlite3_sql(s)).find(" LIMIT ") != std::string_view::npos) ++pages;
    }
    return pages;
  });
  ASSERT_TRUE(counted.ok()) << error_text(counted);
  EXPECT_EQ(*counted, 1u);
}

// A listing read by cursor is the whole listing, in its order, under its
// filter, whatever the page size: rows that tie on every sort column but the
// id (one date and sign, one payee, NULL memos, check numbers and category
// names, both ways round) never repeat or drop where a page ends.
TEST_F(RegisterQueryTest, CursorPagesWalkTheWholeListingInItsOrder) {
  const int64_t a = add_account("Checking");
  const int64_t b = add_account("Savings");
  const int64_t food = add_category("Food");
  const int64_t fuel = add_category("Fuel");
  // Rows 0 to 7 share one date and the rest fall on 2026-03-02 to 2026-03-04. Rows 4 and 9 go to
  // `b`, which leaves 12 in `a`.
  for (int i = 0; i < 14; ++i) {
    // Dates, signs, payees and statuses repeat; a third of the rows hold a
    // memo, check number or category, the rest NULL.
    const int64_t row = add_transaction(i % 5 == 4 ? b : a, i < 8 ? "2026-03-01" : "2026-03-0" + std::to_string(i % 3 + 2),
                                        i % 4 == 0 ? 12.5 : -7.0 - (i % 2), i % 3 == 0 ? "Cafe" : "Grocer");
    // The remainder of `i` by 3 picks whether a row gets a category, a memo or a check number: row
    // 3 has a category, row 4 a memo, row 5 a check number. Every fourth row from row 1 on is
    // reconciled, so the cleared filter has something to find.
    exec("UPDATE transactions SET memo = ?1, check_number = ?2, category_id = ?3, status = ?4 WHERE id = ?5",
         {i % 3 == 1 ? db::Value("memo") : db::Value(), i % 3 == 2 ? db::Value(std::to_string(100 + i % 2)) : db::Value(),
          i % 3 == 0 ? db::Value(i % 2 ? food : fuel) : db::Value(), i % 4 == 1 ? "reconciled" : "uncleared", row});
  }
  add_pending(a, "2026-03-01", -3);
  ASSERT_TRUE(recalculate(a));

  // Collects a listing page by page, handing the last id of one page to the next call as its
  // cursor. The first call has an empty cursor and starts at the top.
  const auto walk = [&](TransactionFilter f, int64_t page_rows) {
    f.limit = page_rows;
    f.offset = 5;  // not used beside a cursor
    std::vector<int64_t> out;
    TransactionCursor cursor;
    // The cap ends a walk whose cursor does not move on. It leaves room enough: 14 rows at one a
    // page take 15 calls.
    for (int calls = 0; calls < 40; ++calls) {
      auto page = list_transactions(db(), f, cursor);
      EXPECT_TRUE(page.ok()) << error_text(page);
      if (!page.ok()) break;
      // Beside a cursor the total is the number of rows answered, not the size of the whole match.
      EXPECT_EQ(page->total_count, static_cast<int64_t>(page->transactions.size()));
      for (const auto& t : page->transactions) out.push_back(t.id);
      // A short page is the last one. When the rows divide evenly, as 12 rows by 3, a fifth call
      // comes back empty and ends the walk, so `back()` is reached only with a full page.
      if (static_cast<int64_t>(page->transactions.size()) < page_rows) break;
      cursor.after_id = page->transactions.back().id;
    }
    return out;
  };
  std::vector<TransactionFilter> filters(4);
  filters[0].account_id = a;
  filters[1].search = "cafe";
  filters[2].status = "cleared";
  filters[3].account_id = a;
  filters[3].txn_type = "payment";
  for (const char* by : {"date", "payee", "amount", "category", "check", "memo", "status"}) {
    for (const char* dir : {"asc", "desc"}) {
      for (TransactionFilter f : filters) {
        f.sort_by = by;
        f.sort_dir = dir;
        const std::vector<int64_t> whole = ids(list(f));
        // Two empty lists would be equal and prove nothing.
        ASSERT_FALSE(whole.empty()) << by << " " << dir;
        for (int64_t page_rows : {1, 2, 3, 7, 100}) {
          EXPECT_EQ(walk(f, page_rows), whole) << by << " " << dir << ", " << page_rows << " a page, account "
                                               << f.account_id.value_or(0) << " search " << f.search.value_or("");
        }
      }
    }
  }

  // Without a limit the cursor answers every row after it; a row the filter
  // leaves out still marks a place in the order.
  TransactionFilter f;
  f.account_id = a;
  const std::vector<int64_t> whole = ids(list(f));
  // `whole[2]` is the third row, so the answer starts at the fourth and is 3 shorter.
  auto rest = list_transactions(db(), f, TransactionCursor{whole[2]});
  ASSERT_TRUE(rest.ok()) << error_text(rest);
  EXPECT_EQ(ids(*rest), std::vector<int64_t>(whole.begin() + 3, whole.end()));
  EXPECT_EQ(rest->total_count, static_cast<int64_t>(whole.size()) - 3);
  f.status = "cleared";
  auto cleared_rest = list_transactions(db(), f, TransactionCursor{whole[2]});
  ASSERT_TRUE(cleared_rest.ok()) << error_text(cleared_rest);
  for (const auto& t : cleared_rest->transactions) {
    EXPECT_EQ(t.status, "cleared");
    EXPECT_NE(std::find(whole.begin() + 3, whole.end(), t.id), whole.end()) << t.id;
  }
  // An id that names no row has no place in the order, so it is an error and not an empty page.
  EXPECT_EQ(error_text(list_transactions(db(), f, TransactionCursor{999999})), "Not found: Transaction 999999 not found");
}

TEST_F(RegisterQueryTest, FiltersByStatusKindAmountAndCategory) {
  const int64_t a = add_account("Checking");
  const int64_t b = add_account("Savings");
  const int64_t food = add_category("Food");
  const int64_t cleared = add_transaction(a, "2026-05-01", -15);
  const int64_t reconciled = add_transaction(a, "2026-05-02", 15);
  const int64_t uncleared = add_transaction(a, "2026-05-03", -25);
  const int64_t zero = add_transaction(a, "2026-05-04", 0);
  const int64_t named = add_transaction(a, "2026-05-05", 40);
  exec("UPDATE transactions SET status = 'cleared' WHERE id = " + std::to_string(cleared));
  exec("UPDATE transactions SET status = 'reconciled', category_id = " + std::to_string(food) +
       " WHERE id = " + std::to_string(reconciled));
  // This row has a transfer name but no linked row. That is enough to make its 40 a transfer and
  // keep it out of the deposits.
  exec("UPDATE transactions SET transfer_account_name = 'Opening Balance' WHERE id = " + std::to_string(named));
  NewTransaction pair = entry(a, "2026-05-06", -7);
  pair.transfer_to_account_id = b;
  const int64_t pair_row = create(pair);
  NewTransaction split = entry(a, "2026-05-07", -12);
  // The lines give -2 + -10 = -12. With a leg among them the parent is found both as a payment and
  // as a transfer. Its food line does not bring it into the category results, where only the
  // transaction's own category counts.
  split.splits = {category_line(-2, food), leg(-10, b)};
  const int64_t parent = create(split);
  // Uncleared in the table, but missing from the uncleared results below because it is still
  // pending.
  add_pending(a, "2026-05-08", -3);

  struct Case {
    const char* name;
    TransactionFilter filter;
    std::vector<int64_t> expected;
  };
  // Every case is tied to account `a`, so the mirrors in `b` stay out of the expected lists.
  auto with = [&](auto set) {
    TransactionFilter f;
    f.account_id = a;
    set(f);
    return f;
  };
  // Cleared takes in reconciled, but not the other way round. Deposit and payment go by sign, so
  // the zero row is in neither. The size filter ignores the sign: -15, 15 and -12 lie in 10 to 20,
  // while -25 and -7 do not. Both end dates are included.
  std::vector<Case> cases = {
      {"cleared", with([](auto& f) { f.status = "cleared"; }), {cleared, reconciled}},
      {"reconciled", with([](auto& f) { f.status = "reconciled"; }), {reconciled}},
      {"uncleared", with([](auto& f) { f.status = "uncleared"; }), {uncleared, zero, named, pair_row, parent}},
      {"deposit", with([](auto& f) { f.txn_type = "deposit"; }), {reconciled}},
      {"payment", with([](auto& f) { f.txn_type = "payment"; }), {cleared, uncleared, parent}},
      {"transfer", with([](auto& f) { f.txn_type = "transfer"; }), {named, pair_row, parent}},
      {"size 10..20", with([](auto& f) { f.min_amount = 10; f.max_amount = 20; }), {cleared, reconciled, parent}},
      {"category", with([food](auto& f) { f.category_ids = std::vector<int64_t>{food}; }), {reconciled}},
      {"dates", with([](auto& f) { f.date_from = "2026-05-02"; f.date_to = "2026-05-03"; }), {reconciled, uncleared}},
  };
  for (const auto& c : cases) {
    const TransactionPage page = list(c.filter);
    EXPECT_EQ(ids(page), c.expected) << c.name;
    for (const auto& t : page.transactions) EXPECT_NE(t.status, "reconciled") << c.name;
  }
}

TEST_F(RegisterQueryTest, SearchIsLiteralAndCoversMemoCategoryAndCheckNumber) {
  const int64_t a = add_account("Checking");
  const int64_t fuel = add_category("Fuel");
  const int64_t pct = add_transaction(a, "2026-06-01", -1);
  const int64_t five_hundred = add_transaction(a, "2026-06-02", -1);
  const int64_t underscore = add_transaction(a, "2026-06-03", -1, "a_b store");
  const int64_t axb = add_transaction(a, "2026-06-04", -1, "axb store");
  const int64_t slash = add_transaction(a, "2026-06-05", -1, "back\\slash");
  const int64_t by_cat = add_transaction(a, "2026-06-06", -1);
  const int64_t by_check = add_transaction(a, "2026-06-07", -1);
  exec("UPDATE transactions SET memo = 'paid 50% now' WHERE id = " + std::to_string(pct));
  exec("UPDATE transactions SET memo = 'paid 500 now' WHERE id = " + std::to_string(five_hundred));
  exec("UPDATE transactions SET category_id = " + std::to_string(fuel) + " WHERE id = " + std::to_string(by_cat));
  exec("UPDATE transactions SET check_number = '40417' WHERE id = " + std::to_string(by_check));
  // Taken as wildcards, `50%` would also find 'paid 500 now' and `a_b` would also find 'axb
  // store'; each must find one row. Letter case is ignored, a check number matches in its middle,
  // and spaces around the search are dropped.
  struct Case {
    const char* search;
    std::vector<int64_t> expected;
  } cases[] = {
      {"50%", {pct}},        {"a_b", {underscore}}, {"AXB", {axb}},         {"k\\s", {slash}},
      {"fuel", {by_cat}},    {"0417", {by_check}},  {"  a_b  ", {underscore}},
  };
  for (const auto& c : cases) {
    TransactionFilter f;
    f.search = c.search;
    EXPECT_EQ(ids(list(f)), c.expected) << c.search;
  }
}

TEST_F(RegisterQueryTest, CategorySortPutsUncategorisedFirstAndTiesById) {
  const int64_t a = add_account("Checking");
  const int64_t zed = add_category("Zed");
  // The dates run against the order of entry, so settling the tie between the two `Zed` rows by
  // date would give a different list from settling it by id.
  const int64_t first = add_transaction(a, "2026-07-03", -1);
  const int64_t none = add_transaction(a, "2026-07-02", -1);
  const int64_t second = add_transaction(a, "2026-07-01", -1);
  exec("UPDATE transactions SET category_id = " + std::to_string(zed) + " WHERE id IN (" + std::to_string(first) +
       "," + std::to_string(second) + ")");
  TransactionFilter f;
  f.sort_by = "category";
  EXPECT_EQ(ids(list(f)), (std::vector<int64_t>{none, first, second}));
  f.sort_dir = "desc";
  EXPECT_EQ(ids(list(f)), (std::vector<int64_t>{second, first, none}));
  // The direction is still `desc` here: an unknown column falls back to date, newest first.
  f.sort_by = "nonsense";
  EXPECT_EQ(ids(list(f)), (std::vector<int64_t>{first, none, second}));
}

TEST_F(RegisterQueryTest, ClearedBalanceCountsClearedAndReconciledOnly) {
  const int64_t a = add_account("Checking");
  add_transaction(a, "2026-01-01", -10.25);
  add_transaction(a, "2026-01-02", 100);
  add_transaction(a, "2026-01-03", 5);
  add_pending(a, "2026-01-04", 1000);
  EXPECT_EQ(get_cleared_balance(db(), a).value(), 0.0);
  exec("UPDATE transactions SET status = 'cleared' WHERE amount = -10.25");
  exec("UPDATE transactions SET status = 'reconciled' WHERE amount = 100");
  // This is -10.25 + 100; the uncleared 5 and the pending 1000 are left out.
  EXPECT_DOUBLE_EQ(get_cleared_balance(db(), a).value(), 89.75);
  EXPECT_EQ(get_cleared_balance(db(), 98765).value(), 0.0);
}

TEST_F(RegisterQueryTest, PayeeSuggestionsRankByUseThenLatestDate) {
  const int64_t a = add_account("Checking");
  const int64_t food = add_category("Food");
  add_transaction(a, "2026-01-01", -1, "Grocer");
  const int64_t latest = add_transaction(a, "2026-03-01", -7.5, "Grocer");
  add_transaction(a, "2026-02-01", -2, "Grocer");
  add_transaction(a, "2026-01-05", -3, "Gas");
  add_transaction(a, "2026-01-06", -3, "Garden");
  // Differs from `Grocer` by case alone and is kept as a payee of its own, though the search for
  // `GR` finds both.
  add_transaction(a, "2026-01-07", -3, "grocer");
  // If this row counted, it would raise the uses of `Grocer` to 4 and replace its latest details.
  add_pending(a, "2026-04-01", -3, "Grocer");
  add_pending(a, "2026-04-01", -3, "Pending Only");
  exec("UPDATE transactions SET category_id = " + std::to_string(food) + ", memo = 'weekly' WHERE id = " +
       std::to_string(latest));

  auto all = search_payees(db(), "   ", std::nullopt);
  ASSERT_TRUE(all.ok()) << error_text(all);
  ASSERT_EQ(all->size(), 4u);
  EXPECT_EQ((*all)[0].payee, "Grocer");
  EXPECT_EQ((*all)[0].use_count, 3);
  EXPECT_EQ((*all)[0].last_amount, -7.5);
  EXPECT_EQ((*all)[0].category_name, "Food");
  EXPECT_EQ((*all)[0].last_memo, "weekly");
  EXPECT_EQ((*all)[1].payee, "grocer");  // same count: latest date first
  EXPECT_EQ((*all)[2].payee, "Garden");

  EXPECT_EQ(search_payees(db(), "GR", std::nullopt)->size(), 2u);
  // Limits below 1 are raised to 1.
  EXPECT_EQ(search_payees(db(), "", int64_t{0})->size(), 1u);
  EXPECT_EQ(search_payees(db(), "", int64_t{-4})->size(), 1u);
  EXPECT_EQ(search_payees(db(), "%", std::nullopt)->size(), 0u);
  // With the 4 from before this makes 64 payees, enough to reach both the default of 10 and the
  // ceiling of 50.
  for (int i = 0; i < 60; ++i) add_transaction(a, "2025-01-01", -1, "P" + std::to_string(i));
  EXPECT_EQ(search_payees(db(), "", std::nullopt)->size(), 10u);
  EXPECT_EQ(search_payees(db(), "", int64_t{100})->size(), 50u);
}

// The suggestions are those of one ranking of every row per payee (the
// statement below, kept here as the reference) on a ledger full of ties: a
// few dates, payees that share counts and latest dates, rows of one payee on
// one date, letter case, LIKE's special characters and pending imports.
TEST_F(RegisterQueryTest, PayeeSuggestionsAnswerAsRankingEveryRowDoes) {
  const int64_t a = add_account("Checking");
  const int64_t b = add_account("Savings");
  const int64_t food = add_category("Food");
  const char* const payees[] = {"Grocer", "grocer", "GROCER", "Gas & Go", "50% Off", "a_b", "axb", "Cafe",
                                "Caf\\e",  "Rent",   "Bank row", "Z", "Zz", "e 1", "Payee 10", "Payee 1"};
  int n = 0;
  for (const char* payee : payees) {
    // Each payee gets 1 to 4 rows. The month repeats every third row, so with four rows the first
    // and the last share a date and only the id tells which is later.
    for (int k = 0; k <= n % 4; ++k) {
      const int64_t row = add_transaction(n % 3 ? a : b, "2026-0" + std::to_string(1 + (n + k) % 3) + "-01",
                                          k % 2 ? 12.5 : -3.0 - n, payee);
      exec("UPDATE transactions SET category_id = ?1, memo = ?2 WHERE id = ?3",
           {(n + k) % 3 ? db::Value(food) : db::Value(), k % 2 ? db::Value("m" + std::to_string(k)) : db::Value(), row});
    }
    // Payees 0, 5, 10 and 15 also get a pending row dated after their others. If it counted, it
    // would change both their uses and their latest details.
    if (n % 5 == 0) add_pending(a, "2026-09-01", -1.0 - n, payee);
    ++n;
  }
  add_pending(b, "2026-09-02", -4, "Pending only");

  // The window functions count each payee's rows and number them from the newest, the higher id
  // first within one date; row number 1 supplies the details. Parameter 1 is the limit and 2 the
  // pattern.
  constexpr std::string_view kRanking =
      "WITH per_payee AS ( SELECT id, payee, date, category_id, amount, memo, "
      "COUNT(*) OVER (PARTITION BY payee) AS uses, "
      "ROW_NUMBER() OVER ( PARTITION BY payee ORDER BY date DESC, id DESC ) AS rn FROM transactions "
      "WHERE payee LIKE ?2 ESCAPE '\\' AND NOT (source = 'imported' AND status = 'uncleared' AND "
      "bank_transaction_id IS NOT NULL) ) "
      "SELECT p.payee, p.category_id, c.name AS category_name, p.amount AS last_amount, p.memo AS last_memo, "
      "p.uses AS use_count FROM per_payee p "
      "LEFT JOIN categories c ON p.category_id = c.id WHERE p.rn = 1 ORDER BY p.uses DESC, p.date DESC LIMIT ?1";
  const auto ranked = [&](std::string_view query, int64_t limit) {
    auto rows = db::with_conn(db(), [&](db::Connection& c) {
      return c.query_map(kRanking, {limit, "%" + escape_like(query) + "%"}, db::RecordReader<PayeeSuggestion>());
    });
    EXPECT_TRUE(rows.ok()) << error_text(rows);
    return rows.ok() ? *rows : std::vector<PayeeSuggestion>{};
  };
  // Writes one line per suggestion, in order, so a single comparison covers the whole list and a
  // mismatch prints readably. A missing category id becomes 0, other missing values a dash.
  const auto text = [](const std::vector<PayeeSuggestion>& list) {
    std::string out;
    for (const PayeeSuggestion& p : list) {
      out += p.payee + " " + std::to_string(p.use_count) + " " + std::to_string(p.category_id.value_or(0)) + " " +
             p.category_name.value_or("-") + " " + std::to_string(p.last_amount) + " " + p.last_memo.value_or("-") + "\n";
    }
    return out;
  };
  for (const char* query : {"", "gr", "GROCER", "e", "e 1", "%", "_", "a_b", "\\", "Payee 1", "Bank", "nothing"}) {
    // Stays within 1 to 50, since the reference takes the limit as given while `search_payees`
    // bounds it.
    for (int64_t limit : {1, 2, 3, 7, 10, 50}) {
      const auto got = search_payees(db(), query, limit);
      ASSERT_TRUE(got.ok()) << error_text(got);
      EXPECT_EQ(text(*got), text(ranked(query, limit))) << "query '" << query << "' limit " << limit;
    }
  }
}

// The plan of the statement cached on `conn` whose text holds `marker` and
// not `absent`, its parameters unbound.
std::string plan_of(db::Connection& conn, std::string_view marker, std::string_view absent = "\x01") {
  // The walk finds only statements already prepared and kept on this connection, so the caller has
  // to run the query first.
  for (sqlite3_stmt* s = sqlite3_next_stmt(conn.raw(), nullptr); s; s = sqlite3_next_stmt(conn.raw(), s)) {
    const std::string sql = sqlite3_sql(s);
    // The default `absent` is a control character that is not expected in a statement's text, so
    // it excludes nothing.
    if (sql.find(marker) == std::string::npos || sql.find(absent) != std::string::npos) continue;
    // Column 3 of a plan row is the readable step. The parameters only have to be there in the
    // right number; they hold no values.
    auto steps = conn.query_map("EXPLAIN QUERY PLAN " + sql, db::Params(sqlite3_bind_parameter_count(s)),
                                [](const db::Row& r) { return r.get<std::string>(3); });
    if (!steps.ok()) return "failed: " + steps.error().display();
    std::string out;
    for (const std::string& step : *steps) out += step + "\n";
    return out;
  }
  return "no statement holding " + std::string(marker);
}

// The count reads the index of the register's rows alone, and the payee
// suggestions come from the payee index without ranking every row.
TEST_F(RegisterQueryTest, CountAndPayeeSuggestionsReadTheirIndexes) {
  const int64_t a = add_account("Checking");
  for (int i = 0; i < 4; ++i) add_transaction(a, "2026-02-0" + std::to_string(i + 1), -1.0 - i, "Grocer");
  auto plans = db::with_conn(db(), [&](db::Connection& conn) -> Result<std::vector<std::string>> {
    std::vector<std::string> out;
    for (bool one_account : {true, false}) {
      TransactionFilter f;
      if (one_account) f.account_id = a;
      f.limit = 2;
      QTRY(query_transactions(conn, f));
      // A second text tells the listing and its count apart: the count has no limit. The count
      // over all accounts must in turn not mention `account_id`, or the earlier statement for one
      // account could be picked.
      out.push_back(one_account ? plan_of(conn, "t.account_id = ?", " LIMIT ") : plan_of(conn, "COUNT(*)", "account_id"));
    }
    for (std::string_view query : {"", "gro"}) {
      QTRY(query_payee_suggestions(conn, query, 10));
      out.push_back(query.empty() ? plan_of(conn, "per_payee", "payee LIKE") : plan_of(conn, "payee LIKE"));
    }
    return out;
  });
  ASSERT_TRUE(plans.ok()) << error_text(plans);
  ASSERT_EQ(plans->size(), 4u);
  // SEARCH is a lookup of one account in the index, whereas the count over all accounts is a SCAN
  // that walks the index from end to end.
  EXPECT_NE((*plans)[0].find("SEARCH t USING INDEX idx_transactions_register_account (account_id=?)"),
            std::string::npos)
      << (*plans)[0];
  EXPECT_NE((*plans)[1].find("SCAN t USING INDEX idx_transactions_register_account"), std::string::npos)
      << (*plans)[1];
  // Plans 2 and 3 belong to the suggestions without and with a search text. Both have to walk the
  // payee index and then look up payees through that same index.
  for (size_t i : {2u, 3u}) {
    const std::string& plan = (*plans)[i];
    EXPECT_NE(plan.find("SCAN transactions USING INDEX idx_transactions_register_payee"), std::string::npos) << plan;
    EXPECT_NE(plan.find("SEARCH l USING INDEX idx_transactions_register_payee (payee=?)"), std::string::npos) << plan;
    // `plan_of` ends each step with a line break, so this matches a scan with no index; a scan
    // that uses one goes on after the table name.
    EXPECT_EQ(plan.find("SCAN transactions\n"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TERMS OF ORDER BY"), std::string::npos) << plan;  // no sort of the rows per payee
  }
}

}  // namespace
}  // namespace quillora::services::transactions
