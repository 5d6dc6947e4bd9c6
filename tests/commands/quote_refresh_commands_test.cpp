// The three refresh commands through the dispatcher: their answers on the
// wire, and their order of checks with and without a ledger.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/investing/quotes/quote_providers.h"
#include "services/investing/quotes/quotes.h"
#include "support/dispatch_fixture.h"
#include "support/https_fake.h"

namespace quillora::commands {
namespace {

using nlohmann::json;
using testing::QuoteFake;
using testing::ScopedEnv;

class QuoteRefreshCommands : public testing::DispatchTest {
 protected:
  QuoteRefreshCommands() : DispatchTest(testing::LedgerAtStart::kClosed) {}
  QuoteFake quotes_;
  ScopedEnv alpha_vantage_{services::quotes::kAlphaVantageUrlEnvVar, quotes_.base_url().c_str()};
};

TEST_F(QuoteRefreshCommands, AnswerTheirSummariesOrTheClosedLedger) {
  for (const char* name : {"refresh_all_holding_prices", "auto_refresh_quotes_on_unlock"}) {
    EXPECT_EQ(call(name).error(), "Not initialized: Database not open") << name;
  }
  EXPECT_EQ(call("refresh_holding_prices", R"({"accountId":1})").error(), "Not initialized: Database not open");
  EXPECT_FALSE(call("refresh_holding_prices").ok);

  const int64_t a = add_account("Brokerage", "investment");
  insert("INSERT INTO holdings (account_id, symbol, shares, market_value) VALUES (?1, 'IBM', 2, 0)", {a});
  ASSERT_TRUE(services::quotes::set_quote_api_key(db(), "alphavantage", "wire-key").ok());
  quotes_.script("IBM", {200, R"({"Global Quote":{"01. symbol":"IBM","05. price":"10"}})"});
  open_ledger();
  EXPECT_EQ(call("refresh_holding_prices", json{{"accountId", a}}).json,
            R"({"updated":1,"notFound":0,"failed":0,"rateLimited":false,"stalled":null})");
  EXPECT_EQ(call("refresh_all_holding_prices").json,
            R"({"updated":0,"notFound":0,"failed":0,"rateLimited":false,"stalled":null,"skippedFresh":1,"accountsTouched":0})");
  EXPECT_EQ(call("auto_refresh_quotes_on_unlock").json,
            R"({"updated":0,"notFound":0,"failed":0,"rateLimited":false,"stalled":null,"skippedFresh":1,"accountsTouched":0})");
  EXPECT_EQ(call("auto_refresh_quotes_on_unlock").json, "null");
  EXPECT_EQ(quotes_.requests().size(), 1u);
}

}  // namespace
}  // namespace quillora::commands
