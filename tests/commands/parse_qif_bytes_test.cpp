// parse_qif_bytes through the command table: it parses before it reads the
// ledger, and compares the file's categories with the active ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;

json args(const std::string& file_text) {
  return {{"fileName", "Book \"1\".qif"}, {"bytes", std::vector<std::uint8_t>(file_text.begin(), file_text.end())}};
}

class ParseQifBytesCommand : public testing::DispatchTest {
 protected:
  ParseQifBytesCommand() : DispatchTest(testing::LedgerAtStart::kClosed) { exec("DELETE FROM categories"); }
};

TEST_F(ParseQifBytesCommand, RefusesABadFileBeforeItNeedsTheLedger) {
  EXPECT_EQ("Parse error: This doesn't look like a QIF file. No !Type or !Account sections were found",
            call("parse_qif_bytes", args("hello")).error());
  EXPECT_EQ("Not initialized: Database not open", call("parse_qif_bytes", args("!Type:Bank\nPA\n^\n")).error());
}

TEST_F(ParseQifBytesCommand, AnswersThePreviewWithTheLedgersActiveCategories) {
  add_category("Food");
  const std::int64_t old = add_category("Old");
  exec("UPDATE categories SET is_active = 0 WHERE id = ?1", {old});
  open_ledger();
  // A byte-order mark, then Windows-1252 bytes: "Caf\xE9" and the euro sign.
  const testing::Answer a = call(
      "parse_qif_bytes", args("\xEF\xBB\xBF!Type:Bank\r\nD1/5/24\r\nT-1.234,50\r\nPCaf\xE9 \x80\r\nLFood\r\n^\r\n"
                              "D2/31/24\r\nPNo day\r\nLOld\r\n^\r\n!Type:Cat\r\nNold\r\n^\r\n"));
  ASSERT_TRUE(a.ok) << a.json;
  EXPECT_EQ(
      R"({"fileName":"Book \"1\".qif","accounts":[{"qifName":null,"qifType":"bank","transactionCount":2,)"
      R"("earliestDate":"2024-01-05","latestDate":"2024-01-05","totalOutflow":1234.5,"totalInflow":0,)"
      R"("transactions":[{"date":"2024-01-05","amount":-1234.5,"payee":"Café €","memo":null,"category":"Food",)"
      R"("checkNumber":null,"cleared":null,"isTransfer":false,"transferTarget":null,"splits":[],"action":null,)"
      R"("security":null,"securityName":null,"quantity":null,"price":null,"commission":null,"fitid":null},)"
      R"({"date":null,"amount":null,"payee":"No day","memo":null,"category":"Old","checkNumber":null,)"
      R"("cleared":null,"isTransfer":false,"transferTarget":null,"splits":[],"action":null,"security":null,)"
      R"("securityName":null,"quantity":null,"price":null,"commission":null,"fitid":null}]}],)"
      R"("unmappedCategories":["Old"],"prices":[],"priceWarnings":[],"taxRelevantCategories":[],)"
      R"("newCategories":[{"path":"old","taxRelevant":false,"categoryType":null}],"existingCategoryCount":0,"notices":[]})",
      a.json);
}

}  // namespace
}  // namespace quillora::commands
