// The three searches with which a file import pairs a transfer with its
// other half already in the ledger, over candidates held in memory for the
// length of one import (the writer's transaction).
//
// Each search answers what its query over the ledger would answer at that
// moment, the first candidate by id whose date passes the date test: both
// dates "%Y-%m-%d" and at most one day apart, else the same date text.
// Account names compare with ASCII case folded, as SQLite's LOWER does.
// Amounts compare within 0.005, exclusive.
//
// The candidates of an account are read on the first search that needs them
// and then kept in step by the writer, which reports every row and split line
// it writes or links (note_* and link_*). Reads run on the writer's
// connection inside its transaction.
//
// Thread safety: one import's working state; not shared.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "error/result.h"

namespace quillora::db {
class Connection;
}

namespace quillora::services::file_import {

struct TransferSplitMatch {
  std::int64_t split_id = 0;
  std::int64_t transaction_id = 0;  // the split line's own row
};

class TransferPairing {
 public:
  explicit TransferPairing(db::Connection& conn) : conn_(conn) {}

  // A row of `other_account` without a link that names `this_name` and
  // carries -amount.
  Result<std::optional<std::int64_t>> find_unlinked_transfer_row(std::int64_t other_account,
                                                                 std::string_view this_name, std::string_view date,
                                                                 double amount);
  // A split line of a row of `other_account`, without a leg, that names
  // `this_name` and carries -amount; dated by its row.
  Result<std::optional<TransferSplitMatch>> find_unlinked_transfer_split(std::int64_t other_account,
                                                                         std::string_view this_name,
                                                                         std::string_view date, double amount);
  // A row of `this_account` carrying `amount` that is already the leg of a
  // split line of a row of `other_account`.
  Result<std::optional<std::int64_t>> find_split_leg_mirror(std::int64_t this_account, std::int64_t other_account,
                                                            std::string_view date, double amount);

  // A row written without a link but with a transfer account name.
  void note_named_row(std::int64_t account, std::int64_t id, std::string_view name, std::string_view date,
                      double amount);
  // A split line written without a leg but with a transfer account name.
  void note_named_split(std::int64_t account, std::int64_t split_id, std::int64_t transaction_id,
                        std::string_view name, std::string_view date, double amount);
  // `mirror` (in `mirror_account`) became the leg of a split line of a row
  // of `parent_account`.
  void note_split_leg(std::int64_t mirror_account, std::int64_t parent_account, std::int64_t mirror,
                      std::string_view date, double amount);
  // A row or split line found above has been linked: no longer a candidate.
  void link_row(std::int64_t account, std::int64_t id);
  void link_split(std::int64_t account, std::int64_t split_id);

 private:
  struct Candidate {
    std::int64_t id = 0;
    std::int64_t transaction_id = 0;  // split lines only
    std::string date;
    std::optional<std::int64_t> day;
    double amount = 0;
  };
  // By id, so a walk meets them in id order.
  using Bucket = std::map<std::int64_t, Candidate>;
  // Folded name (empty for mirrors) -> cents -> candidates.
  struct Pool {
    std::unordered_map<std::string, std::unordered_map<std::int64_t, Bucket>> buckets;
    std::unordered_map<std::int64_t, std::pair<std::string, std::int64_t>> where;  // id -> (name, cents)
    void add(const std::string& folded, Candidate c);
    void remove(std::int64_t id);
    std::optional<Candidate> first(const std::string& folded, std::string_view date, double amount) const;
  };

  static Candidate candidate(std::int64_t id, std::int64_t transaction_id, std::string date, double amount);
  Result<Pool*> rows_of(std::int64_t account);
  Result<Pool*> splits_of(std::int64_t account);
  Result<Pool*> mirrors_of(std::int64_t this_account, std::int64_t other_account);

  db::Connection& conn_;
  std::unordered_map<std::int64_t, Pool> rows_;
  std::unordered_map<std::int64_t, Pool> splits_;
  std::map<std::pair<std::int64_t, std::int64_t>, Pool> mirrors_;
};

}  // namespace quillora::services::file_import
