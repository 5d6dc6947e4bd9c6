// The TXF export over a given list of realized gains: the header, the record
// layout, and the refusals that leave the file at the path as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands/export_file/export_file.h"
#include "platform/calendar.h"
#include "platform/file_grants.h"
#include "services/export/export_file/qif_export.h"
#include "services/export/export_file/txf_export.h"
#include "support/dispatch_fixture.h"
#include "support/ledger_fixture.h"
#include "support/result_text.h"

namespace quillora::commands::export_file {
namespace {

namespace fs = std::filesystem;
using services::export_file::TxfGain;
using testing::error_text;

// given_gains is a plain function without captures, so its answer and what it saw pass through
// these globals. The fixture resets the list and the count before each test.
std::vector<TxfGain> g_gains;
int g_calls = 0;
std::string g_from, g_to;

// Leaves the connection unused and answers a copy of the list, noting the range so a test can
// check that it arrives unchanged.
Result<std::vector<TxfGain>> given_gains(db::Connection&, const std::string& from, const std::string& to) {
  ++g_calls;
  g_from = from;
  g_to = to;
  return g_gains;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ExportTxfTest : public testing::LedgerTest {
 protected:
  // Members are initialized before this body runs, so target already has its path when it is
  // granted.
  ExportTxfTest() {
    platform::clear_file_grants();
    g_gains.clear();
    g_calls = 0;
    platform::grant_file_path(target, platform::FileAccess::kWrite);
  }
  ~ExportTxfTest() override { platform::clear_file_grants(); }

  // Exports the whole of 2024 from the open ledger; only the path varies, and the gains come from
  // given_gains.
  Result<services::export_file::TxfExportSummary> run(const fs::path& path) {
    return export_txf_with(db::LazyDatabase::of(db()), "2024-01-01", "2024-12-31", path.string(), &given_gains);
  }

  // Declared before target, whose initializer builds on it.
  testing::TempDir out;
  fs::path target = out / "gains.txf";
};

TEST_F(ExportTxfTest, WritesTheHeaderAndOneRecordPerGainInOrder) {
  // The first two gains differ only in the long-term flag, which selects N323 or N321. Each record
  // writes the cost basis before the proceeds, the reverse of the order here. Without an
  // acquisition day the record says DVARIOUS, a line break in a symbol becomes two spaces, and
  // -0.0 and 0.004 both come out as $0.00.
  g_gains = {
      {"ABC", "2024-06-30", 10, 1500.5, 1000, true, std::string("2020-01-15")},
      {"ABC", "2024-06-30", 10, 1500.5, 1000, false, std::string("2020-01-15")},
      {"XYZ\r\n^", "2024-07-01", 0.5, 40, 55.25, false, std::nullopt},  // a loss, lots of several days
      {"Q", "2024-07-02", 12.345678, 0.004, -0.0, true, std::string("2024-01-02")},
  };
  auto summary = run(target);
  ASSERT_EQ(error_text(summary), "");
  EXPECT_EQ(summary.value().records, 4);
  EXPECT_EQ(g_from, "2024-01-01");
  EXPECT_EQ(g_to, "2024-12-31");
  // The export takes no date of its own from the caller, so the header is expected to carry the
  // local day.
  const std::string today = services::export_file::format_us_date(platform::local_today());
  std::string expected = "V042\r\nAQuillora\r\nD" + today + "\r\n^\r\n";
  expected +=
      "TD\r\nN323\r\nC1\r\nL1\r\nP10 ABC\r\nD01/15/2020\r\nD06/30/2024\r\n$1000.00\r\n$1500.50\r\n^\r\n"
      "TD\r\nN321\r\nC1\r\nL1\r\nP10 ABC\r\nD01/15/2020\r\nD06/30/2024\r\n$1000.00\r\n$1500.50\r\n^\r\n"
      "TD\r\nN321\r\nC1\r\nL1\r\nP0.5 XYZ  ^\r\nDVARIOUS\r\nD07/01/2024\r\n$55.25\r\n$40.00\r\n^\r\n"
      "TD\r\nN323\r\nC1\r\nL1\r\nP12.345678 Q\r\nD01/02/2024\r\nD07/02/2024\r\n$0.00\r\n$0.00\r\n^\r\n";
  EXPECT_EQ(slurp(target), expected);
  EXPECT_FALSE(fs::exists(out / "gains.txf.tmp"));
}

TEST_F(ExportTxfTest, DatesTheHeaderWithTheGivenDay) {
  const TxfGain gain{"ABC", "2024-06-30", 1, 2, 1, false, std::nullopt};
  // The header is 33 bytes long with its line ends: 6 + 11 + 13 + 3. Cutting there leaves the
  // records out of the comparison.
  EXPECT_EQ(services::export_file::write_txf_document({&gain, 1}, "2025-03-31").substr(0, 33),
            "V042\r\nAQuillora\r\nD03/31/2025\r\n^\r\n");
}

TEST_F(ExportTxfTest, RefusesWithoutGainsOrAChosenPathAndLeavesTheFile) {
  // Known content that every refusal below must leave in place.
  std::ofstream(target, std::ios::binary) << "earlier";
  // The constructor emptied the list, so the gains are asked for once and the export stops before
  // it writes.
  EXPECT_EQ(error_text(run(target)), "Validation error: No realized gains in this date range");
  EXPECT_EQ(slurp(target), "earlier");
  EXPECT_EQ(g_calls, 1);

  // The path is answered before the ledger or the gains are looked at.
  g_gains = {{"ABC", "2024-06-30", 1, 2, 1, false, std::nullopt}};
  const fs::path typed = out / "typed.txf";
  EXPECT_EQ(error_text(run(typed)), "Validation error: Choose this file again with the file picker.");
  // Neither the absent ledger nor the meaningless dates matter yet: the path without a grant is
  // answered first.
  EXPECT_EQ(error_text(export_txf_with(db::LazyDatabase::none(), "a", "b", typed.string(), &given_gains)),
            "Validation error: Choose this file again with the file picker.");
  // With a granted path the absent ledger is the next thing answered.
  EXPECT_EQ(error_text(export_txf_with(db::LazyDatabase::none(), "a", "b", target.string(), &given_gains)),
            "Not initialized: Database not open");
  // Still one, from the first run: none of the three later calls got as far as the gains.
  EXPECT_EQ(g_calls, 1);
  EXPECT_FALSE(fs::exists(typed));
  EXPECT_EQ(slurp(target), "earlier");
}

}  // namespace
}  // namespace quillora::commands::export_file

namespace quillora::commands::export_file {
namespace {

// Runs the real command on a ledger built through commands, so the gains here are computed from
// recorded trades and not handed in.
class ExportTxfCommandTest : public testing::DispatchTest {
 protected:
  ExportTxfCommandTest() {
    platform::clear_file_grants();
    platform::grant_file_path(target, platform::FileAccess::kWrite);
  }
  ~ExportTxfCommandTest() override { platform::clear_file_grants(); }

  // The account must exist before its cost basis method can be set by id.
  int64_t broker(const std::string& name, const std::string& method) {
    const int64_t id = ok("create_account", nlohmann::json{{"input", {{"name", name}, {"accountType", "investment"}}}})["id"];
    ok("set_cost_basis_method", nlohmann::json{{"accountId", id}, {"method", method}});
    return id;
  }
  // The fee raises what a buy costs and lowers what anything else brings in: selling 2 at 25 with
  // a fee of 1 records 2 x 25 - 1 = 49.
  void trade(int64_t account, const char* date, const char* type, const char* symbol, double shares, double price,
             double fee = 0) {
    ok("record_investment_transaction",
       nlohmann::json{{"input", {{"accountId", account}, {"date", date}, {"txnType", type}, {"symbol", symbol},
                                 {"shares", shares}, {"price", price}, {"fee", fee},
                                 {"amount", shares * price + (std::string(type) == "buy" ? fee : -fee)}}}});
  }
  // The records after the header, one string per record.
  std::vector<std::string> records() {
    const std::string doc = slurp(target);
    std::vector<std::string> out;
    // The header ends with the first ^ line, so the records start three bytes after where that
    // mark is found.
    std::size_t at = doc.find("^\r\n") + 3;
    while (at < doc.size()) {
      const std::size_t end = doc.find("^\r\n", at);
      std::string rec = doc.substr(at, end - at);
      // Line ends become bars so that a record reads as one string; the ^ line is cut off
      // beforehand, which is why each string ends in a bar.
      for (std::size_t p; (p = rec.find("\r\n")) != std::string::npos;) rec.replace(p, 2, "|");
      out.push_back(rec);
      at = end + 3;
    }
    return out;
  }

  testing::TempDir out;
  fs::path target = out / "gains.txf";
};

TEST_F(ExportTxfCommandTest, CarriesTheReportsGainsUnderEachAccountsMethod) {
  const int64_t fifo = broker("Fifo", "fifo");
  trade(fifo, "2020-01-15", "buy", "ABC", 10, 10);
  trade(fifo, "2024-01-10", "buy", "ABC", 10, 20);
  // Takes 10 shares from the 2020 lot and 5 from the 2024 lot: basis 10 x 10 = 100 and 5 x 20 =
  // 100, proceeds 300 and 150.
  trade(fifo, "2024-06-30", "sell", "ABC", 15, 30);
  const int64_t avg = broker("Average", "average");
  trade(avg, "2023-01-02", "buy", "XYZ", 4, 50);
  trade(avg, "2023-02-02", "buy", "XYZ", 4, 30);
  // The average cost is (4 x 50 + 4 x 30) / 8 = 40. Both buys lie more than a year back, so the
  // record is N323. It follows the Fifo records although this sale is the earlier one.
  trade(avg, "2024-03-01", "sell", "XYZ", 2, 25, 1);  // a loss: basis 2 x 40, proceeds 50 less the fee
  const nlohmann::json range{{"from", "2024-01-01"}, {"to", "2024-12-31"}, {"path", target.string()}};
  const auto answer = call("export_txf", range);
  ASSERT_TRUE(answer.ok) << answer.json;
  // FIFO: the 2020 lot whole (long-term), then half the 2024 lot; average:
  // no single acquisition day, basis 2 x 40 against 2 x 25 less the fee.
  EXPECT_EQ(records(), (std::vector<std::string>{
                           "TD|N323|C1|L1|P10 ABC|D01/15/2020|D06/30/2024|$100.00|$300.00|",
                           "TD|N321|C1|L1|P5 ABC|D01/10/2024|D06/30/2024|$100.00|$150.00|",
                           "TD|N323|C1|L1|P2 XYZ|DVARIOUS|D03/01/2024|$80.00|$49.00|",
                       }));
  EXPECT_EQ(nlohmann::json::parse(answer.json), (nlohmann::json{{"records", 3}}));

  // A range without sales leaves the file as it was.
  const std::string before = slurp(target);
  // The path is still granted from the constructor, so it is the empty range that gets refused.
  EXPECT_EQ(call("export_txf", nlohmann::json{{"from", "2025-01-01"}, {"to", "2025-12-31"}, {"path", target.string()}})
                .error(),
            "Validation error: No realized gains in this date range");
  EXPECT_EQ(slurp(target), before);
}

}  // namespace
}  // namespace quillora::commands::export_file
