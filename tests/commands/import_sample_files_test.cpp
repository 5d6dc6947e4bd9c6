// Every QIF file of the sample corpus goes the import screen's way into a
// fresh ledger: preview, categories and tax flags, then import_qif for each
// of its accounts. No database error, and every row of the preview is
// written, counted as a duplicate or named in errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/dispatch_fixture.h"
#include "test_paths.h"

namespace quillora::commands {
namespace {

using nlohmann::json;

// Gathers the corpus paths when gtest registers its tests, so the file list is fixed before a test
// body runs. Each path becomes one test, which hands the file's bytes to the parser and works from
// the preview that comes back. Categories come first, because the mapping they return is passed to
// every import. The accounts are then created and imported one by one in preview order, into a
// ledger the whole file shares. A running index ties each created account to its place in the
// preview.
std::vector<std::filesystem::path> sample_files() {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path root = std::filesystem::path(QUILLORA_TESTDATA_DIR) / "qif";
  if (!std::filesystem::is_directory(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Matches the parsed type exactly, in lower case. A null or unlisted type falls through to
// checking, so "ccard" gives credit_card while null becomes an empty text and gives checking.
std::string account_type_for(const json& qif_type) {
  const std::string t = qif_type.is_string() ? qif_type.get<std::string>() : "";
  if (t == "invst" || t == "port" || t == "401(k)/403(b)") return "investment";
  if (t == "ccard") return "credit_card";
  return "checking";
}

class ImportSampleFile : public testing::DispatchTest, public ::testing::WithParamInterface<std::filesystem::path> {};

TEST_P(ImportSampleFile, GoesThroughPreviewCategoriesAndImportLosingNoRow) {
  // Binary mode keeps line endings and non-text bytes as they are on disk.
  std::ifstream in(GetParam(), std::ios::binary);
  // The extra parentheses around the first iterator keep this from being read as a function
  // declaration.
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const testing::Answer parsed =
      call("parse_qif_bytes", json{{"fileName", GetParam().filename().string()}, {"bytes", bytes}});
  // A refused file passes only if the message starts with the parse prefix; rfind from position 0
  // tests just that. A failure of another kind fails the test.
  if (!parsed.ok) {
    EXPECT_EQ(0, parsed.error().rfind("Parse error: ", 0)) << parsed.error();
    return;
  }
  const json preview = json::parse(parsed.json);

  // Every category text the rows use, mapped the way the screen merges the
  // created paths into its mapping.
  std::set<std::string> texts;
  // Transfer rows and lines are left out, as are null categories. The set sends a text once
  // however many rows use it.
  for (const json& account : preview["accounts"]) {
    for (const json& row : account["transactions"]) {
      if (row["category"].is_string() && !row["isTransfer"].get<bool>()) texts.insert(row["category"]);
      for (const json& line : row["splits"]) {
        if (line["category"].is_string() && !line["isTransfer"].get<bool>()) texts.insert(line["category"]);
      }
    }
  }
  const json mapping = ok("create_import_categories",
                          json{{"paths", std::vector<std::string>(texts.begin(), texts.end())},
                               {"categories", preview["newCategories"]}});
  ok("create_import_category_list", json{{"categories", preview["newCategories"]}});
  ok("apply_import_category_tax_flags", json{{"paths", preview["taxRelevantCategories"]}});

  std::size_t index = 0;
  for (const json& account : preview["accounts"]) {
    const std::string name =
        account["qifName"].is_string() ? account["qifName"].get<std::string>() : "Account " + std::to_string(index);
    const json created = ok("create_account", json{{"input",
                                                    {{"name", name},
                                                     {"accountType", account_type_for(account["qifType"])},
                                                     {"currentBalance", nullptr}}}});
    // All prices go with every account, but the price warnings go with the first one only.
    const json result = ok("import_qif", json{{"opts",
                                               {{"targetAccountId", created["id"]},
                                                {"sourceAccountIndex", index},
                                                {"transactions", account["transactions"]},
                                                {"categoryMapping", mapping},
                                                {"skipDuplicates", true},
                                                {"prices", preview["prices"]},
                                                {"priceWarnings", index == 0 ? preview["priceWarnings"] : json::array()}}}});
    std::int64_t named_skips = 0;
    // An error matching both wordings still adds one, because the || is evaluated before the +=.
    for (const json& e : result["errors"]) named_skips += e.get<std::string>().ends_with("skipped") ||
                                                          e.get<std::string>().find("skipped (") != std::string::npos;
    // Price warnings handed in with the first account are taken off again, as they stand for no
    // row. With 10 rows, 7 imported, 2 duplicates, 1 row skip and 3 warnings, 4 - 3 = 1 and 7 + 2
    // + 1 = 10.
    if (index == 0) named_skips -= static_cast<std::int64_t>(preview["priceWarnings"].size());
    EXPECT_EQ(account["transactions"].size(),
              result["imported"].get<std::int64_t>() + result["skippedDuplicates"].get<std::int64_t>() + named_skips)
        << name << ": " << result.dump();
    ++index;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, ImportSampleFile, ::testing::ValuesIn(sample_files()),
                         [](const ::testing::TestParamInfo<std::filesystem::path>& info) {
                           // Names must be unique within the suite and hold only letters, digits
                           // and underscores: bank/my file-1.qif becomes bank_my_file_1. Samples
                           // in folders of the same name must therefore differ by more than
                           // punctuation or extension.
                           std::string name = info.param.parent_path().filename().string() + "_" +
                                              info.param.stem().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace quillora::commands
