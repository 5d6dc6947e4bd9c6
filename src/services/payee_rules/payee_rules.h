// Records of the payee rules.
#pragma once

#include <cstdint>

namespace quillora::services::payee_rules {

// Two tallies that start at zero and are both required by `fields`, so a cleanup that changed
// nothing reports two zeros.
struct PayeeRuleCleanupSummary {
  static constexpr const char* kRecordName = "PayeeRuleCleanupSummary";
  std::int64_t rewritten = 0;
  std::int64_t deleted = 0;
  template <class V> void fields(V& v) {
    v.required("rewritten", rewritten);
    v.required("deleted", deleted);
  }
};

}  // namespace quillora::services::payee_rules
