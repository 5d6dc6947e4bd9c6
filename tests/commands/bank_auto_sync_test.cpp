// auto_sync_on_unlock through the dispatcher against a loopback SimpleFIN
// bridge: one download per token group, the throttle, what each failure
// lists and records, overlapping calls, a ledger locked during a pass, and
// the in-flight flag cleared on every way out.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "services/app/app_config/app_config.h"
#include "services/bank/bank_sync/bank_sync.h"
#include "services/ledger_secrets/credential_blob/credential_blob.h"
#include "support/captured_log.h"
#include "support/sealed_values.h"
#include "support/simplefin_fixture.h"

namespace quillora::commands {
namespace {

using nlohmann::json;
using testing::noon_utc;
using testing::remote_account;
using testing::txn;

const json kEmptySummary = {
    {"synced", 0}, {"newTransactions", 0}, {"skippedThrottled", 0}, {"failed", json::array()}, {"warnings", json::array()}};

const std::string kLockedText =
    "Not initialized: The ledger was locked before this finished, so nothing more was saved.";

TEST(AutoSyncThrottle, SkipsWithinTenMinutesBackAndOneMinuteAhead) {
  const std::string now = "2024-03-01 00:04:00";
  struct Case {
    std::optional<std::string> last_sync;
    bool throttled;
  } cases[] = {
      {"2024-03-01 00:04:00", true},
      {"2024-02-29 23:54:01", true},   // 599 s, across a leap day's midnight
      {"2024-02-29 23:54:00", false},  // 600 s
      {"2024-03-01 00:04:59", true},   // 59 s ahead
      {"2024-03-01 00:05:00", false},  // 60 s ahead
      {std::nullopt, false},
      {"2024-03-01T00:04:00", false},
      {"2024-03-01 00:04:00.5", false},
      {"2024-02-30 00:04:00", false},
      {"2024-03-01 24:00:00", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_sync.value_or("<none>"));
    EXPECT_EQ(c.throttled, services::bank_sync::sync_throttled(c.last_sync, now));
  }
}

class AutoSync : public testing::SimpleFinTest {
 protected:
  AutoSync() {
    bridge_.allow("user2", "pw2", "/other");
    bridge_.set_accounts(200, json{{"errors", {"First Bank: reconnect soon"}},
                                   {"accounts",
                                    {remote_account("R1", "10", {txn("a", "-1", noon_utc(2024, 3, 5)),
                                                                 txn("b", "-2", noon_utc(2024, 3, 4))}),
                                     remote_account("R2", "20", {txn("c", "-3", noon_utc(2024, 3, 5))},
                                                    {{"name", "Credit Union"}}),
                                     remote_account("R3", "30", json::array(), {{"name", "Credit Union"}})}}}
                                  .dump());
  }

  json pass() { return ok("auto_sync_on_unlock"); }

  std::int64_t other_connection(const std::string& name, const std::string& provider) {
    return insert("INSERT INTO bank_connections (account_id, provider) VALUES (?1, ?2)", {add_account(name), provider});
  }

  // status | error | warning count, through the state (the test ledger may
  // have been reopened).
  std::string recorded(std::int64_t id) {
    auto r = state::with_db(state(), [&](const db::Database& db) {
      return db::with_conn(db, [&](db::Connection& conn) {
        return conn.query_row(
            "SELECT coalesce(last_sync_status, '<null>') || ' | ' || coalesce(last_sync_error, '<null>') || ' | ' "
            "|| last_sync_warning_count FROM bank_connections WHERE id = ?1",
            {id}, [](const db::Row& row) { return row.get<std::string>(0); });
      });
    });
    return r.ok() ? *r : r.error().display();
  }

  static json failure(std::int64_t id, const std::string& name, const std::string& error) {
    return {{"connectionId", id}, {"accountName", name}, {"error", error}};
  }

  void write_config(const std::string& text) {
    std::ofstream(data_dir_.path() / std::string(services::app_config::kConfigFileName)) << text;
  }
};

TEST_F(AutoSync, OneDownloadPerTokenGroupAndEveryOtherConnectionAlone) {
  const std::string url = bridge_.access_url();
  const std::int64_t a = stored_connection("A", url, "R1");
  const std::int64_t b = stored_connection("B", url, "R2");
  const std::int64_t c = stored_connection("C", bridge_.access_url("user2", "pw2", "/other"), "R3");
  const std::int64_t missing = stored_connection("Gone", url, "R9");
  const std::int64_t inactive = stored_connection("Off", url, "R1");
  const std::int64_t recent = stored_connection("Recent", url, "R1");
  const std::int64_t no_url = other_connection("No URL", "simplefin");
  const std::int64_t undecryptable = other_connection("Broken", "simplefin");
  const std::int64_t teller = other_connection("Teller", "teller");
  exec("UPDATE bank_connections SET is_active = 0 WHERE id = ?1", {inactive});
  exec("UPDATE bank_connections SET last_sync = datetime('now', 'localtime', '-5 minutes') WHERE id = ?1", {recent});
  exec("UPDATE bank_connections SET simplefin_token_enc = x'00010203' WHERE id = ?1", {undecryptable});

  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  const json s = pass();
  log.stop();
  EXPECT_EQ(2u, bridge_.count("GET"));
  EXPECT_EQ(s["synced"], 3);
  EXPECT_EQ(s["newTransactions"], 3);
  EXPECT_EQ(s["skippedThrottled"], 1);
  ASSERT_EQ(4u, s["failed"].size()) << s.dump();
  // Credentials are judged while sorting, before any download; the others
  // come after every group.
  EXPECT_EQ(s["failed"][0]["connectionId"], no_url);
  EXPECT_EQ(s["failed"][0], failure(no_url, "No URL", "SimpleFIN connection has no Access URL stored"));
  EXPECT_EQ(s["failed"][1]["connectionId"], undecryptable);
  EXPECT_TRUE(s["failed"][1]["error"].get<std::string>().starts_with("credential decrypt: ")) << s["failed"][1];
  EXPECT_EQ(s["failed"][2], failure(missing, "Gone",
                                    "Validation error: Remote account R9 not in SimpleFIN response: First Bank: "
                                    "reconnect soon"));
  EXPECT_EQ(s["failed"][3],
            failure(teller, "Teller", "Validation error: Provider teller not yet supported by sync"));
  EXPECT_EQ(s["warnings"], json::array({{{"connectionId", a},
                                         {"accountName", "A"},
                                         {"message", "First Bank: reconnect soon"},
                                         {"warningCount", 1}}}));

  EXPECT_EQ("warning | First Bank: reconnect soon | 1", recorded(a));
  EXPECT_EQ("ok | <null> | 0", recorded(b));
  EXPECT_EQ("ok | <null> | 0", recorded(c));
  EXPECT_EQ("simplefin_error | Remote account R9 not in SimpleFIN response: First Bank: reconnect soon | 0",
            recorded(missing));
  for (const std::int64_t untouched : {inactive, no_url, undecryptable, teller}) {
    EXPECT_EQ("<null> | <null> | 0", recorded(untouched)) << untouched;
  }
  EXPECT_TRUE(log.contains("Auto-sync: fetching shared SimpleFIN token once for 3 connection(s) connections=3"));
  EXPECT_TRUE(log.contains("Auto-sync: fetching shared SimpleFIN token once for 1 connection(s) connections=1"));
  EXPECT_EQ(2, log.count("Auto-sync: connection failed"));
  EXPECT_TRUE(log.contains("Auto-sync pass complete synced=3 new_transactions=3 skipped=1 failed=4"));
  for (const std::string& line : log.file_lines()) {
    EXPECT_EQ(std::string::npos, line.find("secret")) << line;
    EXPECT_EQ(std::string::npos, line.find("pw2")) << line;
  }

  // Everything just synced or recorded is throttled now; the rest fail again.
  const json again = pass();
  EXPECT_EQ(2u, bridge_.count("GET"));
  EXPECT_EQ(again["synced"], 0);
  EXPECT_EQ(again["skippedThrottled"], 5);
  EXPECT_EQ(3u, again["failed"].size());
}

TEST_F(AutoSync, AFailedDownloadOrBodyIsRecordedOnEveryMemberAndAnHttpUrlIsNotFetched) {
  const std::string url = bridge_.access_url();
  struct Case {
    int status;
    std::string body;
    std::string listed;
    std::string recorded;
  } cases[] = {
      {500, "down",
       "network: The bank's server is not answering (500 Internal Server Error); try again later",
       "error | network: The bank's server is not answering (500 Internal Server Error); try again later | 0"},
      {200, R"({"accounts": [{"id": 1}]})", "parse: Parse error: SimpleFIN JSON parse failed: invalid type",
       "parse_error | parse: Parse error: SimpleFIN JSON parse failed: invalid type"},
  };
  const std::int64_t a = stored_connection("A", url, "R1");
  const std::int64_t b = stored_connection("B", url, "R2");
  for (const Case& k : cases) {
    SCOPED_TRACE(k.body);
    exec("UPDATE bank_connections SET last_sync = NULL");
    bridge_.set_accounts(k.status, k.body);
    const json s = pass();
    EXPECT_EQ(s["synced"], 0);
    ASSERT_EQ(2u, s["failed"].size());
    EXPECT_EQ(s["failed"][0]["connectionId"], a);
    EXPECT_EQ(s["failed"][1]["connectionId"], b);
    for (const json& f : s["failed"]) {
      EXPECT_TRUE(f["error"].get<std::string>().starts_with(k.listed)) << f;
      EXPECT_TRUE(recorded(f["connectionId"]).starts_with(k.recorded)) << recorded(f["connectionId"]);
    }
  }

  // A stored Access URL that is not https is refused before any request and
  // records nothing.
  exec("UPDATE bank_connections SET last_sync = NULL, last_sync_status = NULL, last_sync_error = NULL");
  const std::string secret = services::credential_blob::field_secret(db()).value().str();
  const std::size_t gets = bridge_.count("GET");
  ASSERT_TRUE(db::with_conn_mut(db(), [&](db::Connection& conn) -> Result<void> {
                testing::set_sealed(conn, b, "simplefin_token_enc", secret, "http://user:secret@127.0.0.1:1/bridge");
                return {};
              }).ok());
  bridge_.set_accounts(200, json{{"accounts", {remote_account("R1", "1")}}}.dump());
  const json s = pass();
  EXPECT_EQ(gets + 1, bridge_.count("GET"));
  EXPECT_EQ(s["synced"], 1);
  EXPECT_EQ(s["failed"], json::array({failure(b, "B", "Validation error: A SimpleFIN access URL must start with https://.")}));
  EXPECT_EQ("<null> | <null> | 0", recorded(b));
}

TEST_F(AutoSync, APassThatCannotStartFailsOrAnswersEmptyAndClearsTheFlag) {
  stored_connection("A", bridge_.access_url(), "R1");
  struct Case {
    std::string name;
    std::optional<std::string> config;  // none: no file
    bool close_ledger;
    std::optional<std::string> error;  // none: the empty summary
  } cases[] = {
      {"config unreadable", "{ not json", false, "Internal error: Invalid config file: "},
      {"switched off", R"({"autoSyncEnabled": false})", false, std::nullopt},
      {"no ledger open", std::nullopt, true, "Not initialized: Database not open"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.config) write_config(*k.config);
    if (k.close_ledger) state().close_database();
    testing::CapturedLog log;
    ASSERT_TRUE(log.started()) << log.start_error();
    const testing::Answer a = call("auto_sync_on_unlock");
    log.stop();
    if (k.error) {
      EXPECT_TRUE(a.error().starts_with(*k.error)) << a.json;
    } else {
      EXPECT_TRUE(a.ok) << a.json;
      EXPECT_EQ(kEmptySummary, json::parse(a.json));
      EXPECT_FALSE(log.contains("Auto-sync"));
    }
    EXPECT_EQ(0u, bridge_.count("GET"));
    EXPECT_FALSE(state().auto_sync_in_flight.load());
    std::filesystem::remove(data_dir_.path() / std::string(services::app_config::kConfigFileName));
  }
}

TEST_F(AutoSync, ASecondCallDuringAPassAnswersEmptyAndLeavesTheFlagWithThePass) {
  const std::int64_t a = stored_connection("A", bridge_.access_url(), "R1");
  testing::CommandCaller second{&state()};
  std::optional<testing::Answer> overlapping;
  bool in_flight_during = false;
  const std::string body = json{{"accounts", {remote_account("R1", "1", {txn("a", "-1", noon_utc(2024, 3, 5))})}}}.dump();
  bridge_.on_accounts([&](const httplib::Request&, httplib::Response& res) {
    overlapping = second.call("auto_sync_on_unlock");
    in_flight_during = state().auto_sync_in_flight.load();
    res.set_content(body, "application/json");
  });

  testing::CapturedLog log;
  ASSERT_TRUE(log.started()) << log.start_error();
  const json first = pass();
  log.stop();
  ASSERT_TRUE(overlapping.has_value());
  ASSERT_TRUE(overlapping->ok) << overlapping->json;
  EXPECT_EQ(kEmptySummary, json::parse(overlapping->json));
  EXPECT_TRUE(in_flight_during);
  EXPECT_EQ(1, log.count("Auto-sync already in flight; skipping duplicate invocation"));
  EXPECT_EQ(first["synced"], 1);
  EXPECT_EQ(first["newTransactions"], 1);
  EXPECT_EQ(1u, bridge_.count("GET"));
  EXPECT_EQ("ok | <null> | 0", recorded(a));

  // The flag went with the first pass: the next call runs (and is throttled).
  EXPECT_FALSE(state().auto_sync_in_flight.load());
  EXPECT_EQ(pass()["skippedThrottled"], 1);
}

TEST_F(AutoSync, ALedgerLockedDuringAPassListsTheRestAndRecordsNothing) {
  const std::int64_t a = stored_connection("A", bridge_.access_url(), "R1");
  const std::int64_t b = stored_connection("B", bridge_.access_url(), "R2");
  const std::int64_t c = stored_connection("C", bridge_.access_url("user2", "pw2", "/other"), "R3");
  const std::int64_t teller = other_connection("Teller", "teller");
  struct Case {
    std::string name;
    bool unlock_again;  // the same file unlocked before the download answers
  } cases[] = {{"locked", false}, {"locked and unlocked again", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    if (k.unlock_again) state().install_database(testing::open_migrated_ledger(path()));
    bridge_.on_accounts([&](const httplib::Request&, httplib::Response& res) {
      state().close_database();
      if (k.unlock_again) state().install_database(testing::open_migrated_ledger(path()));
      res.set_content(json{{"accounts", {remote_account("R1", "1"), remote_account("R2", "1"),
                                         remote_account("R3", "1")}}}
                          .dump(),
                      "application/json");
    });
    const std::size_t gets = bridge_.count("GET");
    const json s = pass();
    EXPECT_EQ(gets + 1, bridge_.count("GET"));  // the second group is not fetched
    EXPECT_EQ(s["synced"], 0);
    ASSERT_EQ(4u, s["failed"].size()) << s.dump();
    std::vector<std::int64_t> listed;
    for (const json& f : s["failed"]) {
      EXPECT_EQ(f["error"], kLockedText);
      listed.push_back(f["connectionId"].get<std::int64_t>());
    }
    EXPECT_EQ(teller, listed.back());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ((std::vector<std::int64_t>{a, b, c, teller}), listed);
    EXPECT_FALSE(state().auto_sync_in_flight.load());
    if (k.unlock_again) {
      for (const std::int64_t id : {a, b, c, teller}) EXPECT_EQ("<null> | <null> | 0", recorded(id)) << id;
    }
  }
}

}  // namespace
}  // namespace quillora::commands
