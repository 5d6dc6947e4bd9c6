/*
 * Checks trades, stores them as rows of investment_transactions and refreshes what is derived from
 * them. A write changes its row inside db::with_transaction, then calls recompute_and_sync or
 * clear_basis_if_no_history on the same connection, so these see the changed history. Undoing a
 * split is the exception: restore_price_before_split runs while the split row is still stored.
 * Account balances are recalculated through the Database object once the transaction has returned.
 * Reads go through db::with_conn, and get_position_detail computes its figures afresh without
 * storing them.
 */
#include "services/investing/investments/investments.h"

#include <fmt/format.h>

#include "db/access.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/register/balance_calculator/balance_calculator.h"
#include "services/investing/holdings/cash_sleeve.h"
#include "services/investing/holdings/symbol.h"
#include "services/investing/investments/holding_recompute.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::investments {
namespace {

// Shared by the single-row read and both list queries, in the order in which
// InvestmentTransaction::fields visits its members. A field added there needs its column here.
constexpr std::string_view kColumns =
    "id, account_id, date, txn_type, symbol, shares, price, fee, amount, memo, linked_transaction_id, created_at, "
    "updated_at";

constexpr std::string_view kReservedSymbol =
    "This symbol is reserved for uninvested cash. Choose a different symbol.";

// The aliases spell the member names of RecordedInvestmentIds. Rows without a link are filtered
// out because transaction_id there is a plain integer that cannot hold NULL.
constexpr std::string_view kListLinked = R"sql(
SELECT linked_transaction_id AS transaction_id, id AS investment_transaction_id
FROM investment_transactions
WHERE account_id = ?1 AND linked_transaction_id IS NOT NULL
ORDER BY linked_transaction_id ASC
)sql";

// SQLite's primary result code for a violated constraint.
constexpr int kSqliteConstraint = 19;

// SQLite's extended codes keep the primary code in their low byte: a unique violation is 2067 = 8
// * 256 + 19, and 2067 & 0xff is 19. Every kind of constraint matches, so the caller has to know
// which one its statement can violate.
bool is_constraint_failure(const AppError& e) {
  return e.kind() == error::ErrorKind::kDatabase && (e.code() & 0xff) == kSqliteConstraint;
}

// Takes a connection rather than the Database, so update can read the row inside its own
// transaction and the read-back can use a plain one.
Result<InvestmentTransaction> get_investment_transaction(db::Connection& conn, std::int64_t id) {
  auto row = QTRY(conn.query_optional(fmt::format("SELECT {} FROM investment_transactions WHERE id = ?1", kColumns),
                                      {id}, db::RecordReader<InvestmentTransaction>()));
  if (!row) return AppError::not_found(fmt::format("Investment transaction {} not found", id));
  return std::move(*row);
}

// Compares exactly: "Buy" or " buy" is refused, whereas symbols and cost-basis methods are
// normalized first.
Result<void> validate_txn_type(std::string_view type) {
  if (type == "buy" || type == "sell" || type == "div" || type == "reinvest" || type == "split") return {};
  return AppError::validation(
      fmt::format("Invalid transaction type: {} (expected buy, sell, div, reinvest or split)", type));
}

// Holds the numbers after normalizing, ready to store. The fee is left out because it is stored as
// given; for a split, shares is the ratio.
struct TradeAmounts {
  double shares = 0;
  double price = 0;
  double amount = 0;
};

// The numbers a row of `type` stores. The amount passed counts only for a
// dividend; every other type derives it. The caller checks the fee.
Result<TradeAmounts> normalize_trade_amounts(std::string_view type, double shares, double price, double fee,
                                             double amount) {
  if (type == "buy" || type == "sell" || type == "reinvest") {
    if (shares <= 0) return AppError::validation("Shares must be greater than zero");
    if (price < 0) return AppError::validation("Price cannot be negative");
    const double gross = shares * price;
    // This amount hides the parameter, so a passed amount has no effect on these three types. 10
    // shares at 5 with a fee of 1 give 51 for a buy, 49 for a sell and 50 for a reinvest, where
    // the fee stays out.
    const double amount = type == "buy" ? gross + fee : type == "sell" ? gross - fee : gross;
    // Tested on the result, since two acceptable factors can still multiply to something too
    // large.
    if (!db::within_money_bound(amount)) return AppError::validation("Shares times price is out of range");
    return TradeAmounts{shares, price, amount};
  }
  if (type == "split") {
    if (shares <= 0) {
      return AppError::validation(
          "Split ratio must be greater than zero (e.g. 2 for a 2:1 split, 0.1 for 1:10 reverse)");
    }
    // Price and amount are zeroed whatever was passed, so a buy edited into a split loses both.
    return TradeAmounts{shares, 0, 0};
  }
  // Only "div" gets here, because both callers run validate_txn_type first. A new type needs its
  // own branch above, or it would be stored as a dividend.
  return TradeAmounts{0, 0, amount};
}

// The checks record and update share, in their order, after the symbol.
Result<TradeAmounts> check_trade(std::string_view date, std::string_view type, double shares, double price, double fee,
                                 double amount) {
  // The first failing check decides the error, so the order is visible to callers. The update
  // spells out the same sequence itself, with its symbol check between type and fee; a check added
  // here has to be added there too.
  QTRY(transactions::validate_calendar_date(date));
  QTRY(validate_txn_type(type));
  if (fee < 0) return AppError::validation("Fee cannot be negative");
  return normalize_trade_amounts(type, shares, price, fee, amount);
}

// After a committed write: the account's balances, then the stored row.
Result<InvestmentTransaction> recalculate_and_read_back(const db::Database& db, std::int64_t account_id,
                                                        std::int64_t id) {
  QTRY(balance_calculator::recalculate_account(db, account_id));
  // Reading the row again picks up created_at and updated_at, which the INSERT leaves to the
  // database. It is skipped when the balances fail.
  return db::with_conn(db, [&](db::Connection& conn) { return get_investment_transaction(conn, id); });
}

}  // namespace

Result<InvestmentTransaction> record_investment_transaction(const db::Database& db,
                                                            const NewInvestmentTransaction& input) {
  // Checks that need no database come first, so bad input is refused before a transaction is
  // opened. The reserved symbol is compared after normalizing, which also catches other spellings
  // of it.
  const std::string symbol = QTRY(holdings::normalize_symbol(input.symbol));
  if (symbol == holdings::kCashSymbol) return AppError::validation(std::string(kReservedSymbol));
  const TradeAmounts trade =
      QTRY(check_trade(input.date, input.txn_type, input.shares, input.price, input.fee, input.amount));

  const std::int64_t id = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<std::int64_t> {
    QTRY(holdings::ensure_investment_account(conn, input.account_id));
    if (input.linked_transaction_id) {
      // EXISTS yields one row even without a match, so query_row has a value to read. An unknown
      // id, a row of another account and a row without a bank id all give false and the same
      // message.
      const bool bank_row = QTRY(conn.query_row(
          "SELECT EXISTS(SELECT 1 FROM transactions WHERE id = ?1 AND account_id = ?2 "
          "AND bank_transaction_id IS NOT NULL)",
          {*input.linked_transaction_id, input.account_id}, [](const db::Row& r) { return r.get<bool>(0); }));
      if (!bank_row) {
        return AppError::validation("Only synced bank transactions on this account can be recorded as trades.");
      }
    }
    auto inserted = conn.execute(
        "INSERT INTO investment_transactions (account_id, date, txn_type, symbol, shares, price, fee, amount, memo, "
        "linked_transaction_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        {input.account_id, input.date, input.txn_type, symbol, trade.shares, trade.price, input.fee, trade.amount,
         input.memo, input.linked_transaction_id});
    // Not wrapped in QTRY, so the failure can be examined first. With a linked id, a constraint
    // failure is reported as the bank row being taken; without one, the database error goes back
    // unchanged.
    if (!inserted.ok()) {
      if (input.linked_transaction_id && is_constraint_failure(inserted.error())) {
        return AppError::validation("This bank transaction is already recorded as a trade.");
      }
      return std::move(inserted).error();
    }
    // Read straight after the INSERT, because a later insert on this connection would replace the
    // value.
    const std::int64_t new_id = conn.last_insert_rowid();
    const auto method = QTRY(read_cost_basis_method(conn, input.account_id));
    // Runs after the INSERT so that the new row counts. The price handed over is 0 for a dividend
    // or a split.
    QTRY(recompute_and_sync(conn, input.account_id, symbol, method, trade.price));
    return new_id;
  }));
  logging::info(kLogTarget, "Recorded investment transaction txn_id={} account_id={} kind={}", id, input.account_id,
                logging::kind(input.txn_type));
  return recalculate_and_read_back(db, input.account_id, id);
}

Result<InvestmentTransaction> update_investment_transaction(const db::Database& db,
                                                            const UpdateInvestmentTransaction& input) {
  // The stored row is read in the transaction that rewrites it, so the merge works on current
  // values. The lambda returns the account id because the input names only the transaction, and
  // the balances need the account.
  const std::int64_t account_id = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<std::int64_t> {
    const InvestmentTransaction stored = QTRY(get_investment_transaction(conn, input.id));
    const std::string date = input.date.value_or(stored.date);
    const std::string type = input.txn_type.value_or(stored.txn_type);
    const double fee = input.fee.value_or(stored.fee);
    // Absent keeps the stored memo; anything sent replaces it, so a sent null clears it. The other
    // fields cannot express that difference.
    std::optional<std::string> memo = stored.memo;
    if (!input.memo.absent()) memo = input.memo.value;

    QTRY(transactions::validate_calendar_date(date));
    QTRY(validate_txn_type(type));
    std::string symbol = stored.symbol;
    if (input.symbol) {
      symbol = QTRY(holdings::normalize_symbol(*input.symbol));
      // Only a move to the cash symbol is refused. A row already stored under it can still be
      // edited.
      if (symbol != stored.symbol && symbol == holdings::kCashSymbol) {
        return AppError::validation(std::string(kReservedSymbol));
      }
    }
    if (fee < 0) return AppError::validation("Fee cannot be negative");
    // Numbers not sent fall back to the stored ones and the amount is derived again: raising the
    // fee from 1 to 2 on a buy of 10 at 5 moves it from 51 to 52. A dividend turned into a buy
    // needs new shares, since its stored 0 fails the check.
    const TradeAmounts trade =
        QTRY(normalize_trade_amounts(type, input.shares.value_or(stored.shares), input.price.value_or(stored.price),
                                     fee, input.amount.value_or(stored.amount)));

    // True when a stored split stops applying as it did: another type, symbol, date or ratio. An
    // edit of memo or fee alone leaves it false. Exact comparison works because shares that were
    // not sent are the stored value itself.
    const bool split_changed = stored.txn_type == "split" && (type != "split" || symbol != stored.symbol ||
                                                               date != stored.date || trade.shares != stored.shares);
    if (split_changed) {
      // Uses the old symbol, date and ratio, and comes before the UPDATE while the table still
      // holds the old split.
      QTRY(restore_price_before_split(conn, stored.account_id, stored.symbol,
                                      cost_basis::LotTxn{stored.id, stored.date, stored.txn_type, stored.shares}));
    }
    QTRY(conn.execute(
        "UPDATE investment_transactions SET date = ?1, txn_type = ?2, symbol = ?3, shares = ?4, price = ?5, "
        "fee = ?6, amount = ?7, memo = ?8, updated_at = datetime('now') WHERE id = ?9",
        {date, type, symbol, trade.shares, trade.price, fee, trade.amount, memo, input.id}));
    const auto method = QTRY(read_cost_basis_method(conn, stored.account_id));
    // Taken from the old type, because an edit from buy to dividend removes a share movement that
    // the new type no longer shows. It is passed on for the old symbol only; a newly chosen symbol
    // has lost nothing.
    const bool moved_shares = cost_basis::is_share_moving(stored.txn_type);
    QTRY(recompute_and_sync(conn, stored.account_id, symbol, method, trade.price,
                            symbol == stored.symbol && moved_shares));
    if (symbol != stored.symbol) {
      // After the UPDATE the row no longer counts for its old symbol. When no history is left
      // there, the clearing is enough; otherwise that symbol is recomputed too, with price 0
      // because it has no trade of its own in this call.
      const bool cleared = QTRY(clear_basis_if_no_history(conn, stored.account_id, stored.symbol, stored.txn_type));
      if (!cleared) QTRY(recompute_and_sync(conn, stored.account_id, stored.symbol, method, 0, moved_shares));
    }
    return stored.account_id;
  }));
  logging::info(kLogTarget, "Updated investment transaction txn_id={}", input.id);
  return recalculate_and_read_back(db, account_id, input.id);
}

Result<void> delete_investment_transaction(const db::Database& db, std::int64_t id) {
  // What is still needed once the row is gone: the account and symbol to refresh, and the type,
  // date and ratio to undo a split.
  struct Taken {
    std::int64_t account_id = 0;
    std::string symbol;
    std::string txn_type;
    std::string date;
    double shares = 0;
  };
  const std::int64_t account_id = QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<std::int64_t> {
    const auto taken = QTRY(conn.query_optional(
        "SELECT account_id, symbol, txn_type, date, shares FROM investment_transactions WHERE id = ?1", {id},
        [](const db::Row& r) {
          return Taken{r.get<std::int64_t>(0), r.get<std::string>(1), r.get<std::string>(2), r.get<std::string>(3),
                       r.get<double>(4)};
        }));
    // Deleting the same id twice therefore answers not found the second time.
    if (!taken) return AppError::not_found(fmt::format("Investment transaction {} not found", id));
    if (taken->txn_type == "split") {
      // Must precede the DELETE, as in the update, so the split is still part of the stored
      // history.
      QTRY(restore_price_before_split(conn, taken->account_id, taken->symbol,
                                      cost_basis::LotTxn{id, taken->date, taken->txn_type, taken->shares}));
    }
    QTRY(conn.execute("DELETE FROM investment_transactions WHERE id = ?1", {id}));
    // Must follow the DELETE, or the removed row would still count as history.
    const bool cleared = QTRY(clear_basis_if_no_history(conn, taken->account_id, taken->symbol, taken->txn_type));
    if (!cleared) {
      const auto method = QTRY(read_cost_basis_method(conn, taken->account_id));
      QTRY(recompute_and_sync(conn, taken->account_id, taken->symbol, method, 0,
                              cost_basis::is_share_moving(taken->txn_type)));
    }
    return taken->account_id;
  }));
  logging::info(kLogTarget, "Deleted investment transaction txn_id={}", id);
  return balance_calculator::recalculate_account(db, account_id);
}

Result<std::vector<InvestmentTransaction>> list_investment_transactions(const db::Database& db,
                                                                        std::int64_t account_id,
                                                                        const std::optional<std::string>& symbol) {
  // Only a missing symbol lists the whole account. A given one, even if empty, goes through
  // normalize_symbol, and an error there is returned before the database is touched.
  if (!symbol) {
    return db::with_conn(db, [&](db::Connection& conn) {
      return conn.query_map(fmt::format("SELECT {} FROM investment_transactions WHERE account_id = ?1 "
                                        "ORDER BY date DESC, id DESC",
                                        kColumns),
                            {account_id}, db::RecordReader<InvestmentTransaction>());
    });
  }
  const std::string normalized = QTRY(holdings::normalize_symbol(*symbol));
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_map(fmt::format("SELECT {} FROM investment_transactions WHERE account_id = ?1 AND symbol = ?2 "
                                      "ORDER BY date DESC, id DESC",
                                      kColumns),
                          {account_id, normalized}, db::RecordReader<InvestmentTransaction>());
  });
}

Result<std::string> get_cost_basis_method(const db::Database& db, std::int64_t account_id) {
  return db::with_conn(db, [&](db::Connection& conn) -> Result<std::string> {
    // Checked first, so an unsuitable account gets this check's error rather than that of a query
    // without a row.
    QTRY(holdings::ensure_investment_account(conn, account_id));
    return conn.query_row("SELECT cost_basis_method FROM accounts WHERE id = ?1", {account_id},
                          [](const db::Row& r) { return r.get<std::string>(0); });
  });
}

Result<void> set_cost_basis_method(const db::Database& db, std::int64_t account_id, const std::string& method) {
  // " FIFO " becomes "fifo", and only the normalized text is stored. The error message quotes the
  // input as it was typed.
  const std::string m = platform::to_lower(platform::trim_white_space(method));
  if (m != "fifo" && m != "average" && m != "specific") {
    return AppError::validation(
        fmt::format("Invalid cost-basis method: {} (expected fifo, average or specific)", method));
  }
  QTRY(db::with_transaction(db, [&](db::Connection& conn) -> Result<void> {
    QTRY(holdings::ensure_investment_account(conn, account_id));
    QTRY(conn.execute("UPDATE accounts SET cost_basis_method = ?1 WHERE id = ?2", {m, account_id}));
    const auto chosen = cost_basis::method_from_text(m);
    // Covers symbols with at least one transaction, each once; a holding without history is not
    // touched. Running in the transaction that stores the method keeps the account from being left
    // half on the old one.
    const auto symbols =
        QTRY(conn.query_map("SELECT DISTINCT symbol FROM investment_transactions WHERE account_id = ?1",
                            {account_id}, [](const db::Row& r) { return r.get<std::string>(0); }));
    for (const std::string& symbol : symbols) QTRY(recompute_and_sync(conn, account_id, symbol, chosen, 0));
    return {};
  }));
  logging::info(kLogTarget, "Set cost-basis method account_id={} method={}", account_id, logging::kind(m));
  return balance_calculator::recalculate_account(db, account_id);
}

Result<PositionCostBasis> get_position_detail(const db::Database& db, std::int64_t account_id,
                                              const std::string& symbol) {
  const std::string normalized = QTRY(holdings::normalize_symbol(symbol));
  return db::with_conn(db, [&](db::Connection& conn) -> Result<PositionCostBasis> {
    QTRY(holdings::ensure_investment_account(conn, account_id));
    PositionCostBasis detail;
    detail.account_id = account_id;
    detail.symbol = normalized;
    detail.method = QTRY(conn.query_row("SELECT cost_basis_method FROM accounts WHERE id = ?1", {account_id},
                                        [](const db::Row& r) { return r.get<std::string>(0); }));
    detail.market_value =
        QTRY(conn.query_optional("SELECT market_value FROM holdings WHERE account_id = ?1 AND symbol = ?2",
                                 {account_id, normalized}, [](const db::Row& r) { return r.get<double>(0); }));
    const auto history = QTRY(load_lot_txns(conn, account_id, normalized));
    // Without history the method and any market value are still reported, with 0 shares and no
    // basis or gain.
    if (history.empty()) return detail;
    cost_basis::Position position =
        cost_basis::compute_cost_basis(history, cost_basis::method_from_text(detail.method));
    detail.shares = position.shares;
    detail.open_lots = std::move(position.open_lots);
    detail.realized = std::move(position.realized);
    bool tracked = false;
    // One share-moving row is enough. With dividends alone the basis stays unset; taking it as 0
    // would show a market value of 500 as a gain of 500.
    for (const auto& t : history) tracked = tracked || cost_basis::is_share_moving(t.txn_type);
    if (tracked) {
      detail.cost_basis = position.cost_basis;
      // A market value of 1200 against a basis of 1000 gives 200; a negative result is a loss.
      if (detail.market_value) detail.unrealized_gain = *detail.market_value - position.cost_basis;
    }
    return detail;
  });
}

Result<std::vector<RecordedInvestmentIds>> list_linked_cash_transactions(const db::Database& db,
                                                                         std::int64_t account_id) {
  // There is no ensure_investment_account here, so an account of another kind is not an error.
  return db::with_conn(db, [&](db::Connection& conn) {
    return conn.query_map(kListLinked, {account_id}, db::RecordReader<RecordedInvestmentIds>());
  });
}

}  // namespace quillora::services::investments
