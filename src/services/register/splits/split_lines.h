// Split lines and split transfer legs.
//
// A line is one of:
//   linked leg    transfer_to_account_id set, no category; its money goes to
//                 a leg mirror row in that account (the negated amount, the
//                 parent's date, payee and check number, the line's memo);
//   orphan leg    no target but a transfer_account_name (the account is not in
//                 this ledger); the name is stored on the split row;
//   category line neither (category optional).
// Links: split row -> mirror (the row's transfer_transaction_id), mirror ->
// parent (the mirror's transfer_transaction_id); the parent points at neither.
// A split row is identified by (transaction_id, sort_order).
//
// Invariants kept by every writer:
//  (1) has_splits is 1 exactly when at least one split row names the parent;
//  (2) a parent with split rows carries no category;
//  (3) the lines add up to the parent's amount within kSplitTolerance.
//
// The helpers take the connection of the caller's open write transaction and
// never begin or commit one themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/money.h"
#include "error/result.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::splits {

// The log target of set_transaction_splits.
inline constexpr std::string_view kLogTarget = "quillora_lib::commands::splits";

inline constexpr double kSplitTolerance = 0.005;

struct NewSplit {
  static constexpr const char* kRecordName = "NewSplit";
  std::optional<int64_t> category_id;
  db::Money amount = 0;  // in the parent's sign
  std::optional<std::string> memo;
  std::optional<int64_t> transfer_to_account_id;
  std::optional<std::string> transfer_account_name;  // used only without a target

  template <class V> void fields(V& v) {
    v.optional("categoryId", category_id);
    v.required("amount", amount);
    v.optional("memo", memo);
    v.optional("transferToAccountId", transfer_to_account_id);
    v.optional("transferAccountName", transfer_account_name);
  }
};

// A linked leg of a list of lines: its position and target account.
struct Leg {
  size_t position = 0;
  int64_t target_account_id = 0;
};

// A leg as stored before a change: its mirror and the mirror's account.
struct OldLeg {
  int64_t mirror_id = 0;
  int64_t account_id = 0;
  template <class V> void fields(V& v) {
    v.required("mirrorId", mirror_id);
    v.required("accountId", account_id);
  }
};

struct ParentHeader {
  std::string date;
  std::string payee;
  std::optional<std::string> check_number;
  template <class V> void fields(V& v) {
    v.required("date", date);
    v.required("payee", payee);
    v.required("checkNumber", check_number);
  }
};

// The plain double sum of the amounts in list order must lie within
// kSplitTolerance of `amount`; else "Validation error: Split amounts ({sum})
// must sum to transaction amount ({amount})", both with two decimals.
Result<void> check_split_sum(const std::vector<NewSplit>& lines, double amount);

// The leg list of `lines`, owned by `owner_account_id`; refuses a leg with a
// category, a leg to the owner and a leg to an account that does not exist
// ("Not found: Account {} not found"); inactive accounts count.
Result<std::vector<Leg>> validate_split_lines(db::Connection& conn, int64_t owner_account_id,
                                              const std::vector<NewSplit>& lines);

// Inserts one split row per line, positions from 0 (no links, no names).
Result<void> insert_split_rows(db::Connection& conn, int64_t parent_id, const std::vector<NewSplit>& lines);

// Stores the names of orphan legs on the split rows already written.
Result<void> write_orphan_leg_names(db::Connection& conn, int64_t parent_id, const std::vector<NewSplit>& lines);

// The parent's stored date, payee and check number; the no-rows error when missing.
Result<ParentHeader> read_parent_header(db::Connection& conn, int64_t parent_id);

// Inserts the mirror of `leg` ('uncleared', 'manual', pointing at the parent)
// and links the split row at the leg's position to it. Returns the mirror id.
Result<int64_t> insert_split_leg_mirror(db::Connection& conn, int64_t parent_id, const Leg& leg,
                                        const ParentHeader& header, double line_amount,
                                        const std::optional<std::string>& line_memo);

// The name of the split parent's account when row `id` is a leg mirror (its
// parent has has_splits 1 and a split row pointing back at it), else none.
Result<std::optional<std::string>> split_leg_parent_account(db::Connection& conn, int64_t id);

// The parent's linked legs as stored, by sort_order (links to rows that no
// longer exist left out).
Result<std::vector<OldLeg>> list_split_legs(db::Connection& conn, int64_t parent_id);

// Brings the mirrors in line with `lines` (whose split rows are written):
// each leg reuses the first free old mirror in its account (keeping its id,
// status and created_at) or gets a new one; old mirrors left over are
// deleted. Returns the accounts touched, in order, repeats possible.
Result<std::vector<int64_t>> sync_split_leg_mirrors(db::Connection& conn, int64_t parent_id,
                                                    const std::vector<NewSplit>& lines,
                                                    const std::vector<Leg>& legs,
                                                    const std::vector<OldLeg>& old_legs);

// The command set_transaction_splits: replaces every line of
// `transaction_id` (an empty list removes them) in one transaction, then
// recalculates the accounts of the mirrors written or removed, ascending
// without repeats (the parent's own account is not among them).
Result<void> set_transaction_splits(const db::Database& db, int64_t transaction_id,
                                    const std::vector<NewSplit>& splits);

}  // namespace quillora::services::splits
