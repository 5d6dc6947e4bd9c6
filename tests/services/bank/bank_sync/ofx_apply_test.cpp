// apply_ofx_statement on statements the parser never yields: values that are
// not finite are left out rather than stored.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/access.h"
#include "services/bank/bank_sync/ofx_apply.h"
#include "support/captured_log.h"
#include "support/ledger_fixture.h"

namespace quillora::services::bank_sync {
namespace {

class OfxApply : public testing::LedgerTest {};

TEST_F(OfxApply, ALineOrBalanceThatIsNotFiniteIsLeftOut) {
  const int64_t account = add_account("Checking");
  const int64_t connection =
      insert("INSERT INTO bank_connections (account_id, provider) VALUES (?1, 'ofx_direct')", {account});
  // The statement is built by hand because the two odd values, a NaN amount and an infinite
  // balance, have to reach the apply step without passing through a parser.
  ofx::OfxStatement s;
  s.transactions.push_back({"F1", "2024-01-02", std::numeric_limits<double>::quiet_NaN(), "DEBIT", "Shop"});
  s.transactions.push_back({"F2", "2024-01-03", -4.5, "DEBIT", "Shop"});
  s.ledger_balance = std::numeric_limits<double>::infinity();
  s.ledger_balance_date = "2024-01-31";
  testing::CapturedLog log;
  auto r = db::with_conn_mut(db(), [&](db::Connection& c) { return apply_ofx_statement(c, connection, account, s); });
  log.stop();
  ASSERT_TRUE(r.ok()) << r.error().display();
  // Both lines count as fetched, the NaN one included. F1 then appears in neither inserted nor
  // skipped_existing, so the counts add up to 1 of 2 and only the log line accounts for the
  // difference.
  EXPECT_EQ(r->fetched, 2);
  EXPECT_EQ(r->inserted, 1);
  EXPECT_EQ(r->skipped_existing, 0);
  // The infinite balance is dropped on its own: its date still comes through in the result.
  EXPECT_FALSE(r->ledger_balance.has_value());
  EXPECT_EQ(r->ledger_balance_date, "2024-01-31");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions"), 1);
  EXPECT_EQ(log.count("Skipping txn with unparseable amount txn_id=F1"), 1);
  // A line left out this way is logged but does not turn the connection's status into a warning or
  // an error.
  EXPECT_EQ(query_text("SELECT last_sync_status FROM bank_connections"), "ok");
}

}  // namespace
}  // namespace quillora::services::bank_sync
