// Records of the SimpleFIN set-up: how each remote account maps onto the ledger.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "db/record.h"

namespace quillora::services::simplefin {

// Carries the choice made for a remote account: remote_id names it, and the choice is a local
// account id or the details of an account to create. The fields templates pair camelCase keys with
// the members for a visitor.
struct CreateNewAccount {
  static constexpr const char* kRecordName = "CreateNewAccount";
  std::string name;
  std::string account_type;
  template <class V> void fields(V& v) {
    v.required("name", name);
    v.required("accountType", account_type);
  }
};

// local_account_id and create_new are independent optionals; the type itself admits both or
// neither.
struct SimpleFinMapping {
  static constexpr const char* kRecordName = "SimpleFinMapping";
  std::string remote_id;
  std::optional<std::int64_t> local_account_id;
  std::optional<CreateNewAccount> create_new;
  template <class V> void fields(V& v) {
    v.required("remoteId", remote_id);
    v.optional("localAccountId", local_account_id);
    v.optional("createNew", create_new, db::Trail::kMayOmit);
  }
};

}  // namespace quillora::services::simplefin
