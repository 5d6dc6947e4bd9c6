// The answers of the import commands: the preview of a QIF, CSV or OFX file
// that the import screen shows before anything is written, and the result of
// importing one file account. The rows inside are the records the page sends
// back to import_qif unchanged (services/import/file_import/import_qif.h).
//
// All are plain values written by the generic JSON writer, keys in wire
// order; only the writer reads their descriptions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/import/file_import/import_qif.h"

namespace quillora::services::file_import {


// How the amounts of a CSV file were laid out.
struct AmountColumnShape {
  static constexpr const char* kRecordName = "AmountColumnShape";
  bool signs_as_written = false;       // one signed column, signs kept as written
  bool majority_non_negative = false;  // more than half the rows are not negative
  template <class V> void fields(V& v) {
    v.required("signsAsWritten", signs_as_written);
    v.required("majorityNonNegative", majority_non_negative);
  }
};

// One account of the file with its rows and their summary.
struct ImportPreviewAccount {
  static constexpr const char* kRecordName = "ImportPreviewAccount";
  std::optional<std::string> qif_name;  // QIF: the account block's name; OFX: the ACCTID; CSV: none
  std::optional<std::string> qif_type;  // QIF: the section's type word; "Bank" for CSV and OFX
  std::int64_t transaction_count = 0;
  std::optional<std::string> earliest_date;
  std::optional<std::string> latest_date;
  double total_outflow = 0;  // sum of the magnitudes of the negative amounts
  double total_inflow = 0;   // sum of the amounts of 0 and more
  std::vector<ParsedQifTransaction> transactions;
  template <class V> void fields(V& v) {
    v.required("qifName", qif_name);
    v.required("qifType", qif_type);
    v.required("transactionCount", transaction_count);
    v.required("earliestDate", earliest_date);
    v.required("latestDate", latest_date);
    v.required("totalOutflow", total_outflow);
    v.required("totalInflow", total_inflow);
    // Last: the import screen reads an account's summary and cuts its rows out of the
    // answer's text by where they end.
    v.required("transactions", transactions);
  }
};

struct ImportPreview {
  static constexpr const char* kRecordName = "ImportPreview";
  std::string file_name;
  std::vector<ImportPreviewAccount> accounts;
  std::vector<std::string> unmapped_categories;
  std::vector<QifPrice> prices;
  std::vector<std::string> price_warnings;
  std::vector<std::string> tax_relevant_categories;
  std::vector<QifCategoryDef> new_categories;
  std::int64_t existing_category_count = 0;
  std::vector<std::string> notices;
  std::optional<AmountColumnShape> amount_column_shape;  // CSV previews only
  template <class V> void fields(V& v) {
    v.required("fileName", file_name);
    v.required("accounts", accounts);
    v.required("unmappedCategories", unmapped_categories);
    v.required("prices", prices);
    v.required("priceWarnings", price_warnings);
    v.required("taxRelevantCategories", tax_relevant_categories);
    v.required("newCategories", new_categories);
    v.required("existingCategoryCount", existing_category_count);
    v.required("notices", notices);
    // The page tells a CSV preview by the key itself, so a preview without a
    // shape leaves the key out rather than writing null.
    v.when_present("amountColumnShape", amount_column_shape);
  }
};

// The answer of one import_qif call, for one file account.
struct QifImportResult {
  static constexpr const char* kRecordName = "QifImportResult";
  std::int64_t imported = 0;
  std::int64_t skipped_duplicates = 0;
  std::vector<std::string> errors;  // the price warnings sent in first, then the rows' messages
  std::int64_t prices_applied = 0;
  template <class V> void fields(V& v) {
    v.required("imported", imported);
    v.required("skippedDuplicates", skipped_duplicates);
    v.required("errors", errors);
    v.required("pricesApplied", prices_applied);
  }
};

struct DateRange {
  std::optional<std::string> earliest;
  std::optional<std::string> latest;
};

// The smallest and largest `date` of the rows that have one, compared byte by
// byte ("YYYY-MM-DD" texts so order by calendar date); both none when no row
// has a date.
DateRange transaction_date_range(const std::vector<ParsedQifTransaction>& rows);

// One preview account over `rows` (kept in order): their count, date range and
// the two totals. A row without an amount adds to neither total, an amount of
// exactly 0 counts as inflow, NaN (neither negative nor 0 or more) adds to
// neither, and split amounts are not looked at.
ImportPreviewAccount preview_account(std::optional<std::string> name, std::optional<std::string> type,
                                     std::vector<ParsedQifTransaction> rows);

}  // namespace quillora::services::file_import
