// Check numbers and each account's check reference labels ("ATM", "EFT"...).
// Built-in labels come with a checking account and go only with it; labels
// compare exactly (case-sensitive).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"

namespace quillora::db {
class Connection;
class Database;
}  // namespace quillora::db

namespace quillora::services::check_refs {

// The log target of the check-reference commands.
inline constexpr std::string_view kLogTarget = "quillora_lib::commands::check_refs";

struct CheckRefType {
  static constexpr const char* kRecordName = "CheckRefType";
  int64_t id = 0;
  int64_t account_id = 0;
  std::string label;
  int32_t sort_order = 0;
  bool is_builtin = false;

  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("accountId", account_id);
    v.required("label", label);
    v.required("sortOrder", sort_order);
    v.required("isBuiltin", is_builtin);
  }
};

// Proposed when an account has no all-digit check number.
inline constexpr int64_t kFirstCheckNumber = 1001;

// The newest (by date, then id) check number of the account made of 1 to 9
// digits only, plus one; kFirstCheckNumber when there is none. Every row
// counts, pending imports and leg mirrors included.
Result<int64_t> query_next_check_number(db::Connection& conn, int64_t account_id);

// The account's labels by sort_order; empty for an unknown account.
Result<std::vector<CheckRefType>> query_check_ref_types(db::Connection& conn, int64_t account_id);

// The command add_check_ref_type: trims the label ("Label cannot be
// empty"), then adds it after the account's last label. "Not found: Account
// {} not found"; "This label already exists" (built-in ones included).
Result<CheckRefType> add_check_ref_type(const db::Database& db, int64_t account_id, const std::string& label);

// The command delete_check_ref_type: deletes a user label; a built-in or
// missing id deletes nothing, without error.
Result<void> delete_check_ref_type(const db::Database& db, int64_t id);

// The commands next_check_number and list_check_ref_types, on a reader.
Result<int64_t> next_check_number(const db::Database& db, int64_t account_id);
Result<std::vector<CheckRefType>> list_check_ref_types(const db::Database& db, int64_t account_id);

}  // namespace quillora::services::check_refs
