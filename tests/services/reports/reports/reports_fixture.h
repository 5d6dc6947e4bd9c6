// One household ledger for the report tests, entered through the commands
// (plain SQL only for what no command writes yet: imported rows, holdings
// values and a row's recurring source). A test file builds it once in
// SetUpTestSuite and reads it only.
//
// Rows, by account (amount, category; "x" marks a row no report counts):
//   Checking (checking)
//     r_salary    2024-01-05  +3000     Salary (income, tax)
//     r_grocer    2024-01-10  -120.50   Groceries, payee "GROCERIES DEPOT"
//     r_farm      2024-01-12  -30       Produce (Food > Groceries > Produce, tax)
//     r_diner     2024-01-15  -45       Food, source 'recurring'
//     r_hobby     2024-01-18  -25       Models (under Hobbies; both inactive)
//     r_refund    2024-01-20  +15       Groceries
//     x pending   2024-01-22  -999      Groceries, imported uncleared with a bank id
//     r_accepted  2024-01-23  -7        Groceries, imported cleared with a bank id
//     r_nobank    2024-01-24  -3        Groceries, imported uncleared without a bank id
//     r_split     2024-01-25  -100      split: -30 Groceries, -20 Groceries, +5 Fuel,
//                                        -55 transfer leg to Joint (x)
//     r_mystery   2024-01-28  -12       uncategorized
//     x r_move    2024-02-03  -200      Food, transfer pair to Joint
//     x r_named   2024-02-10  -70       Food, names a transfer account only (Gone Bank deleted)
//     r_pharmacy  2024-03-05  -80       Medical (tax), memo "50% copay", check 1001
//     r_pharm_in  2024-03-06  +20       Medical, memo "500 back"
//     r_zero      2024-04-15  0         Food
//     r_future    {today's year + 2}-06-15  -5  Food
//   Joint (checking)
//     r_fuel1     2024-01-08  -40       Fuel, memo "axb"
//     r_fuel2     2024-03-10  -60       Fuel, memo "a_b"
//     r_pay       2024-03-31  -5        uncategorized (entered before r_deposit)
//     r_deposit   2024-03-31  +8        uncategorized
//   Card (credit_card): r_card 2024-01-30 +25 uncategorized (balance +25)
//   Brokerage (investment): r_fee 2024-01-11 -10 Medical; holdings worth 5000
//   Old Savings (savings, inactive): r_old 2024-01-02 +500 uncategorized
//
// Balances after 2024-03-31 (and through today): Checking 2342.5, Joint 158,
// Card 25, Brokerage -10 by its rows (5000 by its holdings), Old Savings 500.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.h"
#include "support/ledger_fixture.h"

namespace quillora::testing {

using nlohmann::json;

class ReportsLedger {
 public:
  ReportsLedger() : ledger_(std::make_unique<TestLedger>()) {
    raw_ = &ledger_->db();
    state_.install_database(ledger_->release_database());
    build();
  }

  CommandCaller& commands() { return commands_; }
  TestLedger& ledger() { return *ledger_; }
  const db::Database& db() const { return *raw_; }
  state::AppState& state() { return state_; }

  // Today's local date and a date in its year + 2.
  static std::string today() {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    return fmt::format("{:04}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  }
  static std::string future_date() { return fmt::format("{}-06-15", std::stoi(today().substr(0, 4)) + 2); }

  int64_t checking = 0, joint = 0, card = 0, brokerage = 0, old_savings = 0;
  int64_t food = 0, groceries = 0, produce = 0, salary = 0, medical = 0, hobbies = 0, models = 0, fuel = 0;
  int64_t r_salary = 0, r_grocer = 0, r_farm = 0, r_diner = 0, r_hobby = 0, r_refund = 0, r_pending = 0,
          r_accepted = 0, r_nobank = 0, r_split = 0, r_mystery = 0, r_move = 0, r_named = 0, r_pharmacy = 0,
          r_pharm_in = 0, r_zero = 0, r_future = 0, r_fuel1 = 0, r_fuel2 = 0, r_pay = 0, r_deposit = 0, r_card = 0,
          r_fee = 0, r_old = 0;

 private:
  int64_t account(std::string_view name, std::string_view type) {
    return commands_.ok("create_account", json{{"input", {{"name", name}, {"accountType", type}}}})["id"];
  }
  int64_t category(std::string_view name, std::optional<int64_t> parent, std::string_view type = "expense",
                   bool tax = false, std::optional<std::string_view> group = std::nullopt) {
    json in{{"name", name}, {"categoryType", type}, {"taxRelevant", tax}};
    if (parent) in["parentId"] = *parent;
    if (group) in["categoryGroup"] = *group;
    return commands_.ok("create_category", json{{"input", in}})["id"];
  }
  int64_t row(int64_t acct, std::string_view date, double amount, std::string_view payee,
              std::optional<int64_t> cat = std::nullopt, json extra = json::object()) {
    json in{{"accountId", acct}, {"date", date}, {"payee", payee}, {"amount", amount}};
    if (cat) in["categoryId"] = *cat;
    for (auto& [k, v] : extra.items()) in[k] = v;
    return commands_.ok("create_transaction", json{{"input", in}})["id"];
  }
  int64_t imported(int64_t acct, std::string_view date, double amount, int64_t cat, std::string_view status,
                   std::optional<std::string_view> bank_id) {
    return ledger_->insert(
        "INSERT INTO transactions (account_id, date, payee, category_id, amount, source, status, "
        "bank_transaction_id) VALUES (?1, ?2, 'Bank row', ?3, ?4, 'imported', ?5, ?6)",
        {acct, date, cat, amount, status, bank_id});
  }

  void build() {
    checking = account("Checking", "checking");
    joint = account("Joint", "checking");
    card = account("Card", "credit_card");
    brokerage = account("Brokerage", "investment");
    old_savings = account("Old Savings", "savings");
    const int64_t gone = account("Gone Bank", "checking");

    food = category("Food", std::nullopt, "expense", false, "Living");
    groceries = category("Groceries", food, "expense", false, "Living");
    produce = category("Produce", groceries, "expense", true);
    salary = category("Salary", std::nullopt, "income", true, "Income");
    medical = category("Medical", std::nullopt, "expense", true);
    hobbies = category("Hobbies", std::nullopt);
    models = category("Models", hobbies);
    fuel = category("Fuel", std::nullopt);

    r_old = row(old_savings, "2024-01-02", 500, "Deposit");
    r_salary = row(checking, "2024-01-05", 3000, "Employer", salary);
    r_fuel1 = row(joint, "2024-01-08", -40, "Fuel stop", fuel, {{"memo", "axb"}});
    r_grocer = row(checking, "2024-01-10", -120.5, "GROCERIES DEPOT", groceries);
    r_fee = row(brokerage, "2024-01-11", -10, "Advisor fee", medical);
    r_farm = row(checking, "2024-01-12", -30, "Farm", produce);
    r_diner = row(checking, "2024-01-15", -45, "Diner", food);
    r_hobby = row(checking, "2024-01-18", -25, "Hobby Shop", models);
    r_refund = row(checking, "2024-01-20", 15, "Grocer refund", groceries);
    r_pending = imported(checking, "2024-01-22", -999, groceries, "uncleared", "FIT-1");
    r_accepted = imported(checking, "2024-01-23", -7, groceries, "cleared", "FIT-2");
    r_nobank = imported(checking, "2024-01-24", -3, groceries, "uncleared", std::nullopt);
    r_split = row(checking, "2024-01-25", -100, "Market", food,
                  {{"splits", json::array({{{"categoryId", groceries}, {"amount", -30}},
                                           {{"categoryId", groceries}, {"amount", -20}},
                                           {{"categoryId", fuel}, {"amount", 5}},
                                           {{"amount", -55}, {"transferToAccountId", joint}}})}});
    r_mystery = row(checking, "2024-01-28", -12, "Mystery");
    r_card = row(card, "2024-01-30", 25, "Card refund");
    r_move = row(checking, "2024-02-03", -200, "Move", food, {{"transferToAccountId", joint}});
    r_named = row(checking, "2024-02-10", -70, "Gone transfer", food, {{"transferToAccountId", gone}});
    r_pharmacy = row(checking, "2024-03-05", -80, "Pharmacy", medical, {{"memo", "50% copay"}, {"checkNumber", "1001"}});
    r_pharm_in = row(checking, "2024-03-06", 20, "Pharmacy", medical, {{"memo", "500 back"}});
    r_fuel2 = row(joint, "2024-03-10", -60, "Fuel stop", fuel, {{"memo", "a_b"}});
    r_pay = row(joint, "2024-03-31", -5, "Payment");
    r_deposit = row(joint, "2024-03-31", 8, "Deposit");
    r_zero = row(checking, "2024-04-15", 0, "Nothing", food);
    r_future = row(checking, future_date(), -5, "Future", food);

    commands_.ok("delete_account", json{{"id", gone}});
    commands_.ok("delete_category", json{{"id", hobbies}});
    commands_.ok("update_account", json{{"input", {{"id", old_savings}, {"isActive", false}}}});
    ledger_->exec("UPDATE transactions SET source = 'recurring' WHERE id = ?1", {r_diner});
    ledger_->insert("INSERT INTO holdings (account_id, symbol, market_value) VALUES (?1, 'AAA', 3000), (?1, 'BBB', 2000)",
                    {brokerage});
  }

  std::unique_ptr<TestLedger> ledger_;
  db::Database* raw_ = nullptr;
  state::AppState state_;
  CommandCaller commands_{&state_};
};

}  // namespace quillora::testing
