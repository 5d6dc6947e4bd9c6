// What the auto-entry pass at unlock did: the application state keeps it
// until the page takes it, and take_auto_enter_result answers it as it is.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillora::state {

// One occurrence the auto-entry pass entered.
struct AutoEnteredItem {
  static constexpr const char* kRecordName = "AutoEnteredItem";
  int64_t bill_id = 0;
  int64_t transaction_id = 0;  // the source-side row for a transfer
  std::string date;            // "%Y-%m-%d"
  std::string payee;
  double amount = 0;           // as stored; negative for a transfer's source side
  template <class V> void fields(V& v) {
    v.required("billId", bill_id);
    v.required("transactionId", transaction_id);
    v.required("date", date);
    v.required("payee", payee);
    v.required("amount", amount);
  }
};

// A due bill the pass held back.
struct AutoEnterHeldItem {
  static constexpr const char* kRecordName = "AutoEnterHeldItem";
  int64_t bill_id = 0;
  std::string payee;
  std::string reason;
  template <class V> void fields(V& v) {
    v.required("billId", bill_id);
    v.required("payee", payee);
    v.required("reason", reason);
  }
};

// One pass of the auto-entry at unlock; take_auto_enter_result answers it
// as it is.
struct AutoEnterReport {
  static constexpr const char* kRecordName = "AutoEnterReport";
  std::vector<AutoEnteredItem> entered;  // in the order of entry
  std::vector<AutoEnterHeldItem> held;   // in the order of the bills
  template <class V> void fields(V& v) {
    v.required("entered", entered);
    v.required("held", held);
  }
};

}  // namespace quillora::state
