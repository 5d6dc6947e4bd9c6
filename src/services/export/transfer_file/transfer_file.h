// The records of the transfer file: one JSON document that carries a whole
// ledger into an empty one. The root holds a format marker, a version, the
// writer's kind and sixteen lists, one per table that travels; ids in the
// records are the exporting ledger's, re-linked by the import.
//
// Each record describes its keys once, in the order they are written (which
// is also the order of the array form and of the export's SELECT columns):
//   v.required(key, field)            must be present; never null
//   v.optional(key, field)            absent or null leaves it empty
//   v.defaulted(key, field, value)    absent takes `value`; null is refused
// The encoder and the row reader walk these descriptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillora::services::transfer_file {

inline constexpr const char* kLogTarget = "quillora_lib::commands::transfer_file";
// Both export paths write this as the document's first value, under "format".
inline constexpr const char* kFormat = "quillora-transfer";
// Unsigned 32-bit, unlike the 64-bit integers of the records; it is written as a JSON number under
// "version".
inline constexpr std::uint32_t kVersion = 1;

using OInt = std::optional<std::int64_t>;
using OText = std::optional<std::string>;
using ONum = std::optional<double>;

// A row of account_groups, which accounts name through groupId. Its sortOrder is required, while
// the other records that carry that key let it default to 0.
struct TGroup {
  static constexpr const char* kName = "TGroup";
  std::int64_t id = 0;
  std::string name;
  std::int64_t sort_order = 0;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("name", name);
    v.required("sortOrder", sort_order);
  }
};

// A row of accounts, whose id many of the other records refer to. The member initialisers repeat
// the defaults given in fields(), so a record built empty and one read from a document without
// those keys agree; change both together.
struct TAccount {
  static constexpr const char* kName = "TAccount";
  std::int64_t id = 0;
  std::string name;
  std::string account_type;
  OText institution;
  OText account_number_masked;
  ONum credit_limit;
  bool is_active = true;
  std::int64_t sort_order = 0;
  // The default is spelled twice, here and in fields().
  std::string cost_basis_method = "fifo";
  bool auto_add_imports = false;
  // Empty when the account names no group; otherwise the id of a TGroup in the same file.
  OInt group_id;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("name", name);
    v.required("accountType", account_type);
    v.optional("institution", institution);
    v.optional("accountNumberMasked", account_number_masked);
    v.optional("creditLimit", credit_limit);
    // Absent means active, so a document that leaves the key out does not bring in a closed
    // account.
    v.defaulted("isActive", is_active, true);
    v.defaulted("sortOrder", sort_order, std::int64_t{0});
    v.defaulted("costBasisMethod", cost_basis_method, std::string("fifo"));
    v.defaulted("autoAddImports", auto_add_imports, false);
    v.optional("groupId", group_id);
  }
};

// A row of categories, linked into a tree by parentId. The export sorts by id and not by depth, so
// a child can stand before its parent, and a reader has to know all the ids before it can link
// them.
struct TCategory {
  static constexpr const char* kName = "TCategory";
  std::int64_t id = 0;
  std::string name;
  // Empty for a root of the tree.
  OInt parent_id;
  std::string category_type;
  OText category_group;
  OText icon;
  OText color;
  bool tax_relevant = false;
  bool is_active = true;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("name", name);
    v.optional("parentId", parent_id);
    v.required("categoryType", category_type);
    v.optional("categoryGroup", category_group);
    v.optional("icon", icon);
    v.optional("color", color);
    v.defaulted("taxRelevant", tax_relevant, false);
    v.defaulted("isActive", is_active, true);
  }
};

// A row of the register. Besides its own id it holds ids of an account, a category, a recurring
// bill and another transaction. As the list is sorted by id, the two sides of a transfer need not
// be neighbours, and one side names an id that comes later.
struct TTxn {
  static constexpr const char* kName = "TTxn";
  std::int64_t id = 0;
  std::int64_t account_id = 0;
  std::string date;
  std::string payee;
  OInt category_id;
  OText memo;
  double amount = 0;
  OText check_number;
  std::string status;
  std::string source;
  // Its presence alone does not make a row pending: the export leaves a row out only if it is also
  // imported and uncleared.
  OText bank_transaction_id;
  OInt recurring_bill_id;
  OInt transfer_transaction_id;
  // Not always the stored column: the export puts the peer account's current name here if it finds
  // one, so a renamed account travels under its new name, and uses the stored name otherwise.
  OText transfer_account_name;
  OText raw_bank_description;
  // Carried as stored and not worked out from the split lines, which travel in their own list.
  bool has_splits = false;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("accountId", account_id);
    v.required("date", date);
    v.required("payee", payee);
    v.optional("categoryId", category_id);
    v.optional("memo", memo);
    v.required("amount", amount);
    v.optional("checkNumber", check_number);
    v.required("status", status);
    v.required("source", source);
    v.optional("bankTransactionId", bank_transaction_id);
    v.optional("recurringBillId", recurring_bill_id);
    v.optional("transferTransactionId", transfer_transaction_id);
    v.optional("transferAccountName", transfer_account_name);
    v.optional("rawBankDescription", raw_bank_description);
    v.defaulted("hasSplits", has_splits, false);
  }
};

// One line of a split transaction, tied to its owner by transactionId and without an id of its
// own. The export writes the lines of one transaction together, by sortOrder and then by ledger
// id, so the order of lines with equal sortOrder survives only as their order in the file.
struct TSplit {
  static constexpr const char* kName = "TSplit";
  std::int64_t transaction_id = 0;
  OInt category_id;
  double amount = 0;
  OText memo;
  std::int64_t sort_order = 0;
  OInt transfer_transaction_id;
  // Filled as in TTxn: the peer account's current name first, the stored name as fallback.
  OText transfer_account_name;
  template <class V> void fields(V& v) {
    v.required("transactionId", transaction_id);
    v.optional("categoryId", category_id);
    v.required("amount", amount);
    v.optional("memo", memo);
    v.defaulted("sortOrder", sort_order, std::int64_t{0});
    v.optional("transferTransactionId", transfer_transaction_id);
    v.optional("transferAccountName", transfer_account_name);
  }
};

// A row of investment_transactions. The four numbers default to 0, so a document may leave out
// those that a trade does not need, while the export writes all four. In the ledger a NULL in one
// of them is refused, not read as 0.
struct TInvTxn {
  static constexpr const char* kName = "TInvTxn";
  std::int64_t account_id = 0;
  std::string date;
  std::string txn_type;
  std::string symbol;
  double shares = 0;
  double price = 0;
  double fee = 0;
  double amount = 0;
  OText memo;
  // An id of the exporting ledger, so it means nothing in another ledger until it is mapped; empty
  // when nothing is linked.
  OInt linked_transaction_id;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("date", date);
    v.required("txnType", txn_type);
    v.required("symbol", symbol);
    v.defaulted("shares", shares, 0.0);
    v.defaulted("price", price, 0.0);
    v.defaulted("fee", fee, 0.0);
    v.defaulted("amount", amount, 0.0);
    v.optional("memo", memo);
    v.optional("linkedTransactionId", linked_transaction_id);
  }
};

// A row of holdings. price and costBasis can be null, which keeps an unknown value apart from a
// real 0; shares and marketValue have no such state and fall back to 0.
struct THolding {
  static constexpr const char* kName = "THolding";
  std::int64_t account_id = 0;
  std::string symbol;
  OText description;
  double shares = 0;
  ONum price;
  double market_value = 0;
  OText price_as_of;
  // As with the other defaults, this text must equal the one passed to defaulted() below.
  std::string source = "manual";
  ONum cost_basis;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("symbol", symbol);
    v.optional("description", description);
    v.defaulted("shares", shares, 0.0);
    v.optional("price", price);
    v.defaulted("marketValue", market_value, 0.0);
    v.optional("priceAsOf", price_as_of);
    v.defaulted("source", source, std::string("manual"));
    v.optional("costBasis", cost_basis);
  }
};

// A row of budgets, without its ledger id. All three keys are required, so a NULL in any of these
// columns makes the export fail. The list follows the ledger's ids, not the months.
struct TBudget {
  static constexpr const char* kName = "TBudget";
  std::int64_t category_id = 0;
  std::string month;
  double amount = 0;
  template <class V> void fields(V& v) {
    v.required("categoryId", category_id);
    v.required("month", month);
    v.required("amount", amount);
  }
};

// A row of recurring_bills. It keeps its id because transactions and overrides name the bill by
// it. Not all defaults are zero or false: an absent intervalCount is 1, remindDaysAhead is 3 and
// isActive is true, each repeated in the member initialisers.
struct TBill {
  static constexpr const char* kName = "TBill";
  std::int64_t id = 0;
  std::int64_t account_id = 0;
  std::string payee;
  OInt category_id;
  OText memo;
  double amount = 0;
  std::string frequency;
  std::int64_t interval_count = 1;
  std::string start_date;
  // Empty when the bill has no end date, whereas the start and next due dates must be present.
  OText end_date;
  std::string next_due_date;
  OInt day_of_month;
  OInt day_of_week;
  bool auto_enter = false;
  std::int64_t auto_enter_days_ahead = 0;
  std::int64_t remind_days_ahead = 3;
  bool is_active = true;
  bool is_transfer = false;
  // Nothing here ties this to isTransfer: either can be set without the other, so code that needs
  // both must test both.
  OInt transfer_to_account_id;
  template <class V> void fields(V& v) {
    v.required("id", id);
    v.required("accountId", account_id);
    v.required("payee", payee);
    v.optional("categoryId", category_id);
    v.optional("memo", memo);
    v.required("amount", amount);
    v.required("frequency", frequency);
    v.defaulted("intervalCount", interval_count, std::int64_t{1});
    v.required("startDate", start_date);
    v.optional("endDate", end_date);
    v.required("nextDueDate", next_due_date);
    v.optional("dayOfMonth", day_of_month);
    v.optional("dayOfWeek", day_of_week);
    v.defaulted("autoEnter", auto_enter, false);
    v.defaulted("autoEnterDaysAhead", auto_enter_days_ahead, std::int64_t{0});
    v.defaulted("remindDaysAhead", remind_days_ahead, std::int64_t{3});
    v.defaulted("isActive", is_active, true);
    v.defaulted("isTransfer", is_transfer, false);
    v.optional("transferToAccountId", transfer_to_account_id);
  }
};

// A row of recurring_bill_overrides, which belongs to one bill and one occurrence date. An empty
// amount, payee or memo is written as null, which stays distinct from an amount of 0 or an empty
// text.
struct TOverride {
  static constexpr const char* kName = "TOverride";
  std::int64_t recurring_bill_id = 0;
  std::string occurrence_date;
  ONum amount;
  OText payee;
  OText memo;
  bool is_skipped = false;
  bool is_dismissed = false;
  // Empty until the override names a transaction; the id is one of the exporting ledger's.
  OInt entered_transaction_id;
  template <class V> void fields(V& v) {
    v.required("recurringBillId", recurring_bill_id);
    v.required("occurrenceDate", occurrence_date);
    v.optional("amount", amount);
    v.optional("payee", payee);
    v.optional("memo", memo);
    v.defaulted("isSkipped", is_skipped, false);
    v.defaulted("isDismissed", is_dismissed, false);
    v.optional("enteredTransactionId", entered_transaction_id);
  }
};

// A row of recurring_suggestion_dismissals, told by its account and payee text, as no id is
// carried.
struct TDismissal {
  static constexpr const char* kName = "TDismissal";
  std::int64_t account_id = 0;
  // Carried as stored: nothing here changes the case of the text.
  std::string payee_lower;
  OText dismissed_at;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("payeeLower", payee_lower);
    v.optional("dismissedAt", dismissed_at);
  }
};

// A row of payee_rules, without its ledger id. The pattern, its type and the resulting payee are
// required; the category may be empty.
struct TPayeeRule {
  static constexpr const char* kName = "TPayeeRule";
  std::string match_pattern;
  std::string match_type;
  std::string canonical_payee;
  OInt category_id;
  std::int64_t priority = 0;
  // An absent isAuto is read as true, so a document has to say false outright.
  bool is_auto = true;
  template <class V> void fields(V& v) {
    v.required("matchPattern", match_pattern);
    v.required("matchType", match_type);
    v.required("canonicalPayee", canonical_payee);
    v.optional("categoryId", category_id);
    v.defaulted("priority", priority, std::int64_t{0});
    v.defaulted("isAuto", is_auto, true);
  }
};

// A row of savings_goals. The account is required, so a goal whose account is NULL in the ledger
// makes the export fail; the target date may be empty.
struct TGoal {
  static constexpr const char* kName = "TGoal";
  std::string name;
  std::int64_t account_id = 0;
  double target_amount = 0;
  OText target_date;
  template <class V> void fields(V& v) {
    v.required("name", name);
    v.required("accountId", account_id);
    v.required("targetAmount", target_amount);
    v.optional("targetDate", target_date);
  }
};

// A row of loan_terms, tied to its account by accountId alone. The payment day is required here,
// while dayOfMonth of TBill may be empty. The rate is carried as the number stored, without
// scaling.
struct TLoanTerms {
  static constexpr const char* kName = "TLoanTerms";
  std::int64_t account_id = 0;
  double annual_rate_pct = 0;
  double payment_amount = 0;
  std::int64_t payment_day_of_month = 0;
  OInt interest_category_id;
  ONum original_amount;
  OText start_date;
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

// A row of check_ref_types: one label of one account. A document may leave out the order and the
// flag, which then read as 0 and false.
struct TCheckRef {
  static constexpr const char* kName = "TCheckRef";
  std::int64_t account_id = 0;
  std::string label;
  std::int64_t sort_order = 0;
  bool is_builtin = false;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("label", label);
    v.defaulted("sortOrder", sort_order, std::int64_t{0});
    v.defaulted("isBuiltin", is_builtin, false);
  }
};

// A row of balance_snapshots. The export sorts by the ledger's id, so a reader must not take the
// list to be in date order.
struct TSnapshot {
  static constexpr const char* kName = "TSnapshot";
  std::int64_t account_id = 0;
  std::string date;
  double balance = 0;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("date", date);
    v.required("balance", balance);
  }
};

// The root record, over a kind of list: TransferFile holds each list's
// records, the reader's outline of a checked document where each stands.
template <template <class> class List>
struct TransferRoot {
  // The same name whatever kind of list the root is built over.
  static constexpr const char* kName = "TransferFile";
  std::string format;
  std::uint32_t version = 0;
  std::string source;
  // The kind of list is the only thing that varies, so each form of the root has the same keys in
  // the same order.
  List<TGroup> account_groups;
  List<TAccount> accounts;
  List<TCategory> categories;
  List<TTxn> transactions;
  List<TSplit> transaction_splits;
  List<TInvTxn> investment_transactions;
  List<THolding> holdings;
  List<TBudget> budgets;
  List<TBill> recurring_bills;
  List<TOverride> recurring_bill_overrides;
  List<TDismissal> recurring_suggestion_dismissals;
  List<TPayeeRule> payee_rules;
  List<TGoal> savings_goals;
  List<TLoanTerms> loan_terms;
  List<TCheckRef> check_ref_types;
  List<TSnapshot> balance_snapshots;
  // The order of the list() calls is a rule and not a matter of taste: the streaming export runs
  // statement 0 for the first, accountGroups, and 15 for the last, balanceSnapshots. A line moved
  // here alone would write one table's rows under another's key.
  template <class V> void fields(V& v) {
    v.required("format", format);
    v.required("version", version);
    // A document without this key reads as an empty source; both export paths set "desktop".
    v.defaulted("source", source, std::string());
    // list() is a call that only a visitor of the root needs. One that walks single records, such
    // as the export's row reader, can do without it.
    v.list("accountGroups", account_groups);
    v.list("accounts", accounts);
    v.list("categories", categories);
    v.list("transactions", transactions);
    v.list("transactionSplits", transaction_splits);
    v.list("investmentTransactions", investment_transactions);
    v.list("holdings", holdings);
    v.list("budgets", budgets);
    v.list("recurringBills", recurring_bills);
    v.list("recurringBillOverrides", recurring_bill_overrides);
    v.list("recurringSuggestionDismissals", recurring_suggestion_dismissals);
    v.list("payeeRules", payee_rules);
    v.list("savingsGoals", savings_goals);
    v.list("loanTerms", loan_terms);
    v.list("checkRefTypes", check_ref_types);
    v.list("balanceSnapshots", balance_snapshots);
  }
};

// std::vector has a second template parameter for its allocator; this alias has just one, as the
// root's List parameter asks.
template <class R>
using RecordList = std::vector<R>;

// A struct of its own, not an alias; summarize() still accepts it, as the List argument is deduced
// from its base.
struct TransferFile : TransferRoot<RecordList> {};

// The answer of both transfer commands: the lengths of nine of the file's lists.
struct TransferImportSummary {
  static constexpr const char* kRecordName = "TransferImportSummary";
  // Both places that fill this summary give the counts by position, so the order of these members
  // must not change without them.
  std::int64_t accounts = 0;
  std::int64_t transactions = 0;
  std::int64_t investment_transactions = 0;
  std::int64_t holdings = 0;
  std::int64_t categories = 0;
  std::int64_t budgets = 0;
  std::int64_t recurring_bills = 0;
  std::int64_t payee_rules = 0;
  std::int64_t savings_goals = 0;
  template <class V> void fields(V& v) {
    v.required("accounts", accounts);
    v.required("transactions", transactions);
    v.required("investmentTransactions", investment_transactions);
    v.required("holdings", holdings);
    v.required("categories", categories);
    v.required("budgets", budgets);
    v.required("recurringBills", recurring_bills);
    v.required("payeeRules", payee_rules);
    v.required("savingsGoals", savings_goals);
  }
};

// The nine counts of a file (each list's size()).
template <template <class> class List>
TransferImportSummary summarize(const TransferRoot<List>& f) {
  // The cast is needed: size() is unsigned, and the braced return below would reject the narrowing
  // to a signed 64-bit count.
  auto n = [](const auto& list) { return static_cast<std::int64_t>(list.size()); };
  // In the order of the summary's members and not of the file: categories are the third list there
  // but the fifth count here.
  return {n(f.accounts), n(f.transactions), n(f.investment_transactions), n(f.holdings), n(f.categories),
          n(f.budgets), n(f.recurring_bills), n(f.payee_rules), n(f.savings_goals)};
}

}  // namespace quillora::services::transfer_file
