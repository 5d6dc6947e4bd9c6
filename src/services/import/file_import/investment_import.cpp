/*
 * Turns one investment row of a file into a stored transaction or into an outcome for the caller
 * to act on, and reprices holdings from the file's price list. A row goes through the cash-like
 * actions, classification, symbol, figures and duplicate check in that order, and the database is
 * written only after all of them. The duplicate counts belong to the caller and are used up from
 * row to row, so one key map has to serve a whole import. Repricing sums the change in market
 * value over the holdings it updates and passes the sum on in one step.
 */
#include "services/import/file_import/investment_import.h"

#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "db/connection.h"
#include "db/money.h"
#include "platform/text.h"
#include "services/investing/holdings/cash_sleeve.h"
#include "services/investing/holdings/symbol.h"
#include "services/import/file_import/import_duplicates.h"

namespace quillora::services::file_import {
namespace {

namespace outcome = investment_outcome;

// A position written by this program's own QIF export carries no price on purpose.
constexpr std::string_view kOwnExportMemo = "Position exported from Quillora";

// Compares exactly, so the callers trim and lower-case the word first.
bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (word == w) return true;
  }
  return false;
}

bool blank(const std::optional<std::string>& s) { return !s || platform::is_blank(*s); }

}  // namespace

// The spellings ending in "x" fall into the same kind as the plain ones. "miscinc" and "miscincx"
// are income here, but import_qif_investment_action has by then turned such a row into cash if it
// has an amount and no security.
InvestmentActionKind classify_investment_action(std::string_view action) {
  const std::string a = platform::to_lower(platform::trim_white_space(action));
  if (is_one_of(a, {"buy", "buyx"})) return InvestmentActionKind::kBuy;
  if (a == "shrsin") return InvestmentActionKind::kShrsIn;
  if (is_one_of(a, {"sell", "sellx"})) return InvestmentActionKind::kSell;
  if (is_one_of(a, {"reinvdiv", "reinvint", "reinvsh", "reinvlg", "reinvmd"})) return InvestmentActionKind::kReinvest;
  if (is_one_of(a, {"div", "divx", "intinc", "intincx", "cgshort", "cgshortx", "cgmid", "cgmidx", "cglong", "cglongx",
                    "miscinc", "miscincx"})) {
    return InvestmentActionKind::kIncome;
  }
  if (a == "stksplit") return InvestmentActionKind::kSplit;
  return InvestmentActionKind::kUnsupported;
}

Result<InvestmentActionOutcome> import_qif_investment_action(db::Connection& conn, std::int64_t account_id,
                                                             std::size_t row_number, const ParsedQifTransaction& row,
                                                             std::string_view action, bool skip_duplicates,
                                                             InvestmentImportKeys& keys,
                                                             std::vector<std::string>& errors) {
  const std::size_t n = row_number;
  const ParsedRowExtras& x = row.extras();
  // Pairs each Skipped outcome with exactly one message, so a caller has nothing to add for a
  // skipped row.
  auto skip = [&](std::string message) -> InvestmentActionOutcome {
    errors.push_back(std::move(message));
    return outcome::Skipped{};
  };
  if (!row.date) return skip(fmt::format("Row {}: missing date, skipped", n));
  const std::string word = platform::to_lower(platform::trim_white_space(action));
  // These actions move money without touching a security, so they are settled before a symbol is
  // asked for. The sign comes from the action and not from the file: "xout" with 250 or -250 gives
  // -250 either way. Without an amount the row falls through and is skipped below, as unsupported
  // or for want of a security.
  if (row.amount) {
    const double magnitude = std::fabs(*row.amount);
    if (is_one_of(word, {"xin", "contribx"})) return outcome::Cash{magnitude};
    if (is_one_of(word, {"xout", "miscexp", "withdrwx", "miscexpx"})) return outcome::Cash{-magnitude};
    if (is_one_of(word, {"miscinc", "miscincx"}) && blank(x.security)) return outcome::Cash{magnitude};
  }
  const InvestmentActionKind kind = classify_investment_action(action);
  if (kind == InvestmentActionKind::kUnsupported) {
    return skip(fmt::format(
        "Row {}: investment action \"{}\" isn't imported (share removals need manual entry), skipped", n, action));
  }
  // Must come before the symbol is normalized: an error from there is passed up as a failure of
  // the call, while a blank name should cost only this row.
  if (blank(x.security)) {
    return skip(fmt::format("Row {}: investment action \"{}\" has no security name, skipped", n, action));
  }
  const std::string symbol = QTRY(holdings::normalize_symbol(*x.security));
  const bool buys = kind == InvestmentActionKind::kBuy || kind == InvestmentActionKind::kShrsIn;
  // Cash held as a position is a balance and not a trade, so nothing is inserted and the duplicate
  // check is not reached. The quantity wins over the amount when the row has both.
  if (symbol == holdings::kCashSymbol) {
    if (!buys) {
      return skip(fmt::format("Row {}: action \"{}\" against the $CASH sleeve isn't importable, skipped", n, action));
    }
    const std::optional<double> value = x.quantity ? x.quantity : row.amount;
    // Written as a negated comparison so that NaN is refused along with zero and negative values;
    // the share and price checks below do the same.
    if (!value || !(*value > 0)) return skip(fmt::format("Row {}: $CASH sleeve row has no amount, skipped", n));
    return outcome::CashSleeve{*row.date, *value};
  }

  const double fee = x.commission && *x.commission > 0 ? *x.commission : 0;
  // A missing quantity becomes 0 and so fails the same check as a zero or negative one in the
  // kinds that need shares.
  const double q = x.quantity.value_or(0);
  const double file_price = x.price && *x.price > 0 ? *x.price : 0.0;  // 0: none to use
  std::string txn_type;
  double shares = 0;
  double price = 0;
  double amount = 0;
  std::optional<std::string> warning;  // added only when the row is written
  switch (kind) {
    case InvestmentActionKind::kBuy:
    case InvestmentActionKind::kShrsIn: {
      if (!(q > 0)) return skip(fmt::format("Row {}: {} of {} has no share quantity, skipped", n, action, symbol));
      // Without a file price, the price is what remains of the amount after the fee, per share:
      // 1010 paid with a fee of 10 for 20 shares gives 50. A fee above the amount would make it
      // negative, so it stops at 0 and is then treated as a missing price.
      price = file_price > 0 ? file_price : row.amount ? std::max((std::fabs(*row.amount) - fee) / q, 0.0) : 0.0;
      // A buy without a price is still written, because the share count is worth keeping; only the
      // cost basis needs the user's attention. Shares moved in by the program's own export get no
      // warning.
      if (!(price > 0)) {
        if (kind == InvestmentActionKind::kBuy) {
          warning = fmt::format(
              "Row {}: buy of {} imported with price 0 (no price or amount in the file). Cost basis will be 0 until "
              "you edit it",
              n, symbol);
        } else if (!(row.memo && row.memo->starts_with(kOwnExportMemo))) {
          warning = fmt::format(
              "Row {}: {} shares of {} transferred in without a price. Cost basis recorded as 0 (edit the "
              "transaction to set the real basis)",
              n, q, symbol);
        }
      }
      txn_type = "buy";
      shares = q;
      // Worked out from the price even when the row has an amount, so shares, price, fee and
      // amount agree: 20 at 50 with a fee of 10 is stored as 1010.
      amount = q * price + fee;
      break;
    }
    case InvestmentActionKind::kSell: {
      if (!(q > 0)) return skip(fmt::format("Row {}: sell of {} has no share quantity, skipped", n, symbol));
      // The fee was taken out of the proceeds, so it is added back to find the price: 990 received
      // with a fee of 10 for 20 shares gives 50, and the amount below comes back to 990.
      price = file_price > 0 ? file_price : row.amount ? (std::fabs(*row.amount) + fee) / q : 0.0;
      if (!(price > 0)) {
        return skip(fmt::format(
            "Row {}: sell of {} has no price or amount, skipped (importing 0 proceeds would fabricate a loss); enter "
            "it manually",
            n, symbol));
      }
      txn_type = "sell";
      shares = q;
      amount = q * price - fee;
      break;
    }
    case InvestmentActionKind::kReinvest: {
      if (!(q > 0)) return skip(fmt::format("Row {}: reinvestment of {} has no share quantity, skipped", n, symbol));
      // The fee has no part in the price or amount here, though it is still stored and is part of
      // the duplicate key.
      price = file_price > 0 ? file_price : row.amount ? std::fabs(*row.amount) / q : 0.0;
      if (!(price > 0)) {
        warning = fmt::format(
            "Row {}: reinvestment of {} imported with price 0 (no price or amount in the file). Cost basis will be 0 "
            "until you edit it",
            n, symbol);
      }
      txn_type = "reinvest";
      shares = q;
      amount = q * price;
      break;
    }
    // Shares and price stay 0, and a missing quantity is no reason to skip.
    case InvestmentActionKind::kIncome:
      txn_type = "div";
      amount = row.amount ? std::fabs(*row.amount) : 0.0;
      break;
    case InvestmentActionKind::kSplit:
      if (!(q > 0)) return skip(fmt::format("Row {}: stock split of {} has no ratio, skipped", n, symbol));
      txn_type = "split";
      shares = q / 10;  // the QIF ratio: 20 means 2 new shares for 1
      break;
    // Cannot be reached, since unsupported actions returned above; it keeps the switch complete.
    case InvestmentActionKind::kUnsupported:
      break;
  }

  // A price worked out from the amount over a tiny share count can pass the
  // bound that each figure of the row kept.
  if (!db::within_money_bound(shares) || !db::within_money_bound(price) || !db::within_money_bound(amount)) {
    return skip(fmt::format("Row {}: amount out of range, skipped", n));
  }
  if (skip_duplicates) {
    // The key uses the worked-out figures, so it can only be built after the switch. Each match
    // uses up one count: with one equal transaction counted and two equal rows in the file, the
    // first row is a Duplicate and the second is inserted.
    auto existing = keys.find(investment_import_key(*row.date, txn_type, symbol, shares, price, amount, fee));
    if (existing != keys.end() && existing->second > 0) {
      --existing->second;
      return outcome::Duplicate{};
    }
  }
  QTRY(conn.execute(
      "INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price, fee, amount, memo) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
      {account_id, *row.date, txn_type, symbol, shares, price, fee, amount, row.memo}));
  // Held back until here so that a duplicate, an out-of-range row or a failed insert leaves no
  // warning about a transaction that was not written.
  if (warning) errors.push_back(std::move(*warning));
  return outcome::Recorded{symbol};
}

Result<std::int64_t> apply_qif_prices(db::Connection& conn, std::int64_t account_id,
                                      const std::vector<QifPrice>& prices) {
  if (prices.empty()) return std::int64_t{0};
  // Points into `prices`, which must stay unchanged until the updates are done. `order` keeps the
  // symbols in order of first use, because the hash map has no stable order.
  std::unordered_map<std::string, const QifPrice*> latest;
  std::vector<std::string> order;
  for (const QifPrice& p : prices) {
    auto symbol = holdings::normalize_symbol(p.symbol);
    if (!symbol.ok()) continue;  // a blank symbol names nothing
    if (!db::within_money_bound(p.price)) continue;
    auto [it, added] = latest.try_emplace(*symbol, &p);
    if (added) {
      // Dates are compared as text, which is right only for a format that sorts by time. The
      // strict comparison keeps the first of two entries with equal dates.
      order.push_back(*symbol);
    } else if (p.date > it->second->date) {
      it->second = &p;
    }
  }
  std::int64_t updated = 0;
  double value_change = 0;
  for (const std::string& symbol : order) {
    const QifPrice& p = *latest.at(symbol);
    struct Held {
      std::int64_t id;
      double shares;
      double market_value;
    };
    // A holding already priced on the same date is left alone, so applying the same list twice
    // changes nothing the second time. Holdings with a remote id keep the price they have.
    auto held = QTRY(conn.query_optional(
        "SELECT id, shares, market_value FROM holdings WHERE account_id = ?1 AND symbol = ?2 "
        "AND remote_holding_id IS NULL AND source != 'cash' AND (price_as_of IS NULL OR price_as_of < ?3)",
        {account_id, symbol, p.date}, [](const db::Row& r) {
          return Held{r.get<std::int64_t>(0), r.get<double>(1), r.get<double>(2)};
        }));
    if (!held) continue;
    const double market_value = held->shares * p.price;
    // The price and share count can each be in range while their product is not; the holding then
    // keeps its old price, date and value.
    if (!db::within_money_bound(market_value)) continue;
    QTRY(conn.execute(
        "UPDATE holdings SET price = ?1, price_as_of = ?2, market_value = ?3, updated_at = datetime('now') "
        "WHERE id = ?4",
        {p.price, p.date, market_value, held->id}));
    ++updated;
    // Ten shares going from a stored value of 500 to a price of 55 add 50; falls count as
    // negative, so gains and losses offset each other.
    value_change += market_value - held->market_value;
  }
  QTRY(holdings::absorb_price_change(conn, account_id, value_change));
  return updated;
}

Result<bool> has_bank_fed_holdings(db::Connection& conn, std::int64_t account_id) {
  return conn.query_row(
      "SELECT EXISTS(SELECT 1 FROM holdings WHERE account_id = ?1 AND (remote_holding_id IS NOT NULL OR "
      "source = 'simplefin'))",
      {account_id}, [](const db::Row& r) { return r.get<bool>(0); });
}

Result<void> write_cash_sleeve(db::Connection& conn, std::int64_t account_id, const std::string& date,
                               double balance) {
  // The balance is stored as both shares and market value at a price of 1.0. An existing row keeps
  // its source and remote_holding_id, as the update does not set them. The upsert depends on a
  // unique index over account_id and symbol.
  QTRY(conn.execute(
      "INSERT INTO holdings (account_id, symbol, description, shares, price, market_value, price_as_of, source, "
      "remote_holding_id) VALUES (?1, '$CASH', 'Uninvested cash', ?2, 1.0, ?2, ?3, 'cash', NULL) "
      "ON CONFLICT(account_id, symbol) DO UPDATE SET shares = excluded.shares, market_value = excluded.market_value, "
      "price = excluded.price, price_as_of = excluded.price_as_of, description = excluded.description, "
      "updated_at = datetime('now')",
      {account_id, balance, date}));
  return {};
}

}  // namespace quillora::services::file_import
