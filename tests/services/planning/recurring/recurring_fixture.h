// A migrated ledger with two accounts and verbs for the bill tests: bills
// made through the create path, dates relative to today, quick reads.
#pragma once

#include <gtest/gtest.h>

#include <date/date.h>

#include <cstdint>
#include <string>

#include "platform/calendar.h"
#include "services/planning/recurring/bills.h"
#include "services/planning/recurring/entering.h"
#include "services/planning/recurring/overrides.h"
#include "support/ledger_fixture.h"
#include "support/result_text.h"

namespace quillora::testing {

// Drives the recurring-bill services on the inherited ledger, then checks what they stored. A test
// builds an input with bill, change or occurrence, adjusts its fields and passes it to the
// service, directly or through create, update or enter. Of these, create and enter record a
// non-fatal failure and return 0, so the test runs on, while update hands back the error text for
// the test to compare. Bills are read back through the service, but balances, row counts and
// override states come straight from the tables by SQL.
class RecurringTest : public LedgerTest {
 protected:
  using NewRecurringBill = services::recurring::NewRecurringBill;
  using UpdateRecurringBill = services::recurring::UpdateRecurringBill;
  using RecurringBill = services::recurring::RecurringBill;
  using EnterOccurrenceInput = services::recurring::EnterOccurrenceInput;

  static date::year_month_day today() { return *platform::parse_ymd(platform::local_today()); }
  static std::string day_offset(int days) {
    return platform::format_ymd(date::year_month_day{date::sys_days{today()} + date::days{days}});
  }
  // Day `day` of the month `months` from today's (negative: earlier).
  static std::string month_day(int months, unsigned day) {
    // Adding months to a year_month carries over the year end: -1 in January gives December of the
    // year before.
    const date::year_month ym = date::year_month{today().year(), today().month()} + date::months{months};
    // The day is not clamped to the month's length, so pass a day that the month has.
    return platform::format_ymd(ym / date::day{day});
  }

  static NewRecurringBill bill(int64_t account, std::string start, std::string frequency = "monthly",
                               double amount = -50) {
    NewRecurringBill in;
    in.account_id = account;
    in.payee = "Power Co";
    in.amount = amount;
    in.frequency = std::move(frequency);
    in.start_date = std::move(start);
    return in;
  }

  int64_t create(const NewRecurringBill& in) {
    auto made = services::recurring::create_recurring_bill(db(), in);
    if (!made.ok()) {
      ADD_FAILURE() << made.error().display();
      return 0;
    }
    return made->id;
  }
  RecurringBill get(int64_t id) {
    auto b = services::recurring::get_recurring_bill(db(), id);
    EXPECT_TRUE(b.ok()) << error_text(b);
    return b.ok() ? b.value() : RecurringBill{};
  }
  std::string next_due(int64_t id) { return get(id).next_due_date; }

  // Only the id is set, so an update carries just the fields the test then assigns.
  static UpdateRecurringBill change(int64_t id) {
    UpdateRecurringBill u;
    u.id = id;
    return u;
  }
  // Returns an empty string when the update succeeds.
  std::string update(const UpdateRecurringBill& u) {
    return error_text(services::recurring::update_recurring_bill(db(), u));
  }

  static EnterOccurrenceInput occurrence(int64_t bill_id, std::string date) {
    EnterOccurrenceInput in;
    in.recurring_bill_id = bill_id;
    in.occurrence_date = std::move(date);
    return in;
  }
  int64_t enter(int64_t bill_id, const std::string& date) {
    auto id = services::recurring::enter_occurrence(db(), occurrence(bill_id, date));
    EXPECT_TRUE(id.ok()) << error_text(id);
    return id.ok() ? id.value() : 0;
  }

  double balance(int64_t account) {
    return query_double("SELECT current_balance FROM accounts WHERE id = ?1", {account});
  }
  int64_t rows(int64_t account) {
    return query_int("SELECT COUNT(*) FROM transactions WHERE account_id = ?1", {account});
  }
  int64_t overrides(int64_t bill_id) {
    return query_int("SELECT COUNT(*) FROM recurring_bill_overrides WHERE recurring_bill_id = ?1", {bill_id});
  }
  // "skipped", "dismissed", "entered", "" for a plain row, "none" for no row.
  std::string state_of(int64_t bill_id, const std::string& date) {
    // The first matching WHEN decides, so a row both skipped and entered reads as "skipped". With
    // no row the inner SELECT is NULL, which COALESCE turns into 'none', distinct from the '' of a
    // plain row.
    auto v = query_text(
        "SELECT COALESCE((SELECT CASE WHEN is_skipped = 1 THEN 'skipped' WHEN is_dismissed = 1 THEN 'dismissed' "
        "WHEN entered_transaction_id IS NOT NULL THEN 'entered' ELSE '' END FROM recurring_bill_overrides "
        "WHERE recurring_bill_id = ?1 AND occurrence_date = ?2), 'none')",
        {bill_id, date});
    return v.value_or("none");
  }

  // Member initialisers run after the base class is constructed and in declaration order, so
  // Checking is added before Savings.
  const int64_t a = add_account("Checking");
  const int64_t b = add_account("Savings");
};

}  // namespace quillora::testing
