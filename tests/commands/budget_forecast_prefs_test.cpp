// The budget forecast preferences through the dispatcher: the flags read as
// on only for "1", what each write touches, and the record's other parts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/calendar.h"
#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

class BudgetForecastPrefsTest : public testing::DispatchTest {
 protected:
  std::optional<std::string> setting(std::string_view key) {
    return query_text("SELECT value FROM settings WHERE key = ?1", {key});
  }
};

TEST_F(BudgetForecastPrefsTest, FlagsAndTheRecord) {
  const nlohmann::json fresh = ok("get_budget_forecast_prefs");
  EXPECT_EQ(fresh, nlohmann::json::parse(R"({"enabled":false,"promptSeen":false,"hasBudgets":false,
      "designatedAccountId":null,"designatedAccountName":null,"budgetCents":0,"spentCents":0,
      "committedCents":0,"remainingCents":0})"));

  // Only the flag given is written.
  ok("set_budget_forecast_prefs", R"({"enabled":null,"promptSeen":true})");
  EXPECT_EQ(setting("budget_forecast_prompt_seen"), "1");
  EXPECT_EQ(query_int("SELECT count(*) FROM settings WHERE key = 'budget_forecast_enabled'"), 0);
  // Both null: nothing written, the current record answered.
  const nlohmann::json same = ok("set_budget_forecast_prefs", R"({"enabled":null,"promptSeen":null})");
  EXPECT_EQ(same["promptSeen"], true);
  EXPECT_EQ(same["enabled"], false);

  exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('budget_forecast_enabled', 'true')");
  EXPECT_EQ(ok("get_budget_forecast_prefs")["enabled"], false) << "only \"1\" is on";

  const int64_t checking = ok("create_account", R"({"input":{"name":"Main","accountType":"checking"}})")["id"];
  const int64_t groceries = add_category("Groceries");
  const std::string month = platform::local_today().substr(0, 7);
  exec("INSERT INTO budgets (category_id, month, amount) VALUES (?1, '2000-01', 50)", {groceries});
  EXPECT_EQ(ok("get_budget_forecast_prefs")["hasBudgets"], false) << "a past budget only";
  ok("set_budget", nlohmann::json{{"input", {{"categoryId", groceries}, {"month", month}, {"amount", 100}}}});
  const nlohmann::json on = ok("set_budget_forecast_prefs", R"({"enabled":true})");
  EXPECT_EQ(on["enabled"], true);
  EXPECT_EQ(on["hasBudgets"], true);
  EXPECT_EQ(on["designatedAccountId"], checking);
  EXPECT_EQ(on["designatedAccountName"], "Main");
  EXPECT_EQ(on["budgetCents"], 10000);

  ok("clear_all_budgets");
  const nlohmann::json cleared = ok("get_budget_forecast_prefs");
  EXPECT_EQ(cleared["enabled"], false);
  EXPECT_EQ(cleared["hasBudgets"], false);
}

TEST_F(BudgetForecastPrefsTest, EachFlagIsOnForExactlyTheText1) {
  const std::optional<std::string> stored[] = {std::nullopt, "1", "0", "true", " 1", "1 ", "", "   ", "01"};
  for (const std::string_view key : {"budget_forecast_enabled", "budget_forecast_prompt_seen"}) {
    for (const auto& text : stored) {
      exec("DELETE FROM settings WHERE key = ?1", {key});
      if (text) exec("INSERT INTO settings (key, value) VALUES (?1, ?2)", {key, *text});
      const nlohmann::json prefs = ok("get_budget_forecast_prefs");
      const std::string label = std::string(key) + (text ? " = '" + *text + "'" : " absent");
      const bool on = text == "1";
      EXPECT_EQ(prefs["enabled"], key == "budget_forecast_enabled" && on) << label;
      EXPECT_EQ(prefs["promptSeen"], key == "budget_forecast_prompt_seen" && on) << label;
    }
    exec("DELETE FROM settings WHERE key = ?1", {key});
  }
}

}  // namespace
}  // namespace quillora::commands
