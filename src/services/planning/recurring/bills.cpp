/*
 * Validates, stores and reads recurring bills, and keeps the data derived from their schedules in
 * step. Creation checks the input before taking the writer, works out the first due date, inserts
 * the row and reads it back. An update runs in one transaction: it reads the old schedule and
 * flags where the change calls for them, collects the SET clauses while checking each value,
 * writes them, then remaps the overrides and refreshes the next due date. Each step returns a
 * Result, and the first error ends the operation.
 */
#include "services/planning/recurring/bills.h"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <string_view>

#include "db/access.h"
#include "db/row_record.h"
#include "logging/log.h"
#include "platform/calendar.h"
#include "platform/text.h"
#include "services/planning/recurring/schedule.h"
#include "services/planning/recurring/schedule_remap.h"

namespace quillora::services::recurring {
namespace {

// Has no WHERE or ORDER BY, so each query appends its own. The left join keeps bills without a
// category, with a null category_name.
constexpr std::string_view kBillSelect = R"sql(
SELECT b.id, b.account_id, b.payee, b.category_id, c.name AS category_name,
       b.memo, b.amount, b.frequency, b.interval_count, b.start_date,
       b.end_date, b.next_due_date, b.day_of_month, b.day_of_week, b.auto_enter,
       b.auto_enter_days_ahead, b.remind_days_ahead, b.is_active, b.is_transfer,
       b.transfer_to_account_id
FROM recurring_bills b LEFT JOIN categories c ON b.category_id = c.id
)sql";

// A new bill is stored as active through the literal 1, so the column after remind_days_ahead
// takes no parameter and is_transfer is ?16.
constexpr std::string_view kInsertBill = R"sql(
INSERT INTO recurring_bills (account_id, payee, category_id, memo, amount, frequency, interval_count,
                             start_date, end_date, next_due_date, day_of_month, day_of_week, auto_enter,
                             auto_enter_days_ahead, remind_days_ahead, is_active, is_transfer,
                             transfer_to_account_id)
VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, 1, ?16, ?17)
)sql";

AppError bill_not_found(std::int64_t id) { return AppError::not_found(fmt::format("Recurring bill {} not found", id)); }

std::string trimmed(std::string_view text) { return std::string(platform::trim_white_space(text)); }

// Both ends are allowed, so 1 passes and 0 fails.
Result<void> check_interval(std::int32_t interval) {
  if (interval >= 1 && interval <= kMaxIntervalCount) return {};
  return AppError::validation(fmt::format("Repeat interval must be between 1 and {}", kMaxIntervalCount));
}

// Covers the rules that need no database; whether the accounts and the category exist is left to
// insert_recurring_bill. The first broken rule decides the message.
Result<void> validate_new_bill(const NewRecurringBill& in) {
  QTRY(check_frequency(in.frequency));
  if (trimmed(in.payee).empty()) return AppError::validation("Payee cannot be empty");
  if (in.start_date.empty()) return AppError::validation("Start date is required");
  QTRY(check_bill_date("Start date", in.start_date));
  if (in.end_date) {
    QTRY(check_bill_date("End date", *in.end_date));
    // Both texts have passed check_bill_date by now, so comparing them as strings orders them as
    // dates. An end equal to the start is accepted.
    if (*in.end_date < in.start_date) return AppError::validation("End date must be on or after the start date");
  }
  if (in.interval_count) QTRY(check_interval(*in.interval_count));
  if (in.day_of_month) QTRY(check_day_of_month(*in.day_of_month));
  if (in.day_of_week) QTRY(check_day_of_week(*in.day_of_week));
  if (in.auto_enter_days_ahead) QTRY(check_days_ahead(*in.auto_enter_days_ahead));
  if (in.is_transfer.value_or(false)) {
    if (!in.transfer_to_account_id) return AppError::validation("Transfer must specify a target account");
    if (*in.transfer_to_account_id == in.account_id) {
      return AppError::validation("Cannot transfer to the same account");
    }
  }
  return {};
}

// Checks the referenced rows on the connection that then inserts, and returns the new row's id.
Result<std::int64_t> insert_recurring_bill(db::Connection& conn, const NewRecurringBill& in,
                                           const std::string& next_due) {
  if (!QTRY(row_exists(conn, Table::kAccounts, in.account_id))) {
    return AppError::not_found(fmt::format("Account {} not found", in.account_id));
  }
  // Checked even when the bill is not a transfer, because the target is stored either way.
  if (in.transfer_to_account_id && !QTRY(row_exists(conn, Table::kAccounts, *in.transfer_to_account_id))) {
    return AppError::not_found(fmt::format("Account {} not found", *in.transfer_to_account_id));
  }
  const bool transfer = in.is_transfer.value_or(false);
  // A transfer's category is not looked up, since the insert below writes null in its place.
  if (!transfer && in.category_id && !QTRY(row_exists(conn, Table::kCategories, *in.category_id))) {
    return AppError::not_found(fmt::format("Category {} not found", *in.category_id));
  }
  // A transfer stores the magnitude, so -50 becomes 50, and its direction follows from the two
  // accounts. An ordinary bill keeps its sign.
  const double amount = transfer ? std::fabs(in.amount) : in.amount.value;
  // Fields left out get their defaults here: an interval of 1, no auto-entry, 0 days ahead for
  // entering and 3 for reminding.
  QTRY(conn.execute(kInsertBill, {in.account_id, trimmed(in.payee), transfer ? db::Value() : db::Value(in.category_id), in.memo, amount, in.frequency,
                                  in.interval_count.value_or(1), in.start_date, in.end_date, next_due,
                                  in.day_of_month, in.day_of_week, in.auto_enter.value_or(false),
                                  in.auto_enter_days_ahead.value_or(0), in.remind_days_ahead.value_or(3), transfer,
                                  in.transfer_to_account_id}));
  return conn.last_insert_rowid();
}

// One UPDATE built from the given fields: clause texts are constants, every
// value a numbered parameter.
class UpdateBuilder {
 public:
  // The value is added first, so the size of params_ is its 1-based number: a second clause for
  // amount becomes ", amount = ?2". The column name goes into the SQL as it is and must be a
  // constant.
  template <class T>
  void set(std::string_view column, const T& value) {
    params_.emplace_back(value);
    sql_ += fmt::format("{}{} = ?{}", sql_.empty() ? "" : ", ", column, params_.size());
  }
  bool empty() const { return sql_.empty(); }
  // The id takes the number after the last clause, ?3 when two are set. It is added to params_ for
  // good, so a builder can run only once. The result is the number of rows changed.
  Result<std::int64_t> run(db::Connection& conn, std::int64_t id) {
    params_.emplace_back(id);
    const std::string sql =
        fmt::format("UPDATE recurring_bills SET {}, updated_at = datetime('now') WHERE id = ?{}", sql_, params_.size());
    return conn.execute(sql, params_);
  }

 private:
  std::string sql_;
  db::Params params_;
};

// An empty result stores NULL. Callers test `given` first, which tells clearing a column from
// leaving it alone.
template <class T>
const std::optional<T>& tri_value(const db::Tri<T>& t) {
  return t.value;
}

// Clearing an end date or a day counts as a schedule change too. The fields named here have to
// match those of BillSchedule, or a change to one would skip the override remap in
// apply_bill_update.
bool gives_schedule(const UpdateRecurringBill& in) {
  return in.frequency || in.interval_count || in.start_date || in.end_date.given || in.day_of_month.given ||
         in.day_of_week.given;
}

// Collects the clauses of the given fields, checking each as it is reached.
Result<void> collect_clauses(const UpdateRecurringBill& in, const std::optional<BillSchedule>& old, UpdateBuilder& u) {
  if (in.payee) {
    const std::string payee = trimmed(*in.payee);
    if (payee.empty()) return AppError::validation("Payee cannot be empty");
    u.set("payee", payee);
  }
  if (in.category_id.given) u.set("category_id", tri_value(in.category_id));
  if (in.memo.given) u.set("memo", tri_value(in.memo));
  // Stored with the sign given, for a transfer as well; unlike on creation, no magnitude is taken.
  if (in.amount) u.set("amount", *in.amount);
  if (in.frequency) {
    // A value equal to the stored one is not checked again, so a bill whose stored frequency the
    // check would refuse can still be updated by a change that repeats it. The interval, dates and
    // day fields below follow the same rule. Without an old schedule each given value is checked.
    if (!old || *in.frequency != old->frequency) QTRY(check_frequency(*in.frequency));
    u.set("frequency", *in.frequency);
  }
  if (in.interval_count) {
    if (!old || *in.interval_count != old->interval_count) QTRY(check_interval(*in.interval_count));
    u.set("interval_count", *in.interval_count);
  }
  const bool start_changed = in.start_date && (!old || *in.start_date != old->start_date);
  if (in.start_date) {
    if (start_changed) QTRY(check_bill_date("Start date", *in.start_date));
    u.set("start_date", *in.start_date);
  }
  // Stays false when the end date is being cleared, as there is no text to check then.
  const bool new_end_text = in.end_date.has_value() && (!old || in.end_date.value != old->end_date);
  if (in.end_date.given) {
    if (new_end_text) QTRY(check_bill_date("End date", *in.end_date.value));
    u.set("end_date", tri_value(in.end_date));
  }
  // The order is checked as soon as either date changes, with the stored schedule filling in the
  // other. For a stored start of 2024-05-01, a new end of 2024-04-30 is refused and 2024-05-01 is
  // accepted. A stored date that cannot be parsed skips the comparison instead of blocking the
  // update.
  if (start_changed || new_end_text) {
    const std::optional<std::string> start = in.start_date ? in.start_date : (old ? std::optional(old->start_date)
                                                                                  : std::nullopt);
    const std::optional<std::string> end = in.end_date.given ? in.end_date.value : (old ? old->end_date : std::nullopt);
    if (start && end) {
      const auto s = platform::parse_ymd(*start);
      const auto e = platform::parse_ymd(*end);
      if (s && e && *e < *s) return AppError::validation("End date must be on or after the start date");
    }
  }
  if (in.day_of_month.given) {
    if (in.day_of_month.value && (!old || in.day_of_month.value != old->day_of_month)) {
      QTRY(check_day_of_month(*in.day_of_month.value));
    }
    u.set("day_of_month", tri_value(in.day_of_month));
  }
  if (in.day_of_week.given) {
    if (in.day_of_week.value && (!old || in.day_of_week.value != old->day_of_week)) {
      QTRY(check_day_of_week(*in.day_of_week.value));
    }
    u.set("day_of_week", tri_value(in.day_of_week));
  }
  if (in.auto_enter) u.set("auto_enter", *in.auto_enter);
  if (in.auto_enter_days_ahead) {
    // Checked even when unchanged, because the old schedule does not carry this value to compare
    // with.
    QTRY(check_days_ahead(*in.auto_enter_days_ahead));
    u.set("auto_enter_days_ahead", *in.auto_enter_days_ahead);
  }
  if (in.remind_days_ahead) u.set("remind_days_ahead", *in.remind_days_ahead);
  if (in.is_active) u.set("is_active", *in.is_active);
  if (in.is_transfer) u.set("is_transfer", *in.is_transfer);
  if (in.transfer_to_account_id.given) u.set("transfer_to_account_id", tri_value(in.transfer_to_account_id));
  return {};
}

// The stored values that complete a partial change, so that rules spanning several fields can be
// judged on the outcome.
struct StoredFlags {
  std::int64_t account_id = 0;
  bool auto_enter = false;
  bool is_active = false;
  std::string start_date;
  bool is_transfer = false;
  std::optional<std::int64_t> transfer_to_account_id;
  template <class V> void fields(V& v) {
    v.required("accountId", account_id);
    v.required("autoEnter", auto_enter);
    v.required("isActive", is_active);
    v.required("startDate", start_date);
    v.required("isTransfer", is_transfer);
    v.required("transferToAccountId", transfer_to_account_id);
  }
};

// A missing bill gives an empty optional, not an error. The checks that use it then pass, and the
// row count of the UPDATE reports the bill as not found.
Result<std::optional<StoredFlags>> stored_flags(db::Connection& conn, std::int64_t id) {
  return conn.query_optional(
      "SELECT account_id, auto_enter, is_active, start_date, is_transfer, transfer_to_account_id "
      "FROM recurring_bills WHERE id = ?1",
      {id}, db::RecordReader<StoredFlags>());
}

// A transfer named by the change must keep a target other than its account;
// a change naming neither field is not held to it, so a transfer whose
// target account is gone can still be paused.
Result<void> check_transfer_change(const UpdateRecurringBill& in, const std::optional<StoredFlags>& stored) {
  if (!in.is_transfer && !in.transfer_to_account_id.given) return {};
  if (!stored) return {};
  // Judges the bill as it will be after the change. For a stored transfer from account 3 to 7,
  // setting only the target to 3 is refused, and so is clearing it.
  const bool transfer = in.is_transfer.value_or(stored->is_transfer);
  if (!transfer) return {};
  const std::optional<std::int64_t> target =
      in.transfer_to_account_id.given ? in.transfer_to_account_id.value : stored->transfer_to_account_id;
  if (!target) return AppError::validation("Transfer must specify a target account");
  if (*target == stored->account_id) return AppError::validation("Cannot transfer to the same account");
  return {};
}

// Fields that are absent or being cleared hold no value and pass. Here the category is looked up
// for transfers too.
Result<void> check_references(db::Connection& conn, const UpdateRecurringBill& in) {
  if (in.category_id.value && !QTRY(row_exists(conn, Table::kCategories, *in.category_id.value))) {
    return AppError::not_found(fmt::format("Category {} not found", *in.category_id.value));
  }
  if (in.transfer_to_account_id.value && !QTRY(row_exists(conn, Table::kAccounts, *in.transfer_to_account_id.value))) {
    return AppError::not_found(fmt::format("Account {} not found", *in.transfer_to_account_id.value));
  }
  return {};
}

// Arming auto-entry needs a start date the pass can read.
Result<void> check_auto_enter_start(const UpdateRecurringBill& in, const std::optional<StoredFlags>& stored) {
  if (!(in.auto_enter == true || in.is_active == true) || !stored) return {};
  // Only the step from unarmed to armed is checked. A paused bill with auto_enter already on is
  // armed by is_active alone, while a bill that is armed already may repeat the flags whatever its
  // start date.
  const bool was_armed = stored->auto_enter && stored->is_active;
  const bool will_be_armed = in.auto_enter.value_or(stored->auto_enter) && in.is_active.value_or(stored->is_active);
  if (!will_be_armed || was_armed) return {};
  // A start date in the same change wins, so one update can mend the date and arm the bill.
  const std::string& start = in.start_date ? *in.start_date : stored->start_date;
  if (is_valid_bill_date(start)) return {};
  return AppError::validation(fmt::format(
      "Auto-enter needs a valid start date. This bill's start date is {}; set it between {} and {} first.", start,
      kMinBillYear, kMaxBillYear));
}

// Has to run inside a transaction, because the remap and the refresh can still fail after the row
// is written. The old schedule is loaded before the UPDATE, as it cannot be read afterwards.
Result<void> apply_bill_update(db::Connection& conn, const UpdateRecurringBill& in) {
  std::optional<BillSchedule> old;
  const bool schedule_given = gives_schedule(in);
  if (schedule_given) old = QTRY(load_bill_schedule(conn, in.id));
  UpdateBuilder update;
  QTRY(collect_clauses(in, old, update));
  std::optional<StoredFlags> stored;
  // These are the cases in which check_transfer_change or check_auto_enter_start looks at the
  // stored flags; a new rule there that needs them has to widen this condition.
  if (in.is_transfer || in.transfer_to_account_id.given || in.auto_enter == true || in.is_active == true) {
    stored = QTRY(stored_flags(conn, in.id));
  }
  QTRY(check_transfer_change(in, stored));
  if (update.empty()) return AppError::validation("No fields to update");
  QTRY(check_references(conn, in));
  QTRY(check_auto_enter_start(in, stored));
  if (QTRY(update.run(conn, in.id)) == 0) return bill_not_found(in.id);
  // Follows the UPDATE so that the old schedule can be set against the new one in the row, and is
  // skipped when no schedule field was given. The due date is refreshed after every successful
  // update.
  if (old) QTRY(remap_overrides_for_schedule(conn, in.id, *old));
  return refresh_next_due_date(conn, in.id);
}

}  // namespace

// Takes a connection, not the database, so create and update can read the bill back on the
// connection that wrote it.
Result<RecurringBill> query_recurring_bill(db::Connection& conn, std::int64_t id) {
  static const std::string sql = std::string(kBillSelect) + "WHERE b.id = ?1";
  auto bill = QTRY(conn.query_optional(sql, {id}, db::RecordReader<RecurringBill>()));
  if (!bill) return bill_not_found(id);
  return std::move(*bill);
}

// The account filter matches the bill's own account only; a transfer aimed at the account from
// another one is not listed.
Result<std::vector<RecurringBill>> list_recurring_bills(const db::Database& db, std::optional<std::int64_t> account_id) {
  static const std::string by_account = std::string(kBillSelect) + "WHERE b.account_id = ?1 ORDER BY b.next_due_date ASC";
  static const std::string all = std::string(kBillSelect) + "ORDER BY b.next_due_date ASC";
  return db::with_conn(db, [&](db::Connection& conn) {
    if (account_id) return conn.query_map(by_account, {*account_id}, db::RecordReader<RecurringBill>());
    return conn.query_map(all, {}, db::RecordReader<RecurringBill>());
  });
}

Result<RecurringBill> get_recurring_bill(const db::Database& db, std::int64_t id) {
  return db::with_conn(db, [&](db::Connection& conn) { return query_recurring_bill(conn, id); });
}

Result<RecurringBill> create_recurring_bill(const db::Database& db, const NewRecurringBill& input) {
  QTRY(validate_new_bill(input));
  // Holds the same interval default as the insert, so the due date is worked out from the schedule
  // that is stored.
  const BillSchedule schedule{input.start_date,        input.end_date,   input.frequency,
                              input.interval_count.value_or(1), input.day_of_month, input.day_of_week};
  const std::string next_due = initial_next_due_date(schedule, platform::local_today());
  // Read back on the writer before letting it go: a stored bill is answered
  // as stored, never as an error.
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<RecurringBill> {
    const std::int64_t id = QTRY(insert_recurring_bill(conn, input, next_due));
    logging::info(kLogTarget, "Created recurring bill bill_id={}", id);
    return query_recurring_bill(conn, id);
  });
}

Result<RecurringBill> update_recurring_bill(const db::Database& db, const UpdateRecurringBill& input) {
  return db::with_conn_mut(db, [&](db::Connection& conn) -> Result<RecurringBill> {
    // The transaction is finished before the bill is read back, so the answer shows the refreshed
    // due date and remapped state as committed.
    QTRY(conn.transaction([&](db::Connection& c) { return apply_bill_update(c, input); }));
    return query_recurring_bill(conn, input.id);
  });
}

Result<void> delete_recurring_bill(const db::Database& db, std::int64_t id) {
  const std::int64_t deleted = QTRY(db::with_conn_mut(
      db, [&](db::Connection& conn) { return conn.execute("DELETE FROM recurring_bills WHERE id = ?1", {id}); }));
  // Deleting an unknown id is no database error; the row count of 0 is what turns it into a
  // not-found answer.
  if (deleted == 0) return bill_not_found(id);
  logging::info(kLogTarget, "Deleted recurring bill bill_id={}", id);
  return {};
}

}  // namespace quillora::services::recurring
