// The register commands end to end through the dispatcher: argument forms,
// the answers' JSON and the refusals made without a ledger.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/decode.h"
#include "commands/json_writer.h"
#include "db/access.h"
#include "db/connection.h"
#include "services/register/transactions/register_query.h"
#include "state/app_state.h"
#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;
using testing::Answer;

// Sends register commands through the dispatcher as JSON arguments and checks the replies, parsed
// where values matter and as raw text where key order and number layout matter. The fixture starts
// without a ledger, so the first test can see which errors come before one is needed; the others
// call open_ledger() first, which also makes the two accounts they use. The last test builds its
// expected text by calling the list service directly, with filters decoded here as the list
// command's argument. A filter that does not decode fails the test, and the error is dereferenced
// for the message only then.
services::transactions::TransactionFilter decoded(const json& filter) {
  platform::Payload payload{json{{"filter", filter}}};
  services::transactions::TransactionFilter out;
  const auto err = decode_argument(payload, "list_transactions", "filter", out);
  EXPECT_FALSE(err) << *err;
  return out;
}

class RegisterCommands : public testing::DispatchTest {
 protected:
  RegisterCommands() : DispatchTest(testing::LedgerAtStart::kClosed) {}
  // Hides the base method of the same name, hence the qualified call inside. The base has to run
  // first, because the accounts are added to the ledger it opens.
  void open_ledger() {
    DispatchTest::open_ledger();
    checking_ = add_account("Checking");
    savings_ = add_account("Savings", "savings");
  }

  // Both are 0 until open_ledger() has run, so a test must not use them before that.
  int64_t checking_ = 0, savings_ = 0;
};

// Each reply shows how far a command gets before it asks for the ledger. Moving a check across
// that point changes the message the caller sees.
TEST_F(RegisterCommands, RefusalsMadeWithoutTheLedger) {
  // No ids means no work, so the answer is 0 and not the closed-ledger error that id 1 gets below.
  // The empty list is spelled json::array() because bare braces would not make an array.
  EXPECT_EQ(ok("bulk_set_status", {{"ids", json::array()}, {"status", "cleared"}}), 0);
  EXPECT_EQ(call("bulk_set_status", {{"ids", {1}}, {"status", "done"}}).error(),
            "Validation error: Invalid status: done");
  // Status names are matched by exact case: Cleared is refused where cleared passes.
  EXPECT_EQ(call("set_transaction_status", {{"id", 1}, {"status", "Cleared"}}).error(),
            "Validation error: Invalid status: Cleared");
  EXPECT_EQ(call("bulk_set_status", {{"ids", {1}}, {"status", "cleared"}}).error(),
            "Not initialized: Database not open");
  // The ledger comes first here: the blank label is not what the reply is about.
  EXPECT_EQ(call("add_check_ref_type", {{"accountId", 1}, {"label", " "}}).error(),
            "Not initialized: Database not open");
  // A missing argument already fails in decoding, and the message names both the key and the
  // command.
  EXPECT_EQ(call("set_transaction_status", {{"id", 1}}).error(),
            "invalid args `status` for command `set_transaction_status`: command set_transaction_status missing "
            "required key status");
}

// One row is carried through the whole test, so the steps depend on their order: the balance
// relies on the edit, the bulk change on the status set just before it, and the delete comes last.
TEST_F(RegisterCommands, EntryEditAndListRoundTrip) {
  open_ledger();
  // The row is entered as reconciled, yet the answer must say cleared: entry does not take over
  // that status.
  const json created = ok("create_transaction", {{"input",
                                                  {{"accountId", checking_},
                                                   {"date", "2026-01-10"},
                                                   {"payee", "Shop"},
                                                   {"amount", -12.5},
                                                   {"memo", "note"},
                                                   {"status", "reconciled"}}}});
  std::vector<std::string> keys;
  for (auto it = created.begin(); it != created.end(); ++it) keys.push_back(it.key());
  // nlohmann sorts keys; the order on the wire is checked on the raw text below.
  EXPECT_EQ(created["status"], "cleared");
  // The account has no other row, so the running balance is this amount alone.
  EXPECT_EQ(created["balanceAfter"], -12.5);
  EXPECT_TRUE(created["categoryName"].is_null());
  // Pins the size of the record. A field added to the answer or taken from it needs this number
  // changed too.
  EXPECT_EQ(keys.size(), 20u);
  const int64_t id = created["id"];
  const std::string raw = call("get_transaction", {{"id", id}}).json;
  // Position 0 means that id is the first key, straight after the opening brace.
  EXPECT_EQ(raw.find("{\"id\":"), 0u) << raw;
  EXPECT_LT(raw.find("\"createdAt\""), raw.find("\"updatedAt\""));
  EXPECT_LT(raw.find("\"hasSplits\":false"), raw.find("\"createdAt\""));

  // An explicit null clears the memo. The status is not named in the edit and stays cleared, which
  // the balance check further down relies on.
  const json edited = ok("update_transaction", {{"input", {{"id", id}, {"memo", nullptr}, {"amount", -20}}}});
  EXPECT_TRUE(edited["memo"].is_null());
  EXPECT_EQ(edited["amount"], -20);
  // The positional form is not filled up with nulls: five slots out of nine are refused, and the
  // row keeps its values.
  EXPECT_EQ(call("update_transaction", {{"input", json::array({id, nullptr, nullptr, nullptr, "kept"})}}).error(),
            "invalid args `input` for command `update_transaction`: invalid length 5, expected struct "
            "UpdateTransaction with 9 elements");

  // The filter's array form, in field order.
  const json page = ok("list_transactions", {{"filter", json::array({checking_, nullptr, nullptr, nullptr, "cleared",
                                                                     nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                     nullptr, 50, 0})}});
  // Nulls hold the places of the fields that are not set, since this form goes by position alone.
  EXPECT_EQ(page["totalCount"], 1);
  EXPECT_EQ(page["transactions"][0]["id"], id);
  // The cleared sum follows the edited amount, -20, and not the -12.5 first entered.
  EXPECT_EQ(ok("get_cleared_balance", {{"accountId", checking_}}), -20.0);
  EXPECT_EQ(ok("search_payees", {{"query", ""}}).size(), 1u);

  EXPECT_EQ(ok("set_transaction_status", {{"id", id}, {"status", "uncleared"}})["status"], "uncleared");
  // Three ids give 1: the repeated id counts once, and the unknown 999999 adds nothing and raises
  // no error. Looking up that same id on its own, in the next check, does fail.
  EXPECT_EQ(ok("bulk_set_status", {{"ids", {id, id, 999999}}, {"status", "cleared"}}), 1);
  EXPECT_EQ(call("get_transaction", {{"id", 999999}}).error(), "Not found: Transaction 999999 not found");
  EXPECT_TRUE(ok("delete_transaction", {{"id", id}}).is_null());
}

TEST_F(RegisterCommands, SplitsTransfersAndCheckReferences) {
  open_ledger();
  const json row = ok("create_transaction", {{"input",
                                              {{"accountId", checking_},
                                               {"date", "2026-02-01"},
                                               {"payee", "Split"},
                                               {"amount", -30},
                                               {"checkNumber", "0417"}}}});
  const int64_t id = row["id"];
  // One list may mix both forms: the first line is positional, the second keyed. Their amounts,
  // -10 and -20, add up to the row's -30.
  EXPECT_TRUE(ok("set_transaction_splits",
                 {{"transactionId", id},
                  {"splits", json::array({json::array({nullptr, -10, "cash", nullptr, nullptr}),
                                          {{"amount", -20}, {"transferToAccountId", savings_}}})}})
                  .is_null());
  // The lines come back in the order they were sent, so index 1 is the transfer. The request calls
  // its account transferToAccountId, the answer transferAccountId.
  const json lines = ok("get_transaction_splits", {{"transactionId", id}});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1]["transferAccountName"], "Savings");
  EXPECT_EQ(lines[1]["transferAccountId"], savings_);
  EXPECT_EQ(lines[0]["sortOrder"], 0);
  // The splits block the conversion of the whole row, although one of its lines already is a
  // transfer to the same account.
  EXPECT_EQ(call("convert_to_transfer", {{"transactionId", id}, {"targetAccountId", savings_}}).error(),
            "Validation error: This transaction has splits. Make one of its split lines a transfer instead.");

  const json plain = ok("create_transaction", {{"input",
                                                {{"accountId", checking_},
                                                 {"date", "2026-02-02"},
                                                 {"payee", "Move"},
                                                 {"amount", -5}}}});
  const json converted =
      ok("convert_to_transfer", {{"transactionId", plain["id"]}, {"targetAccountId", savings_}});
  EXPECT_EQ(converted["transferAccountName"], "Savings");
  // Undoing the conversion must also take away the link to the other side, hence the null id.
  const json undone = ok("unconvert_transfer", {{"transactionId", plain["id"]}});
  EXPECT_TRUE(undone["transferTransactionId"].is_null());

  // The check number 0417 entered above is text, but it counts as the number 417, so the next one
  // is 418 without the leading zero.
  EXPECT_EQ(ok("next_check_number", {{"accountId", checking_}}), 418);
  const json label = ok("add_check_ref_type", {{"accountId", checking_}, {"label", " Online "}});
  // The ledger assigns the id, so it is copied from the answer into the expected object. The
  // comparison then pins the remaining values, among them the label without its outer blanks.
  EXPECT_EQ(label, json::parse(R"({"accountId":)" + std::to_string(checking_) + R"(,"id":)" +
                               std::to_string(label["id"].get<int64_t>()) +
                               R"(,"isBuiltin":false,"label":"Online","sortOrder":0})"));
  EXPECT_TRUE(ok("delete_check_ref_type", {{"id", label["id"]}}).is_null());
  EXPECT_TRUE(ok("list_check_ref_types", {{"accountId", checking_}}).empty());
}

// The list is written row by row as it is read; its text must stay the text of
// the TransactionPage record, with totalCount counted over the whole filter.
TEST_F(RegisterCommands, ListAnswerIsThePageRecordsTextForEveryShape) {
  open_ledger();
  namespace svc = services::transactions;
  // Takes its input by value so that it can fill in the checking account when none is given. No
  // call below gives one, so rows in savings come from transfers alone.
  const auto create = [&](json input) {
    input["accountId"] = input.value("accountId", checking_);
    return ok("create_transaction", {{"input", input}})["id"].get<int64_t>();
  };
  // Writes straight to the tables, for states that the commands used here do not produce. A failed
  // ASSERT leaves this lambda but not the test, so the checks after it still run.
  const auto write = [&](const std::string& sql) {
    auto done = state::with_db(state(), [&](const db::Database& d) {
      return db::with_conn_mut(d, [&](db::Connection& c) { return c.execute_batch(sql); });
    });
    ASSERT_TRUE(done.ok()) << done.error().display();
  };
  const int64_t food = ok("create_category", {{"input", {{"name", "Coffee beans"}, {"categoryType", "expense"}}}})["id"];
  create({{"date", "2026-03-01"}, {"payee", "Caf\u00e9 \u2615 \u6771\u4eac"}, {"amount", -4.5}, {"categoryId", food}});
  create({{"date", "2026-03-01"}, {"payee", "Salary"}, {"amount", 2500}, {"status", "reconciled"}});
  // Quotes, a backslash, a line break and a tab make the row-by-row writer show the same escaping
  // as the record's own text.
  create({{"date", "2026-03-02"}, {"payee", "Quote \"and\" \\ slash"}, {"amount", -0.1}, {"memo", "line\nbreak\ttab"}});
  // The second split line moves money to savings, which adds a row there; the plain transfer below
  // adds another.
  const int64_t split = create({{"date", "2026-03-03"}, {"payee", "Split"}, {"amount", -30}, {"checkNumber", "101"}});
  ok("set_transaction_splits",
     {{"transactionId", split},
      {"splits", json::array({{{"amount", -10}, {"categoryId", food}}, {{"amount", -20}, {"transferToAccountId", savings_}}})}});
  create({{"date", "2026-03-04"}, {"payee", "To savings"}, {"amount", -75}, {"transferToAccountId", savings_}});
  const int64_t named = create({{"date", "2026-03-05"}, {"payee", "Old bank"}, {"amount", 12}});
  const int64_t broken = create({{"date", "2026-03-06"}, {"payee", "Broken"}, {"amount", -1}});
  // Gives one row a transfer name without a transfer, ends a memo in a byte that is not complete
  // UTF-8, and adds an uncleared bank import, which the listing must leave out.
  write("UPDATE transactions SET transfer_account_name = 'Old Bank' WHERE id = " + std::to_string(named) +
        "; UPDATE transactions SET memo = CAST(X'41C3' AS TEXT) WHERE id = " + std::to_string(broken) +
        "; INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id)"
        " VALUES (" + std::to_string(checking_) + ", '2026-03-07', 'Pending', -3, 'imported', 'uncleared', 'b1')");

  // Builds the expected text from the service's page. An error comes back as its display text,
  // which then fails the comparison with the reply and shows up in the message.
  const auto reference = [&](const json& filter) {
    auto text = state::with_db(state(), [&](const db::Database& d) -> Result<std::string> {
      const svc::TransactionFilter f = decoded(filter);
      svc::TransactionPage page = QTRY(svc::list_transactions(d, f));
      // With a limit, the total is recounted by listing again without limit and offset, so it does
      // not lean on the service's own count. The test is whether a limit is present, so 0 and -1
      // are recounted too.
      if (f.limit) {
        svc::TransactionFilter all = f;
        all.limit.reset();
        all.offset.reset();
        page.total_count = static_cast<int64_t>(QTRY(svc::list_transactions(d, all)).transactions.size());
      }
      return to_json_text(page);
    });
    return text.ok() ? text.value() : text.error().display();
  };
  const json acct = {{"accountId", checking_}};
  // The offsets are chosen for the seven listed rows of checking: with limit 2, offset 6 leaves
  // one row. Adding or removing a row above shifts which cases are short, exact or empty.
  const json cases[] = {
      json::object(),
      acct,
      {{"accountId", savings_}, {"sortBy", "payee"}, {"sortDir", "desc"}},
      {{"accountId", checking_}, {"limit", 2}, {"offset", 0}},
      {{"accountId", checking_}, {"limit", 2}, {"offset", 6}},    // the last, short page
      {{"accountId", checking_}, {"limit", 3}, {"offset", 4}},    // ends exactly at the end
      {{"accountId", checking_}, {"limit", 3}, {"offset", 7}},    // empty, just past the end
      {{"accountId", checking_}, {"limit", 3}, {"offset", 99}},   // empty, far past the end
      {{"accountId", checking_}, {"limit", 50}},                  // short first page
      {{"accountId", checking_}, {"limit", 0}},
      {{"accountId", checking_}, {"limit", 2}, {"offset", -3}},
      {{"accountId", checking_}, {"limit", -1}, {"offset", 2}},
      {{"search", "caf\u00e9"}, {"limit", 10}},
      {{"search", "no such row"}},
      {{"search", "no such row"}, {"limit", 10}, {"offset", 0}},
      {{"txnType", "transfer"}, {"sortBy", "category"}, {"limit", 2}},
      {{"status", "cleared"}, {"sortBy", "amount"}},
  };
  for (const json& filter : cases) {
    const Answer a = call("list_transactions", {{"filter", filter}});
    ASSERT_TRUE(a.ok) << filter.dump() << ": " << a.json;
    // Compares text and not parsed values, so key order, number layout and escapes have to agree
    // as well.
    EXPECT_EQ(a.json, reference(filter)) << filter.dump();
  }
  // The shapes above are all there.
  const json page = ok("list_transactions", {{"filter", acct}});
  // Eight rows sit in checking, seven made by create() and one pending import; the import is not
  // counted.
  EXPECT_EQ(page["totalCount"], 7);
  // The incomplete last byte of the memo comes out as the replacement character, and the listing
  // does not fail over it.
  EXPECT_NE(call("list_transactions", {{"filter", acct}}).json.find("\"memo\":\"A\uFFFD\""), std::string::npos);
  // A listing reads each row as the row read alone, in either order: nothing
  // of the row before (a category, a memo, a transfer's name) carries over.
  for (const char* dir : {"asc", "desc"}) {
    // There is no account in this filter, so both accounts are listed: seven rows of checking and
    // the two that the transfers made in savings, nine in all.
    const std::string listed = call("list_transactions", {{"filter", {{"sortDir", dir}}}}).json;
    const json rows = json::parse(listed)["transactions"];
    EXPECT_EQ(rows.size(), 9u);
    for (const json& t : rows) {
      const std::string alone = call("get_transaction", {{"id", t["id"]}}).json;
      // The row read alone must appear in the listing byte for byte. Parsing served just to get
      // the ids.
      EXPECT_NE(listed.find(alone), std::string::npos) << dir << ": " << alone;
    }
  }

  // A cursor's page is written the same way, counted as the rows it holds.
  const auto cursor_reference = [&](const json& filter, const json& cursor) {
    // Unlike the reference above, this one keeps the service's total as it is, because a cursor's
    // page is not counted over the filter.
    auto text = state::with_db(state(), [&](const db::Database& d) -> Result<std::string> {
      platform::Payload payload{json{{"cursor", cursor}}};
      std::optional<svc::TransactionCursor> c;
      const auto err = decode_argument(payload, "list_transactions", "cursor", c);
      EXPECT_FALSE(err) << *err;
      return to_json_text(QTRY(svc::list_transactions(d, decoded(filter), c)));
    });
    return text.ok() ? text.value() : text.error().display();
  };
  // Ids in the listing's default order, so order[2] is the third of the seven rows. The cursors
  // below are picked by these positions.
  const std::vector<int64_t> order = [&] {
    std::vector<int64_t> out;
    for (const json& t : page["transactions"]) out.push_back(t["id"]);
    return out;
  }();
  const std::pair<json, json> cursor_cases[] = {
      {{{"accountId", checking_}, {"limit", 3}}, json::object()},
      {{{"accountId", checking_}, {"limit", 3}}, {{"afterId", order[2]}}},
      {{{"accountId", checking_}, {"limit", 3}, {"offset", 2}}, {{"afterId", order[5]}}},  // the short last page
      {{{"accountId", checking_}, {"sortBy", "payee"}, {"sortDir", "desc"}}, json::array({order[0]})},
      {{{"search", "caf\u00e9"}, {"limit", 2}}, {{"afterId", nullptr}}},
  };
  for (const auto& [filter, cursor] : cursor_cases) {
    const Answer a = call("list_transactions", {{"filter", filter}, {"cursor", cursor}});
    ASSERT_TRUE(a.ok) << cursor.dump() << ": " << a.json;
    EXPECT_EQ(a.json, cursor_reference(filter, cursor)) << filter.dump() << " " << cursor.dump();
  }
  // Three of the seven rows lie up to and including the cursor, which leaves four after it.
  EXPECT_EQ(ok("list_transactions", {{"filter", acct}, {"cursor", {{"afterId", order[2]}}}})["totalCount"], 4);
  // A cursor has to name an existing row; an unknown id is an error, not an empty page.
  EXPECT_EQ(call("list_transactions", {{"filter", acct}, {"cursor", {{"afterId", 999999}}}}).error(),
            "Not found: Transaction 999999 not found");
  // A cursor that is null or left out is none: the page is counted over the filter.
  EXPECT_EQ(ok("list_transactions", {{"filter", {{"accountId", checking_}, {"limit", 2}}}, {"cursor", nullptr}})["totalCount"], 7);
}

}  // namespace
}  // namespace quillora::commands
