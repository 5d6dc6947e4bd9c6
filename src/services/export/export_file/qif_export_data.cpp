/*
 * Reads the ledger from SQLite in the shape the QIF writer needs. The load gathers accounts,
 * categories, securities, prices, splits and the investment details in memory, while registers are
 * walked a row at a time by a separate function. That walk takes the loaded data, because category
 * names come from paths worked out once and shared with the splits and the category list. Database
 * and conversion errors both come back as results. Running both steps inside one transaction keeps
 * ids and paths in agreement.
 */
#include "services/export/export_file/qif_export_data.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "db/connection.h"
#include "db/row.h"

namespace quillora::services::export_file {
namespace {

constexpr std::string_view kAccountsSql =
    "SELECT id, name, account_type FROM accounts ORDER BY sort_order ASC, id ASC";

constexpr std::string_view kCategoriesSql =
    "SELECT id, name, parent_id, category_type, tax_relevant FROM categories ORDER BY id ASC";

// UNION joins traded and held symbols and removes repeats, so a symbol that was sold off
// completely is still listed.
constexpr std::string_view kSecuritiesSql =
    "SELECT DISTINCT symbol FROM ( SELECT symbol FROM investment_transactions UNION SELECT symbol FROM holdings "
    "WHERE source != 'cash' ) WHERE symbol IS NOT NULL AND TRIM(symbol) != '' AND symbol != '$CASH' "
    "ORDER BY symbol ASC";

// A holding worth 250 with 10 shares is priced at 25 whatever its price column says; that column
// is used only when shares or value are not positive. It must still be above zero for the row to
// count at all.
constexpr std::string_view kPricesSql =
    "SELECT symbol, CASE WHEN shares > 0 AND market_value > 0 THEN market_value / shares ELSE price END AS price, "
    "COALESCE(price_as_of, date(updated_at)) AS pdate FROM holdings WHERE source != 'cash' AND symbol != '$CASH' "
    "AND price IS NOT NULL AND price > 0";

// One account's register in date and id order (the account/date index
// serves it). Pending imports stay out.
constexpr std::string_view kTransactionsSql =
    "SELECT t.id, t.date, t.payee, t.memo, t.amount, t.check_number, t.status, t.category_id, "
    "COALESCE(ot_acct.name, t.transfer_account_name) AS transfer_other_name, t.has_splits "
    "FROM transactions t LEFT JOIN transactions ot ON ot.id = t.transfer_transaction_id "
    "LEFT JOIN accounts ot_acct ON ot_acct.id = ot.account_id "
    "WHERE t.account_id = ?1 AND NOT (t.source = 'imported' AND t.status = 'uncleared' AND "
    "t.bank_transaction_id IS NOT NULL) ORDER BY t.date ASC, t.id ASC";

// Every split line in one pass; a leg's other side is named through its mirror row.
constexpr std::string_view kSplitsSql =
    "SELECT s.transaction_id, s.category_id, s.memo, s.amount, "
    "COALESCE(a2.name, s.transfer_account_name) AS transfer_other_name "
    "FROM transaction_splits s LEFT JOIN transactions mirror ON mirror.id = s.transfer_transaction_id "
    "LEFT JOIN accounts a2 ON a2.id = mirror.account_id "
    "ORDER BY s.transaction_id ASC, s.sort_order ASC, s.id ASC";

constexpr std::string_view kInvestmentTransactionsSql =
    "SELECT date, txn_type, symbol, shares, price, fee, amount, memo FROM investment_transactions "
    "WHERE account_id = ?1 ORDER BY date ASC, id ASC";

// A holding with a trade of the same symbol in the same account is left out, because its trades
// already account for the shares. price_date is NULL when there is no positive price, which makes
// the writer fall back to updated_date.
constexpr std::string_view kPositionsSql =
    "SELECT h.symbol, h.shares, h.cost_basis, CASE WHEN h.price IS NOT NULL AND h.price > 0 THEN "
    "COALESCE(h.price_as_of, date(h.updated_at)) END AS price_date, date(h.updated_at) AS updated_date "
    "FROM holdings h WHERE h.account_id = ?1 AND h.source != 'cash' AND h.symbol != '$CASH' AND h.shares > 0 "
    "AND NOT EXISTS ( SELECT 1 FROM investment_transactions it WHERE it.account_id = h.account_id "
    "AND it.symbol = h.symbol ) ORDER BY h.symbol ASC";

constexpr std::string_view kCashBalanceSql =
    "SELECT market_value, COALESCE(price_as_of, date(updated_at)) FROM holdings "
    "WHERE account_id = ?1 AND (source = 'cash' OR symbol = '$CASH') LIMIT 1";

// At or below this a cash holding is no balance worth a record.
constexpr double kCashThreshold = 0.005;

// Runs `sql` and hands each row to `f`; the first failure ends the walk.
template <class F>
Result<void> each_row(db::Connection& conn, std::string_view sql, const db::Params& params, F&& f) {
  db::Statement st = QTRY(conn.prepare(sql));
  QTRY(st.bind(params));
  for (;;) {
    const bool has_row = QTRY(st.step());
    if (!has_row) return {};
    // Column getters throw when a value does not fit the asked type; that becomes an ordinary
    // database error here, and other exceptions pass through.
    try {
      f(st.row());
    } catch (const db::ConversionError& e) {
      return AppError::database(e.what(), 20 /* SQLITE_MISMATCH */, error::DbErrorKind::kConversion);
    }
  }
}

// A reused field takes the row's text without giving up its own room.
void assign(std::optional<std::string>& field, std::optional<std::string_view> text) {
  if (!text) {
    field.reset();
  } else if (field) {
    field->assign(*text);
  } else {
    field.emplace(*text);
  }
}

// The id is the key of the map holding these rows; a row without parent_id is a root.
struct CategoryRow {
  std::string name;
  std::optional<std::int64_t> parent_id;
  std::string category_type;
  bool tax_relevant = false;
};

// Full paths ("Food:Groceries") of every category reachable from a root, built
// once for the whole export. A category in a parent cycle, or under a parent
// that is gone, has none: a walk down from the roots never reaches it.
class CategoryPaths {
 public:
  explicit CategoryPaths(std::unordered_map<std::int64_t, CategoryRow> rows) : rows_(std::move(rows)) {
    paths_.reserve(rows_.size());
    // The order in which the map yields ids does not matter: each call settles the whole chain it
    // walks, and later calls stop at what is settled.
    for (const auto& entry : rows_) resolve(entry.first);
  }

  // Null covers three cases alike: no id, an unknown id and a category without a path. The pointer
  // stays valid as long as this object, since nothing is inserted after construction.
  const std::string* find(std::optional<std::int64_t> id) const {
    if (!id) return nullptr;
    auto it = paths_.find(*id);
    return it == paths_.end() || !it->second ? nullptr : &*it->second;
  }
  const CategoryRow& row(std::int64_t id) const { return rows_.at(id); }

 private:
  // Walks up from `id` to a root or to a category already settled, then
  // settles the walked chain from the top down.
  void resolve(std::int64_t id) {
    std::vector<std::int64_t> chain;
    std::unordered_set<std::int64_t> on_chain;
    std::optional<std::string> base;  // the path above the chain's top; none under a root
    bool reached = false;
    for (std::int64_t at = id;;) {
      // A settled ancestor may have settled without a path, and then everything on this chain gets
      // none either. If `id` itself is settled, the chain stays empty and nothing is done.
      if (auto done = paths_.find(at); done != paths_.end()) {
        reached = done->second.has_value();
        base = done->second;
        break;
      }
      auto row = rows_.find(at);
      // With 5 under 6 and 6 under 5, the walk visits 5 and 6, then fails to insert 5 again and
      // stops with reached still false. Without the set it would never end.
      if (row == rows_.end() || !on_chain.insert(at).second) break;  // gone, or a cycle
      // Pushed before the root test, so that the root receives a path too.
      chain.push_back(at);
      if (!row->second.parent_id) {
        reached = true;
        break;
      }
      at = *row->second.parent_id;
    }
    // Backwards, because each path needs the one above it. For Groceries under Food the chain is
    // [Groceries, Food]: Food is stored first, then "Food:Groceries" is built from it.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      if (!reached) {
        paths_[*it] = std::nullopt;
        continue;
      }
      const std::string& name = rows_.at(*it).name;
      std::string path = base ? *base + ":" + name : name;
      base = path;
      paths_[*it] = std::move(path);
    }
  }

  std::unordered_map<std::int64_t, CategoryRow> rows_;
  // An entry holding no value means "settled, without a path"; a missing entry means "not settled
  // yet".
  std::unordered_map<std::int64_t, std::optional<std::string>> paths_;
};

// One price per symbol: the row with the latest date (byte-wise text order),
// the first read on equal dates; then ordered by symbol.
std::vector<ExportPrice> fold_prices(std::vector<ExportPrice> rows) {
  std::vector<ExportPrice> kept;
  std::unordered_map<std::string, std::size_t> by_symbol;
  for (ExportPrice& row : rows) {
    // kept.size() is the index the row will have once pushed, and it is ignored if the symbol is
    // already known. Kept rows are replaced in place, so these indexes hold until the sort, after
    // which they are no longer used.
    auto [it, fresh] = by_symbol.try_emplace(row.symbol, kept.size());
    if (fresh) {
      kept.push_back(std::move(row));
    } else if (kept[it->second].date < row.date) {
      kept[it->second] = std::move(row);
    }
  }
  std::sort(kept.begin(), kept.end(), [](const ExportPrice& a, const ExportPrice& b) { return a.symbol < b.symbol; });
  return kept;
}

Result<QifExportData> load(db::Connection& conn) {
  QifExportData out;
  QTRY(each_row(conn, kAccountsSql, {}, [&](const db::Row& r) {
    out.accounts.push_back({r.get<std::int64_t>(0), r.get<std::string>(1), r.get<std::string>(2)});
  }));

  std::unordered_map<std::int64_t, CategoryRow> category_rows;
  // Remembers the order of the query, which the unordered map loses; the stable sort below relies
  // on it for equal paths.
  std::vector<std::int64_t> category_order;
  QTRY(each_row(conn, kCategoriesSql, {}, [&](const db::Row& r) {
    const auto id = r.get<std::int64_t>(0);
    category_rows[id] = {r.get<std::string>(1), r.get<std::optional<std::int64_t>>(2), r.get<std::string>(3),
                         r.get<std::int64_t>(4) != 0};
    category_order.push_back(id);
  }));
  const CategoryPaths paths(std::move(category_rows));
  for (const std::int64_t id : category_order) {
    const CategoryRow& row = paths.row(id);
    const std::string* path = paths.find(id);
    // Transfer categories are missing only from the exported list. Their paths still go into
    // category_paths, so rows that use them keep their category.
    if (path && row.category_type != "transfer") out.categories.push_back({*path, row.category_type, row.tax_relevant});
  }
  // Byte-wise, as SQLite's default collation orders them; equal paths keep id order.
  std::stable_sort(out.categories.begin(), out.categories.end(),
                   [](const ExportCategory& a, const ExportCategory& b) { return a.full_path < b.full_path; });

  QTRY(each_row(conn, kSecuritiesSql, {}, [&](const db::Row& r) { out.securities.push_back(r.get<std::string>(0)); }));

  std::vector<ExportPrice> price_rows;
  QTRY(each_row(conn, kPricesSql, {}, [&](const db::Row& r) {
    price_rows.push_back({r.get<std::string>(0), r.get<double>(1), r.get<std::string>(2)});
  }));
  out.prices = fold_prices(std::move(price_rows));

  for (const std::int64_t id : category_order) {
    // Categories without a path get no entry, so a transaction pointing at one is treated as
    // having no category.
    if (const std::string* path = paths.find(id)) out.category_paths.emplace(id, *path);
  }

  QTRY(each_row(conn, kSplitsSql, {}, [&](const db::Row& r) {
    ExportSplit s;
    if (const std::string* path = paths.find(r.get<std::optional<std::int64_t>>(1))) s.category_path = *path;
    s.memo = r.get<std::optional<std::string>>(2);
    s.amount = r.get<double>(3);
    s.transfer_other_name = r.get<std::optional<std::string>>(4);
    // Rows arrive ordered by transaction and then by position, so appending keeps each
    // transaction's splits in their stored order.
    out.splits[r.get<std::int64_t>(0)].push_back(std::move(s));
  }));

  for (const ExportAccount& account : out.accounts) {
    // Other accounts get no entry in these maps, which the writer never consults for them.
    if (account.account_type != "investment") continue;
    const db::Params id{account.id};
    auto& trades = out.investment_transactions[account.id];
    QTRY(each_row(conn, kInvestmentTransactionsSql, id, [&](const db::Row& r) {
      trades.push_back({r.get<std::string>(0), r.get<std::string>(1), r.get<std::string>(2), r.get<double>(3),
                        r.get<double>(4), r.get<double>(5), r.get<double>(6), r.get<std::optional<std::string>>(7)});
    }));
    auto& positions = out.positions[account.id];
    QTRY(each_row(conn, kPositionsSql, id, [&](const db::Row& r) {
      positions.push_back({r.get<std::string>(0), r.get<double>(1), r.get<std::optional<double>>(2),
                           r.get<std::optional<std::string>>(3), r.get<std::string>(4)});
    }));
    bool first = true;
    QTRY(each_row(conn, kCashBalanceSql, id, [&](const db::Row& r) {
      if (!first) return;
      first = false;
      const auto value = r.get<double>(0);
      // The comparison is strict and one-sided: 0.005, 0.004 and negative balances leave no entry,
      // and the writer then writes no cash record.
      if (value > kCashThreshold) out.cash_balances[account.id] = {value, r.get<std::string>(1)};
    }));
  }
  return out;
}

}  // namespace

Result<QifExportData> load_qif_export_data(db::Connection& conn) { return load(conn); }

Result<void> each_export_transaction(db::Connection& conn, const QifExportData& data, std::int64_t account_id,
                                     const std::function<Result<void>(const ExportTransaction&)>& row) {
  db::Statement st = QTRY(conn.prepare(kTransactionsSql));
  QTRY(st.bind({account_id}));
  // One object serves all rows to reuse its memory, so each field must be set or reset on every
  // pass or it would carry over the previous row's value. The callback must copy whatever it wants
  // to keep.
  ExportTransaction t;
  for (;;) {
    const bool has_row = QTRY(st.step());
    if (!has_row) return {};
    try {
      const db::Row r = st.row();
      t.id = r.get<std::int64_t>(0);
      t.date = r.get<std::string_view>(1);
      t.payee = r.get<std::string_view>(2);
      assign(t.memo, r.get<std::optional<std::string_view>>(3));
      t.amount = r.get<double>(4);
      assign(t.check_number, r.get<std::optional<std::string_view>>(5));
      t.status = r.get<std::string_view>(6);
      const auto category = r.get<std::optional<std::int64_t>>(7);
      // A row without a category id takes the same end() route as an id without a path; both clear
      // the field below.
      const auto path = category ? data.category_paths.find(*category) : data.category_paths.end();
      if (path == data.category_paths.end()) {
        t.category_path.reset();
      } else {
        t.category_path = path->second;
      }
      assign(t.transfer_other_name, r.get<std::optional<std::string_view>>(8));
      // NULL counts as not split.
      t.has_splits = r.get<std::optional<std::int64_t>>(9).value_or(0) != 0;
    } catch (const db::ConversionError& e) {
      return AppError::database(e.what(), 20 /* SQLITE_MISMATCH */, error::DbErrorKind::kConversion);
    }
    // Outside the try, so a conversion error thrown by the callback is not reported as one from
    // this row. An error it returns ends the walk and goes to the caller unchanged.
    QTRY(row(t));
  }
}

}  // namespace quillora::services::export_file
