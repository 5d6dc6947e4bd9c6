// sync_bank_connection against a loopback OFX server: what is posted, how a
// statement lands, what each failure records, and that nothing secret or
// stale gets through.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/calendar.h"
#include "services/bank/bank_sync/sync.h"
#include "services/import/ofx/client/ofx_client.h"
#include "support/captured_log.h"
#include "support/dispatch_fixture.h"
#include "support/https_fake.h"

namespace quillora::commands {
namespace {

using nlohmann::json;

struct Posted {
  std::string body;
  std::string content_type;
  std::string accept;
  bool has_expect = false;
};

// One statement line; `extra` holds NAME, MEMO, CHECKNUM as wanted, and an
// empty `type` leaves TRNTYPE out.
std::string line(std::string_view fitid, std::string_view amount, std::string_view extra = "<NAME>Shop",
                 std::string_view type = "DEBIT") {
  const std::string trn_type = type.empty() ? "" : "<TRNTYPE>" + std::string(type);
  return "<STMTTRN>" + trn_type + "<DTPOSTED>20240115120000<TRNAMT>" + std::string(amount) +
         "<FITID>" + std::string(fitid) + std::string(extra) + "</STMTTRN>\r\n";
}

std::string statement(std::string_view lines, std::string_view status = "<CODE>0<SEVERITY>INFO",
                      std::string_view balance = "<LEDGERBAL><BALAMT>100.25<DTASOF>20240131</LEDGERBAL>") {
  return "OFXHEADER:100\r\nDATA:OFXSGML\r\nVERSION:102\r\n\r\n<OFX>\r\n"
         "<SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO<MESSAGE>OK</STATUS><DTSERVER>20240131"
         "</SONRS></SIGNONMSGSRSV1>\r\n<BANKMSGSRSV1><STMTTRNRS><TRNUID>1<STATUS>" +
         std::string(status) +
         "</STATUS>\r\n<STMTRS><CURDEF>USD<BANKACCTFROM><BANKID>1<ACCTID>987<ACCTTYPE>CHECKING</BANKACCTFROM>\r\n"
         "<BANKTRANLIST><DTSTART>20240101<DTEND>20240131\r\n" +
         std::string(lines) + "</BANKTRANLIST>" + std::string(balance) + "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\r\n";
}

// What a server that quotes a sign-on back would say.
std::string quoted_credentials(const std::string& request) {
  std::string out = "denied";
  for (const char* tag : {"<USERID>", "<USERPASS>", "<ACCTID>"}) {
    const size_t at = request.find(tag);
    if (at == std::string::npos) continue;
    const size_t from = at + std::string_view(tag).size();
    out += " " + request.substr(from, request.find('<', from) - from);
  }
  return out;
}

class OfxSync : public testing::DispatchTest {
 protected:
  OfxSync() {
    account_ = add_account("Checking");
    fake_.server().Post("/ofx", [this](const httplib::Request& req, httplib::Response& res) {
      std::shared_future<void> gate;
      {
        std::scoped_lock lock(mutex_);
        posted_.push_back({req.body, req.get_header_value("Content-Type"), req.get_header_value("Accept"),
                           req.has_header("Expect")});
        res.status = status_;
        res.set_content(echo_ ? quoted_credentials(req.body) : body_, "application/x-ofx");
        if (status_ / 100 == 3) res.set_header("Location", fake_.url("/elsewhere"));
        gate = gate_;
      }
      if (gate.valid()) gate.wait();
    });
    fake_.server().Post("/elsewhere", [this](const httplib::Request&, httplib::Response& res) {
      std::scoped_lock lock(mutex_);
      ++redirected_;
      res.set_content(statement(""), "application/x-ofx");
    });
    fake_.start();
  }

  void answer(int status, std::string body) {
    std::scoped_lock lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  std::vector<Posted> posted() {
    std::scoped_lock lock(mutex_);
    return posted_;
  }

  json settings(json extra = json::object()) {
    json p = {{"accountId", account_},        {"provider", "ofx_direct"}, {"ofxUrl", fake_.url("/ofx")},
              {"ofxOrg", "B&T"},              {"ofxFid", "1234"},         {"ofxBankId", "123456789"},
              {"ofxAcctType", "CHECKING"},    {"ofxUsername", "jdoe"},    {"ofxPassword", "s3cret&pw"},
              {"ofxAcctId", "00987"}};
    for (auto& [k, v] : extra.items()) p[k] = v;
    return p;
  }
  int64_t connection(json extra = json::object()) {
    return ok("create_bank_connection", json{{"payload", settings(std::move(extra))}}).get<int64_t>();
  }
  testing::Answer sync(int64_t id, json days = 30) {
    return call("sync_bank_connection", json{{"connectionId", id}, {"daysBack", days}});
  }
  std::string recorded(int64_t id) {
    return query_text(
               "SELECT coalesce(last_sync_status, '<null>') || ' | ' || coalesce(last_sync_error, '<null>') FROM "
               "bank_connections WHERE id = ?1",
               {id})
        .value_or("<no row>");
  }
  int64_t pending() {
    return query_int(
        "SELECT COUNT(*) FROM transactions WHERE source = 'imported' AND status = 'uncleared' AND "
        "bank_transaction_id IS NOT NULL");
  }

  testing::HttpsFake fake_;
  std::mutex mutex_;
  std::vector<Posted> posted_;  // guarded by mutex_
  int status_ = 200;            // guarded by mutex_
  std::string body_;            // guarded by mutex_
  bool echo_ = false;           // guarded by mutex_
  int redirected_ = 0;          // guarded by mutex_
  std::shared_future<void> gate_;  // guarded by mutex_; the answer waits for it
  int64_t account_ = 0;
};

TEST_F(OfxSync, PostsTheRequestAndLandsTheStatementAsPendingImports) {
  const int64_t id = connection({{"ofxUsername", "Zo\xC3\xAB"}});
  answer(200, statement(line("A1", "-12.50", "<NAME>Shop<CHECKNUM>101") + line("A1", "-12.50") +
                        line("a1", "-3") + line("B2", "20", "<NAME>   <MEMO>  pay day  ", "CREDIT") +
                        line("C3", "-1", "", "FEE") + line("D4", "-2", "", "")));
  add_transaction(account_, "2024-01-02", -50);
  const testing::Answer a = sync(id);
  ASSERT_TRUE(a.ok) << a.json;
  const auto result = nlohmann::ordered_json::parse(a.json);
  EXPECT_EQ(result.dump(),
            nlohmann::ordered_json({{"connectionId", id},
                                    {"accountId", account_},
                                    {"fetched", 6},
                                    {"inserted", 5},
                                    {"skippedExisting", 1},
                                    {"skippedPending", 0},
                                    {"statusCode", 0},
                                    {"statusMessage", "OK"},
                                    {"ledgerBalance", 100.25},
                                    {"ledgerBalanceDate", "2024-01-31"},
                                    {"groupInserted", 5},
                                    {"groupAccountCount", 1},
                                    {"warning", nullptr}})
                .dump());

  // The landed rows and the texts they carry.
  EXPECT_EQ(pending(), 5);
  auto row = [&](std::string_view fitid) {
    return query_text(
               "SELECT payee || ' | ' || coalesce(memo, '<null>') || ' | ' || raw_bank_description || ' | ' || "
               "coalesce(check_number, '<null>') || ' | ' || date || ' | ' || amount FROM transactions WHERE "
               "bank_transaction_id = ?1",
               {fitid})
        .value_or("<no row>");
  };
  EXPECT_EQ(row("A1"), "Shop | <null> | Shop | 101 | 2024-01-15 | -12.5");
  EXPECT_EQ(row("a1"), "Shop | <null> | Shop | <null> | 2024-01-15 | -3.0");
  EXPECT_EQ(row("B2"), "pay day | pay day | pay day | <null> | 2024-01-15 | 20.0");
  EXPECT_EQ(row("C3"), "FEE | <null> | FEE | <null> | 2024-01-15 | -1.0");
  EXPECT_EQ(row("D4"), "(unknown) | <null> | (unknown) | <null> | 2024-01-15 | -2.0");
  EXPECT_TRUE(recorded(id).starts_with("ok | <null>"));
  EXPECT_EQ(ok("list_pending_imports", json{{"accountId", account_}}).size(), 5u);
  // Balances were recalculated, pending imports left out.
  EXPECT_DOUBLE_EQ(query_double("SELECT current_balance FROM accounts WHERE id = ?1", {account_}), -50);

  // What went out: one POST, its two headers, the request in Windows-1252.
  const std::vector<Posted> p = posted();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].content_type, "application/x-ofx");
  EXPECT_EQ(p[0].accept, "application/x-ofx, */*");
  EXPECT_FALSE(p[0].has_expect);
  EXPECT_TRUE(p[0].body.starts_with(std::string(services::ofx::client::kOfxRequestHeader) + "<OFX><SIGNONMSGSRQV1>"));
  EXPECT_NE(p[0].body.find("<USERID>Zo\xEB<USERPASS>s3cret&amp;pw<LANGUAGE>ENG<FI><ORG>B&amp;T<FID>1234</FI>"
                           "<APPID>QWIN<APPVER>2700</SONRQ>"),
            std::string::npos)
      << p[0].body;
  EXPECT_NE(p[0].body.find("<BANKID>123456789<ACCTID>00987<ACCTTYPE>CHECKING</BANKACCTFROM>"), std::string::npos);

  // Again: every line is already there.
  const json again = json::parse(sync(id).json);
  EXPECT_EQ(again["inserted"], 0);
  EXPECT_EQ(again["skippedExisting"], 6);
  EXPECT_EQ(pending(), 5);
}

TEST_F(OfxSync, AnAnswerInItsDeclaredCodePageKeepsItsAccents) {
  const int64_t id = connection();
  std::string body = statement(line("E1", "-4", "<NAME>Caf\xE9 Cr\xE8me \x80"));
  const size_t charset = body.find("VERSION:102\r\n");
  body.insert(charset + 13, "CHARSET:1252\r\n");
  answer(200, body);
  ASSERT_TRUE(sync(id).ok);
  EXPECT_EQ(query_text("SELECT payee FROM transactions WHERE bank_transaction_id = 'E1'"),
            "Caf\xC3\xA9 Cr\xC3\xA8me \xE2\x82\xAC");
}

TEST_F(OfxSync, TheWindowIsClampedAndDatedInLocalDays) {
  const int64_t id = connection();
  answer(200, statement(""));
  const std::pair<json, int> cases[] = {{0, 1}, {-5, 1}, {1, 1}, {nullptr, 30}, {365, 365}, {1000, 365}};
  for (const auto& [days, expected] : cases) {
    ASSERT_TRUE(sync(id, days).ok) << days;
    const std::string body = posted().back().body;
    const date::year_month_day today = *platform::parse_ymd(platform::local_today());
    const date::year_month_day start{date::sys_days(today) - date::days(expected)};
    auto digits = [](date::year_month_day d) {
      std::string s = platform::format_ymd(d);
      s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
      return s;
    };
    EXPECT_NE(body.find("<DTSTART>" + digits(start) + "<DTEND>" + digits(today) + "<INCLUDE>Y"), std::string::npos)
        << days << ": " << body;
    EXPECT_NE(body.find("<DTCLIENT>" + digits(today)), std::string::npos);
  }
  EXPECT_TRUE(call("sync_bank_connection", json{{"connectionId", id}}).ok);
}

TEST_F(OfxSync, TheKindFollowsTheAccountTypeAndTheAccount) {
  const int64_t card = add_account("Card", "credit_card");
  struct Case {
    json extra;
    std::string expect;  // a text the request holds, or the error
  };
  const Case cases[] = {
      {{{"ofxAcctType", "creditline"}}, "<CCACCTFROM><ACCTID>00987</CCACCTFROM>"},
      {{{"ofxAcctType", "savings"}}, "<ACCTTYPE>SAVINGS</BANKACCTFROM>"},
      {{{"ofxAcctType", "SAVINGS"}, {"accountId", card}}, "<CCACCTFROM>"},
      {{{"ofxAcctType", nullptr}, {"accountId", card}},
       "Validation error: acct_type is required for Bank account kind"},
      {{{"ofxAcctType", nullptr}, {"ofxBankId", nullptr}, {"accountId", card}},
       "Validation error: bank_id is required for Bank account kind"},
  };
  answer(200, statement(""));
  for (const Case& c : cases) {
    const size_t before = posted().size();
    const testing::Answer a = sync(connection(c.extra));
    if (c.expect.starts_with("Validation error")) {
      EXPECT_EQ(a.error(), c.expect);
      EXPECT_EQ(posted().size(), before);
    } else {
      ASSERT_TRUE(a.ok) << a.json;
      EXPECT_NE(posted().back().body.find(c.expect), std::string::npos) << c.extra.dump();
    }
  }
}

TEST_F(OfxSync, RefusalsBeforeTheNetworkRecordNothing) {
  struct Case {
    json extra;
    std::string stored_sql;  // run on the row after create, to store what create refuses
    std::string error;
  };
  const std::string carry = " has a character that OFX requests can't carry. Change it and try again.";
  const Case cases[] = {
      {{{"ofxPassword", nullptr}}, "", "Validation error: Bank connection has no OFX password configured"},
      {{{"ofxUsername", nullptr}, {"ofxUrl", nullptr}}, "",
       "Validation error: Bank connection has no OFX username configured"},
      {{{"ofxAcctId", nullptr}}, "", "Validation error: Bank connection has no OFX account ID configured"},
      {{{"ofxUrl", nullptr}}, "", "Validation error: Bank connection has no OFX URL"},
      {{{"ofxOrg", nullptr}}, "", "Validation error: Bank connection has no OFX org"},
      {{{"ofxFid", nullptr}}, "", "Validation error: Bank connection has no OFX FID"},
      {{{"provider", "teller"}}, "", "Validation error: Provider teller not yet supported by sync"},
      {{{"provider", "simplefin"}}, "", "Validation error: SimpleFIN connection has no Access URL stored"},
      {{}, "UPDATE bank_connections SET ofx_url = 'http://127.0.0.1:1/ofx'",
       "Validation error: The OFX server address must start with https://, so your bank sign-in is never sent "
       "unencrypted."},
      {{}, "UPDATE bank_connections SET ofx_acct_type = 'BROKERAGE'",
       "Validation error: Invalid OFX account type: BROKERAGE (expected CHECKING, SAVINGS, MONEYMRKT, CREDITLINE or "
       "CD)"},
      {{}, "UPDATE bank_connections SET ofx_fid = 'Ω'", "Validation error: The OFX FID" + carry},
      {{}, "UPDATE bank_connections SET ofx_bank_id = 'Ж'", "Validation error: The OFX bank ID" + carry},
  };
  answer(200, statement(""));
  for (const Case& c : cases) {
    exec("DELETE FROM bank_connections");
    const int64_t id = connection(c.extra);
    if (!c.stored_sql.empty()) exec(c.stored_sql);
    EXPECT_EQ(sync(id).error(), c.error) << c.extra.dump() << c.stored_sql;
    EXPECT_EQ(recorded(id), "<null> | <null>");
  }
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(sync(4242).error(), "Not found: Bank connection 4242 not found");
  EXPECT_TRUE(call("sync_bank_connection", R"({"connectionId":"5"})")
                  .error()
                  .starts_with("invalid args `connectionId` for command `sync_bank_connection`: "));
}

TEST_F(OfxSync, EachFailureIsRecordedAsItsTableSays) {
  const int64_t id = connection();
  const std::string long_body(1000, 'x');
  struct Case {
    int status;
    std::string body;
    std::string error;
    std::string recorded;
  };
  const std::string rejected = statement(line("Z9", "-1"), "<CODE>2000<SEVERITY>ERROR<MESSAGE>General error");
  const std::string rejected_bare = statement(line("Z9", "-1"), "<CODE>2000<SEVERITY>ERROR");
  const std::string http500 = "The bank's server is not answering (500 Internal Server Error); try again later";
  const Case cases[] = {
      {200, rejected, "Validation error: Bank rejected request: General error", "ofx_error | General error"},
      {200, rejected_bare, "Validation error: Bank rejected request: OFX status code 2000",
       "ofx_error | OFX status code 2000"},
      {500, long_body, http500, "error | network: " + http500},
      {307, "moved",
       "Parse error: OFX server returned HTTP 307 Temporary Redirect: moved",
       "error | network: Parse error: OFX server returned HTTP 307 Temporary Redirect: moved"},
      {200, "not an ofx answer", "Parse error: OFX: expected <OFX> not found",
       "parse_error | parse: Parse error: OFX: expected <OFX> not found"},
      {299, statement("", "<CODE>0<SEVERITY>ERROR<MESSAGE>fine really", "<LEDGERBAL><BALAMT>1e999</LEDGERBAL>"), "",
       "ok | <null>"},
  };
  for (const Case& c : cases) {
    answer(c.status, c.body);
    const testing::Answer a = sync(id);
    EXPECT_EQ(a.error(), c.error) << c.status;
    EXPECT_TRUE(recorded(id).starts_with(c.recorded)) << recorded(id);
    if (a.ok) {
      const json r = json::parse(a.json);
      EXPECT_EQ(r["statusMessage"], "fine really");
      EXPECT_TRUE(r["ledgerBalance"].is_null());
    }
  }
  EXPECT_EQ(pending(), 0);
  std::scoped_lock lock(mutex_);
  EXPECT_EQ(redirected_, 0);
}

TEST_F(OfxSync, NoSecretReachesAnErrorTheRowOrTheLog) {
  testing::CapturedLog log;
  // The address carries user-info and a query; the server echoes the request.
  const std::string url = "https://agent:hunter2@127.0.0.1:" + std::to_string(fake_.port()) + "/ofx?session=tok42";
  const int64_t id = connection({{"ofxUrl", url}});
  {
    std::scoped_lock lock(mutex_);
    echo_ = true;
    status_ = 400;
  }
  const std::string echoed = sync(id).error();
  EXPECT_EQ(echoed, "Parse error: OFX server returned HTTP 400 Bad Request: denied [redacted] [redacted] [redacted]");
  // And a transport failure that has only the address to go on.
  exec("UPDATE bank_connections SET ofx_url = 'https://agent:hunter2@127.0.0.1:1/ofx?session=tok42' WHERE id = ?1",
       {id});
  const std::string refused = sync(id).error();
  EXPECT_TRUE(refused.starts_with("Internal error: OFX POST failed: ")) << refused;
  log.stop();
  std::vector<std::string> texts = {echoed, refused, recorded(id)};
  for (const std::string& l : log.file_lines()) texts.push_back(l);
  for (const std::string& t : texts) {
    for (std::string_view secret : {"jdoe", "s3cret", "00987", "hunter2", "tok42", "session="}) {
      EXPECT_EQ(t.find(secret), std::string::npos) << secret << " in: " << t;
    }
  }
}

// Without a day count the request reaches back to two days before the last
// good sync's date (a failure in between does not move it), within 365 days.
TEST_F(OfxSync, WithoutADayCountTheWindowStartsBeforeTheLastGoodSync) {
  const int64_t id = connection();
  answer(200, statement(""));
  const auto start_for = [&](std::optional<int> good_days_ago) {
    const auto at = std::chrono::system_clock::now() - std::chrono::hours(24 * good_days_ago.value_or(0));
    exec("UPDATE bank_connections SET last_good_sync = ?1 WHERE id = ?2",
         {good_days_ago ? db::Value(platform::local_date_time(at)) : db::Value(), id});
    EXPECT_TRUE(call("sync_bank_connection", json{{"connectionId", id}}).ok);
    const std::string body = posted().back().body;
    const size_t from = body.find("<DTSTART>") + 9;
    return body.substr(from, 8);
  };
  const auto days_before_today = [](int n) {
    const date::year_month_day today = *platform::parse_ymd(platform::local_today());
    std::string s = platform::format_ymd(date::year_month_day{date::sys_days(today) - date::days(n)});
    s.erase(std::remove(s.begin(), s.end(), '-'), s.end());
    return s;
  };
  EXPECT_EQ(start_for(std::nullopt), days_before_today(30));
  EXPECT_EQ(start_for(3), days_before_today(30));
  EXPECT_EQ(start_for(35), days_before_today(37));
  EXPECT_EQ(start_for(500), days_before_today(365));
  // A good sync moves it, a failed one does not.
  EXPECT_EQ(query_int("SELECT last_good_sync = last_sync FROM bank_connections WHERE id = ?1", {id}), 1);
  exec("UPDATE bank_connections SET last_good_sync = ?1 WHERE id = ?2",
       {platform::local_date_time(std::chrono::system_clock::now() - std::chrono::hours(24 * 35)), id});
  answer(503, "busy");
  EXPECT_EQ(sync(id).error(), "The bank's server is not answering (503 Service Unavailable); try again later");
  EXPECT_EQ(recorded(id),
            "error | network: The bank's server is not answering (503 Service Unavailable); try again later");
  answer(200, statement(""));
  const std::string after_failure = [&] {
    EXPECT_TRUE(call("sync_bank_connection", json{{"connectionId", id}}).ok);
    const std::string body = posted().back().body;
    return body.substr(body.find("<DTSTART>") + 9, 8);
  }();
  EXPECT_EQ(after_failure, days_before_today(37));
}

// A bank's status message that quotes the sign-on is stored and shown with
// the user id, password and account number taken out; a one-letter user id
// only where it stands alone.
TEST_F(OfxSync, AStatusMessageQuotingTheSignOnIsRedacted) {
  const int64_t id = connection({{"ofxUsername", "j"}});
  answer(200, statement(line("Z9", "-1"),
                        "<CODE>15500<SEVERITY>ERROR<MESSAGE>Sign-on j / s3cret&amp;pw for 00987 rejected; jump"));
  EXPECT_EQ(sync(id).error(),
            "Validation error: Bank rejected request: Sign-on [redacted] / [redacted] for [redacted] rejected; jump");
  EXPECT_EQ(recorded(id), "ofx_error | Sign-on [redacted] / [redacted] for [redacted] rejected; jump");
  answer(200, statement(line("Z8", "-1"), "<CODE>0<SEVERITY>INFO<MESSAGE>Hello j, account 00987"));
  const json r = ok("sync_bank_connection", json{{"connectionId", id}, {"daysBack", 30}});
  EXPECT_EQ(r["statusMessage"], "Hello [redacted], account [redacted]");
}

TEST_F(OfxSync, TheAutomaticPassRunsInsideTheSyncsTransaction) {
  exec("UPDATE accounts SET auto_add_imports = 1 WHERE id = ?1", {account_});
  const int64_t id = connection();
  answer(200, statement(line("N1", "-7.25", "<NAME>Corner Cafe")));
  ASSERT_TRUE(sync(id).ok);
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE bank_transaction_id = 'N1'"), 1);
  EXPECT_DOUBLE_EQ(query_double("SELECT current_balance FROM accounts WHERE id = ?1", {account_}), -7.25);

  // A pass that fails takes the landing and the status with it.
  exec("UPDATE bank_connections SET last_sync_status = NULL, last_sync = NULL");
  insert("INSERT INTO transactions (account_id, date, payee, amount, source, status, bank_transaction_id) VALUES "
         "(?1, 'not a date', 'Old', -1, 'imported', 'uncleared', 'OLD')",
         {account_});
  answer(200, statement(line("N2", "-1")));
  EXPECT_FALSE(sync(id).ok);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM transactions WHERE bank_transaction_id = 'N2'"), 0);
  EXPECT_EQ(recorded(id), "<null> | <null>");
}

// While the answer is out, the ledger is locked and another one with the
// same ids unlocked: the late answer lands and records nothing anywhere.
class OfxSyncLateAnswer : public OfxSync, public ::testing::WithParamInterface<int> {};

TEST_P(OfxSyncLateAnswer, ChangesNoLedger) {
  const int64_t id = connection();
  answer(GetParam(), statement(line("L1", "-1")));
  std::promise<void> release;
  {
    std::scoped_lock lock(mutex_);
    gate_ = release.get_future().share();
  }
  std::future<Result<services::bank_sync::SyncResult>> running = std::async(
      std::launch::async, [&] { return services::bank_sync::sync_bank_connection(id, 30, state()); });
  while (posted().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  testing::TestLedger other;
  ASSERT_EQ(other.add_account("Checking"), account_);
  other.insert("INSERT INTO bank_connections (id, account_id, provider) VALUES (?1, ?2, 'ofx_direct')",
               {id, account_});
  state().close_database();
  state().install_database(other.release_database());
  release.set_value();

  Result<services::bank_sync::SyncResult> r = running.get();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(),
            "Not initialized: The ledger was locked before this finished, so nothing more was saved.");
  EXPECT_EQ(other.query_int("SELECT COUNT(*) FROM transactions"), 0);
  EXPECT_EQ(other.query_text("SELECT last_sync_status FROM bank_connections"), std::nullopt);
  state().close_database();
}

INSTANTIATE_TEST_SUITE_P(BothOutcomes, OfxSyncLateAnswer, ::testing::Values(200, 500));

}  // namespace
}  // namespace quillora::commands
