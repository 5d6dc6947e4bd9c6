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
#include "services/export_file/qif_export.h"
#include "services/export_file/txf_export.h"
#include "support/ledger_fixture.h"
#include "support/result_text.h"

namespace quillora::commands::export_file {
namespace {

namespace fs = std::filesystem;
using services::export_file::TxfGain;
using testing::error_text;

std::vector<TxfGain> g_gains;
int g_calls = 0;
std::string g_from, g_to;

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
  ExportTxfTest() {
    platform::clear_file_grants();
    g_gains.clear();
    g_calls = 0;
    platform::grant_file_path(target);
  }
  ~ExportTxfTest() override { platform::clear_file_grants(); }

  Result<services::export_file::TxfExportSummary> run(const fs::path& path) {
    return export_txf_with(db::LazyDatabase::of(db()), "2024-01-01", "2024-12-31", path.string(), &given_gains);
  }

  testing::TempDir out;
  fs::path target = out / "gains.txf";
};

TEST_F(ExportTxfTest, WritesTheHeaderAndOneRecordPerGainInOrder) {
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
  EXPECT_EQ(services::export_file::write_txf_document({&gain, 1}, "2025-03-31").substr(0, 33),
            "V042\r\nAQuillora\r\nD03/31/2025\r\n^\r\n");
}

TEST_F(ExportTxfTest, RefusesWithoutGainsOrAChosenPathAndLeavesTheFile) {
  std::ofstream(target, std::ios::binary) << "earlier";
  EXPECT_EQ(error_text(run(target)), "Validation error: No realized gains in this date range");
  EXPECT_EQ(slurp(target), "earlier");
  EXPECT_EQ(g_calls, 1);

  // The path is answered before the ledger or the gains are looked at.
  g_gains = {{"ABC", "2024-06-30", 1, 2, 1, false, std::nullopt}};
  const fs::path typed = out / "typed.txf";
  EXPECT_EQ(error_text(run(typed)), "Validation error: Choose this file again with the file picker.");
  EXPECT_EQ(error_text(export_txf_with(db::LazyDatabase::none(), "a", "b", typed.string(), &given_gains)),
            "Validation error: Choose this file again with the file picker.");
  EXPECT_EQ(error_text(export_txf_with(db::LazyDatabase::none(), "a", "b", target.string(), &given_gains)),
            "Not initialized: Database not open");
  EXPECT_EQ(g_calls, 1);
  EXPECT_FALSE(fs::exists(typed));
  EXPECT_EQ(slurp(target), "earlier");
}

}  // namespace
}  // namespace quillora::commands::export_file
