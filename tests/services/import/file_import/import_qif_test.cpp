/*
 * Checks that the seldom-used fields of a parsed QIF row, reached through extras() and
 * edit_extras(), behave like plain members. Copies and assignments must own their extras, reading
 * a row that has none must give empty values, and the JSON must show the same keys either way. The
 * rows are built by hand and no QIF text is parsed.
 */
#include "services/import/file_import/import_qif.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/json_writer.h"

namespace quillora::services::file_import {
namespace {

using commands::to_json_text;

// Sets three extras and leaves the rest empty, so the tests can see both filled and absent ones in
// a single row.
ParsedQifTransaction trade_row() {
  ParsedQifTransaction t;
  t.date = "2024-01-05";
  t.amount = -100;
  t.edit_extras().action = "Buy";
  t.edit_extras().security = "ACME";
  t.edit_extras().quantity = 2;
  return t;
}

TEST(ParsedQifTransactionExtras, CopiesOwnTheirExtras) {
  const ParsedQifTransaction original = trade_row();
  // Copy construction and assignment are tried apart, since a type that holds its extras
  // indirectly needs both to copy deeply. If either shared them, the edits below would show up in
  // original.
  ParsedQifTransaction copy = original;
  copy.edit_extras().action = "Sell";
  ParsedQifTransaction assigned;
  assigned = original;
  assigned.edit_extras().quantity = 5;
  EXPECT_EQ("Buy", original.extras().action);
  EXPECT_EQ(2, original.extras().quantity);
  EXPECT_EQ("Sell", copy.extras().action);
  EXPECT_EQ(5, assigned.extras().quantity);
  EXPECT_EQ("ACME", assigned.extras().security);

  ParsedQifTransaction plain;
  plain.payee = "Shop";
  ParsedQifTransaction plain_copy = plain;
  // Reading through extras() must work on a row that never had any, also after a copy.
  EXPECT_FALSE(plain_copy.extras().action.has_value());
  EXPECT_FALSE(plain_copy.extras().fitid.has_value());
  EXPECT_EQ("Shop", plain_copy.payee);
}

TEST(ParsedQifTransactionExtras, WritesEveryKeyInOrderWithOrWithoutThem) {
  ParsedQifTransaction plain;
  plain.payee = "Shop";
  EXPECT_EQ(R"({"date":null,"amount":null,"payee":"Shop","memo":null,"category":null,"checkNumber":null,)"
            R"("cleared":null,"isTransfer":false,"transferTarget":null,"splits":[],"action":null,"security":null,)"
            R"("securityName":null,"quantity":null,"price":null,"commission":null,"fitid":null})",
            to_json_text(plain));
  // Same keys in the same order as the plain row above, with values in place of some nulls, so a
  // reader needn't know whether a row had extras.
  ParsedQifTransaction trade = trade_row();
  trade.edit_extras().fitid = "F1";
  EXPECT_EQ(R"({"date":"2024-01-05","amount":-100,"payee":null,"memo":null,"category":null,"checkNumber":null,)"
            R"("cleared":null,"isTransfer":false,"transferTarget":null,"splits":[],"action":"Buy","security":"ACME",)"
            R"("securityName":null,"quantity":2,"price":null,"commission":null,"fitid":"F1"})",
            to_json_text(trade));
  // Writing leaves a row without extras as it was.
  EXPECT_FALSE(plain.extras().action.has_value());
}

}  // namespace
}  // namespace quillora::services::file_import
