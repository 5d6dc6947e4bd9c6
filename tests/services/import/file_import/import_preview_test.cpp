/*
 * Pins the JSON text of an import preview and the totals worked out for each account in it. The
 * tests build rows by hand, pass them through preview_account, which derives count, dates and
 * sums, and compare the written text with literals. Key order is part of what they fix, because a
 * reader of that text cuts it by position. Absent values are written as null, except the amount
 * column shape, whose key is left out.
 */
#include "services/import/file_import/import_preview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "commands/json_writer.h"

namespace quillora::services::file_import {
namespace {

using commands::to_json_text;

// Both arguments are optional because the summary must cope with rows lacking a date, an amount or
// both; the other fields keep their defaults.
ParsedQifTransaction row(std::optional<std::string> date, std::optional<double> amount) {
  ParsedQifTransaction t;
  t.date = std::move(date);
  t.amount = amount;
  return t;
}

TEST(ImportPreviewJson, WritesEveryKeyInOrderAndLeavesOutAnAbsentShape) {
  ImportPreview preview;
  // A quote and a backslash in the name show that both are escaped; unescaped, the quote would end
  // the JSON string early.
  preview.file_name = "a \"b\" \\c.qif";
  EXPECT_EQ(
      R"({"fileName":"a \"b\" \\c.qif","accounts":[],"unmappedCategories":[],"prices":[],"priceWarnings":[],)"
      R"("taxRelevantCategories":[],"newCategories":[],"existingCategoryCount":0,"notices":[]})",
      to_json_text(preview));

  preview.file_name = "x.csv";
  // Once set, the shape is appended as the last key, so the keys before it stay where they were.
  preview.amount_column_shape = AmountColumnShape{true, false};
  EXPECT_EQ(
      R"({"fileName":"x.csv","accounts":[],"unmappedCategories":[],"prices":[],"priceWarnings":[],)"
      R"("taxRelevantCategories":[],"newCategories":[],"existingCategoryCount":0,"notices":[],)"
      R"("amountColumnShape":{"signsAsWritten":true,"majorityNonNegative":false}})",
      to_json_text(preview));
}

TEST(ImportPreviewJson, WritesRowsSplitsPricesAndDefinitions) {
  ImportPreview preview;
  preview.file_name = "f";
  // A whole amount is written without a decimal part: 12 gives 12, not 12.0. Being positive, it
  // also appears as the account's totalInflow.
  ParsedQifTransaction t = row("2024-01-05", 12);
  t.category = "[Savings]";
  t.is_transfer = true;
  t.edit_extras().transfer_target = "Savings";
  // JSON has no NaN or infinity, so this split amount and the infinite quantity set below must
  // both come out as null, while the finite price 0.1 stays a number.
  t.splits.push_back({"Food", "m", std::numeric_limits<double>::quiet_NaN(), false, std::nullopt});
  t.edit_extras().quantity = std::numeric_limits<double>::infinity();
  t.edit_extras().price = 0.1;
  preview.accounts.push_back(preview_account("Checking", "bank", {t}));
  preview.prices.push_back({"ACME", 12.5, "2024-01-05"});
  preview.new_categories.push_back({"Auto:Fuel", true, std::nullopt});
  preview.existing_category_count = 3;
  preview.notices.push_back("n");
  EXPECT_EQ(
      R"({"fileName":"f","accounts":[{"qifName":"Checking","qifType":"bank","transactionCount":1,)"
      R"("earliestDate":"2024-01-05","latestDate":"2024-01-05","totalOutflow":0,"totalInflow":12,)"
      R"("transactions":[{"date":"2024-01-05","amount":12,"payee":null,"memo":null,"category":"[Savings]",)"
      R"("checkNumber":null,"cleared":null,"isTransfer":true,"transferTarget":"Savings",)"
      R"("splits":[{"category":"Food","memo":"m","amount":null,"isTransfer":false,"transferTarget":null}],)"
      R"("action":null,"security":null,"securityName":null,"quantity":null,"price":0.1,"commission":null,"fitid":null}]}],)"
      R"("unmappedCategories":[],"prices":[{"symbol":"ACME","price":12.5,"date":"2024-01-05"}],"priceWarnings":[],)"
      R"("taxRelevantCategories":[],"newCategories":[{"path":"Auto:Fuel","taxRelevant":true,"categoryType":null}],)"
      R"("existingCategoryCount":3,"notices":["n"]})",
      to_json_text(preview));
}

// The import screen cuts each account's rows out of the answer's text: an account ends with its
// rows, so they are followed by "]}" and then the next account or the end of the list.
TEST(ImportPreviewJson, EachAccountEndsWithItsRows) {
  ImportPreview preview;
  ParsedQifTransaction t = row("2024-01-05", -1);
  // The payee imitates the seam between two accounts. Escaping turns its quotes into \", so the
  // sequence ]},{"qifName": with bare quotes still occurs just at a real seam and a cut there
  // can't land inside a payee.
  t.payee = "]},{\"qifName\":";
  preview.accounts.push_back(preview_account("A", "Bank", {t}));
  preview.accounts.push_back(preview_account("B", "Bank", {}));
  const std::string text = to_json_text(preview);
  EXPECT_NE(text.find(R"("payee":"]},{\"qifName\":",)"), std::string::npos) << text;
  // The key fitid closes the last row, then ]} closes the rows and the account. A new key after
  // transactions would break this seam.
  EXPECT_NE(text.find(R"("commission":null,"fitid":null}]},{"qifName":"B",)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("transactions":[]}],"unmappedCategories":[],)"), std::string::npos) << text;
}

TEST(ImportPreviewJson, AnAccountWithoutDatesWritesNullDatesAndNumericTotals) {
  // With no rows the dates are null but the totals are the number 0, so a reader can do sums
  // without a null check.
  EXPECT_EQ(
      R"({"qifName":null,"qifType":"Bank","transactionCount":0,"earliestDate":null,"latestDate":null,)"
      R"("totalOutflow":0,"totalInflow":0,"transactions":[]})",
      to_json_text(preview_account(std::nullopt, "Bank", {})));
}

TEST(QifImportResultJson, WritesItsFourKeys) {
  EXPECT_EQ(R"({"imported":2,"skippedDuplicates":1,"errors":["e"],"pricesApplied":0})",
            to_json_text(QifImportResult{2, 1, {"e"}, 0}));
}

TEST(CategoryMapJson, WritesOnePathPerKey) {
  // The map's keys become the JSON keys themselves, so a path with a colon needs no special
  // treatment.
  EXPECT_EQ(R"({"Auto:Fuel":7})", to_json_text(std::map<std::string, std::int64_t>{{"Auto:Fuel", 7}}));
  EXPECT_EQ("{}", to_json_text(std::map<std::string, std::int64_t>{}));
}

TEST(PreviewAccount, SumsTotalsAndDatesOverTheRowsThatHaveThem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The five rows cover an outflow, a zero without a date, an inflow, a missing amount and a NaN.
  // The last two add to neither total; a NaN let into a sum would turn the whole total into NaN.
  const ImportPreviewAccount a = preview_account(
      "n", "t",
      {row("2024-03-01", -10), row(std::nullopt, 0), row("2023-12-31", 5), row("2024-01-15", std::nullopt),
       row("2024-02-01", nan)});
  // Rows without a date or a usable amount still count as transactions.
  EXPECT_EQ(5, a.transaction_count);
  EXPECT_EQ("2023-12-31", a.earliest_date);
  EXPECT_EQ("2024-03-01", a.latest_date);
  // Outflow is kept as a positive size: the row of -10 gives 10, and the inflow of 5 is not set
  // off against it.
  EXPECT_EQ(10, a.total_outflow);
  EXPECT_EQ(5, a.total_inflow);
  EXPECT_EQ(5u, a.transactions.size());
  EXPECT_EQ("2023-12-31", a.transactions[2].date);  // file order kept

  // A single row with neither value leaves both dates absent and both totals zero, just as an
  // account with no rows does.
  const ImportPreviewAccount none = preview_account(std::nullopt, "bank", {row(std::nullopt, std::nullopt)});
  EXPECT_EQ(std::nullopt, none.earliest_date);
  EXPECT_EQ(std::nullopt, none.latest_date);
  EXPECT_EQ(0, none.total_outflow);
  EXPECT_EQ(0, none.total_inflow);
}

TEST(TransactionDateRange, IsAbsentWithoutDatedRows) {
  const DateRange empty = transaction_date_range({});
  EXPECT_EQ(std::nullopt, empty.earliest);
  EXPECT_EQ(std::nullopt, empty.latest);
  // The undated row is passed over, so the one dated row is both ends of the range.
  const DateRange one = transaction_date_range({row("2024-01-01", 1), row(std::nullopt, 2)});
  EXPECT_EQ("2024-01-01", one.earliest);
  EXPECT_EQ("2024-01-01", one.latest);
}

}  // namespace
}  // namespace quillora::services::file_import
