#include "commands/transactions/transactions.h"

#include "logging/log.h"
#include "services/transactions/create.h"
#include "services/transactions/delete.h"
#include "services/transactions/status.h"
#include "services/transactions/update.h"
#include "services/transactions/validation.h"
#include "state/app_state.h"

namespace quillora::services::transactions {

void write_json(commands::JsonWriter& w, const Transaction& r) {
  w.begin_object();
  w.field("id", r.id);
  w.field("accountId", r.account_id);
  w.field("date", r.date);
  w.field("payee", r.payee);
  w.field("categoryId", r.category_id);
  w.field("categoryName", r.category_name);
  w.field("memo", r.memo);
  w.field("amount", r.amount);
  w.field("balanceAfter", r.balance_after);
  w.field("checkNumber", r.check_number);
  w.field("status", r.status);
  w.field("source", r.source);
  w.field("bankTransactionId", r.bank_transaction_id);
  w.field("matchedToId", r.matched_to_id);
  w.field("recurringBillId", r.recurring_bill_id);
  w.field("transferTransactionId", r.transfer_transaction_id);
  w.field("transferAccountName", r.transfer_account_name);
  w.field("hasSplits", r.has_splits);
  w.field("createdAt", r.created_at);
  w.field("updatedAt", r.updated_at);
  w.end_object();
}

void write_json(commands::JsonWriter& w, const TransactionSplit& r) {
  w.begin_object();
  w.field("id", r.id);
  w.field("transactionId", r.transaction_id);
  w.field("categoryId", r.category_id);
  w.field("categoryName", r.category_name);
  w.field("amount", r.amount);
  w.field("memo", r.memo);
  w.field("sortOrder", r.sort_order);
  w.field("transferTransactionId", r.transfer_transaction_id);
  w.field("transferAccountName", r.transfer_account_name);
  w.field("transferAccountId", r.transfer_account_id);
  w.end_object();
}

void write_json(commands::JsonWriter& w, const TransactionPage& r) {
  w.begin_object();
  w.field("transactions", r.transactions);
  w.field("totalCount", r.total_count);
  w.end_object();
}

void write_json(commands::JsonWriter& w, const PayeeSuggestion& r) {
  w.begin_object();
  w.field("payee", r.payee);
  w.field("categoryId", r.category_id);
  w.field("categoryName", r.category_name);
  w.field("lastAmount", r.last_amount);
  w.field("lastMemo", r.last_memo);
  w.field("useCount", r.use_count);
  w.end_object();
}

}  // namespace quillora::services::transactions

namespace quillora::commands::transactions {

constexpr std::string_view kTarget = "quillora_lib::commands::transactions";
namespace {

namespace svc = services::transactions;
using state::with_db;

template <class T>
svc::Clearable<T> to_clearable(const Tri<T>& field) {
  if (!field.given) return std::nullopt;
  return std::optional<std::optional<T>>(field.value);
}

Result<Transaction> fetch_result(state::AppState& state, std::int64_t id) {
  logging::Span span("fetch_result", kTarget);
  return with_db(state, [&](const db::Database& db) { return svc::get_transaction(db, id); });
}

}  // namespace

svc::RegisterFilter to_register_filter(const TransactionFilter& f) {
  return svc::RegisterFilter{f.account_id, f.date_from, f.date_to,  f.category_ids, f.status,
                             f.txn_type,   f.min_amount, f.max_amount, f.search,     f.sort_by,
                             f.sort_dir,   f.limit,      f.offset};
}

std::vector<services::splits::SplitLine> to_split_lines(const std::vector<NewSplit>& splits) {
  std::vector<services::splits::SplitLine> lines;
  lines.reserve(splits.size());
  for (const NewSplit& s : splits) {
    lines.push_back({s.category_id, s.amount, s.memo, s.transfer_to_account_id, s.transfer_account_name});
  }
  return lines;
}

Result<TransactionPage> list_transactions(const TransactionFilter& filter, state::AppState& state) {
  logging::Span span("list_transactions", kTarget);
  const svc::RegisterFilter f = to_register_filter(filter);
  return with_db(state, [&](const db::Database& db) { return svc::list_transactions(db, f); });
}

Result<Transaction> get_transaction(std::int64_t id, state::AppState& state) {
  logging::Span span("get_transaction", kTarget);
  return with_db(state, [&](const db::Database& db) { return svc::get_transaction(db, id); });
}

Result<double> get_cleared_balance(std::int64_t account_id, state::AppState& state) {
  logging::Span span("get_cleared_balance", kTarget);
  return with_db(state, [&](const db::Database& db) { return svc::get_cleared_balance(db, account_id); });
}

Result<Transaction> create_transaction(const NewTransaction& input, state::AppState& state) {
  logging::Span span("create_transaction", kTarget);
  svc::NewTransactionInput in;
  in.account_id = input.account_id;
  in.date = input.date;
  in.payee = input.payee;
  in.category_id = input.category_id;
  in.memo = input.memo;
  in.amount = input.amount;
  in.check_number = input.check_number;
  in.status = input.status;
  if (input.splits) in.splits = to_split_lines(*input.splits);
  in.transfer_to_account_id = input.transfer_to_account_id;
  const std::int64_t id =
      QTRY(with_db(state, [&](const db::Database& db) { return svc::run_create_transaction(db, in); }));
  return fetch_result(state, id);
}

Result<Transaction> update_transaction(const UpdateTransaction& input, state::AppState& state) {
  logging::Span span("update_transaction", kTarget);
  svc::UpdateTransactionInput in;
  in.id = input.id;
  in.date = input.date;
  in.payee = input.payee;
  in.category_id = to_clearable(input.category_id);
  in.memo = to_clearable(input.memo);
  in.amount = input.amount;
  in.check_number = to_clearable(input.check_number);
  in.status = input.status;
  if (input.splits) in.splits = to_split_lines(*input.splits);
  QTRY(with_db(state, [&](const db::Database& db) { return svc::run_update_transaction(db, in); }));
  return fetch_result(state, input.id);
}

Result<void> delete_transaction(std::int64_t id, state::AppState& state) {
  logging::Span span("delete_transaction", kTarget);
  return with_db(state, [&](const db::Database& db) { return svc::run_delete_transaction(db, id); });
}

Result<Transaction> set_transaction_status(std::int64_t id, const std::string& status, state::AppState& state) {
  logging::Span span("set_transaction_status", kTarget);
  QTRY(svc::validate_status(status));
  QTRY(with_db(state, [&](const db::Database& db) { return svc::write_transaction_status(db, status, id); }));
  return with_db(state, [&](const db::Database& db) { return svc::get_transaction(db, id); });
}

Result<std::int64_t> bulk_set_status(const std::vector<std::int64_t>& ids, const std::string& status,
                                     state::AppState& state) {
  logging::Span span("bulk_set_status", kTarget);
  QTRY(svc::validate_status(status));
  if (ids.empty()) return std::int64_t{0};
  return with_db(state, [&](const db::Database& db) { return svc::bulk_set_status_tx(db, ids, status); });
}

Result<std::vector<TransactionSplit>> get_transaction_splits(std::int64_t transaction_id, state::AppState& state) {
  logging::Span span("get_transaction_splits", kTarget);
  return with_db(state, [&](const db::Database& db) { return svc::get_transaction_splits(db, transaction_id); });
}

Result<std::vector<PayeeSuggestion>> search_payees(const std::string& query, std::optional<std::int64_t> limit,
                                                   state::AppState& state) {
  // The query is what the user typed for a payee: it stays out of the log.
  logging::Span span("search_payees", kTarget);
  return with_db(state, [&](const db::Database& db) { return svc::search_payees(db, query, limit); });
}

}  // namespace quillora::commands::transactions
