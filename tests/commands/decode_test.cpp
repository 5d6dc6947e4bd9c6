/*
 * Checks how JSON text becomes C++ argument values and which words describe a failure. The record
 * tests mostly go through decode_input, which wraps the text as one argument, decodes it from two
 * stored forms and strips the frame from the error; run_cases repeats that over pairs of input and
 * expected detail. Other tests call parse_payload_json and decode_argument themselves, where the
 * full error text, a type that is not a record or the stored form matters. An empty result from
 * decode_argument means success, with the value left in the caller's variable.
 */
#include "commands/decode.h"

#include <gtest/gtest.h>

#include <limits>

#include "db/money_bound.h"
#include "services/register/accounts/account_create.h"
#include "services/register/transactions/create.h"
#include "services/register/transactions/update.h"
#include "services/bank/bank_connections/bank_connections.h"
#include "services/investing/holdings/holdings.h"
#include "services/import/file_import/import_qif.h"
#include "services/investing/investments/investments.h"
#include "services/planning/recurring/recurring.h"
#include "services/planning/savings_goals/savings_goals.h"
#include "services/bank/simplefin/simplefin.h"

namespace quillora::commands {
namespace {

using services::transactions::NewTransaction;
using services::transactions::UpdateTransaction;
using services::bank_connections::UpdateBankConnection;
using services::holdings::PriceRow;
using services::holdings::UpdateHolding;
using services::file_import::ImportQifOptions;
using services::file_import::ParsedQifTransaction;
using services::file_import::QifCategoryDef;
using services::investments::NewInvestmentTransaction;
using services::recurring::BatchOccurrenceRef;
using services::recurring::EditOccurrenceInput;
using services::recurring::UpdateRecurringBill;
using services::savings_goals::UpdateSavingsGoal;
using services::simplefin::SimpleFinMapping;

// Decodes `json` as the argument "input" of a command named "cmd"; returns
// the detail text of the failure (without the frame), or "" on success. The
// payload is read both as a plain tree and with its arrays of objects kept as
// record texts, as the hosts read commands; both must decode alike.
template <class R>
std::string decode_input(const std::string& json, R* out = nullptr) {
  // Indexed by the bool compact, so the plain tree uses slot 0 and the record texts slot 1. A slot
  // stays empty when its pass decodes.
  std::string details[2];
  for (bool compact : {false, true}) {
    std::string err;
    auto payload = platform::parse_payload_json("{\"input\":" + json + "}", &err, compact);
    // The prefix keeps malformed test JSON from being mistaken for a decoding error, and it also
    // fails a case that expects "".
    if (!payload) return "parse: " + err;
    R value{};
    auto e = decode_argument(*payload, "cmd", "input", value);
    // The caller gets the value of the compact pass. It is handed over before the error check, so
    // after a failure out may hold a partly decoded record.
    if (out && compact) *out = std::move(value);
    if (!e) continue;
    const std::string frame = "invalid args `input` for command `cmd`: ";
    // A non-fatal check, because a fatal assertion cannot be used in a function that returns a
    // string.
    EXPECT_EQ(e->rfind(frame, 0), 0u) << *e;
    details[compact] = e->substr(frame.size());
  }
  EXPECT_EQ(details[0], details[1]) << json;
  return details[1];
}

struct ShapeCase {
  std::string json;
  std::string expected;  // "" = decodes
};

template <class R>
void run_cases(const std::vector<ShapeCase>& cases) {
  // A failure prints the record's name and the JSON, since the cases share this one line. R
  // therefore has to provide kRecordName.
  for (const auto& c : cases) EXPECT_EQ(decode_input<R>(c.json), c.expected) << R::kRecordName << " " << c.json;
}

TEST(RecordShapes, NewAccount) {
  // A record may come as an object or as an array in field order. The array must fit exactly here:
  // 6 elements are too few and 8 too many, each with its own message. A repeated key is an error
  // when it is a field of the record, while unknown keys such as icon may repeat.
  run_cases<services::accounts::NewAccount>({
      {R"({"name":"Checking","accountType":"checking"})", ""},
      {R"({"accountType":"checking","name":"C","icon":"x","zzz":[1,2]})", ""},  // unknown keys skipped
      {R"(["C","checking",null,null,null,null,null])", ""},
      {R"(["C","checking",null,null,null,null])", "invalid length 6, expected struct NewAccount with 7 elements"},
      {R"(["C","checking",null,null,null,null,null,1])", "invalid length 8, expected fewer elements in array"},
      {R"({"name":"C"})", "missing field `accountType`"},
      {R"({})", "missing field `name`"},
      {R"({"name":"A","name":"B","accountType":"checking"})", "duplicate field `name`"},
      {R"({"name":"A","accountType":"checking","icon":1,"icon":2})", ""},  // repeated unknown key is fine
      {R"("C")", "invalid type: string \"C\", expected struct NewAccount"},
      {R"(null)", "invalid type: null, expected struct NewAccount"},
      {R"({"name":null,"accountType":"checking"})", "invalid type: null, expected a string"},
      {R"({"name":"C","accountType":"checking","currentBalance":"12.5"})", "invalid type: string \"12.5\", expected f64"},
  });
}

// Every money field takes the one money kind: finite, and no larger than exact cents allow.
TEST(RecordShapes, MoneyFieldsRefuseAmountsPastExactCents) {
  // The largest accepted size is 90000000000000, with either sign. Doubles near it are 1/64 apart,
  // so 90000000000000.02 is stored as 90000000000000.015625, the first double above the limit, and
  // is refused. A string fails on its type before its size matters, and the amount of a nested
  // split is held to the same limit.
  const std::string kOut = "amount out of range";
  run_cases<NewTransaction>({
      {R"({"accountId":1,"date":"2025-01-01","payee":"p","amount":90000000000000})", ""},
      {R"({"accountId":1,"date":"2025-01-01","payee":"p","amount":-90000000000000})", ""},
      {R"({"accountId":1,"date":"2025-01-01","payee":"p","amount":90000000000000.02})", kOut},
      {R"({"accountId":1,"date":"2025-01-01","payee":"p","amount":1e308})", kOut},
      {R"({"accountId":1,"date":"2025-01-01","payee":"p","amount":-1e308})", kOut},
      {R"({"accountId":1,"date":"2025-01-01","payee":"p","amount":"1"})", "invalid type: string \"1\", expected f64"},
      {R"({"accountId":1,"date":"2025-01-01","payee":"p","amount":0,"splits":[{"amount":1e300}]})", kOut},
  });
  run_cases<UpdateTransaction>({{R"({"id":1,"amount":1e20})", kOut}, {R"({"id":1,"amount":12.5})", ""}});
  // 1e15 is past the limit in both fields, also when negative, while 1e13 is within it.
  run_cases<services::accounts::NewAccount>({
      {R"({"name":"C","accountType":"checking","currentBalance":1e15})", kOut},
      {R"({"name":"C","accountType":"credit","creditLimit":-1e15})", kOut},
      {R"({"name":"C","accountType":"checking","currentBalance":1e13})", ""},
  });
  // shares is a quantity rather than an amount, yet it is held to the same bound as price.
  run_cases<UpdateHolding>({{R"({"id":1,"shares":1e14})", kOut}, {R"({"id":1,"price":1e14})", kOut}});
  // The bound applies in the array form and in the object form alike, and a price exactly at the
  // limit passes.
  run_cases<PriceRow>({{R"(["VTI",1e14])", kOut}, {R"({"symbol":"VTI","price":-1e300})", kOut},
                       {R"(["VTI",90000000000000,"2025-01-01"])", ""}});
  run_cases<UpdateSavingsGoal>({{R"({"id":1,"targetAmount":1e14})", kOut}});
  run_cases<EditOccurrenceInput>({{R"({"recurringBillId":1,"occurrenceDate":"2025-01-01","amount":1e14})", kOut}});
  run_cases<NewInvestmentTransaction>({{R"([1,"2025-01-01","buy","VTI",1e300])", kOut}});
}

// A figure a command works out from its arguments is refused in the words
// the decoder refuses one it reads.
TEST(ArgumentDecoding, AComputedFigurePastTheBoundIsRefusedAlike) {
  std::string err;
  auto payload = platform::parse_payload_json(R"({"price":1e300})", &err);
  ASSERT_TRUE(payload) << err;
  // Here the amount is an argument of its own, not a field inside a record, and still goes through
  // the same bound.
  db::Money price;
  auto e = decode_argument(*payload, "create_holding", "price", price);
  ASSERT_TRUE(e);
  // Compares the complete text, frame included, so the helper used for computed figures and the
  // decoder cannot drift apart.
  EXPECT_EQ(*e, db::money_out_of_range("create_holding", "price"));
  // The bound is inclusive: the limit itself passes, and a value one ten-millionth larger in size
  // does not.
  EXPECT_TRUE(db::within_money_bound(db::kMaxMoneyMagnitude));
  EXPECT_FALSE(db::within_money_bound(-db::kMaxMoneyMagnitude * 1.0000001));
  // NaN compares false with everything, so a test written as "larger than the limit" would let it
  // through. It has to be refused as infinity is.
  EXPECT_FALSE(db::within_money_bound(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(db::within_money_bound(std::numeric_limits<double>::infinity()));
}

// The refusal carries the command's frame, and nothing is written.
TEST(ArgumentDecoding, AnOutOfRangeAmountIsRefusedInTheFrame) {
  std::string err;
  auto payload = platform::parse_payload_json(
      R"({"input":{"accountId":1,"date":"2025-01-01","payee":"p","amount":1e308}})", &err);
  ASSERT_TRUE(payload) << err;
  // decode_input cuts the frame off, so this case calls the decoder directly with a real command
  // name to see the message whole.
  NewTransaction value{};
  auto e = decode_argument(*payload, "create_transaction", "input", value);
  ASSERT_TRUE(e);
  EXPECT_EQ(*e, "invalid args `input` for command `create_transaction`: amount out of range");
}

TEST(RecordShapes, WrongValueWinsOverMissingFieldAndKeysGoInByteOrder) {
  // "amount" sorts before "date": its bad value is the one reported.
  EXPECT_EQ(decode_input<NewTransaction>(R"({"date":5,"amount":"x"})"), "invalid type: string \"x\", expected f64");
  // With no bad value present, the missing field is reported. date is missing as well, but
  // accountId is the one named.
  EXPECT_EQ(decode_input<NewTransaction>(R"({"payee":"p","amount":1})"), "missing field `accountId`");
  // Of the 17 fields only isTransfer and splits must be present in the object form; they are
  // reported one at a time, isTransfer first.
  EXPECT_EQ(decode_input<ParsedQifTransaction>(R"({})"), "missing field `isTransfer`");
  EXPECT_EQ(decode_input<ParsedQifTransaction>(R"({"isTransfer":false})"), "missing field `splits`");
}

TEST(RecordShapes, TrailingDefaultsInArrayForm) {
  // The fifth field has a default, so four elements are enough. With three, the fourth is missing
  // and has none.
  run_cases<UpdateSavingsGoal>({
      {R"([1,null,null,null])", ""},
      {R"([1,null,null,null,null])", ""},
      {R"([1,null,null])", "invalid length 3, expected struct UpdateSavingsGoal with 5 elements"},
  });
  // Five of the seven fields are required, so an array of five decodes and one of four does not. A
  // field with a default may be left out but is not nullable: prices set to null is refused. An
  // error in a later row or in a nested split surfaces with its own detail, even when the rows
  // before it are good.
  run_cases<ImportQifOptions>({
      {R"([1,0,[],{},true])", ""},
      {R"([1,0,[],{}])", "invalid length 4, expected struct ImportQifOptions with 7 elements"},
      {R"({"targetAccountId":1,"sourceAccountIndex":0,"transactions":[],"categoryMapping":{},"skipDuplicates":true,"prices":null})",
       "invalid type: null, expected a sequence"},
      {R"({"targetAccountId":5.0,"sourceAccountIndex":0,"transactions":[],"categoryMapping":{},"skipDuplicates":true})",
       "invalid type: floating point `5.0`, expected i64"},
      {R"({"targetAccountId":1,"sourceAccountIndex":-1,"transactions":[],"categoryMapping":{},"skipDuplicates":true})",
       "invalid value: integer `-1`, expected usize"},
      {R"({"targetAccountId":1,"sourceAccountIndex":0,"transactions":[],"categoryMapping":{"Food":"12"},"skipDuplicates":true})",
       "invalid type: string \"12\", expected i64"},
      // Rows as a file's preview sends them back, read one at a time.
      {R"([1,0,[{"isTransfer":false,"splits":[{"amount":1}]},{"isTransfer":false,"splits":[],"fitid":"F"}],{},true])", ""},
      {R"([1,0,[{"isTransfer":false,"splits":[]},{"isTransfer":false}],{},true])", "missing field `splits`"},
      {R"([1,0,[{"isTransfer":false,"splits":[]},{"isTransfer":false,"date":"a","date":"b","splits":[]}],{},true])",
       "duplicate field `date`"},
      {R"([1,0,[{"isTransfer":false,"splits":[{"isTransfer":1}]}],{},true])",
       "invalid type: integer `1`, expected a boolean"},
      {R"([1,0,[{"isTransfer":false,"splits":[]},[null,null,null,null,null,null,null,false,null,[]]],{},true])", ""},
      {R"([1,0,[{"isTransfer":false,"splits":[]},7],{},true])",
       "invalid type: integer `7`, expected struct ParsedQifTransaction"},
      {R"({"targetAccountId":1,"sourceAccountIndex":0,"transactions":{"a":1},"categoryMapping":{},"skipDuplicates":true})",
       "invalid type: map, expected a sequence"},
      {R"({"targetAccountId":[{"a":1}],"sourceAccountIndex":0,"transactions":[],"categoryMapping":{},"skipDuplicates":true})",
       "invalid type: sequence, expected i64"},
  });
  // splits is the tenth element and the last without a default, so ten elements decode and nine do
  // not. Seventeen fill the record, and an eighteenth is one too many.
  run_cases<ParsedQifTransaction>({
      {R"([null,null,null,null,null,null,null,false,null,[]])", ""},
      {R"([null,null,null,null,null,null,null,false,null])",
       "invalid length 9, expected struct ParsedQifTransaction with 17 elements"},
      {R"([null,null,null,null,null,null,null,false,null,[],null,null,null,null,null,null,"F1"])", ""},
      {R"([null,null,null,null,null,null,null,false,null,[],null,null,null,null,null,null,null,null])",
       "invalid length 18, expected fewer elements in array"},
  });
  run_cases<QifCategoryDef>({
      {R"(["Food",false])", ""},
      {R"(["Food",1])", "invalid type: integer `1`, expected a boolean"},
  });
  // Defaulted three-state fields let the array end early; required ones do not.
  run_cases<UpdateRecurringBill>({
      {R"([1,null])", "invalid length 4, expected struct UpdateRecurringBill with 17 elements"},
      {R"([1,null,null,null,null,null,null,null,null])", "invalid length 11, expected struct UpdateRecurringBill with 17 elements"},
      {R"([1,null,null,null,null,null,null,null,null,null,null,null,null,null,null,null])", ""},
  });
  // The length in the message is the position, counted from 0, of the first missing field without
  // a default, not the size of the array. Three elements report 14 because positions 3 to 13 fall
  // back to defaults and position 14 cannot. In the same way, two elements report 4 for
  // UpdateRecurringBill above.
  run_cases<UpdateBankConnection>({
      {R"([1])", "invalid length 1, expected struct UpdateBankConnection with 15 elements"},
      {R"([1,null,null])", "invalid length 14, expected struct UpdateBankConnection with 15 elements"},
      {R"([1,null,null,null,null,null,null,null,null,null,null,null,null,null,null])", ""},
  });
  // The fields after symbol may be left out, but shares given as null is refused, because it has a
  // default and is not optional.
  run_cases<NewInvestmentTransaction>({
      {R"([1,"2025-01-01","buy","VTI"])", ""},
      {R"({"accountId":1,"date":"d","txnType":"buy","symbol":"V","shares":null})", "invalid type: null, expected f64"},
  });
  run_cases<EditOccurrenceInput>({{R"([1,"2025-01-01"])", ""}, {R"([1])", "invalid length 1, expected struct EditOccurrenceInput with 5 elements"}});
  // createNew may be null, but once given it must be a full record: the error then comes from the
  // nested record and names its field or its type.
  run_cases<SimpleFinMapping>({
      {R"(["r1",null])", ""},
      {R"({"remoteId":"r1","createNew":{"name":"n"}})", "missing field `accountType`"},
      {R"({"remoteId":"r1","createNew":7})", "invalid type: integer `7`, expected struct CreateNewAccount"},
  });
}

TEST(RecordShapes, ThreeStateFieldsTellAbsentFromNull) {
  UpdateTransaction u;
  EXPECT_EQ(decode_input(R"({"id":4,"memo":null,"checkNumber":"101","date":null})", &u), "");
  // Absent and null are kept apart because an update can treat them differently: category_id was
  // not sent at all, while memo was sent as null.
  EXPECT_TRUE(u.category_id.absent());
  EXPECT_TRUE(u.memo.is_null());
  EXPECT_EQ(u.check_number.value, std::optional<std::string>("101"));
  EXPECT_FALSE(u.date.has_value());  // two-state: null is the same as absent
  UpdateHolding h;
  // The array form makes the same distinction by position: description is covered by a null, while
  // price lies past the end of the array and so is absent.
  EXPECT_EQ(decode_input(R"([3,null,null,null])", &h), "");
  EXPECT_TRUE(h.description.is_null());
  EXPECT_TRUE(h.price.absent());
  NewInvestmentTransaction n;
  EXPECT_EQ(decode_input(R"({"accountId":1,"date":"d","txnType":"buy","symbol":"V","amount":12})", &n), "");
  // The whole number 12 is accepted for a floating-point field, although a whole-valued float such
  // as 5.0 is refused for an integer. fee was not sent and keeps its default of 0.
  EXPECT_EQ(n.amount, 12.0);
  EXPECT_EQ(n.fee, 0.0);
}

TEST(RecordShapes, ByteOnlyArraysStillDecodeAsRecords) {
  BatchOccurrenceRef r;
  // [1, 2] is stored compactly; the second element still reports as an integer.
  EXPECT_EQ(decode_input<BatchOccurrenceRef>("[1,2]"), "invalid type: integer `2`, expected a string");
  // The string keeps this array from being stored as bytes, so the ordinary form is covered as
  // well.
  EXPECT_EQ(decode_input(R"([7,"2025-03-01"])", &r), "");
  EXPECT_EQ(r.recurring_bill_id, 7);
}

TEST(ArgumentDecoding, BytesAndIdArrays) {
  std::string err;
  // The three arrays take different paths: the values of bytes all lie within 0 to 255, 300 keeps
  // ids from being stored as bytes, and empty has no elements to tell its type by.
  auto payload = platform::parse_payload_json(R"({"bytes":[0,255,7],"ids":[1,2,300],"empty":[]})", &err);
  ASSERT_TRUE(payload);
  EXPECT_TRUE(payload->value["bytes"].is_binary());
  Bytes b;
  EXPECT_FALSE(decode_argument(*payload, "c", "bytes", b));
  EXPECT_EQ(b, (Bytes{0, 255, 7}));
  std::vector<std::int64_t> ids;
  EXPECT_FALSE(decode_argument(*payload, "c", "ids", ids));
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 300}));
  // Starts with one element, so the check below shows that decoding replaces the old content
  // rather than leaving it or adding to it.
  Bytes e{1};
  EXPECT_FALSE(decode_argument(*payload, "c", "empty", e));
  EXPECT_TRUE(e.empty());
  std::int64_t n = 0;
  // The smallest i64 has no positive counterpart in range, so a parser that read the digits first
  // and negated afterwards would overflow.
  auto p2 = platform::parse_payload_json(R"({"n":-9223372036854775808})", &err);
  EXPECT_FALSE(decode_argument(*p2, "c", "n", n));
  EXPECT_EQ(n, std::numeric_limits<std::int64_t>::min());
}

// A long byte run with other elements among it: the bytes stay one binary
// value and the others are merged back at their positions, so a file's bytes
// with one bad value are refused at that value without a node per byte.
TEST(ArgumentDecoding, LongByteRunsWithOtherElements) {
  std::string run;
  // Gives 5000 values that cycle from 0 to 199, each fit for a byte. The trailing comma lets a
  // case append its odd element directly.
  for (int i = 0; i < 5000; ++i) run += std::to_string(i % 200) + ",";
  // compact tells whether the array must be stored as binary, and all_numbers whether it can also
  // be read as doubles.
  struct Case {
    std::string array;
    bool compact;
    std::string bytes_error;
    bool all_numbers;
  };
  // The odd element sits at the end, at the start or between two runs, since merging back by
  // position can go wrong at each of these places. The short array [65,665] is not stored as
  // binary but must give the same kind of error.
  const std::vector<Case> cases = {
      {"[" + run + "665]", true, "invalid value: integer `665`, expected u8", true},
      {"[-1," + run + "7]", true, "invalid value: integer `-1`, expected u8", true},
      {"[" + run + "300.5," + run + "1]", true, "invalid type: floating point `300.5`, expected u8", true},
      {"[" + run + "\"x\"," + run + "1]", true, "invalid type: string \"x\", expected u8", false},
      {"[65,665]", false, "invalid value: integer `665`, expected u8", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes_error);
    std::string err;
    // The same array goes under two keys, so one parse serves a decoding that must fail as bytes
    // and one that may succeed as doubles.
    auto payload = platform::parse_payload_json(R"({"bytes":)" + c.array + R"(,"numbers":)" + c.array + "}", &err);
    ASSERT_TRUE(payload) << err;
    EXPECT_EQ(payload->value["bytes"].is_binary(), c.compact);
    Bytes b;
    auto e = decode_argument(*payload, "c", "bytes", b);
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, "invalid args `bytes` for command `c`: " + c.bytes_error);

    std::vector<double> numbers;
    auto n = decode_argument(*payload, "c", "numbers", numbers);
    // The string is no number either, so this case must fail again, now with the type the second
    // argument expects.
    if (!c.all_numbers) {
      ASSERT_TRUE(n);
      EXPECT_EQ(*n, "invalid args `numbers` for command `c`: invalid type: string \"x\", expected f64");
      continue;
    }
    ASSERT_FALSE(n) << *n;
    // A plain parse of the same text gives the reference. Sizes are compared first, so the index
    // below stays in range, and then each position, which would expose an odd element merged back
    // in the wrong place.
    const Json tree = Json::parse(c.array);
    ASSERT_EQ(numbers.size(), tree.size());
    for (std::size_t i = 0; i < tree.size(); ++i) ASSERT_EQ(numbers[i], tree[i].get<double>()) << i;
  }
}

}  // namespace
}  // namespace quillora::commands
