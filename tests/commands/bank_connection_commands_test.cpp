// The bank-connection commands through the dispatcher: the record the page
// sees, sealing, the three states of an update, the order of the refusals,
// and what create and delete do to rows an account already holds.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "db/access.h"
#include "services/bank/bank_connections/bank_connections.h"
#include "support/dispatch_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;
namespace bc = services::bank_connections;

class BankConnectionCommands : public testing::DispatchTest {
 protected:
  BankConnectionCommands() { account_ = add_account("Checking"); }

  int64_t create(json payload) {
    if (!payload.contains("accountId")) payload["accountId"] = account_;
    if (!payload.contains("provider")) payload["provider"] = "ofx_direct";
    json id = ok("create_bank_connection", json{{"payload", payload}});
    return id.is_number_integer() ? id.get<int64_t>() : -1;
  }
  std::string create_error(json payload) {
    if (!payload.contains("accountId")) payload["accountId"] = account_;
    if (!payload.contains("provider")) payload["provider"] = "ofx_direct";
    return call("create_bank_connection", json{{"payload", payload}}).error();
  }
  std::string update_error(json payload) { return call("update_bank_connection", json{{"payload", payload}}).error(); }
  json get(int64_t id) { return ok("get_bank_connection", json{{"id", id}}); }
  bc::ConnectionCredentials credentials(int64_t id) {
    auto c = state::with_db(state(), [&](const db::Database& db) { return bc::load_connection_credentials(db, id); });
    EXPECT_TRUE(c.ok()) << c.error().display();
    return c.ok() ? std::move(c).value() : bc::ConnectionCredentials{};
  }
  static std::string text(const std::optional<platform::SecretString>& s) { return s ? s->str() : "<none>"; }

  int64_t account_ = 0;
};

TEST_F(BankConnectionCommands, TheRecordHasItsTwentyOneKeysInOrderAndNoSecrets) {
  const int64_t id = create({{"ofxUrl", "https://ofx.example/bank"}, {"ofxOrg", "B&T"}, {"ofxUsername", "u"},
                             {"ofxPassword", "p"}, {"ofxAcctId", "987"}, {"tellerCertPath", "/c.pem"}});
  const json c = get(id);
  std::vector<std::string> keys;
  const auto ordered = nlohmann::ordered_json::parse(call("get_bank_connection", json{{"id", id}}).json);
  for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "accountId", "accountName", "provider", "ofxUrl", "ofxOrg", "ofxFid", "ofxBankId",
                      "ofxAcctType", "hasOfxUsername", "hasOfxPassword", "hasOfxAcctId", "tellerAccountId",
                      "hasTellerToken", "hasSimplefinToken", "lastSync", "lastSyncStatus", "lastSyncError",
                      "lastSyncWarningCount", "isActive", "createdAt"}));
  EXPECT_EQ(c["accountName"], "Checking");
  EXPECT_EQ(c["ofxOrg"], "B&T");
  EXPECT_TRUE(c["ofxFid"].is_null());
  EXPECT_EQ(c["hasOfxUsername"], true);
  EXPECT_EQ(c["hasOfxAcctId"], true);
  EXPECT_EQ(c["hasTellerToken"], false);
  EXPECT_TRUE(c["lastSync"].is_null() && c["lastSyncStatus"].is_null());
  EXPECT_EQ(c["lastSyncWarningCount"], 0);
  EXPECT_EQ(c["isActive"], true);
  EXPECT_EQ(c.dump().find("/c.pem"), std::string::npos);
  EXPECT_EQ(query_text("SELECT teller_cert_path FROM bank_connections WHERE id = ?1", {id}), "/c.pem");

  bc::ConnectionCredentials creds = credentials(id);
  EXPECT_EQ(text(creds.ofx_username) + "/" + text(creds.ofx_password) + "/" + text(creds.ofx_acct_id) + "/" +
                text(creds.teller_token) + "/" + text(creds.simplefin_access_url),
            "u/p/987/<none>/<none>");
  // Sealed, not stored as given.
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM bank_connections WHERE instr(ofx_password_enc, 'p') = 1"), 0);
}

TEST_F(BankConnectionCommands, AnEmptyCredentialStoresNothingAtCreateButIsSealedByUpdate) {
  const int64_t id = create({{"ofxPassword", ""}, {"simplefinToken", ""}});
  EXPECT_EQ(get(id)["hasOfxPassword"], false);
  EXPECT_EQ(get(id)["hasSimplefinToken"], false);
  ASSERT_TRUE(call("update_bank_connection", json{{"payload", {{"id", id}, {"ofxPassword", ""}}}}).ok);
  EXPECT_EQ(get(id)["hasOfxPassword"], true);
  EXPECT_EQ(text(credentials(id).ofx_password), "");
}

TEST_F(BankConnectionCommands, AnUpdateKeepsLeftOutFieldsClearsNullsAndWritesTexts) {
  const int64_t id = create({{"ofxUrl", "https://a.example"}, {"ofxOrg", "ORG"}, {"ofxPassword", "old"},
                             {"tellerAccountId", "T1"}});
  struct Step {
    json fields;
    std::string column;
    std::optional<std::string> expected;  // the column after the step, as text
  };
  const Step steps[] = {
      {json::object(), "ofx_url", "https://a.example"},
      {{{"ofxUrl", nullptr}}, "ofx_url", std::nullopt},
      {{{"ofxUrl", nullptr}}, "ofx_org", "ORG"},
      {{{"ofxOrg", "NEW"}}, "ofx_org", "NEW"},
      {{{"ofxOrg", ""}}, "ofx_org", ""},
      {{{"tellerAccountId", nullptr}}, "teller_account_id", std::nullopt},
      {{{"provider", nullptr}}, "provider", "ofx_direct"},
      {{{"provider", "teller"}}, "provider", "teller"},
      {{{"isActive", nullptr}}, "is_active", "1"},
      {{{"isActive", false}}, "is_active", "0"},
      {{{"ofxAcctType", "savings"}}, "ofx_acct_type", "savings"},
      {{{"ofxPassword", nullptr}}, "typeof(ofx_password_enc)", "null"},
  };
  for (const Step& s : steps) {
    json payload = s.fields;
    payload["id"] = id;
    ASSERT_TRUE(call("update_bank_connection", json{{"payload", payload}}).ok) << payload.dump();
    EXPECT_EQ(query_text("SELECT CAST(" + s.column + " AS TEXT) FROM bank_connections WHERE id = ?1", {id}),
              s.expected)
        << payload.dump();
  }
  EXPECT_EQ(get(id)["hasOfxPassword"], false);

  // The array form gives every position, so a null there clears.
  json row = json::array({id, nullptr, "https://b.example"});
  for (int i = 0; i < 11; ++i) row.push_back(nullptr);
  row.push_back(true);
  ASSERT_TRUE(call("update_bank_connection", json{{"payload", row}}).ok);
  EXPECT_EQ(query_text("SELECT ofx_url FROM bank_connections WHERE id = ?1", {id}), "https://b.example");
  EXPECT_EQ(query_text("SELECT ofx_org FROM bank_connections WHERE id = ?1", {id}), std::nullopt);
  EXPECT_EQ(query_int("SELECT is_active FROM bank_connections WHERE id = ?1", {id}), 1);
}

TEST_F(BankConnectionCommands, AnIdOnlyUpdateRunsNothingEvenForAnUnknownId) {
  EXPECT_TRUE(call("update_bank_connection", json{{"payload", {{"id", 999}}}}).ok);
  EXPECT_EQ(update_error({{"id", 999}, {"ofxOrg", "X"}}), "Not found: Bank connection 999 not found");
  EXPECT_EQ(call("delete_bank_connection", json{{"id", 999}}).error(), "Not found: Bank connection 999 not found");
  EXPECT_EQ(call("get_bank_connection", json{{"id", 999}}).error(), "Not found: Bank connection 999 not found");
}

TEST_F(BankConnectionCommands, ListingOrdersByAccountThenIdAndKeepsInactiveOnes) {
  const int64_t first = add_account("First", "savings", -1);
  const int64_t a = create({});
  const int64_t b = create({{"accountId", first}, {"provider", "simplefin"}});
  const int64_t c = create({});
  ASSERT_TRUE(call("update_bank_connection", json{{"payload", {{"id", c}, {"isActive", false}}}}).ok);
  auto ids = [](const json& list) {
    std::vector<int64_t> out;
    for (const json& c : list) out.push_back(c["id"].get<int64_t>());
    return out;
  };
  EXPECT_EQ(ids(ok("list_bank_connections")), (std::vector<int64_t>{b, a, c}));
  EXPECT_EQ(ids(ok("list_bank_connections", R"({"accountId":null})")), (std::vector<int64_t>{b, a, c}));
  EXPECT_EQ(ids(ok("list_bank_connections", json{{"accountId", account_}})), (std::vector<int64_t>{a, c}));
  EXPECT_EQ(ok("list_bank_connections", json{{"accountId", add_account("Empty")}}), json::array());
}

TEST_F(BankConnectionCommands, CreatingRetiresTheAccountsEarlierFeedIdsOnce) {
  auto fed = [&](std::string_view bank_id) {
    return insert("INSERT INTO transactions (account_id, date, payee, amount, bank_transaction_id) "
                  "VALUES (?1, '2024-01-01', 'P', -1, ?2)",
                  {account_, bank_id});
  };
  const int64_t x = fed("X1");
  const int64_t old = fed("LEGACY:Y");
  const int64_t manual = add_transaction(account_, "2024-01-01", -2);
  create({});
  create({});
  auto id_of = [&](int64_t row) {
    return query_text("SELECT bank_transaction_id FROM transactions WHERE id = ?1", {row}).value_or("<null>");
  };
  EXPECT_EQ(id_of(x), "legacy:X1");
  EXPECT_EQ(id_of(old), "LEGACY:Y");
  EXPECT_EQ(id_of(manual), "<null>");
}

TEST_F(BankConnectionCommands, AFailedMarkingLeavesNoConnectionBehind) {
  insert("INSERT INTO transactions (account_id, date, payee, amount, bank_transaction_id) "
         "VALUES (?1, '2024-01-01', 'P', -1, 'X1')",
         {account_});
  exec("CREATE TEMP TRIGGER no_marking BEFORE UPDATE OF bank_transaction_id ON transactions "
       "BEGIN SELECT RAISE(ABORT, 'marking refused'); END");
  EXPECT_EQ(create_error({}), "Database error: marking refused");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM bank_connections"), 0);
}

TEST_F(BankConnectionCommands, DeletingLeavesEveryLandedRow) {
  const int64_t id = create({});
  insert("INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id) "
         "VALUES (?1, '2024-01-01', 'P', -1, 'imported', 'uncleared', 'F1')",
         {account_});
  ASSERT_TRUE(call("delete_bank_connection", json{{"id", id}}).ok);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM bank_connections"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE bank_transaction_id = 'F1'"), 1);
  EXPECT_EQ(create_error({{"accountId", 4242}}), "Database error: FOREIGN KEY constraint failed");
}

TEST_F(BankConnectionCommands, StoredValuesAreCheckedAtCreateAndUpdate) {
  const int64_t id = create({});
  const std::string https =
      "Validation error: The OFX server address must start with https://, so your bank sign-in is never sent "
      "unencrypted.";
  const std::string simplefin = "Validation error: A SimpleFIN access URL must start with https://.";
  auto carry = [](std::string_view field) {
    return "Validation error: The OFX " + std::string(field) +
           " has a character that OFX requests can't carry. Change it and try again.";
  };
  struct Case {
    json fields;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {{{"ofxUrl", "HTTPS://Bank.example/ofx"}}, ""},
      {{{"ofxUrl", "http://bank.example/ofx"}}, https},
      {{{"ofxUrl", ""}}, https},
      {{{"ofxUrl", " https://bank.example"}}, https},
      {{{"simplefinToken", "https://user:pass@bridge.example/simplefin"}}, ""},
      {{{"simplefinToken", "ftp://bridge.example"}}, simplefin},
      {{{"ofxAcctType", "creditline"}}, ""},
      {{{"ofxAcctType", "CD"}}, ""},
      {{{"ofxAcctType", "BROKERAGE"}},
       "Validation error: Invalid OFX account type: BROKERAGE (expected CHECKING, SAVINGS, MONEYMRKT, CREDITLINE or "
       "CD)"},
      {{{"ofxUsername", "Zoë€"}}, ""},
      {{{"ofxUsername", "\xC4\x81"}}, carry("username")},  // ā
      {{{"ofxPassword", "pa\xF0\x9F\x94\x91"}}, carry("password")},
      {{{"ofxAcctId", "\xE2\x80\x8B"}}, carry("account number")},  // zero width space
      {{{"ofxOrg", "\xE2\x84\x96"}}, carry("ORG")},                 // numero sign
      {{{"ofxFid", "\xCE\xA9"}}, carry("FID")},
      {{{"ofxBankId", "\xD0\x96"}}, carry("bank ID")},
  };
  for (const Case& c : cases) {
    json update = c.fields;
    update["id"] = id;
    EXPECT_EQ(update_error(update), c.error) << update.dump();
    const std::string created = create_error(c.fields);
    if (c.error.empty()) {
      EXPECT_EQ(created, "") << c.fields.dump();
    } else {
      EXPECT_EQ(created, c.error) << c.fields.dump();
    }
  }
  // A null clears without a check; the type is kept as given.
  EXPECT_EQ(update_error({{"id", id}, {"ofxAcctType", nullptr}, {"ofxUrl", nullptr}}), "");
  EXPECT_EQ(update_error({{"id", id}, {"ofxAcctType", "Savings"}}), "");
  EXPECT_EQ(get(id)["ofxAcctType"], "Savings");
}

class BankConnectionCommandsClosed : public testing::DispatchTest {
 protected:
  BankConnectionCommandsClosed() : DispatchTest(testing::LedgerAtStart::kClosed) {}
};

TEST_F(BankConnectionCommandsClosed, ChecksComeBeforeTheLedgerAndAnIdOnlyUpdateStillNeedsOne) {
  const std::string closed = "Not initialized: Database not open";
  struct Case {
    const char* command;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"create_bank_connection", {{"payload", {{"accountId", 1}, {"provider", "Plaid"}}}},
       "Validation error: Unknown provider: Plaid"},
      {"create_bank_connection", {{"payload", {{"accountId", 1}, {"provider", "plaid"}, {"ofxUrl", "http://x"}}}},
       "Validation error: The OFX server address must start with https://, so your bank sign-in is never sent "
       "unencrypted."},
      {"create_bank_connection", {{"payload", {{"accountId", 1}, {"provider", "plaid"}}}}, closed},
      {"update_bank_connection", {{"payload", {{"id", 1}, {"provider", "Teller"}}}},
       "Validation error: Unknown provider: Teller"},
      {"update_bank_connection", {{"payload", {{"id", 1}}}}, closed},
      {"update_bank_connection", {{"payload", {{"id", 1}, {"provider", nullptr}}}}, closed},
      {"get_bank_connection", {{"id", 1}}, closed},
      {"list_bank_connections", json::object(), closed},
      {"delete_bank_connection", {{"id", 1}}, closed},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.command, c.args).error(), c.error) << c.command << c.args.dump();
}

class BankConnectionRows : public testing::LedgerTest {};

TEST_F(BankConnectionRows, FlagsFollowNullNotLengthAndAMissingNameIsNone) {
  const int64_t acct = add_account("Checking");
  const int64_t id = insert(
      "INSERT INTO bank_connections (account_id, provider, ofx_password_enc, is_active) VALUES (?1, 'manual_import', "
      "X'', 2)",
      {acct});
  auto read = [&](std::string_view sql) {
    return db::with_conn(db(), [&](db::Connection& conn) {
      return conn.query_row(sql, {id}, services::bank_connections::bank_connection_from_row);
    });
  };
  auto c = read(
      "SELECT id, account_id, provider, ofx_url, ofx_org, ofx_fid, ofx_bank_id, ofx_acct_type, ofx_username_enc, "
      "ofx_password_enc, ofx_acct_id_enc, teller_account_id, teller_token_enc, simplefin_token_enc, last_sync, "
      "last_sync_status, last_sync_error, last_sync_warning_count, is_active, created_at FROM bank_connections "
      "WHERE id = ?1");
  ASSERT_TRUE(c.ok()) << c.error().display();
  EXPECT_TRUE(c->has_ofx_password);
  EXPECT_FALSE(c->has_ofx_username);
  EXPECT_TRUE(c->is_active);
  EXPECT_FALSE(c->account_name.has_value());
  auto missing = read("SELECT id, account_id, provider FROM bank_connections WHERE id = ?1");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "Database error: Invalid column name: ofx_username_enc");
}

}  // namespace
}  // namespace quillora::commands
