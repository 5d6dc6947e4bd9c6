/*
 * Writes the rows of one file account into a ledger account. import_qif calls
 * import_qif_transactions, which does its writes through an ImportRun inside one database
 * transaction, and then recalculates the balances of the accounts touched. The run loads names,
 * duplicates and keys first, checks each row and sends it down the investment, transfer or plain
 * path. Transfers find their other side through pairing_, which is told of links and rows as they
 * are written because later rows of the run are matched against it. Holdings, prices and the cash
 * balance follow once the rows are in.
 */
#include "services/import/file_import/import_writer.h"

#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "db/access.h"
#include "db/connection.h"
#include "db/money.h"
#include "logging/log.h"
#include "platform/text.h"
#include "services/register/accounts/recalculate.h"
#include "services/investing/cost_basis/cost_basis.h"
#include "services/import/file_import/import_duplicates.h"
#include "services/import/file_import/investment_import.h"
#include "services/import/file_import/qif_preview.h"
#include "services/import/file_import/transfer_pairing.h"
#include "services/investing/investments/holding_recompute.h"
#include "services/register/transactions/validation.h"

namespace quillora::services::file_import {
namespace {

constexpr std::string_view kInsertPlain =
    "INSERT INTO transactions (account_id, date, payee, category_id, memo, amount, check_number, status, source) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'imported')";
constexpr std::string_view kMarkSplit = "UPDATE transactions SET has_splits = 1 WHERE id = ?1";
constexpr std::string_view kInsertCategoryLine =
    "INSERT INTO transaction_splits (transaction_id, category_id, amount, memo, sort_order) "
    "VALUES (?1, ?2, ?3, ?4, ?5)";
// For a transfer line that points back at the account being imported: it has neither a category
// nor a transfer link.
constexpr std::string_view kInsertSelfLine =
    "INSERT INTO transaction_splits (transaction_id, category_id, amount, memo, sort_order) "
    "VALUES (?1, NULL, ?2, ?3, ?4)";
// Either ?5 or ?6 is bound to null: a line holds the id of its other side or, while that is
// unknown, the account name from the file.
constexpr std::string_view kInsertTransferLine =
    "INSERT INTO transaction_splits (transaction_id, category_id, amount, memo, sort_order, "
    "transfer_transaction_id, transfer_account_name) VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6)";
// The other account's side of a split's transfer line; ?7 is the split's parent row, not the line.
constexpr std::string_view kInsertLegMirror =
    "INSERT INTO transactions (account_id, date, payee, memo, amount, check_number, status, source, "
    "transfer_transaction_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'uncleared', 'imported', ?7)";
constexpr std::string_view kInsertNamedTransfer =
    "INSERT INTO transactions (account_id, date, payee, memo, amount, check_number, status, source, "
    "transfer_account_name) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'imported', ?8)";
constexpr std::string_view kInsertLinkedTransfer =
    "INSERT INTO transactions (account_id, date, payee, memo, amount, check_number, status, source, "
    "transfer_transaction_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'imported', ?8)";
// Setting the link clears the name, so a linked row no longer counts as one waiting for its other
// side.
constexpr std::string_view kLinkRow =
    "UPDATE transactions SET transfer_transaction_id = ?1, transfer_account_name = NULL WHERE id = ?2";
constexpr std::string_view kLinkLine =
    "UPDATE transaction_splits SET transfer_transaction_id = ?1, transfer_account_name = NULL WHERE id = ?2";

// Every account, for resolving a transfer's target by name.
struct AccountNames {
  std::unordered_map<std::string, std::int64_t> by_lower_name;  // later rows win
  std::unordered_map<std::int64_t, std::string> by_id;

  // The keys are lower-cased, so the name must be too; "Savings" and "SAVINGS" find the same
  // account.
  std::optional<std::int64_t> find(std::string_view name) const {
    auto it = by_lower_name.find(platform::to_lower(name));
    if (it == by_lower_name.end()) return std::nullopt;
    return it->second;
  }
};

Result<AccountNames> load_account_ids_by_name(db::Connection& conn) {
  auto rows = QTRY(conn.query_map("SELECT id, name FROM accounts", {}, [](const db::Row& r) {
    return std::pair<std::int64_t, std::string>(r.get<std::int64_t>("id"), r.get<std::string>("name"));
  }));
  AccountNames names;
  for (auto& [id, name] : rows) {
    // The key is built before the next statement moves `name` away.
    names.by_lower_name.insert_or_assign(platform::to_lower(name), id);
    names.by_id.emplace(id, std::move(name));
  }
  return names;
}

// None covers three cases alike: the row has no category text, the text is not in the mapping, or
// it is mapped to none. The text must match a key exactly, case included.
std::optional<std::int64_t> mapped_category(const ImportQifOptions& opts, const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto it = opts.category_mapping.find(*text);
  if (it == opts.category_mapping.end()) return std::nullopt;
  return it->second;
}

// One call's working state (nothing survives the call).
class ImportRun {
 public:
  // Keeps references to all three arguments, so they must outlive the run; `result` is filled in
  // as rows are handled.
  ImportRun(db::Connection& conn, const ImportQifOptions& opts, QifImportResult& result)
      : conn_(conn), opts_(opts), result_(result), target_(opts.target_account_id), pairing_(conn) {}

  Result<TouchedAccounts> run() {
    // The other account's rows and split lines name this account in their transfers, so its own
    // name is needed to find them.
    target_name_ = QTRY(conn_.query_row("SELECT name FROM accounts WHERE id = ?1", {target_},
                                        [](const db::Row& r) { return r.get<std::string>(0); }));
    names_ = QTRY(load_account_ids_by_name(conn_));
    // Loaded before the first insert, which is what keeps this call's own rows out of the
    // comparison.
    if (opts_.skip_duplicates) duplicates_ = QTRY(load_duplicate_index(conn_, target_));
    const std::string account_type = QTRY(conn_.query_row(
        "SELECT account_type FROM accounts WHERE id = ?1", {target_}, [](const db::Row& r) {
          return r.get<std::string>(0);
        }));
    const bool investment = account_type == "investment";
    if (investment) {
      method_ = QTRY(investments::read_cost_basis_method(conn_, target_));
      if (opts_.skip_duplicates) investment_keys_ = QTRY(load_investment_import_keys(conn_, target_));
    }
    // Comes after names_ is loaded, since touch takes the account's name from there. The target is
    // touched even when no row gets written.
    touch(target_);

    // A row that fails a check leaves a message and the loop goes on, while a failed database call
    // ends the whole run through QTRY.
    for (std::size_t i = 0; i < opts_.transactions.size(); ++i) {
      const ParsedQifTransaction& row = opts_.transactions[i];
      // Messages count rows from 1, so index 0 is reported as "Row 1".
      const std::size_t n = i + 1;
      if (!row.date) {
        result_.errors.push_back(fmt::format("Row {}: missing date, skipped", n));
        continue;
      }
      // The register and the trades hold calendar dates only; the page may
      // send back any text.
      if (!transactions::is_calendar_date(*row.date)) {
        result_.errors.push_back(fmt::format("Row {}: invalid date, skipped", n));
        continue;
      }
      if (!row_within_money_bound(row)) {
        result_.errors.push_back(fmt::format("Row {}: amount out of range, skipped", n));
        continue;
      }
      // Comes before the amount check because a trade may arrive without an amount. In an account
      // that is not an investment one, a row with an action is handled as a cash row.
      if (investment && row.extras().action) {
        QTRY(write_investment_row(n, row));
        continue;
      }
      if (!row.amount) {
        result_.errors.push_back(fmt::format("Row {}: missing amount, skipped", n));
        continue;
      }
      QTRY(write_cash_row(row, *row.amount));
    }

    // Holdings are recomputed after all rows are in, once per symbol: ten buys of one symbol cause
    // one recompute. The set stays empty for other account types, so the default method_ is not
    // used for them.
    for (const std::string& symbol : recorded_symbols_) {
      QTRY(investments::recompute_and_sync(conn_, target_, symbol, method_, 0));
    }
    result_.prices_applied = QTRY(apply_qif_prices(conn_, target_, opts_.prices));
    // The balance from the file is written only when the account has no bank-fed holdings.
    if (cash_sleeve_ && !QTRY(has_bank_fed_holdings(conn_, target_))) {
      QTRY(write_cash_sleeve(conn_, target_, cash_sleeve_->date, cash_sleeve_->balance));
    }
    // The explicit move is needed because a member is not moved on return by itself; touched_ is
    // spent afterwards, so run() is for one call per object.
    return std::move(touched_);
  }

 private:
  // A figure the row does not have passes.
  static bool within(const std::optional<double>& v) { return !v || db::within_money_bound(*v); }
  // Every figure the page sent for the row, and the trade they make.
  static bool row_within_money_bound(const ParsedQifTransaction& row) {
    const ParsedRowExtras& x = row.extras();
    if (!within(row.amount) || !within(x.quantity) || !within(x.price) || !within(x.commission)) return false;
    for (const ParsedSplit& line : row.splits) {
      if (!within(line.amount)) return false;
    }
    // Quantity and price can each be within the bound while their product is not, so the product
    // is tested as well.
    return !x.quantity || !x.price || db::within_money_bound(*x.quantity * *x.price);
  }

  void touch(std::int64_t account) {
    auto name = names_.by_id.find(account);
    // emplace keeps the first entry, so touching an account again changes nothing. An id without a
    // known name gets an empty one.
    touched_.emplace(account, name == names_.by_id.end() ? std::string() : name->second);
  }

  Result<void> write_investment_row(std::size_t n, const ParsedQifTransaction& row) {
    namespace outcome = investment_outcome;
    // Trades are written by the called function, which also adds its own messages to the errors;
    // only the counting and the follow-up work are done here. An outcome matching none of the
    // branches below changes no count.
    const InvestmentActionOutcome done = QTRY(import_qif_investment_action(
        conn_, target_, n, row, *row.extras().action, opts_.skip_duplicates, investment_keys_, result_.errors));
    if (const auto* recorded = std::get_if<outcome::Recorded>(&done)) {
      recorded_symbols_.insert(recorded->symbol);
      ++result_.imported;
    } else if (std::holds_alternative<outcome::Duplicate>(done)) {
      ++result_.skipped_duplicates;
    } else if (const auto* cash = std::get_if<outcome::Cash>(&done)) {
      // Uses the amount worked out from the action, not row.amount. write_cash_row does its own
      // duplicate test and counting, so nothing is added here.
      QTRY(write_cash_row(row, cash->amount));
    } else if (const auto* sleeve = std::get_if<outcome::CashSleeve>(&done)) {
      // A later balance row replaces an earlier one; only the last is written, at the end of
      // run().
      cash_sleeve_ = *sleeve;
      ++result_.imported;
    }
    return {};
  }

  Result<void> write_cash_row(const ParsedQifTransaction& row, double amount) {
    const std::string& date = *row.date;
    // The default is filled in before the duplicate test, so a row without a payee is compared by
    // the same text an earlier import stored for it.
    const std::string payee = row.payee.value_or("(Unknown)");
    if (opts_.skip_duplicates && find_import_duplicate(duplicates_, date, amount, payee, row.extras().fitid)) {
      ++result_.skipped_duplicates;
      return {};
    }
    const std::string status = row.cleared.value_or("uncleared");
    std::optional<std::int64_t> written;
    if (row.is_transfer) {
      written = QTRY(write_transfer_row(row, date, payee, amount, status));
    } else {
      written = QTRY(write_plain_row(row, date, payee, amount, status));
    }
    // `written` is none when the row already stands in the account as the leg of a split; there is
    // then no new row to keep the FITID for.
    if (const auto& fitid = row.extras().fitid; written && fitid) QTRY(keep_import_fitid(conn_, *written, *fitid));
    ++result_.imported;
    return {};
  }

  // The id of the row written in the target account, or none when an earlier
  // import already wrote it.
  Result<std::optional<std::int64_t>> write_transfer_row(const ParsedQifTransaction& row, const std::string& date,
                                                         const std::string& payee, double amount,
                                                         const std::string& status) {
    const std::string target_text = row.extras().transfer_target.value_or("");
    const std::optional<std::int64_t> other = names_.find(target_text);
    if (other) {
      // Example: importing account A wrote a split with a line of -50 to B, and with it a +50 leg
      // in B. When B's own file brings that +50 transfer from A, the leg is found and a second row
      // is not inserted.
      if (QTRY(pairing_.find_split_leg_mirror(target_, *other, date, amount))) return std::optional<std::int64_t>();
      if (auto counterpart = QTRY(pairing_.find_unlinked_transfer_row(*other, target_name_, date, amount))) {
        // The link goes both ways: the new row is inserted pointing at the counterpart, then the
        // counterpart is pointed at the new row's id.
        QTRY(conn_.execute(kInsertLinkedTransfer,
                           {target_, date, payee, row.memo, amount, row.check_number, status, *counterpart}));
        const std::int64_t id = conn_.last_insert_rowid();
        QTRY(conn_.execute(kLinkRow, {id, *counterpart}));
        pairing_.link_row(*other, *counterpart);
        touch(*other);
        return std::optional<std::int64_t>(id);
      }
      if (auto line = QTRY(pairing_.find_unlinked_transfer_split(*other, target_name_, date, amount))) {
        // Here the two directions differ: the new row points at the split's parent transaction,
        // while the split line itself points at the new row.
        QTRY(conn_.execute(kInsertLinkedTransfer,
                           {target_, date, payee, row.memo, amount, row.check_number, status, line->transaction_id}));
        const std::int64_t id = conn_.last_insert_rowid();
        QTRY(conn_.execute(kLinkLine, {id, line->split_id}));
        pairing_.link_split(*other, line->split_id);
        // The new row now plays the part of a split's leg in this account, and is noted as one
        // just as write_plain_row does for the legs it writes.
        pairing_.note_split_leg(target_, *other, id, date, amount);
        touch(*other);
        return std::optional<std::int64_t>(id);
      }
    }
    // Without a counterpart the row keeps the target as text. That name is what lets a later
    // import of the other account find this row and link the two.
    QTRY(conn_.execute(kInsertNamedTransfer,
                       {target_, date, payee, row.memo, amount, row.check_number, status, target_text}));
    const std::int64_t id = conn_.last_insert_rowid();
    pairing_.note_named_row(target_, id, target_text, date, amount);
    return std::optional<std::int64_t>(id);
  }

  Result<std::optional<std::int64_t>> write_plain_row(const ParsedQifTransaction& row, const std::string& date,
                                                      const std::string& payee, double amount,
                                                      const std::string& status) {
    // A split row is stored without a category of its own, even if the file gave one; the
    // categories belong to its lines.
    const bool split = !row.splits.empty();
    const std::optional<std::int64_t> category = split ? std::nullopt : mapped_category(opts_, row.category);
    QTRY(conn_.execute(kInsertPlain, {target_, date, payee, category, row.memo, amount, row.check_number, status}));
    const std::int64_t parent = conn_.last_insert_rowid();
    if (!split) return std::optional<std::int64_t>(parent);
    for (std::size_t i = 0; i < row.splits.size(); ++i) {
      const ParsedSplit& line = row.splits[i];
      // A line without an amount is still written, as 0, and keeps its place in the order.
      const double line_amount = line.amount.value_or(0);
      const auto position = static_cast<std::int64_t>(i);
      if (!line.is_transfer) {
        QTRY(conn_.execute(kInsertCategoryLine,
                           {parent, mapped_category(opts_, line.category), line_amount, line.memo, position}));
        continue;
      }
      const std::string target_text = line.transfer_target.value_or("");
      const std::optional<std::int64_t> other = names_.find(target_text);
      if (other && *other == target_) {
        QTRY(conn_.execute(kInsertSelfLine, {parent, line_amount, line.memo, position}));
        continue;
      }
      if (!other) {
        QTRY(conn_.execute(kInsertTransferLine, {parent, line_amount, line.memo, position, nullptr, target_text}));
        // The id read here is that of the split line just inserted, not of the parent, so this
        // must directly follow the insert.
        pairing_.note_named_split(target_, conn_.last_insert_rowid(), parent, target_text, date, line_amount);
        continue;
      }
      std::int64_t leg = 0;
      // Looks for a row the other account already holds before making one, so importing both files
      // does not leave two rows for the same transfer. A found row is linked to the split's
      // parent.
      if (auto counterpart = QTRY(pairing_.find_unlinked_transfer_row(*other, target_name_, date, line_amount))) {
        QTRY(conn_.execute(kLinkRow, {parent, *counterpart}));
        pairing_.link_row(*other, *counterpart);
        leg = *counterpart;
      } else {
        // The sign is turned for the other account: a line of -50 here becomes a row of +50 there.
        QTRY(conn_.execute(kInsertLegMirror, {*other, date, payee, line.memo, -line_amount, row.check_number, parent}));
        leg = conn_.last_insert_rowid();
      }
      // Noted from the other account's point of view, hence the swapped accounts and the turned
      // sign, the same order in which find_split_leg_mirror is asked.
      pairing_.note_split_leg(*other, target_, leg, date, -line_amount);
      touch(*other);
      // Inserted last because the line stores the leg's id, which is known only once the leg has
      // been found or written.
      QTRY(conn_.execute(kInsertTransferLine, {parent, line_amount, line.memo, position, leg, nullptr}));
    }
    QTRY(conn_.execute(kMarkSplit, {parent}));
    return std::optional<std::int64_t>(parent);
  }

  db::Connection& conn_;
  const ImportQifOptions& opts_;
  QifImportResult& result_;
  const std::int64_t target_;
  std::string target_name_;
  AccountNames names_;
  // Left empty unless duplicates are to be skipped, as is investment_keys_.
  ImportDuplicateIndex duplicates_;
  TransferPairing pairing_;
  TouchedAccounts touched_;
  cost_basis::CostBasisMethod method_ = cost_basis::CostBasisMethod::kFifo;
  InvestmentImportKeys investment_keys_;
  std::set<std::string> recorded_symbols_;
  std::optional<investment_outcome::CashSleeve> cash_sleeve_;
};

}  // namespace

// `result` is filled by reference while the returned map holds the id and name of each account
// whose balances need recalculating.
Result<TouchedAccounts> import_qif_transactions(const db::Database& db, const ImportQifOptions& options,
                                                QifImportResult& result) {
  return db::with_transaction(db, [&](db::Connection& conn) { return ImportRun(conn, options, result).run(); });
}

Result<QifImportResult> import_qif(const db::Database& db, const ImportQifOptions& opts) {
  QifImportResult result;
  result.errors = opts.price_warnings;
  const TouchedAccounts touched = QTRY(import_qif_transactions(db, opts, result));
  for (const auto& [account_id, name] : touched) {
    // Runs after the rows' transaction has ended, so a failure here does not fail the import: it
    // is logged and added to the messages, and the next account is still tried.
    auto recalculated = accounts::recalculate(db, account_id);
    if (recalculated.ok()) continue;
    const AppError& error = recalculated.error();
    logging::warn(kQifLogTarget, "Balances not brought up to date after an import account_id={} error={}", account_id,
                  error);
    result.errors.push_back(fmt::format(
        "Balances of {} could not be brought up to date ({}); they will be recalculated the next time this ledger "
        "is unlocked.",
        name, error.display()));
  }
  logging::info(kQifLogTarget, "QIF import complete account_id={} imported={} skipped={} prices_applied={} error_count={}",
                opts.target_account_id, result.imported, result.skipped_duplicates, result.prices_applied,
                result.errors.size());
  if (!result.errors.empty()) {
    logging::warn(kQifLogTarget, "QIF import had errors error_count={}", result.errors.size());
  }
  return result;
}

}  // namespace quillora::services::file_import
