// Every #include "…" under src/ against one table of the layers and of the
// services' parts: a file includes only its own layer or ones below it, and a
// service part only itself or parts below it. The libraries in CMake link in
// the same direction; this catches an include the link would only miss later.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "test_paths.h"

namespace quillora {
namespace {

// From the top.
constexpr std::array<std::string_view, 8> kLayers = {"app",      "commands", "services", "state",
                                                     "db",       "platform", "logging",  "error"};
// Order carries the rule: a part may include itself and parts with a larger index. "bank" is 2 and
// "register" is 7, so bank may include register but not the reverse. Adding a part means choosing
// its position by what it has to include.
constexpr std::array<std::string_view, 10> kParts = {"session",  "export",    "bank",     "planning",
                                                     "reports",  "import",    "investing", "register",
                                                     "app",      "ledger_secrets"};

// Holds indexes into kLayers and kParts, where a smaller number lies higher. Outside the services
// the part stays -1 on both sides of a comparison, so two files of one such layer can't fault each
// other.
struct Place {
  int layer = 0;
  int part = -1;  // services only
};

// Returns the index in the table, or -1 for a name it lacks. Callers must test for -1 before they
// index with the result.
template <std::size_t N>
int rank_of(const std::array<std::string_view, N>& table, std::string_view name) {
  const auto it = std::find(table.begin(), table.end(), name);
  return it == table.end() ? -1 : static_cast<int>(it - table.begin());
}

// Where a path from src/ lies; nothing for a path outside the table (a
// service file must sit inside a part's folder).
std::optional<Place> place_of(std::string_view path) {
  const auto slash = path.find('/');
  // A bare name such as "sibling.h" names no layer, so a quoted include relative to the including
  // file's own folder becomes a fault.
  if (slash == std::string_view::npos) return std::nullopt;
  Place place;
  place.layer = rank_of(kLayers, path.substr(0, slash));
  if (place.layer < 0) return std::nullopt;
  // Folders below the other layers carry no rank: "commands/app/ledger.cpp" is layer 1 and part
  // -1, although "app" is also the name of a layer and of a part.
  if (kLayers[place.layer] != "services") return place;
  const auto rest = path.substr(slash + 1);
  const auto part_end = rest.find('/');
  if (part_end == std::string_view::npos) return std::nullopt;
  place.part = rank_of(kParts, rest.substr(0, part_end));
  if (place.part < 0) return std::nullopt;
  return place;
}

// The faults of one file's includes, each as "src/<file>:<line>: <why>".
std::vector<std::string> include_faults(std::string_view file, std::string_view text) {
  // Compiled once for all files. Only blanks may stand before the hash, so an include behind "//"
  // is skipped, and angle-bracket headers don't match at all. Text after the closing quote is
  // allowed because the row is searched, not matched whole.
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<std::string> faults;
  const std::string where = "src/" + std::string(file);
  const auto from = place_of(file);
  if (!from) {
    faults.push_back(where + ":1: the file lies in no layer or part of the table");
    return faults;
  }
  std::size_t start = 0;
  // The "<=" also lets an empty text through as one row. Without a final newline, end becomes the
  // text's size and start goes one past it, which ends the loop; with one, a last empty row
  // follows and matches nothing.
  for (int line = 1; start <= text.size(); ++line) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string row(text.substr(start, end - start));
    start = end + 1;
    std::smatch m;
    if (!std::regex_search(row, m, kInclude)) continue;
    const std::string target = m[1].str();
    const std::string at = where + ":" + std::to_string(line) + ": \"" + target + "\" ";
    const auto to = place_of(target);
    if (!to) {
      faults.push_back(at + "lies in no layer or part of the table");
    } else if (to->layer < from->layer) {
      // db/statement.cpp has layer 4 and a services header layer 2; 2 < 4 means the include points
      // upwards.
      faults.push_back(at + "is in layer " + std::string(kLayers[to->layer]) + ", above " +
                       std::string(kLayers[from->layer]));
    } else if (to->layer == from->layer && to->part < from->part) {
      // Both parts are valid indexes here: equal layers with unequal parts can only occur within
      // the services.
      faults.push_back(at + "is in part " + std::string(kParts[to->part]) + ", above " +
                       std::string(kParts[from->part]));
    }
  }
  return faults;
}

// Works on text held in the table, without touching the disk. The whole list of faults is
// compared, so a surplus fault or a wrong line number fails as well.
TEST(Layering, CheckerNamesTheFileAndLineOfEachFault) {
  struct Case {
    const char* file;
    const char* text;
    std::vector<std::string> faults;
  } cases[] = {
      {"db/statement.cpp", "#include \"db/statement.h\"\n\n#include \"error/app_error.h\"\n", {}},
      {"db/statement.cpp", "// up\n#include \"services/register/accounts/account.h\"\n",
       {"src/db/statement.cpp:2: \"services/register/accounts/account.h\" is in layer services, above db"}},
      {"state/app_state.h", "  #  include \"commands/command_table.h\"  // spaced\n",
       {"src/state/app_state.h:1: \"commands/command_table.h\" is in layer commands, above state"}},
      {"services/register/transactions/create.cpp",
       "#include \"services/register/splits/split_lines.h\"\n#include \"db/money.h\"\n"
       "#include \"services/bank/matching/matching.h\"\n",
       {"src/services/register/transactions/create.cpp:3: \"services/bank/matching/matching.h\" is in part bank, "
        "above register"}},
      {"services/bank/bank_sync/sync.cpp",
       "#include \"services/register/accounts/account.h\"\n#include \"services/ledger_secrets/db_envelope/x.h\"\n",
       {}},
      {"commands/app/ledger.cpp", "#include \"services/session/ledger_open/session.h\"\n#include \"state/app_state.h\"\n",
       {}},
      {"app/run.cpp", "// #include \"nowhere.h\"\n#include <vector>\n#include \"sibling.h\"\n",
       {"src/app/run.cpp:3: \"sibling.h\" lies in no layer or part of the table"}},
      {"services/import/ofx/parser.cpp", "#include \"services/ofx/parser.h\"\n",
       {"src/services/import/ofx/parser.cpp:1: \"services/ofx/parser.h\" lies in no layer or part of the table"}},
      {"services/loose.cpp", "#include \"db/money.h\"\n",
       {"src/services/loose.cpp:1: the file lies in no layer or part of the table"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(include_faults(c.file, c.text), c.faults) << c.file << "\n" << c.text;
  }
}

// Applies the checker to the real tree. Faults are added as non-fatal failures, so one run lists
// them all.
TEST(Layering, IncludesFollowTheTable) {
  const std::filesystem::path src = std::filesystem::path(QUILLORA_SOURCE_DIR) / "src";
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The generic form has forward slashes on every platform, which place_of needs to split the
    // path.
    for (const auto& fault : include_faults(entry.path().lexically_relative(src).generic_string(), text)) {
      ADD_FAILURE() << fault;
    }
    ++files;
  }
  // Keeps the test from passing merely because the walk found few or no files to check.
  EXPECT_GT(files, 300);

  // Every folder of the services is a part of the table, and every part has one.
  std::set<std::string> folders;
  for (const auto& entry : std::filesystem::directory_iterator(src / "services")) {
    if (entry.is_directory()) folders.insert(entry.path().filename().string());
  }
  // Comparing as sets leaves out the order of kParts, so a wrongly placed part shows only through
  // the include faults above.
  EXPECT_EQ(folders, std::set<std::string>(kParts.begin(), kParts.end()));
}

}  // namespace
}  // namespace quillora
