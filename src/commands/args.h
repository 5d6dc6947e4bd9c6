// The argument records of the commands, decoded from a JSON object (keys in
// any order, unknown keys skipped, a repeated key refused) or a JSON array in
// field order. Field order below is the array order.
//
// Presence of a field:
//   required     must be present and non-null
//   std::optional absent or null = no value (two states)
//   Tri          absent = leave unchanged, null = clear, value = set
//   defaulted    absent = the initial value below; null refused
// Trail::kMayOmit marks the fields an array may leave off its end.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands/decode.h"
#include "services/import_qif/import_qif.h"

namespace quillora::commands {

// ---- file import ----

using services::import_qif::ImportQifOptions;
using services::import_qif::ParsedQifTransaction;
using services::import_qif::ParsedSplit;
using services::import_qif::QifCategoryDef;
using services::import_qif::QifPrice;

// ---- recurring bills ----

struct NewRecurringBill {
  // The command list shows this name as the record type of an argument, whether it is passed
  // alone, as an optional or in an array (KindOf in command_binding.h).
  static constexpr const char* kRecordName = "NewRecurringBill";
  std::int64_t account_id = 0;
  std::string payee;
  std::optional<std::int64_t> category_id;
  std::optional<std::string> memo;
  double amount = 0;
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
  // Pairs each JSON key with its member for a visitor V. The order of these calls, not of the
  // declarations above, decides which array position feeds which member, so moving or inserting a
  // call changes the meaning of arrays already being sent, while objects depend on the key names
  // alone.
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("payee", payee);
    // No optional field of this record carries kMayOmit, so an array has to hold all 16 positions,
    // with null for each value not given.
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

// Fields that can be emptied are Tri and the rest are std::optional, where null says no more than
// an absent key. From {"id": 5, "memo": null, "amount": 20, "payee": null} the record asks to
// clear memo and set amount to 20; payee holds no value, and endDate stays unchanged because its
// key is absent.
struct UpdateRecurringBill {
  static constexpr const char* kRecordName = "UpdateRecurringBill";
  std::int64_t id = 0;
  std::optional<std::string> payee;
  // An array cannot skip a position in its middle, so a null here clears the category even when
  // the caller only wanted to reach a later field. Leaving it unchanged while setting a later
  // field takes the object form.
  Tri<std::int64_t> category_id;
  Tri<std::string> memo;
  std::optional<double> amount;
  std::optional<std::string> frequency;
  std::optional<std::int32_t> interval_count;
  std::optional<std::string> start_date;
  Tri<std::string> end_date;
  Tri<std::int32_t> day_of_month;
  Tri<std::int32_t> day_of_week;
  std::optional<bool> auto_enter;
  std::optional<std::int32_t> auto_enter_days_ahead;
  std::optional<std::int32_t> remind_days_ahead;
  std::optional<bool> is_active;
  std::optional<bool> is_transfer;
  Tri<std::int64_t> transfer_to_account_id;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("payee", payee);
    // The mark has effect only at the end of an array. Since isTransfer further down is unmarked,
    // only transferToAccountId can in fact be left off, and an array holds 16 or 17 positions.
    v.tri("categoryId", category_id, Trail::kMayOmit);
    v.tri("memo", memo, Trail::kMayOmit);
    v.optional("amount", amount);
    v.optional("frequency", frequency);
    v.optional("intervalCount", interval_count);
    v.optional("startDate", start_date);
    v.tri("endDate", end_date, Trail::kMayOmit);
    v.tri("dayOfMonth", day_of_month, Trail::kMayOmit);
    v.tri("dayOfWeek", day_of_week, Trail::kMayOmit);
    v.optional("autoEnter", auto_enter);
    v.optional("autoEnterDaysAhead", auto_enter_days_ahead);
    v.optional("remindDaysAhead", remind_days_ahead);
    v.optional("isActive", is_active);
    v.optional("isTransfer", is_transfer);
    v.tri("transferToAccountId", transfer_to_account_id, Trail::kMayOmit);
  }
};

// The bill id and occurrence_date together name one occurrence, as in the two records that follow.
// The other fields are two-state, so null and absent look alike and this record cannot express a
// request to clear something.
struct EnterOccurrenceInput {
  static constexpr const char* kRecordName = "EnterOccurrenceInput";
  std::int64_t recurring_bill_id = 0;
  std::string occurrence_date;
  std::optional<double> amount;
  std::optional<std::string> payee;
  std::optional<std::string> memo;
  // Kept apart from the required occurrence_date: when no value is sent it stays empty, and
  // nothing in this record copies one date into the other.
  std::optional<std::string> txn_date;
  std::optional<std::int64_t> category_id;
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

// Unlike EnterOccurrenceInput, the three values here are Tri, because clearing a value has to
// remain distinct from not mentioning it.
struct EditOccurrenceInput {
  static constexpr const char* kRecordName = "EditOccurrenceInput";
  std::int64_t recurring_bill_id = 0;
  std::string occurrence_date;
  Tri<double> amount;
  Tri<std::string> payee;
  Tri<std::string> memo;
  template <class V> void fields(V& v) {
    v.required("recurringBillId", recurring_bill_id);
    v.required("occurrenceDate", occurrence_date);
    // The marked fields form an unbroken run at the end, so an array may hold two to five
    // positions. With three, the last being null, amount is cleared while payee and memo stay
    // unchanged.
    v.tri("amount", amount, Trail::kMayOmit);
    v.tri("payee", payee, Trail::kMayOmit);
    v.tri("memo", memo, Trail::kMayOmit);
  }
};

// Both halves of the pair are required, so an entry holding only a bill id does not decode.
struct BatchOccurrenceRef {
  static constexpr const char* kRecordName = "BatchOccurrenceRef";
  std::int64_t recurring_bill_id = 0;
  std::string occurrence_date;
  template <class V> void fields(V& v) {
    v.required("recurringBillId", recurring_bill_id);
    v.required("occurrenceDate", occurrence_date);
  }
};

// ---- budgets, savings goals, loans ----

struct SetBudgetInput {
  static constexpr const char* kRecordName = "SetBudgetInput";
  std::int64_t category_id = 0;
  std::string month;
  // The 0 is just the value before decoding. The key is required, so a missing amount is refused
  // and never passes for a budget of 0.
  double amount = 0;
  template <class V> void fields(V& v) {
    v.required("categoryId", category_id);
    v.required("month", month);
    v.required("amount", amount);
  }
};

struct NewSavingsGoal {
  static constexpr const char* kRecordName = "NewSavingsGoal";
  std::string name;
  std::int64_t account_id = 0;
  double target_amount = 0;
  std::optional<std::string> target_date;
  template <class V> void fields(V& v) {
    v.required("name", name);
    v.required("accountId", account_id);
    v.required("targetAmount", target_amount);
    // Unmarked, so an array for a goal without a date still ends in null, as in ["Trip", 3, 900,
    // null].
    v.optional("targetDate", target_date);
  }
};

struct UpdateSavingsGoal {
  static constexpr const char* kRecordName = "UpdateSavingsGoal";
  std::int64_t id = 0;
  std::optional<std::string> name;
  std::optional<std::int64_t> account_id;
  std::optional<double> target_amount;
  Tri<std::string> target_date;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("name", name);
    v.optional("accountId", account_id);
    v.optional("targetAmount", target_amount);
    // The last position decides between keeping and clearing the date: [4, null, null, 500]
    // changes only the target amount of goal 4, while [4, null, null, 500, null] also clears its
    // date.
    v.tri("targetDate", target_date, Trail::kMayOmit);
  }
};

// Carries a whole set of terms, not a partial change: there is no Tri, so an empty value in the
// last three fields does not tell whether the key was absent or null. An array needs all seven
// positions.
struct SetLoanTerms {
  static constexpr const char* kRecordName = "SetLoanTerms";
  std::int64_t account_id = 0;
  double annual_rate_pct = 0;
  double payment_amount = 0;
  std::int32_t payment_day_of_month = 0;
  std::optional<std::int64_t> interest_category_id;
  std::optional<double> original_amount;
  std::optional<std::string> start_date;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("annualRatePct", annual_rate_pct);
    v.required("paymentAmount", payment_amount);
    v.required("paymentDayOfMonth", payment_day_of_month);
    v.optional("interestCategoryId", interest_category_id);
    v.optional("originalAmount", original_amount);
    v.optional("startDate", start_date);
  }
};

// ---- investments ----

struct UpdateHolding {
  static constexpr const char* kRecordName = "UpdateHolding";
  std::int64_t id = 0;
  std::optional<std::string> symbol;
  Tri<std::string> description;
  std::optional<double> shares;
  // Three outcomes must stay apart: 0 is a price like any other number, null clears the price, and
  // an absent key keeps it.
  Tri<double> price;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("symbol", symbol);
    // In an array, the unmarked shares comes after this field, so a description position is always
    // there and null in it clears the text. Only an object can leave the description unchanged
    // while changing shares.
    v.tri("description", description);
    v.optional("shares", shares);
    v.tri("price", price, Trail::kMayOmit);
  }
};

struct NewInvestmentTransaction {
  static constexpr const char* kRecordName = "NewInvestmentTransaction";
  std::int64_t account_id = 0;
  std::string date;
  std::string txn_type;
  std::string symbol;
  // These four numbers are defaulted, so after decoding a 0 may mean either an absent key or a 0
  // that was sent. Code that must tell the two apart cannot do so from this record.
  double shares = 0;
  double price = 0;
  double fee = 0;
  double amount = 0;
  std::optional<std::string> memo;
  std::optional<std::int64_t> linked_transaction_id;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("date", date);
    v.required("txnType", txn_type);
    v.required("symbol", symbol);
    v.defaulted("shares", shares);
    v.defaulted("price", price);
    v.defaulted("fee", fee);
    v.defaulted("amount", amount);
    // The two marked fields close the record, so an array may stop after amount; memo and the link
    // then hold no value, the same as if null had been sent.
    v.optional("memo", memo, Trail::kMayOmit);
    v.optional("linkedTransactionId", linked_transaction_id, Trail::kMayOmit);
  }
};

struct UpdateInvestmentTransaction {
  static constexpr const char* kRecordName = "UpdateInvestmentTransaction";
  std::int64_t id = 0;
  std::optional<std::string> date;
  std::optional<std::string> txn_type;
  std::optional<std::string> symbol;
  // Here an empty optional and 0 differ, unlike in NewInvestmentTransaction: a fee of 0 is a new
  // value, while an absent or null fee is no change. Test for presence, not for zero.
  std::optional<double> shares;
  std::optional<double> price;
  std::optional<double> fee;
  std::optional<double> amount;
  Tri<std::string> memo;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("date", date);
    v.optional("txnType", txn_type);
    v.optional("symbol", symbol);
    v.optional("shares", shares);
    v.optional("price", price);
    v.optional("fee", fee);
    v.optional("amount", amount);
    // An array of eight positions leaves the memo unchanged, and a ninth position holding null
    // clears it.
    v.tri("memo", memo, Trail::kMayOmit);
  }
};

struct PriceRow {
  static constexpr const char* kRecordName = "PriceRow";
  std::string symbol;
  double price = 0;
  std::optional<std::string> as_of;
  template <class V> void fields(V& v) {
    v.required("symbol", symbol);
    v.required("price", price);
    // ["ABC", 12.5] and ["ABC", 12.5, null] decode alike, both with no as_of.
    v.optional("asOf", as_of, Trail::kMayOmit);
  }
};

// ---- bank connections and SimpleFIN ----

struct NewBankConnection {
  static constexpr const char* kRecordName = "NewBankConnection";
  std::int64_t account_id = 0;
  // Decoding requires a provider but does not compare it with the prefixed fields below, so any
  // mix of them can arrive filled or empty.
  std::string provider;
  std::optional<std::string> ofx_url;
  std::optional<std::string> ofx_org;
  std::optional<std::string> ofx_fid;
  std::optional<std::string> ofx_bank_id;
  // Span names leave out record arguments, so this value does not reach the log that way. Keep it
  // and the other fields marked secret out of new log lines and error texts.
  std::optional<std::string> ofx_acct_id;    // secret
  std::optional<std::string> ofx_acct_type;
  std::optional<std::string> ofx_username;   // secret
  std::optional<std::string> ofx_password;   // secret
  std::optional<std::string> teller_account_id;
  std::optional<std::string> teller_token;   // secret
  std::optional<std::string> teller_cert_path;
  std::optional<std::string> simplefin_token;  // secret
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("provider", provider);
    v.optional("ofxUrl", ofx_url);
    v.optional("ofxOrg", ofx_org);
    v.optional("ofxFid", ofx_fid);
    v.optional("ofxBankId", ofx_bank_id);
    v.optional("ofxAcctId", ofx_acct_id);
    v.optional("ofxAcctType", ofx_acct_type);
    v.optional("ofxUsername", ofx_username);
    v.optional("ofxPassword", ofx_password);
    v.optional("tellerAccountId", teller_account_id);
    v.optional("tellerToken", teller_token);
    v.optional("tellerCertPath", teller_cert_path);
    v.optional("simplefinToken", simplefin_token);
  }
};

// The account is not part of an update. Send this record as an object when only some fields
// change: an array must reach the unmarked isActive at its end, so it always fills all 15
// positions, and a null in any of the 12 Tri positions clears the stored value, secrets included.
struct UpdateBankConnection {
  static constexpr const char* kRecordName = "UpdateBankConnection";
  std::int64_t id = 0;
  std::optional<std::string> provider;
  Tri<std::string> ofx_url;
  Tri<std::string> ofx_org;
  Tri<std::string> ofx_fid;
  Tri<std::string> ofx_bank_id;
  Tri<std::string> ofx_acct_id;    // secret
  Tri<std::string> ofx_acct_type;
  Tri<std::string> ofx_username;   // secret
  Tri<std::string> ofx_password;   // secret
  Tri<std::string> teller_account_id;
  Tri<std::string> teller_token;   // secret
  Tri<std::string> teller_cert_path;
  Tri<std::string> simplefin_token;  // secret
  // Two-state, since a flag has nothing to clear: null and absent both mean no change.
  std::optional<bool> is_active;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.optional("provider", provider);
    v.tri("ofxUrl", ofx_url, Trail::kMayOmit);
    v.tri("ofxOrg", ofx_org, Trail::kMayOmit);
    v.tri("ofxFid", ofx_fid, Trail::kMayOmit);
    v.tri("ofxBankId", ofx_bank_id, Trail::kMayOmit);
    v.tri("ofxAcctId", ofx_acct_id, Trail::kMayOmit);
    v.tri("ofxAcctType", ofx_acct_type, Trail::kMayOmit);
    v.tri("ofxUsername", ofx_username, Trail::kMayOmit);
    v.tri("ofxPassword", ofx_password, Trail::kMayOmit);
    v.tri("tellerAccountId", teller_account_id, Trail::kMayOmit);
    v.tri("tellerToken", teller_token, Trail::kMayOmit);
    v.tri("tellerCertPath", teller_cert_path, Trail::kMayOmit);
    v.tri("simplefinToken", simplefin_token, Trail::kMayOmit);
    v.optional("isActive", is_active);
  }
};

// Has to be defined before SimpleFinMapping, which holds it in a std::optional and so needs the
// complete type.
struct CreateNewAccount {
  static constexpr const char* kRecordName = "CreateNewAccount";
  std::string name;
  std::string account_type;
  template <class V> void fields(V& v) {
    v.required("name", name);
    v.required("accountType", account_type);
  }
};

// Ties one remote account to a local one, either by the id of an existing account or by the
// details for a new one. Decoding accepts both, one or neither, so the code using the record has
// to handle each case.
struct SimpleFinMapping {
  static constexpr const char* kRecordName = "SimpleFinMapping";
  std::string remote_id;
  std::optional<std::int64_t> local_account_id;
  std::optional<CreateNewAccount> create_new;
  template <class V> void fields(V& v) {
    v.required("remoteId", remote_id);
    v.optional("localAccountId", local_account_id);
    // An array that maps to an existing account can stop at two positions, as in ["r1", 12]. One
    // that creates an account needs null in second place, as in ["r1", null, {"name": "Savings",
    // "accountType": "bank"}].
    v.optional("createNew", create_new, Trail::kMayOmit);
  }
};

}  // namespace quillora::commands
