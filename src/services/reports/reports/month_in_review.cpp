/*
 * Assembles the review of one month from several reads. The period text is parsed into a first and
 * last day, spending leaves are rolled up into a category tree, and the five largest top-level
 * nodes are compared with the same categories in up to six earlier months. A second group of
 * statements then supplies the totals, the previous month's net and the largest rows, and the
 * ratios are derived from them. The two parts are joined at the end, since query_month_totals does
 * not touch the category list.
 */
#include "services/reports/reports/month_in_review.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <limits>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "services/reports/report_leaves/report_leaves.h"
#include "services/reports/reports/spending.h"
#include "services/register/transactions/transaction.h"

namespace quillora::services::reports {
namespace {

constexpr int kTopCount = 5;
constexpr int kPriorMonths = 6;

// Digits with an optional leading "+", all of the piece, within T's range.
template <class T>
std::optional<T> parse_piece(std::string_view piece) {
  // std::from_chars takes no plus sign, so it is removed here; the digit test on the next line
  // then refuses "-5" and "++5".
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty() || piece.front() < '0' || piece.front() > '9') return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  // Both tests are needed: "99999999999" sets ec for a 32-bit type, while "3x" parses as 3 but
  // stops short of the end.
  if (ec != std::errc() || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

std::optional<std::pair<std::string_view, std::string_view>> two_pieces(std::string_view period) {
  const size_t dash = period.find('-');
  // A second dash is refused, which rules out full dates such as "2025-03-01" and negative years.
  // Empty pieces pass here and fail in parse_piece.
  if (dash == std::string_view::npos || period.find('-', dash + 1) != std::string_view::npos) return std::nullopt;
  return std::pair(period.substr(0, dash), period.substr(dash + 1));
}

std::string format_day(const std::chrono::year_month_day& d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

// "%B %Y" in English, whatever the machine's locale.
std::string month_label(std::string_view first_day, std::string_view period) {
  static constexpr std::array<const char*, 12> kNames = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};
  const size_t dash = first_day.find('-');
  // Without a dash, dash + 1 wraps from npos to 0, so substr stays in range; the npos test on the
  // next line then returns the raw period.
  const auto month = parse_piece<unsigned>(first_day.substr(dash + 1, 2));
  if (dash == std::string_view::npos || !month || *month < 1 || *month > 12) return std::string(period);
  return fmt::format("{} {}", kNames[*month - 1], first_day.substr(0, dash));
}

// A register row of a non-investment account that is no transfer and no
// pending import, dated in ?1..?2.
constexpr std::string_view kRowsOfMonth =
    "FROM transactions t\n"
    "CROSS JOIN accounts a ON a.id = t.account_id AND a.account_type != 'investment'\n";
// Kept apart from kRowsOfMonth so that a further join can go between them, as in the
// top-transactions query; callers narrow the rows by appending more AND lines.
std::string rows_where() {
  return fmt::format(
      "WHERE t.date BETWEEN ?1 AND ?2\n"
      "  AND t.transfer_transaction_id IS NULL AND t.transfer_account_name IS NULL\n"
      "  AND {}\n",
      transactions::kNotPendingClause);
}

Result<double> query_sum(db::Connection& conn, const std::string& sql, const db::Params& params) {
  return conn.query_row(sql, params, [](const db::Row& r) { return r.get<double>(0); });
}

// Looks at the top-level nodes only. A category without spending in that month gives 0, and an id
// of nullopt matches a node that has no id either.
double rolled_up(const std::vector<CategoryTreeNode>& tree, const std::optional<int64_t>& id) {
  for (const CategoryTreeNode& node : tree) {
    if (node.category_id == id) return node.amount;
  }
  return 0;
}

}  // namespace

// A split row with three leaves counts once through DISTINCT tid. SUM over no leaves is NULL, and
// COALESCE makes it 0 so that an empty month still reads as numbers.
std::string month_leaf_totals_sql() {
  using report_leaves::LeafField;
  report_leaves::LeafQuery q;
  q.columns = {{LeafField::kRowId, "tid"}, {LeafField::kAmount, "amt"}};
  return "WITH leaves AS (\n" + report_leaves::leaves_sql(q) +
         ")\n"
         "SELECT COALESCE(SUM(CASE WHEN amt > 0 THEN amt ELSE 0 END), 0) AS income,\n"
         "       COALESCE(SUM(CASE WHEN amt < 0 THEN -amt ELSE 0 END), 0) AS expense,\n"
         "       COUNT(DISTINCT tid) AS txn_count\n"
         "FROM leaves";
}

std::optional<std::pair<std::string, std::string>> period_bounds(std::string_view period) {
  const auto pieces = two_pieces(period);
  if (!pieces) return std::nullopt;
  const auto year = parse_piece<int32_t>(pieces->first);
  const auto month = parse_piece<uint32_t>(pieces->second);
  if (!year || !month) return std::nullopt;
  using namespace std::chrono;
  // Checked before std::chrono::year is built, because that type only covers -32767 to 32767 and
  // cannot hold every 32-bit value.
  if (*year < static_cast<int>(year::min()) || *year > static_cast<int>(year::max()) || *month < 1 || *month > 12) {
    return std::nullopt;
  }
  const year_month_day first{std::chrono::year(*year), std::chrono::month(*month), day(1)};
  const year_month ym_next = year_month(first.year(), first.month()) + months(1);
  if (!first.ok() || !ym_next.ok()) return std::nullopt;
  // The last day is the day before the next month's first, which takes care of leap years: 2024-02
  // gives 2024-03-01 less one day, 2024-02-29.
  const year_month_day last{sys_days(year_month_day(ym_next / 1)) - days(1)};
  return std::pair(format_day(first), format_day(last));
}

std::optional<std::string> shift_period(std::string_view period, std::int32_t delta) {
  const auto pieces = two_pieces(period);
  if (!pieces) return std::nullopt;
  const auto year = parse_piece<int32_t>(pieces->first);
  const auto month = parse_piece<int32_t>(pieces->second);
  if (!year || !month) return std::nullopt;
  // In 64 bits, so no year or month near the edge of 32 bits wraps around.
  const int64_t index = int64_t{*year} * 12 + *month - 1 + delta;
  // Rounds towards minus infinity, where plain division would round towards zero. "2025-01" less
  // one month is index 24299, so year 2024, month 12; "0000-01" less one is index -1, so year -1,
  // month 12, whose minus sign period_bounds later refuses.
  const int64_t new_year = index >= 0 ? index / 12 : -((-index + 11) / 12);
  const int64_t new_month = index - new_year * 12 + 1;
  if (new_year < std::numeric_limits<int32_t>::min() || new_year > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return fmt::format("{:04}-{:02}", new_year, new_month);
}

Result<MonthInReview> query_month_totals(db::Connection& conn, const std::string& first_day,
                                         const std::string& last_day, const std::string& period) {
  MonthInReview m;
  const std::string totals_sql = month_leaf_totals_sql();
  QTRY(conn.query_row(totals_sql, {first_day, last_day}, [&](const db::Row& r) {
    m.income = r.get<double>(0);
    m.expense = r.get<double>(1);
    m.txn_count = r.get<int64_t>(2);
    return 0;
  }));

  // prior_net keeps its 0 when the earlier month cannot be expressed, as for "0000-01".
  if (auto previous = shift_period(period, -1)) {
    if (auto bounds = period_bounds(*previous)) {
      m.prior_net = QTRY(query_sum(conn, fmt::format("SELECT COALESCE(SUM(t.amount), 0)\n{}{}", kRowsOfMonth, rows_where()),
                                   {bounds->first, bounds->second}));
    }
  }
  m.recurring_total = QTRY(query_sum(conn,
                                fmt::format("SELECT COALESCE(SUM(-t.amount), 0)\n{}{}"
                                            "  AND t.amount < 0\n"
                                            "  AND (t.recurring_bill_id IS NOT NULL OR t.source = 'recurring')",
                                            kRowsOfMonth, rows_where()),
                                {first_day, last_day}));
  // A split row shows the marker even if it has a category of its own, and the LEFT JOIN keeps
  // rows without one. Ranking is by magnitude: -900 comes before 500.
  m.top_transactions = QTRY(conn.query_map(
      fmt::format("SELECT t.id, t.date, t.payee, a.name AS account_name,\n"
                  "       CASE WHEN EXISTS (SELECT 1 FROM transaction_splits s WHERE s.transaction_id = t.id)\n"
                  "            THEN '--SPLIT--' ELSE c.name END AS category_name,\n"
                  "       t.amount\n"
                  "{}LEFT JOIN categories c ON c.id = t.category_id\n{}"
                  "ORDER BY ABS(t.amount) DESC\n"
                  "LIMIT {}",
                  kRowsOfMonth, rows_where(), kTopCount),
      {first_day, last_day}, [](const db::Row& r) {
        return MonthTopTransaction{r.get<int64_t>(0), r.get<std::string>(1), r.get<std::string>(2),
                                   r.get<std::string>(3), r.get<std::optional<std::string>>(4), r.get<double>(5)};
      }));

  m.period_label = month_label(first_day, period);
  m.net = m.income - m.expense;
  // 4000 in and 3000 out give 0.25; the guard avoids dividing by zero.
  m.savings_rate = m.income > 0 ? m.net / m.income : 0;
  // The recurring sum takes whole register rows while expense takes leaves, so it can be the
  // larger one; max keeps the result from going negative.
  m.discretionary_total = std::max(m.expense - m.recurring_total, 0.0);
  return m;
}

Result<MonthInReview> month_in_review(const db::Database& db, const std::string& period) {
  const auto bounds = period_bounds(period);
  if (!bounds) return AppError::validation("Invalid period: " + period);
  const auto& [first_day, last_day] = *bounds;

  const auto spending = [&](const std::string& from, const std::string& to) {
    return db::with_conn(db, [&](db::Connection& conn) { return fetch_spending_leaves(conn, from, to, std::nullopt); });
  };
  auto rows = QTRY(spending(first_day, last_day));
  const auto parents = QTRY(db::with_conn(db, [](db::Connection& conn) { return query_category_parents(conn); }));
  const std::vector<CategoryTreeNode> tree = build_category_tree(std::move(rows), parents);

  std::vector<MonthTopCategory> top;
  for (const CategoryTreeNode& node : tree) top.push_back({node.category_id, node.category_name, node.amount, 0, 0, node.txn_count});
  std::stable_sort(top.begin(), top.end(),
                   [](const MonthTopCategory& a, const MonthTopCategory& b) { return larger_amount(a.amount, b.amount); });
  // The cut comes before the averages because each remaining candidate costs up to six spending
  // reads.
  if (top.size() > kTopCount) top.resize(kTopCount);

  for (MonthTopCategory& candidate : top) {
    double sum = 0;
    int counted = 0;
    for (int k = 1; k <= kPriorMonths; ++k) {
      const auto prior = shift_period(period, -k);
      if (!prior) continue;
      const auto prior_bounds = period_bounds(*prior);
      if (!prior_bounds) continue;
      auto prior_rows = QTRY(spending(prior_bounds->first, prior_bounds->second));
      sum += rolled_up(build_category_tree(std::move(prior_rows), parents), candidate.category_id);
      // A month without spending in the category still counts: 600 in one of six months averages
      // 100, so 250 this month gives a delta of 150.
      ++counted;
    }
    candidate.avg_amount = counted > 0 ? sum / counted : 0;
    candidate.delta = candidate.amount - candidate.avg_amount;
  }

  MonthInReview review = QTRY(db::with_conn(
      db, [&](db::Connection& conn) { return query_month_totals(conn, first_day, last_day, period); }));
  // query_month_totals leaves these four fields at their defaults.
  review.period = period;
  review.date_from = first_day;
  review.date_to = last_day;
  review.top_categories = std::move(top);
  return review;
}

}  // namespace quillora::services::reports
