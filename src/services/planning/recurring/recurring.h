// Records of the recurring bills and their occurrences.
//
// A bill is one row of recurring_bills; one occurrence (the bill and a date
// of its schedule) may carry one row of recurring_bill_overrides: a changed
// amount, payee or memo, a skip or dismissal flag, and the stamp naming the
// ledger row it was entered as. An occurrence is handled when its row is
// skipped, dismissed or stamped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/money.h"
#include "db/record.h"

namespace quillora::services::recurring {

// Shared by the log calls of the recurring code, so that its messages can be filtered under one
// target.
inline constexpr std::string_view kLogTarget = "quillora_lib::commands::recurring";

// The bill as every bill command answers it.
struct RecurringBill {
  static constexpr const char* kRecordName = "RecurringBill";
  std::int64_t id = 0;
  std::int64_t account_id = 0;
  std::string payee;
  std::optional<std::int64_t> category_id;
  // For display only: neither NewRecurringBill nor UpdateRecurringBill has it, so a caller changes
  // the category through its id.
  std::optional<std::string> category_name;
  std::optional<std::string> memo;
  // Signed for an ordinary bill and entered as it stands. For a transfer only the size counts,
  // since entering sets the sign for each side.
  double amount = 0;
  std::string frequency;
  std::int32_t interval_count = 1;
  std::string start_date;
  std::optional<std::string> end_date;
  // Derived, not set by callers: the create and update records lack it, and entering, un-entering,
  // skipping, dismissing and undoing each refresh it.
  std::string next_due_date;
  std::optional<std::int32_t> day_of_month;
  std::optional<std::int32_t> day_of_week;
  bool auto_enter = false;
  std::int32_t auto_enter_days_ahead = 0;
  std::int32_t remind_days_ahead = 3;
  bool is_active = true;
  bool is_transfer = false;
  // Entering a transfer bill fails with a validation error while this is empty.
  std::optional<std::int64_t> transfer_to_account_id;
  // The one list that ties each member to its outside name; what happens to them is up to the
  // visitor passed in. A member added to the struct but not here stays unknown to every visitor.
  // The other records follow the same pattern.
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("accountId", account_id);
    v.required("payee", payee);
    v.required("categoryId", category_id);
    v.required("categoryName", category_name);
    v.required("memo", memo);
    v.required("amount", amount);
    v.required("frequency", frequency);
    v.required("intervalCount", interval_count);
    v.required("startDate", start_date);
    v.required("endDate", end_date);
    v.required("nextDueDate", next_due_date);
    v.required("dayOfMonth", day_of_month);
    v.required("dayOfWeek", day_of_week);
    v.required("autoEnter", auto_enter);
    v.required("autoEnterDaysAhead", auto_enter_days_ahead);
    v.required("remindDaysAhead", remind_days_ahead);
    v.required("isActive", is_active);
    v.required("isTransfer", is_transfer);
    v.required("transferToAccountId", transfer_to_account_id);
  }
};

// The six columns that define a bill's date series.
struct BillSchedule {
  static constexpr const char* kRecordName = "BillSchedule";
  std::string start_date;
  std::optional<std::string> end_date;
  std::string frequency;
  std::int32_t interval_count = 1;
  std::optional<std::int32_t> day_of_month;
  std::optional<std::int32_t> day_of_week;
  template <class V> void fields(V& v) {
    v.required("startDate", start_date);
    v.required("endDate", end_date);
    v.required("frequency", frequency);
    v.required("intervalCount", interval_count);
    v.required("dayOfMonth", day_of_month);
    v.required("dayOfWeek", day_of_week);
  }
  // Compares all six members. Two empty optionals are equal, but an empty one differs from any
  // value, so adding or removing an end date makes a different schedule. Dates and frequency
  // compare as plain text.
  bool operator==(const BillSchedule&) const = default;
};

// Members listed with `optional` below may be left out by the caller. There is no active flag or
// next due date to give, as neither is the caller's choice at creation.
struct NewRecurringBill {
  static constexpr const char* kRecordName = "NewRecurringBill";
  std::int64_t account_id = 0;
  std::string payee;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> memo;
  // Held as db::Money here, while RecurringBill answers a plain double.
  db::Money amount = 0;
  std::string frequency;
  std::optional<std::int32_t> interval_count;        // none = 1
  std::string start_date;
  std::optional<std::string> end_date;
  std::optional<std::int32_t> day_of_month;
  std::optional<std::int32_t> day_of_week;
  std::optional<bool> auto_enter;                    // none = false
  std::optional<std::int32_t> auto_enter_days_ahead; // none = 0
  std::optional<std::int32_t> remind_days_ahead;     // none = 3
  std::optional<bool> is_transfer;                   // none = false
  std::optional<std::int64_t> transfer_to_account_id;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("payee", payee);
    v.optional("categoryId", category_id);
    v.optional("memo", memo);
    v.required("amount", amount);
    v.required("frequency", frequency);
    v.optional("intervalCount", interval_count);
    v.required("startDate", start_date);
    v.optional("endDate", end_date);
    v.optional("dayOfMonth", day_of_month);
    v.optional("dayOfWeek", day_of_week);
    v.optional("autoEnter", auto_enter);
    v.optional("autoEnterDaysAhead", auto_enter_days_ahead);
    v.optional("remindDaysAhead", remind_days_ahead);
    v.optional("isTransfer", is_transfer);
    v.optional("transferToAccountId", transfer_to_account_id);
  }
};

// Two kinds of member express a change. A std::optional is either left alone or set; a db::Tri can
// also be given as null, which clears the column. The Tri members are those that RecurringBill
// holds as optional: leaving out memo keeps it, a null memo removes it, while payee can be
// replaced but not removed. The account is absent, so this record cannot move a bill to another
// one.
struct UpdateRecurringBill {
  static constexpr const char* kRecordName = "UpdateRecurringBill";
  std::int64_t id = 0;
  std::optional<std::string> payee;
  db::Tri<std::int64_t> category_id;
  db::Tri<std::string> memo;
  std::optional<db::Money> amount;
  std::optional<std::string> frequency;
  std::optional<std::int32_t> interval_count;
  std::optional<std::string> start_date;
  db::Tri<std::string> end_date;
  db::Tri<std::int32_t> day_of_month;
  db::Tri<std::int32_t> day_of_week;
  std::optional<bool> auto_enter;
  std::optional<std::int32_t> auto_enter_days_ahead;
  std::optional<std::int32_t> remind_days_ahead;
  // Only a change can set this; NewRecurringBill has no such member.
  std::optional<bool> is_active;
  std::optional<bool> is_transfer;
  db::Tri<std::int64_t> transfer_to_account_id;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("payee", payee);
    v.tri("categoryId", category_id, db::Trail::kMayOmit);
    v.tri("memo", memo, db::Trail::kMayOmit);
    v.optional("amount", amount);
    v.optional("frequency", frequency);
    v.optional("intervalCount", interval_count);
    v.optional("startDate", start_date);
    v.tri("endDate", end_date, db::Trail::kMayOmit);
    v.tri("dayOfMonth", day_of_month, db::Trail::kMayOmit);
    v.tri("dayOfWeek", day_of_week, db::Trail::kMayOmit);
    v.optional("autoEnter", auto_enter);
    v.optional("autoEnterDaysAhead", auto_enter_days_ahead);
    v.optional("remindDaysAhead", remind_days_ahead);
    v.optional("isActive", is_active);
    v.optional("isTransfer", is_transfer);
    v.tri("transferToAccountId", transfer_to_account_id, db::Trail::kMayOmit);
  }
};

// Bill id and occurrence date pick the override to read and stamp. An absent amount, payee or memo
// falls back to the override and then to the bill, so leaving one out is not a way to blank it.
struct EnterOccurrenceInput {
  static constexpr const char* kRecordName = "EnterOccurrenceInput";
  std::int64_t recurring_bill_id = 0;
  std::string occurrence_date;
  std::optional<db::Money> amount;
  std::optional<std::string> payee;
  std::optional<std::string> memo;
  // Dates the ledger rows only; when absent they take the occurrence date. The stamp stays on the
  // occurrence date either way.
  std::optional<std::string> txn_date;
  // Replaces the bill's category for this entry; ignored for a transfer.
  std::optional<std::int64_t> category_id;
  // Goes on the bill-account row; a transfer's mirror does not get it.
  std::optional<std::string> check_number;
  template <class V> void fields(V& v) {
    v.required("recurringBillId", recurring_bill_id);
    v.required("occurrenceDate", occurrence_date);
    v.optional("amount", amount);
    v.optional("payee", payee);
    v.optional("memo", memo);
    v.optional("txnDate", txn_date);
    v.optional("categoryId", category_id);
    v.optional("checkNumber", check_number);
  }
};

// Uses db::Tri where EnterOccurrenceInput uses std::optional, because an edit is stored and must
// be able to take an earlier change back: a null amount removes the override's amount, and the
// bill's applies again.
struct EditOccurrenceInput {
  static constexpr const char* kRecordName = "EditOccurrenceInput";
  std::int64_t recurring_bill_id = 0;
  std::string occurrence_date;
  db::Tri<db::Money> amount;
  db::Tri<std::string> payee;
  db::Tri<std::string> memo;
  template <class V> void fields(V& v) {
    v.required("recurringBillId", recurring_bill_id);
    v.required("occurrenceDate", occurrence_date);
    v.tri("amount", amount, db::Trail::kMayOmit);
    v.tri("payee", payee, db::Trail::kMayOmit);
    v.tri("memo", memo, db::Trail::kMayOmit);
  }
};

// Carries no values of its own, which is why a batch can enter only what the override or the bill
// says.
struct BatchOccurrenceRef {
  static constexpr const char* kRecordName = "BatchOccurrenceRef";
  std::int64_t recurring_bill_id = 0;
  std::string occurrence_date;
  template <class V> void fields(V& v) {
    v.required("recurringBillId", recurring_bill_id);
    v.required("occurrenceDate", occurrence_date);
  }
};

struct BatchEnterResult {
  static constexpr const char* kRecordName = "BatchEnterResult";
  // Ids in the order of the items, with no placeholder for a skipped one, so positions need not
  // match the request: if the second of three items is already handled, this holds two ids and
  // `skipped` is 1.
  std::vector<std::int64_t> entered;
  // Together with the size of `entered`, this adds up to the number of items sent.
  std::int64_t skipped = 0;
  template <class V> void fields(V& v) {
    v.required("entered", entered);
    v.required("skipped", skipped);
  }
};

}  // namespace quillora::services::recurring
