// The two hand-written strict JSON readers, the SimpleFIN account set and
// the transfer file, read string escapes through one shared core; each keeps
// its own fault texts and positions, pinned here side by side.
#include <gtest/gtest.h>

#include <string>

#include "services/bank/simplefin/wire.h"
#include "services/export/transfer_file/transfer_reader.h"

namespace quillora::services {
namespace {

// Each reader puts its own prefix before a fault, so a message also shows which reader produced
// it.
const std::string kWire = "Parse error: SimpleFIN JSON parse failed: ";
const std::string kTransfer = "Parse error: Not a valid Quillora transfer file: ";

// The decoded string, or the fault; `inside` stands between the quotes.
std::string account_set_string(const std::string& inside, bool closed = true) {
  // The text before `inside` is 13 characters long, so its first character is at column 14. With
  // `closed` false the document ends right after `inside`, without quote or brackets.
  const auto r = simplefin::parse_account_set(R"({"errors": [")" + inside + (closed ? R"("]})" : ""));
  return r.ok() ? r->errors.at(0) : r.error().display();
}
std::string transfer_string(const std::string& inside, bool closed = true) {
  // Here 52 characters come first, so `inside` starts at column 53, and the same character lies 39
  // columns further on than in the account set.
  const auto r = transfer_file::decode_transfer_file(R"({"format":"quillora-transfer","version":1,"source":")" +
                                                     inside + (closed ? R"("})" : ""));
  return r.ok() ? r.value().source : r.error().display();
}

TEST(JsonEscapes, BothReadersDecodeAlikeAndRefuseEachInItsOwnWords) {
  const std::string all_simple = "\"\\/\b\f\n\r\t";
  // Characters of one, two, three and four UTF-8 bytes, ending with U+10FFFF, the highest code
  // point. The last two are written as surrogate pairs in the escaped input.
  const std::string scalars = "A\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF";
  struct Case {
    std::string inside;
    bool closed;
    std::string account_set;
    std::string transfer;
  } cases[] = {
      {R"(\"\\\/\b\f\n\r\t)", true, all_simple, all_simple},
      {R"(\u0041\u00E9\u20ac\uFFFF\ud83d\ude00\uDBFF\uDFFF)", true, scalars, scalars},
      {R"(\u12G4)", true, kWire + "invalid escape at line 1 column 18", kTransfer + "invalid escape at line 1 column 57"},
      {R"(\u12)", true, kWire + "invalid escape at line 1 column 18", kTransfer + "invalid escape at line 1 column 57"},
      {R"(\u12)", false, kWire + "EOF while parsing a string at line 1 column 18",
       kTransfer + "EOF while parsing a string at line 1 column 56"},
      {R"(\ud800\u)", false, kWire + "EOF while parsing a string at line 1 column 22",
       kTransfer + "EOF while parsing a string at line 1 column 60"},
      {R"(\udc00)", true, kWire + "lone trailing surrogate in hex escape at line 1 column 20",
       kTransfer + "lone leading surrogate in hex escape at line 1 column 58"},
      {R"(\ud800x)", true, kWire + "lone leading surrogate in hex escape at line 1 column 20",
       kTransfer + "lone leading surrogate in hex escape at line 1 column 59"},
      {R"(\ud800\n)", true, kWire + "lone leading surrogate in hex escape at line 1 column 20",
       kTransfer + "lone leading surrogate in hex escape at line 1 column 60"},
      {R"(\ud800\u0041)", true, kWire + "lone leading surrogate in hex escape at line 1 column 26",
       kTransfer + "lone leading surrogate in hex escape at line 1 column 64"},
      {R"(\ud800\ud800)", true, kWire + "lone leading surrogate in hex escape at line 1 column 26",
       kTransfer + "lone leading surrogate in hex escape at line 1 column 64"},
      {R"(\ud800\u00)", true, kWire + "invalid escape at line 1 column 24",
       kTransfer + "invalid escape at line 1 column 63"},
      {R"(\x)", true, kWire + "invalid escape at line 1 column 15", kTransfer + "invalid escape at line 1 column 54"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inside + (c.closed ? "" : " (cut off)"));
    EXPECT_EQ(c.account_set, account_set_string(c.inside, c.closed));
    EXPECT_EQ(c.transfer, transfer_string(c.inside, c.closed));
  }
}

}  // namespace
}  // namespace quillora::services
