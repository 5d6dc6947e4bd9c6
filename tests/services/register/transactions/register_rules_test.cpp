// The register's pure rules: LIKE escaping, the filter's clauses and values,
// the split-sum tolerance, status and date checks.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "services/register/splits/split_lines.h"
#include "services/register/transactions/register_query.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::transactions {
namespace {

// The backslash has to be doubled before the wildcards gain theirs, or the backslashes added for %
// and _ would be doubled as well. For the two-character input \% the right order gives \\\% (three
// backslashes, then the percent), while escaping % first would give four backslashes.
TEST(EscapeLike, EscapesBackslashFirstThenPercentAndUnderscore) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},   {"50%", "50\\%"},        {"a_b", "a\\_b"},
      {"C:\\x", "C:\\\\x"}, {"\\%", "\\\\\\%"},      {"%_\\", "\\%\\_\\\\"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escape_like(c.in), c.out) << c.in;
}

// std::get throws when the variant holds another type, so each check made through this helper pins
// the stored type as well as the text.
std::string text_of(const db::Value& v) { return std::get<std::string>(v.storage()); }

TEST(TransactionFilter, EmptyFilterKeepsOnlyThePendingExclusion) {
  const FilterSql sql = build_transaction_filter({});
  EXPECT_EQ(sql.where,
            "WHERE NOT (t.source = 'imported' AND t.status = 'uncleared' AND t.bank_transaction_id IS NOT NULL)");
  EXPECT_TRUE(sql.values.empty());
  EXPECT_FALSE(sql.uses_category_join);
}

// The fields are set in a different order from the clauses on purpose. The placeholders are
// positional, so values collected in any order but that of the clauses would bind to the wrong
// columns.
TEST(TransactionFilter, ValuesFollowTheClauseOrder) {
  TransactionFilter f;
  f.search = "  50%  ";
  f.category_ids = std::vector<int64_t>{7, 9};
  f.max_amount = 20;
  f.min_amount = 10;
  f.status = "reconciled";
  f.date_to = "2026-12-31";
  f.date_from = "2026-01-01";
  f.account_id = 3;
  const FilterSql sql = build_transaction_filter(f);
  // Only this run of clauses is pinned, up to the first LIKE; find leaves the text before and
  // after it free to change.
  EXPECT_NE(sql.where.find("t.account_id = ? AND t.date >= ? AND t.date <= ? AND t.status = ? AND "
                           "ABS(t.amount) >= ? AND ABS(t.amount) <= ? AND t.category_id IN (?,?) AND (t.payee LIKE ?"),
            std::string::npos)
      << sql.where;
  // Twelve values: account at 0, dates at 1 and 2, status at 3, amounts at 4 and 5, category ids
  // at 6 and 7, and the search pattern four times at 8 to 11.
  ASSERT_EQ(sql.values.size(), 12u);
  EXPECT_EQ(std::get<int64_t>(sql.values[0].storage()), 3);
  EXPECT_EQ(text_of(sql.values[1]), "2026-01-01");
  EXPECT_EQ(text_of(sql.values[3]), "reconciled");
  EXPECT_EQ(std::get<double>(sql.values[4].storage()), 10);
  EXPECT_EQ(std::get<int64_t>(sql.values[7].storage()), 9);
  // The search text is trimmed to 50%, escaped to 50\% and then wrapped in wildcards, giving
  // %50\%%. Escaping after wrapping would turn the outer wildcards into literal percent signs.
  for (size_t i = 8; i < 12; ++i) EXPECT_EQ(text_of(sql.values[i]), "%50\\%%");
  EXPECT_TRUE(sql.uses_category_join);
}

TEST(TransactionFilter, RecognisedTextsAreExact) {
  TransactionFilter cleared;
  cleared.status = "cleared";
  // The exact text "cleared" widens to reconciled rows too and is written as literals, so nothing
  // is bound for it.
  EXPECT_NE(build_transaction_filter(cleared).where.find("t.status IN ('cleared', 'reconciled')"), std::string::npos);
  EXPECT_TRUE(build_transaction_filter(cleared).values.empty());

  // With a capital the special meaning is lost: the text is bound as a plain status value, hence
  // one value instead of none.
  TransactionFilter capital;
  capital.status = "Cleared";
  EXPECT_EQ(build_transaction_filter(capital).values.size(), 1u);

  for (const char* other : {"Deposit", "anything", ""}) {
    TransactionFilter f;
    f.txn_type = other;
    EXPECT_EQ(build_transaction_filter(f).where, build_transaction_filter({}).where) << other;
  }
  TransactionFilter blank;
  // U+3000 is the ideographic space, so trimming must know whitespace beyond ASCII for this search
  // to count as blank.
  blank.search = " \t\u3000";
  EXPECT_EQ(build_transaction_filter(blank).where, build_transaction_filter({}).where);
  // A list that is present but empty means no category restriction, not a filter that matches
  // nothing.
  TransactionFilter no_ids;
  no_ids.category_ids = std::vector<int64_t>{};
  EXPECT_EQ(build_transaction_filter(no_ids).where, build_transaction_filter({}).where);
}

TEST(SplitSum, ToleranceIsHalfACentInclusive) {
  using splits::NewSplit;
  // Only the amount is filled in; the other fields stay null, so the sum check is exercised on
  // amounts alone.
  auto lines = [](std::initializer_list<double> amounts) {
    std::vector<NewSplit> out;
    for (double a : amounts) out.push_back(NewSplit{std::nullopt, a, std::nullopt, std::nullopt, std::nullopt});
    return out;
  };
  // The accepted gaps are 0.004, with the excess once on the transaction's side and twice on the
  // lines' side. The smallest gap refused below is 0.01.
  EXPECT_TRUE(splits::check_split_sum(lines({10.00, 20.00, 5.004}), 35.00).ok());
  EXPECT_TRUE(splits::check_split_sum(lines({60.00, 40.00}), 100.004).ok());
  EXPECT_TRUE(splits::check_split_sum(lines({60.00, 40.004}), 100).ok());
  EXPECT_TRUE(splits::check_split_sum(lines({}), 0).ok());

  struct Bad {
    // The backing array lives as long as the table because the entries are brace-initialised in
    // place. A Bad copied out of this test would keep a dangling list.
    std::initializer_list<double> amounts;
    double amount;
    const char* message;
  } bad[] = {
      {{10.00, 20.00}, 35.00, "Validation error: Split amounts (30.00) must sum to transaction amount (35.00)"},
      {{60.00, 40.00}, 100.02, "Validation error: Split amounts (100.00) must sum to transaction amount (100.02)"},
      {{60, 40.01}, 100, "Validation error: Split amounts (100.01) must sum to transaction amount (100.00)"},
      {{10}, 12.5, "Validation error: Split amounts (10.00) must sum to transaction amount (12.50)"},
  };
  for (const auto& b : bad) {
    auto r = splits::check_split_sum(lines(b.amounts), b.amount);
    // ASSERT ends the test here, so error() is not read from a result that succeeded.
    ASSERT_FALSE(r.ok()) << b.message;
    EXPECT_EQ(r.error().display(), b.message);
  }
}

TEST(StatusCheck, OnlyTheThreeLowerCaseValuesPass) {
  for (const char* ok : {"uncleared", "cleared", "reconciled"}) EXPECT_TRUE(validate_status(ok).ok()) << ok;
  // Status text is neither trimmed nor case-folded, and the message echoes the input unchanged,
  // spaces included.
  for (const char* bad : {"Cleared", " cleared", "cleared ", "", "done", "RECONCILED"}) {
    auto r = validate_status(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error().display(), std::string("Validation error: Invalid status: ") + bad);
  }
}

TEST(CalendarDate, AcceptsRealDatesOnly) {
  // 2024 is a leap year as a multiple of 4 and 2000 as a multiple of 400; 1900, in the refused
  // list, is a multiple of 100 only. Years run from 0001 to 9999.
  for (const char* ok : {"2026-01-31", "2024-02-29", "2000-02-29", "0001-01-01", "9999-12-31"}) {
    EXPECT_TRUE(is_calendar_date(ok)) << ok;
  }
  // The shape is strictly four, two and two digits with hyphens. "+026-01-05" has the right length
  // but a sign in the year, which a lenient number parser would let through.
  for (const char* bad : {"", " ", "2026-1-05", "26-01-05", "2026-13-01", "2026-00-10", "2026-02-29",
                          "1900-02-29", "2026-04-31", "2026-01-00", " 2026-01-05", "2026-01-05 ", "2026/01/05",
                          "+026-01-05", "20260-01-05", "0000-01-01"}) {
    EXPECT_FALSE(is_calendar_date(bad)) << bad;
  }
  EXPECT_EQ(validate_calendar_date("2026-02-30").error().display(),
            "Validation error: Invalid date: 2026-02-30 (expected YYYY-MM-DD)");
}

}  // namespace
}  // namespace quillora::services::transactions
