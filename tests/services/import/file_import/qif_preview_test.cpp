/*
 * Checks how parsed QIF text and the ledger's category paths are turned into a preview. Each test
 * writes a tiny QIF file inline, and preview_of parses it and hands the result to qif_preview with
 * a map standing for the ledger. Two comparisons are kept apart: categories on rows must equal a
 * ledger path exactly, while category definitions ignore case and outer spaces.
 */
#include "services/import/file_import/qif_preview.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillora::services::file_import {
namespace {


// A parse failure is reported with the text that caused it, and an empty result is then previewed
// so the calling test can finish.
ImportPreview preview_of(const std::string& text, const std::map<std::string, std::int64_t>& ledger) {
  Result<qif_parser::QifParseResult> parsed = qif_parser::parse_qif(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return qif_preview("f.qif", parsed.ok() ? std::move(parsed).value() : qif_parser::QifParseResult{}, ledger);
}

std::vector<std::string> paths_of(const std::vector<QifCategoryDef>& defs) {
  std::vector<std::string> out;
  for (const auto& d : defs) out.push_back(d.path);
  return out;
}

TEST(QifPreview, ListsRowCategoriesThatMatchNoLedgerPathExactly) {
  // Only food and New remain: food differs from Food in case, LFood and the split Auto:Fuel match,
  // bracketed names are transfers, and the bare L names nothing. The second food, on PF, adds no
  // second entry.
  const ImportPreview p = preview_of(
      "!Type:Bank\nPA\nLfood\n^\nPB\nLFood\n^\nPC\nL[Savings]\n^\nPD\nL\n^\nPE\nSAuto:Fuel\n$1\nS[Checking]\n$2\n"
      "SNew\n$3\n^\nPF\nLfood\n^\n",
      {{"Food", 1}, {"Auto:Fuel", 2}});
  EXPECT_EQ((std::vector<std::string>{"food", "New"}), p.unmapped_categories);
  EXPECT_EQ("f.qif", p.file_name);
  EXPECT_TRUE(p.notices.empty());
  EXPECT_FALSE(p.amount_column_shape.has_value());
}

TEST(QifPreview, ComparesDefinitionsIgnoringCaseAndOuterSpaces) {
  // " food " equals the ledger's Food and is counted as existing. auto:fuel repeats Auto:Fuel,
  // whose first spelling and type are kept. "Food: Dining" stays new because the space after the
  // colon is an inner one.
  const ImportPreview p = preview_of(
      "!Type:Cat\nN food \n^\nNAuto:Fuel\nE\n^\nNauto:fuel\nI\n^\nNMedical\nT\n^\nN Medical \nT\n^\nNmedical\nT\n^\n"
      "NRent\n^\nNFood: Dining\n^\n",
      {{"Food", 1}, {"Food:Dining", 2}});
  EXPECT_TRUE(p.accounts.empty());
  EXPECT_TRUE(p.unmapped_categories.empty());
  EXPECT_EQ(1, p.existing_category_count);
  EXPECT_EQ((std::vector<std::string>{"Auto:Fuel", "Medical", "Rent", "Food: Dining"}), paths_of(p.new_categories));
  EXPECT_EQ("expense", p.new_categories[0].category_type);
  EXPECT_TRUE(p.new_categories[1].tax_relevant);
  // This list drops repeats by trimmed but case-sensitive text: " Medical " folds into Medical,
  // while medical stays beside it, although new_categories holds Medical just once.
  EXPECT_EQ((std::vector<std::string>{"Medical", "medical"}), p.tax_relevant_categories);
}

TEST(QifPreview, SummarisesEachAccountAndKeepsPricesAndWarnings) {
  // The rows are out of date order and the last has no date or amount, yet it counts, giving 4.
  // The warning numbers lines within the price section, so BAD is row 2 there.
  const ImportPreview p = preview_of(
      "!Account\nNChecking\n^\n!Type:Bank\nD3/1/24\nT-10\n^\nD1/15/24\nT0\n^\nD2/1/24\nT5\n^\nPno date\n^\n"
      "!Type:Prices\nACME,1.5,1/5/24\nBAD\n",
      {});
  ASSERT_EQ(1u, p.accounts.size());
  const auto& a = p.accounts[0];
  EXPECT_EQ("Checking", a.qif_name);
  EXPECT_EQ("bank", a.qif_type);
  EXPECT_EQ(4, a.transaction_count);
  EXPECT_EQ("2024-01-15", a.earliest_date);
  EXPECT_EQ("2024-03-01", a.latest_date);
  EXPECT_EQ(10, a.total_outflow);
  EXPECT_EQ(5, a.total_inflow);
  ASSERT_EQ(1u, p.prices.size());
  EXPECT_EQ((std::vector<std::string>{"Row 2 in prices: unparseable price, skipped"}), p.price_warnings);
}

// Inactive categories are left out of the map the command compares with, so
// a file category equal to a deleted one is offered again.
TEST(QifPreview, ADeletedCategoryIsOfferedAgain) {
  const ImportPreview p = preview_of("!Type:Cat\nNOld\n^\n!Type:Bank\nPA\nLOld\n^\n", {});
  EXPECT_EQ((std::vector<std::string>{"Old"}), p.unmapped_categories);
  EXPECT_EQ((std::vector<std::string>{"Old"}), paths_of(p.new_categories));
}

}  // namespace
}  // namespace quillora::services::file_import
